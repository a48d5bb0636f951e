#include "DatabaseWriteQueue.h"

DatabaseWriteQueue::DatabaseWriteQueue(std::unique_ptr<DatabaseQueue> database, FailureHandler onFailure)
    : m_database(std::move(database))
    , m_onFailure(std::move(onFailure))
    , m_thread([this] { run(); })
{
}

DatabaseWriteQueue::~DatabaseWriteQueue()
{
    close();
}

void DatabaseWriteQueue::enqueue(Write write)
{
    {
        const std::lock_guard guard(m_mutex);
        if (m_closing)
            return;
        m_pending.push_back(std::move(write));
    }
    m_changed.notify_all();
}

void DatabaseWriteQueue::waitForPendingWrites()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_pending.empty() && !m_writing; });
}

void DatabaseWriteQueue::close()
{
    {
        const std::lock_guard guard(m_mutex);
        if (m_closing)
            return;
        m_closing = true;
    }
    // A round waiting for another program's lock gives up now, and so does
    // the last one: quitting must not hang on someone else's transaction.
    m_database->stopWaitingForLocks();
    m_changed.notify_all();
    m_thread.join();
    checkpoint();
    m_database.reset();
}

void DatabaseWriteQueue::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_closing || !m_pending.empty(); });
        if (m_pending.empty())
            return;
        std::vector<Write> round;
        round.swap(m_pending);
        m_writing = true;
        lock.unlock();
        writeRound(round);
        lock.lock();
        m_writing = false;
        m_changed.notify_all();
    }
}

void DatabaseWriteQueue::writeRound(const std::vector<Write> &round)
{
    m_database->inDatabase([&](DatabaseQueue::Database &db) {
        bool written = db.executeUpdate(QStringLiteral("begin immediate"), {});
        for (auto write = round.begin(); written && write != round.end(); ++write)
            written = db.executeUpdate(write->sql, write->values);
        if (written)
            written = db.executeUpdate(QStringLiteral("commit"), {});
        if (written)
            return;
        const QString reason = db.lastErrorMessage();
        if (db.isInTransaction())
            db.executeUpdate(QStringLiteral("rollback"), {});
        m_onFailure(reason);
    });
}

// A passive checkpoint copies what readers allow, while another program
// writes too: a backup of the database file alone then holds every change
// this connection made. Closing the last connection removes the log.
void DatabaseWriteQueue::checkpoint()
{
    m_database->inDatabase(
        [](DatabaseQueue::Database &db) { db.executeUpdate(QStringLiteral("pragma wal_checkpoint(passive)"), {}); });
}
