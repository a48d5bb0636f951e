/*
 * Hands out one shared cancellation error and recognises such errors by type.
 */
#include "CancellationError.h"

ErrorPtr CancellationError::make()
{
    static const ErrorPtr shared = makeError<CancellationError>();
    return shared;
}

bool CancellationError::is(const ErrorPtr &error)
{
    return errorAs<CancellationError>(error) != nullptr;
}
