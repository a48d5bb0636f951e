#pragma once

#include "Infrastructures/AppError.h"

// The live session's errors, as the session hands them to its window.
// `transport` carries the error of the layer below, which summaries and the
// reconnect test look through.
class NicoError : public AppError
{
public:
    enum class Case { transport, internal, noLiveInfo, noMessageServerInfo, openMessageServerFailed, notStarted };

    static ErrorPtr transport(ErrorPtr underlying);
    static ErrorPtr make(Case which);

    explicit NicoError(Case which, ErrorPtr underlying = {}) : m_case(which), m_underlying(std::move(underlying)) {}
    Case which() const { return m_case; }

    QString domain() const override { return QStringLiteral("Mivolta.NicoError"); }
    int code() const override { return int(m_case); }
    QString description() const override;
    ErrorPtr underlyingError() const override { return m_underlying; }

private:
    Case m_case;
    ErrorPtr m_underlying;
};
