#pragma once

#include "Models/Live.h"
#include "NicoConnectContext.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class NicoManagerDelegate;

// The live session as the window, its cells, the user window and the comment
// copier hold it.
class NicoManagerType
{
public:
    using UsernameCompletion = std::function<void(const std::optional<QString> &nickname)>;

    virtual ~NicoManagerType() = default;

    virtual void setDelegate(NicoManagerDelegate *delegate) = 0;

    // Starts a new attempt; any thread.
    virtual void connect(const QString &liveProgramId, const NicoConnectContext &context) = 0;
    // Ends the session; any thread.
    virtual void disconnect(const NicoDisconnectContext &context) = 0;
    // Asks for a bounded automatic reconnect; any thread.
    virtual void reconnect(NicoReconnectReason reason) = 0;

    // The prepared program, while there is one. Main thread.
    virtual std::optional<Live> live() const = 0;

    // Posts a comment on the watch socket. Returns false when nothing was sent
    // (no prepared program, or no open watch socket). Main thread.
    virtual bool comment(const QString &text, bool anonymously) = 0;

    // The nickname of a numeric user id; none for anonymous ids and failed
    // look-ups. The completion may run on any thread.
    virtual void resolveUsername(const QString &userId, UsernameCompletion completion) = 0;
    // The nickname already known for the id; any thread.
    virtual std::optional<QString> cachedUsername(const QString &userId) const = 0;
    // The icon address of a numeric user id.
    virtual std::optional<QUrl> userIconUrl(const QString &userId) const = 0;

    virtual void logout() = 0;
    virtual void injectExpiredAccessToken() = 0;
};
