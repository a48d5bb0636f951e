/*
 * Turns session, program and ranking values into the strings a main window shows or logs. The
 * functions are free of shared state: each maps its arguments to a text, and elapsedTimeText()
 * takes the current time as a parameter instead of reading a clock. An empty optional from the row
 * functions means that no row is due, while absent header values become the placeholder constants
 * or, for statistics, a zero.
 */
#include "MainViewTexts.h"

#include "Extensions/BoolText.h"
#include "Extensions/NumberText.h"
#include "L10n.h"
#include "Managers/NicoManager/NicoError.h"

#include <cmath>

namespace {

QString twoDigits(qint64 value)
{
    // Pads but never cuts: 5 gives "05" and 101 stays "101", which lets the hours grow past two
    // digits. A minus sign would count towards the width, so callers pass magnitudes only.
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

} // namespace

namespace MainViewTexts {

QString preparationFailureReason(const ErrorPtr &error)
{
    const auto *nicoError = errorAs<NicoError>(error);
    // An error of any other type has no case to read and gets the internal text.
    if (!nicoError)
        return L10n::errorInternal();
    switch (nicoError->which()) {
    case NicoError::Case::noLiveInfo: return L10n::errorNoLiveInfo();
    case NicoError::Case::noMessageServerInfo: return L10n::errorNoMessageServerInfo();
    case NicoError::Case::openMessageServerFailed: return L10n::errorFailedToOpenMessageServer();
    case NicoError::Case::notStarted: return L10n::errorLiveNotStarted();
    case NicoError::Case::internal:
    case NicoError::Case::transport: return L10n::errorInternal();
    }
    return L10n::errorInternal();
}

std::optional<QString> connectedRowText(const NicoConnectContext &context)
{
    // The reason is consulted only for a reconnect; a first connection gets its row whatever the
    // reason holds.
    if (!context.isReconnect())
        return L10n::connectedToLive();
    switch (context.reason()) {
    case NicoReconnectReason::normal:
    case NicoReconnectReason::ndgr: return L10n::reconnected();
    case NicoReconnectReason::noPong:
    case NicoReconnectReason::noTexts: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> disconnectedRowText(const NicoDisconnectContext &context)
{
    switch (context.which()) {
    case NicoDisconnectContext::Case::normal: return L10n::liveClosed();
    case NicoDisconnectContext::Case::failure: return L10n::commentConnectionFailed();
    case NicoDisconnectContext::Case::preparationFailure:
    case NicoDisconnectContext::Case::reconnect: return std::nullopt;
    }
    return std::nullopt;
}

QString disconnectNotice(const NicoDisconnectContext &context, bool connected, bool connecting)
{
    return QStringLiteral("UI切断通知: context=") + context.description() + QStringLiteral(", 接続表示=")
        + boolText(connected) + QStringLiteral(", 接続準備中=") + boolText(connecting);
}

QString reconnectingNotice(NicoReconnectReason reason)
{
    // Stays empty for a value outside the listed cases, which would read "Reconnecting... ()".
    QString text;
    switch (reason) {
    case NicoReconnectReason::normal: text = QStringLiteral("normal"); break;
    case NicoReconnectReason::noPong: text = QStringLiteral("no pong"); break;
    case NicoReconnectReason::noTexts: text = QStringLiteral("no text"); break;
    case NicoReconnectReason::ndgr: text = QStringLiteral("NDGR interrupted"); break;
    }
    return QStringLiteral("Reconnecting... (") + text + QStringLiteral(")");
}

bool isGiftAnnouncement(const Chat &chat)
{
    // The trailing space is part of the match, so "/gifts" or a bare "/gift" from the caster does
    // not count, nor does the same text from another sender.
    return chat.premium == Premium::caster && chat.comment.startsWith(QStringLiteral("/gift "));
}

QString statisticText(std::optional<int64_t> value)
{
    return NumberText::numberStringWithSeparator(QString::number(value.value_or(0)));
}

QString elapsedTimeText(const std::optional<Live> &live, const QDateTime &now)
{
    if (!live || !live->beginTime.isValid() || !now.isValid())
        return unknownElapsedTime;
    // Negative before the program begins. The sign is split off first so that the parts below are
    // cut from a magnitude: 64.5 s before the start gives "-00:01:04".
    double seconds = double(live->beginTime.msecsTo(now)) / 1000.0;
    QString prefix;
    if (seconds < 0) {
        prefix = QStringLiteral("-");
        seconds = -seconds;
    }
    // The casts drop fractions and only minutes and seconds wrap at 60. For 363725 s: hours 101,
    // minutes fmod(6062.08, 60) = 2, seconds 5, so "101:02:05".
    const auto hours = qint64(seconds / 3600.0);
    const auto minutes = qint64(std::fmod(seconds / 60.0, 60.0));
    const auto wholeSeconds = qint64(std::fmod(seconds, 60.0));
    return prefix + twoDigits(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':')
        + twoDigits(wholeSeconds);
}

QString rankText(std::optional<int> rank)
{
    return rank ? QStringLiteral("#") + QString::number(*rank) : unknownValue;
}

QString rankDateText(const std::optional<QDateTime> &date)
{
    // A date that is present but invalid is treated like an absent one, as formatting it would
    // leave empty brackets.
    if (!date || !date->isValid())
        return unknownRankDate;
    return QStringLiteral("[") + date->toLocalTime().toString(QStringLiteral("H:mm")) + QStringLiteral("]");
}

QString rankingManagerState(bool running)
{
    return running ? QStringLiteral("RankingManager started.") : QStringLiteral("RankingManager stopped.");
}

} // namespace MainViewTexts
