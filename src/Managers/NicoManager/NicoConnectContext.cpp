/*
 * Turns reconnect reasons and both contexts into short fixed texts; only the reconnect cases show
 * their reason, in brackets.
 */
#include "NicoConnectContext.h"

QString reconnectReasonName(NicoReconnectReason reason)
{
    switch (reason) {
    case NicoReconnectReason::normal: return QStringLiteral("normal");
    case NicoReconnectReason::noPong: return QStringLiteral("noPong");
    case NicoReconnectReason::noTexts: return QStringLiteral("noTexts");
    case NicoReconnectReason::ndgr: return QStringLiteral("ndgr");
    }
    // Reached only by a value outside the enumerators, which would make a description read
    // "reconnect()".
    return {};
}

QString NicoConnectContext::description() const
{
    // Otherwise the stored reason is a mere filler and is left out.
    if (m_reconnect)
        return QStringLiteral("reconnect(") + reconnectReasonName(m_reason) + QStringLiteral(")");
    return QStringLiteral("normal");
}

QString NicoDisconnectContext::description() const
{
    switch (m_case) {
    case Case::reconnect: return QStringLiteral("reconnect(") + reconnectReasonName(m_reason) + QStringLiteral(")");
    case Case::preparationFailure: return QStringLiteral("preparationFailure");
    case Case::failure: return QStringLiteral("failure");
    case Case::normal: return QStringLiteral("normal");
    }
    return {};
}
