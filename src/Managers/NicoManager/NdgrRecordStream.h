#pragma once

#include "Infrastructures/AppError.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <functional>
#include <memory>

// When the body piece that carried a record arrived. All records of a piece
// arrived at that one moment, so the clock is read once per piece, and what
// depends on the moment alone is done once per piece.
struct NdgrArrival {
    QDateTime receivedAt;
    // The live comment activity has been marked for this piece.
    bool commentActivityMarked = false;
};

// The records of one comment-stream resource as its reader hands them on:
// each record as soon as it is decoded (the consumer never holds the producer
// back), then one end, normal (null error) or with an error.
//
// The end is always delivered on a later turn of the event loop, never from
// inside finish(), so ending a stream from a record handler is safe. After
// cancel() (the consumer stops) nothing more reaches the consumer. Either
// way the termination handler runs once, which stops the producer. Handlers
// live as long as the stream: they should hold their owner weakly.
template <typename Record>
class NdgrRecordStream : public std::enable_shared_from_this<NdgrRecordStream<Record>>
{
public:
    using RecordHandler = std::function<void(const Record &, NdgrArrival &)>;
    using EndHandler = std::function<void(const ErrorPtr &)>;

    static std::shared_ptr<NdgrRecordStream> create(RecordHandler onRecord, EndHandler onEnd)
    {
        return std::shared_ptr<NdgrRecordStream>(new NdgrRecordStream(std::move(onRecord), std::move(onEnd)));
    }

    // Producer side.
    void yield(const Record &record, NdgrArrival &arrival)
    {
        if (!m_finished && m_onRecord)
            m_onRecord(record, arrival);
    }

    void finish(ErrorPtr error = {})
    {
        if (m_finished)
            return;
        m_finished = true;
        terminate();
        auto onEnd = std::move(m_onEnd);
        if (!onEnd)
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [onEnd = std::move(onEnd), error = std::move(error)] { onEnd(error); },
            Qt::QueuedConnection);
    }

    void onTermination(std::function<void()> handler)
    {
        if (m_terminated) {
            if (handler)
                handler();
            return;
        }
        m_onTermination = std::move(handler);
    }

    // Consumer side: stop listening; the producer is told to stop.
    void cancel()
    {
        m_finished = true;
        m_onEnd = {};
        terminate();
    }

    bool isFinished() const { return m_finished; }

private:
    NdgrRecordStream(RecordHandler onRecord, EndHandler onEnd)
        : m_onRecord(std::move(onRecord)), m_onEnd(std::move(onEnd))
    {
    }

    void terminate()
    {
        if (m_terminated)
            return;
        m_terminated = true;
        if (auto handler = std::move(m_onTermination))
            handler();
    }

    RecordHandler m_onRecord;
    EndHandler m_onEnd;
    std::function<void()> m_onTermination;
    bool m_finished = false;
    bool m_terminated = false;
};
