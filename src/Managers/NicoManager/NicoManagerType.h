#pragma once

#include <QString>
#include <functional>
#include <optional>

// The live session of one window, as the window's services hold it.
class NicoManagerType
{
public:
    using UsernameCompletion = std::function<void(const std::optional<QString> &nickname)>;

    virtual ~NicoManagerType() = default;

    // The nickname of a numeric user id; none for anonymous ids and failed
    // look-ups. The completion may run on any thread.
    virtual void resolveUsername(const QString &userId, UsernameCompletion completion) = 0;
    // The nickname already known for the id; any thread.
    virtual std::optional<QString> cachedUsername(const QString &userId) const = 0;
};
