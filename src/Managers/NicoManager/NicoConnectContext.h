#pragma once

#include <QString>

// Why the session reconnects by itself.
enum class NicoReconnectReason { normal, noPong, noTexts, ndgr };

// How an attempt was started: by the user (`normal`) or by recovery.
class NicoConnectContext
{
public:
    static NicoConnectContext normal() { return NicoConnectContext(false, NicoReconnectReason::normal); }
    static NicoConnectContext reconnect(NicoReconnectReason reason) { return NicoConnectContext(true, reason); }

    bool isReconnect() const { return m_reconnect; }
    // The reason of a reconnect context.
    NicoReconnectReason reason() const { return m_reason; }

    // "normal" or "reconnect(ndgr)".
    QString description() const;

    friend bool operator==(const NicoConnectContext &, const NicoConnectContext &) = default;

private:
    NicoConnectContext(bool reconnect, NicoReconnectReason reason) : m_reconnect(reconnect), m_reason(reason) {}

    bool m_reconnect;
    NicoReconnectReason m_reason;
};

// How a session ended (or paused, for a reconnect).
class NicoDisconnectContext
{
public:
    enum class Case { reconnect, preparationFailure, failure, normal };

    static NicoDisconnectContext reconnect(NicoReconnectReason reason) { return {Case::reconnect, reason}; }
    static NicoDisconnectContext preparationFailure() { return {Case::preparationFailure, NicoReconnectReason::normal}; }
    static NicoDisconnectContext failure() { return {Case::failure, NicoReconnectReason::normal}; }
    static NicoDisconnectContext normal() { return {Case::normal, NicoReconnectReason::normal}; }

    Case which() const { return m_case; }
    NicoReconnectReason reason() const { return m_reason; }

    // "normal", "failure", "preparationFailure" or "reconnect(ndgr)".
    QString description() const;

    friend bool operator==(const NicoDisconnectContext &, const NicoDisconnectContext &) = default;

private:
    NicoDisconnectContext(Case which, NicoReconnectReason reason) : m_case(which), m_reason(reason) {}

    Case m_case;
    NicoReconnectReason m_reason;
};

QString reconnectReasonName(NicoReconnectReason reason);
