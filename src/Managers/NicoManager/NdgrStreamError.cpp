/*
 * Builds the stream client's own failures as ErrorPtr values and recognises them again, by class
 * first and then by case.
 */
#include "NdgrStreamError.h"

ErrorPtr NdgrStreamError::programEnded()
{
    return makeError<NdgrStreamError>(Case::programEnded);
}

ErrorPtr NdgrStreamError::invalidSegmentURL()
{
    return makeError<NdgrStreamError>(Case::invalidSegmentURL);
}

ErrorPtr NdgrStreamError::truncatedFrame()
{
    return makeError<NdgrStreamError>(Case::truncatedFrame);
}

bool NdgrStreamError::is(const ErrorPtr &error, Case which)
{
    const auto *streamError = errorAs<NdgrStreamError>(error);
    return streamError && streamError->which() == which;
}

QString NdgrStreamError::description() const
{
    switch (m_case) {
    case Case::programEnded:
        return QStringLiteral("NdgrStreamError.programEnded");
    case Case::invalidSegmentURL:
        return QStringLiteral("NdgrStreamError.invalidSegmentURL");
    case Case::truncatedFrame:
        return QStringLiteral("NdgrStreamError.truncatedFrame");
    }
    // Reached only if m_case holds a value outside the enumeration; without a default label, a
    // compiler can warn about a case left out.
    return AppError::description();
}
