#include "BrowserHelper.h"

#include "PageViewQuestion.h"

#include "Extensions/FloatText.h"
#include "Extensions/NumberText.h"
#include "Infrastructures/Async/Scheduler.h"
#include "Infrastructures/Http/HttpSession.h"
#include "Infrastructures/Logger.h"
#include "Infrastructures/MainThread.h"
#include "Infrastructures/ServiceHosts.h"
#include "Infrastructures/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <algorithm>

namespace {

// The default counts only when no value is stored: a stored value that is no port gives nothing
// and does not fall back. The text is trimmed first, so " 9222 " gives 9222, while "0", "70000"
// and "abc" give nothing.
std::optional<int> configuredPort()
{
    const QString key = QString::fromLatin1(ServiceHosts::browserDebuggingPortKey);
    QVariant value = UserDefaults::standard().value(key);
    if (!value.isValid())
        value = ServiceHosts::defaults().value(key);
    bool ok = false;
    const int port = value.toString().trimmed().toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

std::shared_ptr<HttpSession> makeSession()
{
    HttpSessionConfiguration configuration = HttpSessionConfiguration::defaultConfiguration();
    // The endpoint never redirects; an answer that does is not the browser's.
    configuration.redirectPolicy = HttpRedirectPolicy::doNotFollow;
    return HttpSession::create(configuration);
}

} // namespace

// One read in flight. The HTTP task's handler owns it while the request runs,
// then the pages' questions do; the limit's timer only looks at it.
struct BrowserHelper::PendingRead
{
    Completion completion;
    QPointer<QObject> context;
    bool hasContext = false;
    bool answered = false;
    std::weak_ptr<HttpTask> task;
    ScheduledWork limit;
    std::shared_ptr<Scheduler> scheduler;
    double deadline = 0.0; // on the scheduler
    double pageAnswerLimit = 0.0;
    std::shared_ptr<QString> lastFocusedTabId;

    QList<BrowserTab> tabs;
    BrowserTabs::PageViews views;
    QList<QPointer<PageViewQuestion>> questions;
    int unansweredQuestions = 0;

    ~PendingRead() { dropQuestions(); }

    void dropQuestions()
    {
        for (const QPointer<PageViewQuestion> &question : std::as_const(questions)) {
            if (question)
                question->deleteLater();
        }
        questions.clear();
    }
};

BrowserHelper::BrowserHelper(Options options)
    : m_options(std::move(options))
{
    if (!m_options.scheduler)
        m_options.scheduler = Scheduler::main();
}

BrowserHelper::~BrowserHelper() = default;

const std::shared_ptr<BrowserHelper> &BrowserHelper::shared()
{
    static const std::shared_ptr<BrowserHelper> helper = std::make_shared<BrowserHelper>();
    return helper;
}

QUrl BrowserHelper::endpointUrl()
{
    const auto port = configuredPort();
    if (!port)
        return {};
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(*port);
    url.setPath(QStringLiteral("/json/list"));
    return url;
}

void BrowserHelper::finish(const std::shared_ptr<PendingRead> &read, const std::optional<QString> &url)
{
    if (read->answered)
        return;
    read->answered = true;
    read->limit.cancel();
    read->dropQuestions();
    if (read->hasContext && !read->context)
        return;
    // Taken out first: the caller may start its next read from inside.
    const Completion completion = std::move(read->completion);
    completion(url);
}

void BrowserHelper::extractUrl(BrowserInUseType browser, QObject *context, Completion completion)
{
    MainThread::require("BrowserHelper::extractUrl");
    auto read = std::make_shared<PendingRead>();
    read->completion = std::move(completion);
    read->context = context;
    read->hasContext = context != nullptr;
    read->scheduler = m_options.scheduler;
    read->pageAnswerLimit = m_options.pageAnswerLimitSeconds;
    read->lastFocusedTabId = m_lastFocusedTabId;

    const QUrl endpoint = endpointUrl();
    const auto answerLater = [read](const QString &failure) {
        LOG_ERROR(failure);
        MainThread::post([read] { finish(read, std::nullopt); }, read->context);
    };
    if (browser == BrowserInUseType::safari) {
        answerLater(QStringLiteral("Safari is not available on this system."));
        return;
    }
    if (!endpoint.isValid()) {
        answerLater(QStringLiteral("Invalid browser debugging port: ")
                    + UserDefaults::standard().stringValue(QString::fromLatin1(ServiceHosts::browserDebuggingPortKey)));
        return;
    }

    if (!m_session)
        m_session = makeSession();
    HttpRequest request = HttpRequest::get(endpoint);
    request.timeoutInterval = 0; // the answer limit below covers the whole exchange
    request.maximumBodySize = maximumAnswerSize;
    const std::shared_ptr<HttpTask> task = m_session->request(request);
    read->task = task;
    const double limit = m_options.answerLimitSeconds;
    read->deadline = m_options.scheduler->now() + limit;
    task->onComplete([read](const HttpCompletion &answer) {
        if (read->answered)
            return;
        if (answer.error) {
            LOG_ERROR(QStringLiteral("The browser's debugging endpoint failed: ") + answer.error->description());
            finish(read, std::nullopt);
            return;
        }
        handleList(read, answer.data);
    });
    // A peer that keeps sending can hold the loop in read events long enough
    // to delay the timer, so every piece that arrives checks the limit too.
    task->onStream([weakRead = std::weak_ptr<PendingRead>(read), scheduler = m_options.scheduler,
                    limit](const QByteArray &) {
        const auto read = weakRead.lock();
        if (read && !read->answered && scheduler->now() >= read->deadline)
            giveUp(read, limit);
    });
    read->limit = m_options.scheduler->schedule(limit, [weakRead = std::weak_ptr<PendingRead>(read), limit] {
        if (const auto read = weakRead.lock())
            giveUp(read, limit);
    });
}

void BrowserHelper::handleList(const std::shared_ptr<PendingRead> &read, const QByteArray &data)
{
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isArray()) {
        LOG_ERROR(QStringLiteral("Unreadable answer of the browser's debugging endpoint. ")
                  + NumberText::byteCountText(data.size()));
        finish(read, std::nullopt);
        return;
    }
    read->tabs = BrowserTabs::fromTargetList(document.array());
    read->views = BrowserTabs::PageViews(read->tabs.size());
    askTabs(read);
}

void BrowserHelper::askTabs(const std::shared_ptr<PendingRead> &read)
{
    for (qsizetype index = 0; index < read->tabs.size() && read->questions.size() < maximumAskedTabs; ++index) {
        const QUrl &socketUrl = read->tabs[index].webSocketDebuggerUrl;
        if (socketUrl.isEmpty())
            continue;
        ++read->unansweredQuestions;
        // Each question holds the read until it has answered or is dropped.
        read->questions << new PageViewQuestion(socketUrl, [read, index](const std::optional<PageView> &view) {
            takePageView(read, index, view);
        });
    }
    if (read->unansweredQuestions == 0) {
        answerWithCurrentTab(read);
        return;
    }
    const double remaining = std::max(0.0, read->deadline - read->scheduler->now());
    read->limit = read->scheduler->schedule(std::min(read->pageAnswerLimit, remaining),
                                            [weakRead = std::weak_ptr<PendingRead>(read)] {
        if (const auto read = weakRead.lock()) {
            LOG_DEBUG(QStringLiteral("Tabs of the browser that did not say whether they are shown: ")
                      + QString::number(read->unansweredQuestions));
            answerWithCurrentTab(read);
        }
    });
}

void BrowserHelper::takePageView(const std::shared_ptr<PendingRead> &read, qsizetype index,
                                 const std::optional<PageView> &view)
{
    if (read->answered)
        return;
    read->views[index] = view;
    --read->unansweredQuestions;
    // The tab with the keyboard is the one the user sees, whatever the
    // others say.
    if (read->unansweredQuestions == 0 || BrowserTabs::hasKeyboard(view))
        answerWithCurrentTab(read);
}

void BrowserHelper::answerWithCurrentTab(const std::shared_ptr<PendingRead> &read)
{
    if (read->answered)
        return;
    if (const std::optional<QString> focused = BrowserTabs::focusedTabId(read->tabs, read->views))
        *read->lastFocusedTabId = *focused;
    const std::optional<qsizetype> index = BrowserTabs::currentTabIndex(read->tabs, read->views, *read->lastFocusedTabId);
    if (!index || read->tabs[*index].url.isEmpty()) {
        LOG_DEBUG("The browser shows no page.");
        finish(read, std::nullopt);
        return;
    }
    finish(read, read->tabs[*index].url);
}

void BrowserHelper::giveUp(const std::shared_ptr<PendingRead> &read, double limit)
{
    LOG_ERROR(QStringLiteral("The browser did not answer within ") + shortestFloatText(float(limit))
              + QStringLiteral(" s."));
    const auto task = read->task.lock();
    finish(read, std::nullopt);
    if (task)
        task->cancel();
}
