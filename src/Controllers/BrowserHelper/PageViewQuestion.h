#pragma once

#include "BrowserTabs.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <optional>

class QWebSocket;

// Asks one page of the browser, over its debugging socket, whether it is
// shown and has the keyboard: a single Runtime.evaluate of
// document.visibilityState and document.hasFocus(), answered by value. The
// page is only read: the expression changes nothing in it.
//
//   auto *question = new PageViewQuestion(tab.webSocketDebuggerUrl,
//                                         [](std::optional<PageView> view) { ... }, owner);
//
// The answer comes once, later, on the main thread: nothing when the socket
// is not on this machine, fails, closes, or sends anything other than the
// answer first. Deleting the question drops the socket and the answer with
// it. The time limit is the asker's: it deletes a question it no longer
// waits for.
class PageViewQuestion : public QObject
{
    Q_OBJECT
public:
    using Completion = std::function<void(const std::optional<PageView> &view)>;

    // The answer is a few dozen bytes.
    static constexpr qint64 maximumAnswerSize = 64 * 1024;

    PageViewQuestion(const QUrl &socketUrl, Completion completion, QObject *parent = nullptr);
    ~PageViewQuestion() override;

    // The text sent to the page.
    static QByteArray request();
    // The page's view from its answer to request(); nothing when the text is
    // not that answer.
    static std::optional<PageView> viewFromAnswer(const QByteArray &answer);

private:
    void open();
    void finish(const std::optional<PageView> &view, const QString &failure = {});

    QUrl m_socketUrl;
    Completion m_completion;
    QPointer<QWebSocket> m_socket;
};
