#pragma once

#include <QDateTime>
#include <QUrl>
#include <memory>

class ConnectionDiagnostics;
class NdgrClientDelegate;

// What the live session holds of its comment stream client (NdgrClient.h
// describes the contract in full).
class NdgrClientType
{
public:
    virtual ~NdgrClientType() = default;

    // Held weakly: a destroyed delegate is simply no longer called.
    virtual NdgrClientDelegate *delegate() const = 0;
    virtual void setDelegate(NdgrClientDelegate *delegate) = 0;

    // Starts a new attempt, leaving the current one first. `resume` carries
    // the position and the de-duplication over from the previous attempt.
    // Never fails: everything later is reported through `diagnostics` and
    // the delegate.
    virtual void connect(const QUrl &viewUri, const QDateTime &beginTime,
                         std::shared_ptr<ConnectionDiagnostics> diagnostics, bool resume) = 0;

    // Stops the current attempt; nothing more of it reaches the delegate.
    virtual void disconnect() = 0;
};
