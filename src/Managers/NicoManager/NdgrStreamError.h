#pragma once

#include "Infrastructures/AppError.h"

// The stream client's own failures.
class NdgrStreamError : public AppError
{
public:
    enum class Case {
        programEnded,      // the service reported the program's end
        invalidSegmentURL, // a segment entry's address is not an http(s) URL
        truncatedFrame,    // a body ended inside a frame
    };

    static ErrorPtr programEnded();
    static ErrorPtr invalidSegmentURL();
    static ErrorPtr truncatedFrame();

    // True when `error` is this error with `which`.
    static bool is(const ErrorPtr &error, Case which);

    explicit NdgrStreamError(Case which) : m_case(which) {}
    Case which() const { return m_case; }

    QString domain() const override { return QStringLiteral("Mivolta.NdgrStreamError"); }
    int code() const override { return int(m_case); }
    QString description() const override;

private:
    Case m_case;
};
