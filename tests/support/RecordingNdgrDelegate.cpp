/*
 * Turns each delegate call into a short text and appends it to one event list through note().
 * Chats and the finish reason are also stored as values, before the event is noted, so an onEvent
 * callback already sees them. texts() then filters the list by attempt.
 */
#include "RecordingNdgrDelegate.h"

#include "Managers/NicoManager/ConnectionDiagnostics.h"

void RecordingNdgrDelegate::note(QString text, const std::shared_ptr<ConnectionDiagnostics> &diagnostics)
{
    // The raw pointer does not keep the attempt alive; it serves here as an identity to compare
    // with.
    events.append({std::move(text), diagnostics.get()});
    // The callback receives a reference into the list, so it must not use the event after clearing
    // or changing the list.
    if (onEvent)
        onEvent(events.last());
}

void RecordingNdgrDelegate::ndgrClientDidUpdateHistoryProgress(const std::shared_ptr<ConnectionDiagnostics> &diagnostics,
                                                               qint64 historyCount, qint64 segmentCount)
{
    note(QStringLiteral("progress %1/%2").arg(historyCount).arg(segmentCount), diagnostics);
}

void RecordingNdgrDelegate::ndgrClientDidReceiveHistory(const QList<Chat> &chats,
                                                        const std::shared_ptr<ConnectionDiagnostics> &diagnostics)
{
    // Batches accumulate across calls, while the event text gives the size of this batch alone.
    historyChats += chats;
    note(QStringLiteral("history %1").arg(chats.size()), diagnostics);
}

void RecordingNdgrDelegate::ndgrClientDidCompleteHistory(const std::shared_ptr<ConnectionDiagnostics> &diagnostics)
{
    note(QStringLiteral("complete"), diagnostics);
}

void RecordingNdgrDelegate::ndgrClientDidReceiveFirstData(const std::shared_ptr<ConnectionDiagnostics> &diagnostics)
{
    note(QStringLiteral("first"), diagnostics);
}

void RecordingNdgrDelegate::ndgrClientDidReceiveChat(const Chat &chat,
                                                     const std::shared_ptr<ConnectionDiagnostics> &diagnostics)
{
    liveChats.append(chat);
    note(QStringLiteral("chat %1").arg(chat.no), diagnostics);
}

void RecordingNdgrDelegate::ndgrClientDidWaitForRateLimit(const std::shared_ptr<ConnectionDiagnostics> &diagnostics)
{
    note(QStringLiteral("wait"), diagnostics);
}

void RecordingNdgrDelegate::ndgrClientDidFinish(const std::shared_ptr<ConnectionDiagnostics> &diagnostics,
                                                const NdgrFinishReason &reason)
{
    // A later finish replaces the reason, but both finishes remain in the event list.
    finishReason = reason;
    note(QStringLiteral("finish ") + reason.description(), diagnostics);
}

QStringList RecordingNdgrDelegate::texts(ConnectionDiagnostics *attempt) const
{
    QStringList result;
    // Order is kept, so the texts of one attempt read in sequence even when calls of several
    // attempts interleave.
    for (const auto &event : events)
        if (!attempt || event.attempt == attempt)
            result << event.text;
    return result;
}
