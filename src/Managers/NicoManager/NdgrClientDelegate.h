#pragma once

#include "Infrastructures/WeaklyReferenced.h"
#include "Models/Chat.h"
#include "NdgrFinishReason.h"

#include <QList>
#include <memory>

class ConnectionDiagnostics;

// How the stream client reports back to its live session. Every call comes
// synchronously on the main thread and carries the attempt's diagnostics, by
// which the session recognises (and ignores) calls of an attempt it has left.
//
// The client holds its delegate weakly: destroying the delegate is enough to
// stop every call.
class NdgrClientDelegate : public WeaklyReferenced
{
public:
    // After each View before the history margin: chats collected so far in
    // this loop and segments started so far.
    virtual void ndgrClientDidUpdateHistoryProgress(const std::shared_ptr<ConnectionDiagnostics> &diagnostics, qint64 historyCount,
                                                    qint64 segmentCount) = 0;
    // A batch of history chats, in stream order.
    virtual void ndgrClientDidReceiveHistory(const QList<Chat> &chats, const std::shared_ptr<ConnectionDiagnostics> &diagnostics) = 0;
    // Once per View loop, after the last history batch.
    virtual void ndgrClientDidCompleteHistory(const std::shared_ptr<ConnectionDiagnostics> &diagnostics) = 0;
    // Once per connect, for the first accepted message.
    virtual void ndgrClientDidReceiveFirstData(const std::shared_ptr<ConnectionDiagnostics> &diagnostics) = 0;
    // Every live chat.
    virtual void ndgrClientDidReceiveChat(const Chat &chat, const std::shared_ptr<ConnectionDiagnostics> &diagnostics) = 0;
    // Each new cool-down after an HTTP 429.
    virtual void ndgrClientDidWaitForRateLimit(const std::shared_ptr<ConnectionDiagnostics> &diagnostics) = 0;
    // The stream ended by itself; the client has already disconnected.
    virtual void ndgrClientDidFinish(const std::shared_ptr<ConnectionDiagnostics> &diagnostics, const NdgrFinishReason &reason) = 0;
};
