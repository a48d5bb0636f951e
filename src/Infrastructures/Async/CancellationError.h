#pragma once

#include "Infrastructures/AppError.h"

// The error with which a piece of asynchronous work ends when its owner
// cancelled it: the counterpart of a task's cancellation.
class CancellationError : public AppError
{
public:
    static ErrorPtr make();
    static bool is(const ErrorPtr &error);

    QString domain() const override { return QStringLiteral("Mivolta.CancellationError"); }
    int code() const override { return 1; }
    QString description() const override { return QStringLiteral("CancellationError"); }
};
