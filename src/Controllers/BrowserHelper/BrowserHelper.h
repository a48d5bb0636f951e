#pragma once

#include "BrowserTabs.h"
#include "Infrastructures/BrowserHelperType.h"

#include <QUrl>
#include <memory>

class HttpSession;
class Scheduler;

// Reads the tab the user sees in a Chromium-based browser from its DevTools
// endpoint on loopback: a GET of http://127.0.0.1:PORT/json/list, where PORT
// is the setting ServiceHosts::browserDebuggingPortKey, lists the browser's
// tabs (BrowserTabs leaves out the browser's own pages); then each tab is
// asked over its debugging socket whether it is shown and has the keyboard
// (PageViewQuestion), all at once, and BrowserTabs picks the tab from the
// answers. The browser is only read, never told to do anything.
//
// Which window is in front cannot be read from the browser: with the
// keyboard in another program and several browser windows on screen, the
// tab is the one that last had the keyboard as far as this reader saw, or
// else the most recently selected one that is not hidden.
//
// The browser must have been started with --remote-debugging-port=PORT.
// Safari does not exist on this system: asking for it gives nothing.
//
// Public API (main thread):
// - BrowserHelper::shared(): the reader the application uses.
// - extractUrl(browser, context, completion): see BrowserHelperType. The
//   answer comes within answerLimitSeconds; a browser that is slower, not
//   listening, answers more than maximumAnswerSize or something unreadable
//   gives nothing, and the failure is logged at error level. The tabs have
//   pageAnswerLimitSeconds of it to answer; the tab is picked from the
//   answers there are then.
class BrowserHelper final : public BrowserHelperType
{
public:
    struct Options {
        double answerLimitSeconds = 1.0;
        // Clock of the answer limit; null: the main event loop's.
        std::shared_ptr<Scheduler> scheduler;
        // A live page answers within milliseconds; a frozen background
        // tab may never do.
        double pageAnswerLimitSeconds = 0.3;
    };

    // A list of targets is a few hundred bytes per tab.
    static constexpr qint64 maximumAnswerSize = 4 * 1024 * 1024;
    // Tabs asked about themselves, the first of the list: the selected tab
    // of every window was selected after the other tabs of its window, so
    // it comes early; the rest count as not asked.
    static constexpr int maximumAskedTabs = 64;

    explicit BrowserHelper(Options options);
    BrowserHelper() : BrowserHelper(Options{}) {}
    ~BrowserHelper() override;

    static const std::shared_ptr<BrowserHelper> &shared();

    void extractUrl(BrowserInUseType browser, QObject *context, Completion completion) override;

    // The endpoint for the configured port; invalid when the setting is not
    // a port number.
    static QUrl endpointUrl();

private:
    struct PendingRead;
    static void finish(const std::shared_ptr<PendingRead> &read, const std::optional<QString> &url);
    // The limit has passed: nothing is answered and the request is dropped.
    static void giveUp(const std::shared_ptr<PendingRead> &read, double limit);
    static void handleList(const std::shared_ptr<PendingRead> &read, const QByteArray &data);
    static void askTabs(const std::shared_ptr<PendingRead> &read);
    static void takePageView(const std::shared_ptr<PendingRead> &read, qsizetype index,
                             const std::optional<PageView> &view);
    // Answers with the tab picked from the pages' answers so far.
    static void answerWithCurrentTab(const std::shared_ptr<PendingRead> &read);

    Options m_options;
    std::shared_ptr<HttpSession> m_session;
    // The tab that last said it had the keyboard; shared with the reads.
    std::shared_ptr<QString> m_lastFocusedTabId = std::make_shared<QString>();
};
