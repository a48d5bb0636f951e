/*
 * Builds the errors through makeError and gives each case a short text; only a transport error
 * adds the description of the error beneath it.
 */
#include "NicoError.h"

ErrorPtr NicoError::transport(ErrorPtr underlying)
{
    return makeError<NicoError>(Case::transport, std::move(underlying));
}

ErrorPtr NicoError::make(Case which)
{
    return makeError<NicoError>(which);
}

QString NicoError::description() const
{
    switch (m_case) {
    // Without an underlying error the text is "transport: -".
    case Case::transport:
        return QStringLiteral("transport: ") + (m_underlying ? m_underlying->description() : QStringLiteral("-"));
    case Case::internal:
        return QStringLiteral("internal");
    case Case::noLiveInfo:
        return QStringLiteral("no live info");
    case Case::noMessageServerInfo:
        return QStringLiteral("no message server info");
    case Case::openMessageServerFailed:
        return QStringLiteral("open message server failed");
    case Case::notStarted:
        return QStringLiteral("not started");
    }
    // Falls back to the base class for a value that matches no case.
    return AppError::description();
}
