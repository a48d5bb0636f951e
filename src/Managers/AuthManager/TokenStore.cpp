/*
 * Reads, writes and deletes the token as QtKeychain jobs. makeJob counts every job, loads
 * included, in unfinishedJobs until its finished signal arrives. loadToken waits in a local event
 * loop for its own job, while saveToken and deleteToken return once theirs is started.
 * waitForPendingChanges runs a loop that the job bringing the count to zero quits.
 */
#include "TokenStore.h"

#include "BuildConfig.h"
#include "Infrastructures/Logger.h"
#include "TokenJson.h"

#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace {

// Keychain jobs started and not yet finished; main thread only.
int unfinishedJobs = 0;
// The loop of waitForPendingChanges, quit by the last job to finish.
QEventLoop *waitingLoop = nullptr;

// Counts the job when it is made, not when it is started, so every caller must start what it gets
// or the count never returns to zero.
template<typename Job>
Job *makeJob(const QString &serviceName)
{
    auto *job = new Job(serviceName);
    job->setInsecureFallback(false);
    job->setKey(QString::fromLatin1(TokenStore::accountName));
    ++unfinishedJobs;
    QObject::connect(job, &QKeychain::Job::finished, [] {
        if (--unfinishedJobs == 0 && waitingLoop)
            waitingLoop->quit();
    });
    return job;
}

} // namespace

TokenStore::TokenStore()
    : TokenStore(defaultServiceName())
{
}

TokenStore::TokenStore(QString serviceName)
    : m_serviceName(std::move(serviceName))
{
}

QString TokenStore::defaultServiceName()
{
    static const QString name = QStringLiteral(MIVOLTA_APPLICATION_ID ".token");
    return name;
}

std::optional<AuthManagerToken> TokenStore::loadToken()
{
    auto *job = makeJob<QKeychain::ReadPasswordJob>(m_serviceName);
    std::optional<AuthManagerToken> token;
    QEventLoop loop;
    // The loop is also the context object: the connection ends with it, so the lambda cannot run
    // once the locals it captures by reference are gone.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job *) {
        switch (job->error()) {
        case QKeychain::NoError:
            // A record that does not decode leaves the token empty, the same result as no entry.
            token = StoredToken::decode(job->textData().toUtf8());
            break;
        case QKeychain::EntryNotFound:
            break;
        default:
            // Signed out either way; say why, since a locked or missing
            // keychain is something the user can fix.
            LOG_WARNING(QStringLiteral("Could not read the token from keychain: %1").arg(job->errorString()));
            break;
        }
        loop.quit();
    });
    job->start();
    // User input is held back until a later loop runs; timers and other events are still delivered
    // here.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return token;
}

void TokenStore::saveToken(const AuthManagerToken &token)
{
    auto *job = makeJob<QKeychain::WritePasswordJob>(m_serviceName);
    job->setTextData(QString::fromUtf8(StoredToken::encode(token)));
    LOG_DEBUG(QStringLiteral("Saving the token to keychain."));
    QObject::connect(job, &QKeychain::Job::finished, [](QKeychain::Job *finished) {
        if (finished->error() == QKeychain::NoError)
            return;
        LOG_ERROR(QStringLiteral("Failed to save the token to keychain."));
        LOG_DEBUG(QStringLiteral("Keychain said: %1").arg(finished->errorString()));
    });
    job->start();
}

void TokenStore::deleteToken()
{
    makeJob<QKeychain::DeletePasswordJob>(m_serviceName)->start();
}

bool TokenStore::waitForPendingChanges(std::chrono::milliseconds limit)
{
    if (unfinishedJobs == 0)
        return true;
    QEventLoop loop;
    waitingLoop = &loop;
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    waitingLoop = nullptr;
    if (unfinishedJobs != 0)
        LOG_WARNING(QStringLiteral("The keychain did not finish saving or deleting the token in time."));
    // The count decides the result, not what ended the loop: the time limit quits it just as the
    // last job does.
    return unfinishedJobs == 0;
}
