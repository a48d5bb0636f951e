#pragma once

#include "Infrastructures/AppError.h"

#include <QString>

// Why a stream ended by itself.
class NdgrFinishReason
{
public:
    enum class Case { programEnded, noNextPosition, failure };

    static NdgrFinishReason programEnded() { return NdgrFinishReason(Case::programEnded, {}); }
    static NdgrFinishReason noNextPosition() { return NdgrFinishReason(Case::noNextPosition, {}); }
    static NdgrFinishReason failure(ErrorPtr error) { return NdgrFinishReason(Case::failure, std::move(error)); }

    Case which() const { return m_case; }
    // The failure's error; null for the other cases.
    const ErrorPtr &error() const { return m_error; }

    // The text of the end line in the diagnostics.
    QString description() const;

private:
    NdgrFinishReason(Case which, ErrorPtr error) : m_case(which), m_error(std::move(error)) {}

    Case m_case;
    ErrorPtr m_error;
};
