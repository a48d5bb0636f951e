#pragma once

#include "ProgramProvider.h"

#include <QDateTime>
#include <QString>

// The live program being watched, built by the session from its look-up.
struct Live {
    QString liveProgramId;
    QString title;
    QDateTime baseTime;
    QDateTime openTime;
    QDateTime beginTime;
    bool isTimeShift = false;
    ProgramProvider programProvider;

    QString description() const;
};
