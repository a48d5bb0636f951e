/*
 * Formats a program as one line of bracketed fields. The three times go through
 * ModelText::timestamp and so print in UTC whatever zone they carry, while the provider supplies
 * its own text.
 */
#include "Live.h"

#include "ModelText.h"

QString Live::description() const
{
    return QStringLiteral("Live: liveId[") + liveProgramId + QStringLiteral("] title[") + title
           + QStringLiteral("] ") + QStringLiteral("baseTime[") + ModelText::timestamp(baseTime)
           + QStringLiteral("] openTime[") + ModelText::timestamp(openTime) + QStringLiteral("] ")
           + QStringLiteral("beginTime[") + ModelText::timestamp(beginTime)
           + QStringLiteral("] isTimeShift[") + (isTimeShift ? QStringLiteral("true") : QStringLiteral("false"))
           + QStringLiteral("] ") + QStringLiteral("programProvider[") + programProvider.description()
           + QStringLiteral("]");
}
