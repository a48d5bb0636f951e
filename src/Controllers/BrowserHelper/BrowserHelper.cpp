#include "BrowserHelper.h"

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

namespace {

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

// One read in flight. The HTTP task's handler owns it while the request runs;
// the limit's timer only looks at it.
struct BrowserHelper::PendingRead
{
    Completion completion;
    QPointer<QObject> context;
    bool hasContext = false;
    bool answered = false;
    std::weak_ptr<HttpTask> task;
    ScheduledWork limit;
    double deadline = 0.0; // on the options' scheduler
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

std::optional<QString> BrowserHelper::currentTabUrl(const QJsonArray &targets)
{
    for (const QJsonValue &entry : targets) {
        const QJsonObject target = entry.toObject();
        if (target.value(QLatin1String("type")).toString() != QLatin1String("page"))
            continue;
        const QString url = target.value(QLatin1String("url")).toString();
        if (url.isEmpty())
            return std::nullopt;
        return url;
    }
    return std::nullopt;
}

void BrowserHelper::finish(const std::shared_ptr<PendingRead> &read, const std::optional<QString> &url)
{
    if (read->answered)
        return;
    read->answered = true;
    read->limit.cancel();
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
        const QJsonDocument document = QJsonDocument::fromJson(answer.data);
        if (!document.isArray()) {
            LOG_ERROR(QStringLiteral("Unreadable answer of the browser's debugging endpoint. ")
                      + NumberText::byteCountText(answer.data.size()));
            finish(read, std::nullopt);
            return;
        }
        const auto url = currentTabUrl(document.array());
        if (!url)
            LOG_DEBUG("The browser shows no page.");
        finish(read, url);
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

void BrowserHelper::giveUp(const std::shared_ptr<PendingRead> &read, double limit)
{
    LOG_ERROR(QStringLiteral("The browser did not answer within ") + shortestFloatText(float(limit))
              + QStringLiteral(" s."));
    const auto task = read->task.lock();
    finish(read, std::nullopt);
    if (task)
        task->cancel();
}
