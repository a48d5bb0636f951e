#pragma once

#include "Infrastructures/AppError.h"
#include "Infrastructures/WeaklyReferenced.h"
#include "Models/Chat.h"
#include "Models/Live.h"
#include "NicoConnectContext.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

class NicoManagerType;

// The window's reactions to its live session. Held weakly by the session and
// always called on the main thread.
class NicoManagerDelegate : public WeaklyReferenced
{
public:
    // A token was found; the program look-up starts.
    virtual void nicoManagerWillPrepareLive(NicoManagerType *manager) = 0;
    // No token: the user has to sign in.
    virtual void nicoManagerNeedsToken(NicoManagerType *manager) = 0;
    // A diagnostic line or a progress line, for a debug row.
    virtual void nicoManagerDidReceiveDebugMessage(NicoManagerType *manager, const QString &message) = 0;
    // Program, user and watch-socket address are known; the socket opens next.
    virtual void nicoManagerDidPrepareLive(NicoManagerType *manager, const QString &userNickname, const Live &live,
                                           const NicoConnectContext &context) = 0;
    // Preparation failed and no recovery follows (a NicoError).
    virtual void nicoManagerDidFailToPrepareLive(NicoManagerType *manager, const ErrorPtr &error) = 0;
    // First stream data of the current attempt.
    virtual void nicoManagerDidConnectToLive(NicoManagerType *manager, const NicoConnectContext &context) = 0;
    virtual void nicoManagerDidReceiveChat(NicoManagerType *manager, const Chat &chat) = 0;
    // Held history in one batch; `isFirst` for the initial history of a manual connect.
    virtual void nicoManagerDidReceiveHistory(NicoManagerType *manager, const QList<Chat> &chats, bool isFirst) = 0;
    virtual void nicoManagerDidReceiveHistoryProgress(NicoManagerType *manager, int64_t chatCount,
                                                      int64_t segmentCount) = 0;
    virtual void nicoManagerDidWaitForRateLimit(NicoManagerType *manager) = 0;
    virtual void nicoManagerDidDisconnect(NicoManagerType *manager, const NicoDisconnectContext &context) = 0;
    // The first reconnect of a series.
    virtual void nicoManagerWillReconnect(NicoManagerType *manager, NicoReconnectReason reason) = 0;
    virtual void nicoManagerDidReceiveStatistics(NicoManagerType *manager, int64_t viewers, int64_t comments,
                                                 std::optional<int64_t> adPoints,
                                                 std::optional<int64_t> giftPoints) = 0;
};
