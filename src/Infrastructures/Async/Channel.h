#pragma once

#include "Infrastructures/AppError.h"

#include <QCoreApplication>
#include <QList>
#include <functional>
#include <memory>
#include <optional>

// An asynchronous stream of values from a producer to one consumer, buffered
// without limit (the producer never waits). Values and the end reach the
// consumer in order, each on a later turn of the main loop than the call that
// sent it, never from inside the producer's call.
//
//   auto channel = Channel<Record>::create();
//   channel->onTermination([request](Channel<Record>::Termination) { request->cancel(); });
//   channel->consume([](const Record &r) { ... }, [](const ErrorPtr &error) { ... });
//   channel->yield(record); ... channel->finish(error);   // producer side
//   channel->cancel();                                    // consumer stops
//
// The termination handler runs once: when the producer finishes, or when the
// consumer cancels (or the channel is dropped unfinished). After a cancel
// nothing more reaches the consumer, not even values already buffered.
// Main thread only.
template <class T>
class Channel : public std::enable_shared_from_this<Channel<T>>
{
public:
    enum class Termination { finished, cancelled };

    static std::shared_ptr<Channel> create() { return std::shared_ptr<Channel>(new Channel); }

    ~Channel()
    {
        if (!m_terminated)
            terminate(Termination::cancelled);
    }

    // Producer. False once the channel has ended or was cancelled.
    bool yield(T value)
    {
        if (m_terminated)
            return false;
        m_buffer.append(std::move(value));
        scheduleDelivery();
        return true;
    }

    void finish(ErrorPtr error = {})
    {
        if (m_terminated)
            return;
        m_end = std::move(error);
        m_ended = true;
        terminate(Termination::finished);
        scheduleDelivery();
    }

    void onTermination(std::function<void(Termination)> handler)
    {
        if (m_terminated) {
            handler(m_termination);
            return;
        }
        m_terminationHandler = std::move(handler);
    }

    // Consumer.
    void consume(std::function<void(const T &)> onValue, std::function<void(const ErrorPtr &)> onEnd = {})
    {
        m_onValue = std::move(onValue);
        m_onEnd = std::move(onEnd);
        scheduleDelivery();
    }

    void cancel()
    {
        m_cancelled = true;
        m_buffer.clear();
        m_onValue = {};
        m_onEnd = {};
        if (!m_terminated)
            terminate(Termination::cancelled);
    }

    bool isTerminated() const { return m_terminated; }
    bool isCancelled() const { return m_cancelled; }

private:
    Channel() = default;

    void terminate(Termination termination)
    {
        m_terminated = true;
        m_termination = termination;
        if (auto handler = std::exchange(m_terminationHandler, {}))
            handler(termination);
    }

    void scheduleDelivery()
    {
        if (m_deliveryScheduled || m_cancelled || !m_onValue)
            return;
        m_deliveryScheduled = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak = this->weak_from_this()] {
                if (const auto self = weak.lock())
                    self->deliver();
            },
            Qt::QueuedConnection);
    }

    void deliver()
    {
        m_deliveryScheduled = false;
        const auto keepAlive = this->shared_from_this();
        while (!m_cancelled && !m_buffer.isEmpty() && m_onValue) {
            T value = m_buffer.takeFirst();
            // A copy: the consumer may cancel (and so drop the handler) from inside it.
            const auto onValue = m_onValue;
            onValue(value);
        }
        if (!m_cancelled && m_ended && m_buffer.isEmpty() && !m_endDelivered) {
            m_endDelivered = true;
            m_onValue = {};
            if (auto onEnd = std::exchange(m_onEnd, {}))
                onEnd(m_end);
        }
    }

    QList<T> m_buffer;
    std::function<void(const T &)> m_onValue;
    std::function<void(const ErrorPtr &)> m_onEnd;
    std::function<void(Termination)> m_terminationHandler;
    ErrorPtr m_end;
    Termination m_termination = Termination::finished;
    bool m_ended = false;
    bool m_endDelivered = false;
    bool m_terminated = false;
    bool m_cancelled = false;
    bool m_deliveryScheduled = false;
};
