#pragma once

#include "Infrastructures/BrowserHelperType.h"

#include <QUrl>
#include <memory>

class HttpSession;
class QJsonArray;
class Scheduler;

// Reads the current tab of a Chromium-based browser from its DevTools
// endpoint on loopback: a GET of http://127.0.0.1:PORT/json/list, where PORT
// is the setting ServiceHosts::browserDebuggingPortKey. The browser lists its
// targets there, the current tab first among those of type "page". The
// endpoint is only read, never told to do anything.
//
// The browser must have been started with --remote-debugging-port=PORT.
// Safari does not exist on this system: asking for it gives nothing.
//
// Public API (main thread):
// - BrowserHelper::shared(): the reader the application uses.
// - extractUrl(browser, context, completion): see BrowserHelperType. The
//   answer comes within answerLimitSeconds; a browser that is slower, not
//   listening, answers more than maximumAnswerSize or something unreadable
//   gives nothing, and the failure is logged at error level.
class BrowserHelper final : public BrowserHelperType
{
public:
    struct Options {
        double answerLimitSeconds = 1.0;
        // Clock of the answer limit; null: the main event loop's.
        std::shared_ptr<Scheduler> scheduler;
    };

    // A list of targets is a few hundred bytes per tab.
    static constexpr qint64 maximumAnswerSize = 4 * 1024 * 1024;

    explicit BrowserHelper(Options options);
    BrowserHelper() : BrowserHelper(Options{}) {}
    ~BrowserHelper() override;

    static const std::shared_ptr<BrowserHelper> &shared();

    void extractUrl(BrowserInUseType browser, QObject *context, Completion completion) override;

    // The endpoint for the configured port; invalid when the setting is not
    // a port number.
    static QUrl endpointUrl();
    // The "url" of the first "page" entry of a /json/list answer; nothing
    // when it has no page, or its first page has no address.
    static std::optional<QString> currentTabUrl(const QJsonArray &targets);

private:
    struct PendingRead;
    static void finish(const std::shared_ptr<PendingRead> &read, const std::optional<QString> &url);
    // The limit has passed: nothing is answered and the request is dropped.
    static void giveUp(const std::shared_ptr<PendingRead> &read, double limit);

    Options m_options;
    std::shared_ptr<HttpSession> m_session;
};
