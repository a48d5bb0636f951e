#include "TokenStore.h"

#include "BuildConfig.h"
#include "Infrastructures/Async/Scheduler.h"
#include "Infrastructures/Logger.h"
#include "Infrastructures/UserNotices.h"
#include "L10n.h"
#include "TokenJson.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace {

// Saves and deletions started and not yet finished; main thread only.
int unfinishedChanges = 0;
// The loop of waitForPendingChanges, quit by the last change to finish.
QEventLoop *waitingLoop = nullptr;
// Set when a load ran out of time, cleared by any job the keychain answers: while
// set, the changes queued behind the unanswered job cannot land.
bool keychainUnresponsive = false;

template<typename Job>
Job *makeJob(const QString &serviceName)
{
    auto *job = new Job(serviceName);
    job->setInsecureFallback(false);
    job->setKey(QString::fromLatin1(TokenStore::accountName));
    QObject::connect(job, &QKeychain::Job::finished, [](QKeychain::Job *finished) {
        if (finished->error() == QKeychain::NoError || finished->error() == QKeychain::EntryNotFound)
            keychainUnresponsive = false;
    });
    return job;
}

template<typename Job>
Job *makeChangeJob(const QString &serviceName)
{
    Job *job = makeJob<Job>(serviceName);
    ++unfinishedChanges;
    QObject::connect(job, &QKeychain::Job::finished, [] {
        if (--unfinishedChanges == 0 && waitingLoop)
            waitingLoop->quit();
    });
    return job;
}

// The keychain's words, to stand inside a sentence of ours.
QString reasonOf(const QKeychain::Job *job)
{
    QString reason = job->errorString().trimmed();
    if (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    return reason;
}

// Told once per run under TokenStore::noticeKey; a job may end after the
// notices it was to tell are gone.
void tellUser(const QPointer<UserNotices> &notices, const QString &text)
{
    if (notices)
        notices->post(QString::fromLatin1(TokenStore::noticeKey), text);
}

// The one answer of a load: the keychain's or the limit's, whichever comes first.
struct PendingLoad {
    TokenLoadCompletion completion;
    ScheduledWork limit;

    bool isAnswered() const { return !completion; }
    void answer(std::optional<AuthManagerToken> token)
    {
        limit.cancel();
        std::exchange(completion, {})(std::move(token));
    }
};

} // namespace

TokenStore::TokenStore()
    : TokenStore(Options{})
{
}

TokenStore::TokenStore(QString serviceName)
    : TokenStore([&serviceName] {
        Options options;
        options.serviceName = std::move(serviceName);
        return options;
    }())
{
}

TokenStore::TokenStore(Options options)
    : m_options(std::move(options))
{
    if (!m_options.scheduler)
        m_options.scheduler = Scheduler::main();
    if (!m_options.notices)
        m_options.notices = &UserNotices::shared();
}

TokenStore::~TokenStore() = default;

QString TokenStore::defaultServiceName()
{
    static const QString name = QStringLiteral(MIVOLTA_APPLICATION_ID ".token");
    return name;
}

void TokenStore::loadToken(TokenLoadCompletion completion)
{
    auto *job = makeJob<QKeychain::ReadPasswordJob>(m_options.serviceName);
    auto pending = std::make_shared<PendingLoad>();
    pending->completion = std::move(completion);
    // The store may be gone when the keychain answers: the handlers hold
    // what they need themselves.
    QPointer<UserNotices> notices = m_options.notices;
    QObject::connect(job, &QKeychain::Job::finished, [job, pending, notices] {
        if (pending->isAnswered()) {
            LOG_DEBUG(QStringLiteral("The keychain answered after the load had given up; the answer is dropped."));
            return;
        }
        switch (job->error()) {
        case QKeychain::NoError:
            pending->answer(StoredToken::decode(job->textData().toUtf8()));
            return;
        case QKeychain::EntryNotFound:
            pending->answer(std::nullopt);
            return;
        default:
            LOG_WARNING(QStringLiteral("Could not read the token from keychain: %1").arg(job->errorString()));
            tellUser(notices, L10n::keychainTokenNotRead(reasonOf(job)));
            pending->answer(std::nullopt);
            return;
        }
    });
    const double limitSeconds = std::chrono::duration<double>(m_options.loadLimit).count();
    pending->limit = m_options.scheduler->schedule(limitSeconds, [weakPending = std::weak_ptr(pending), notices] {
        const std::shared_ptr<PendingLoad> expired = weakPending.lock();
        if (!expired || expired->isAnswered())
            return;
        LOG_WARNING(QStringLiteral("The keychain did not answer the token load in time; starting signed out."));
        keychainUnresponsive = true;
        tellUser(notices, L10n::keychainTokenNotRead(L10n::keychainNoAnswer()));
        expired->answer(std::nullopt);
    });
    job->start();
}

void TokenStore::saveToken(const AuthManagerToken &token)
{
    auto *job = makeChangeJob<QKeychain::WritePasswordJob>(m_options.serviceName);
    job->setTextData(QString::fromUtf8(StoredToken::encode(token)));
    LOG_DEBUG(QStringLiteral("Saving the token to keychain."));
    QObject::connect(job, &QKeychain::Job::finished, [notices = QPointer(m_options.notices)](QKeychain::Job *finished) {
        if (finished->error() == QKeychain::NoError)
            return;
        LOG_ERROR(QStringLiteral("Failed to save the token to keychain."));
        LOG_DEBUG(QStringLiteral("Keychain said: %1").arg(finished->errorString()));
        tellUser(notices, L10n::keychainTokenNotKept(reasonOf(finished)));
    });
    job->start();
}

void TokenStore::deleteToken()
{
    auto *job = makeChangeJob<QKeychain::DeletePasswordJob>(m_options.serviceName);
    QObject::connect(job, &QKeychain::Job::finished, [notices = QPointer(m_options.notices)](QKeychain::Job *finished) {
        if (finished->error() == QKeychain::NoError || finished->error() == QKeychain::EntryNotFound)
            return;
        LOG_ERROR(QStringLiteral("Failed to delete the token from keychain: %1").arg(finished->errorString()));
        tellUser(notices, L10n::keychainSignOutNotKept(reasonOf(finished)));
    });
    job->start();
}

bool TokenStore::waitForPendingChanges(std::chrono::milliseconds limit)
{
    if (unfinishedChanges == 0)
        return true;
    if (keychainUnresponsive) {
        LOG_WARNING(QStringLiteral("The keychain does not answer; the token changes of this run are not waited for."));
        return false;
    }
    QEventLoop loop;
    waitingLoop = &loop;
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    waitingLoop = nullptr;
    if (unfinishedChanges != 0)
        LOG_WARNING(QStringLiteral("The keychain did not finish saving or deleting the token in time."));
    return unfinishedChanges == 0;
}
