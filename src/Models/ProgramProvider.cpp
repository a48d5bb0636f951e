/*
 * Formats a provider as one line of bracketed fields, with the profile URL percent-encoded and the
 * icons left out.
 */
#include "ProgramProvider.h"

QString ProgramProvider::description() const
{
    return QStringLiteral("ProgramProvider: programProviderId[") + programProviderId
           + QStringLiteral("] name[") + name + QStringLiteral("] ")
           + QStringLiteral("profileUrl[") + profileUrl.toString(QUrl::FullyEncoded) + QStringLiteral("]");
}
