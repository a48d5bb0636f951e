#pragma once

#include "DatabaseQueue.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The changes of a store, written on a thread of their own so that no
// caller waits for the disk or for another program's lock on the file.
// What was queued while the thread wrote goes in the next transaction: one
// transaction per round, however many changes it holds (a history batch of
// comments naming themselves is one commit, not hundreds).
//
//   DatabaseWriteQueue writes(std::move(connection), onFailure);
//   writes.enqueue({sql, {communityId, userId}});   // returns at once
//   writes.close();                                 // at quit
//
// A round that fails is rolled back and dropped; onFailure gets SQLite's
// reason, on the writing thread.
class DatabaseWriteQueue
{
public:
    struct Write {
        QString sql;
        std::vector<SqlValue> values;
    };
    using FailureHandler = std::function<void(const QString &reason)>;

    DatabaseWriteQueue(std::unique_ptr<DatabaseQueue> database, FailureHandler onFailure);
    // Closes.
    ~DatabaseWriteQueue();

    DatabaseWriteQueue(const DatabaseWriteQueue &) = delete;
    DatabaseWriteQueue &operator=(const DatabaseWriteQueue &) = delete;

    // Any thread; ignored once closed.
    void enqueue(Write write);
    // Blocks until every change queued so far was written or dropped.
    void waitForPendingWrites();
    // Writes what is queued in one last round that waits for no other
    // program's lock, copies the write-ahead log into the database file as
    // far as readers allow, and closes the connection. Later calls do nothing.
    void close();

private:
    void run();
    void writeRound(const std::vector<Write> &round);
    void checkpoint();

    std::unique_ptr<DatabaseQueue> m_database;
    FailureHandler m_onFailure;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Write> m_pending;
    bool m_writing = false;
    bool m_closing = false;
    std::thread m_thread;
};
