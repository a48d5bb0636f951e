/*
 * Gives each error case its identifier as text; a value outside the enum yields a null string.
 */
#include "VoicevoxWrapperType.h"

QString voicevoxWrapperErrorName(VoicevoxWrapperError error)
{
    switch (error) {
    case VoicevoxWrapperError::couldNotConnect: return QStringLiteral("couldNotConnect");
    case VoicevoxWrapperError::lostConnection: return QStringLiteral("lostConnection");
    case VoicevoxWrapperError::internal: return QStringLiteral("internal");
    }
    return {};
}
