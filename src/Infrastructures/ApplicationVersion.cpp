/*
 * Turns the build number into text, reads version texts back as numbers, and records in the
 * settings which version ran last. The launch check compares the stored text with the current one:
 * the numeric values only decide what is logged, while the texts decide whether the settings are
 * written. Its early returns leave the stored value untouched.
 */
#include "ApplicationVersion.h"

#include "BuildConfig.h"
#include "Logger.h"
#include "SettingsKeys.h"
#include "UserDefaults.h"

#include <QRegularExpression>

namespace ApplicationVersion {

QString bundleVersion()
{
    return QString::number(MIVOLTA_BUILD_NUMBER);
}

std::optional<int64_t> parse(const QString &text)
{
    // The pattern comes first because toLongLong alone would accept surrounding spaces, as in "
    // 12".
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong number = text.toLongLong(&ok, 10);
    // Digits alone can still overflow: "9223372036854775808" matches the pattern but ends here.
    if (!ok)
        return std::nullopt;
    return number;
}

void migrate(UserDefaults &defaults, const std::optional<QString> &currentVersion)
{
    const QString key = SettingsKeys::lastLaunchedApplicationVersion.string();
    const QVariant stored = defaults.storedValue(key);
    const std::optional<QString> lastVersion = stored.isValid() ? std::optional(stored.toString()) : std::nullopt;
    if (!currentVersion) {
        LOG_ERROR(QStringLiteral("fatal: cannot retieve application version.."));
        return;
    }
    LOG_INFO(QStringLiteral("last launched app version:[") + lastVersion.value_or(QString())
             + QStringLiteral("] current app version:[") + *currentVersion + QStringLiteral("]"));
    if (!lastVersion) {
        LOG_INFO(QStringLiteral("detected app first launch, no need to migrate application version"));
    } else {
        const std::optional<int64_t> last = parse(*lastVersion);
        const std::optional<int64_t> current = parse(*currentVersion);
        if (!last || !current) {
            LOG_ERROR(QStringLiteral("fatal: cannot convert version string into int.."));
            return;
        }
        // From 41 to 42 is logged; from 42 to 41 is not, yet 41 is still stored below.
        if (*last < *current) {
            LOG_INFO(QStringLiteral("detected app version up from:[%1] to:[%2]").arg(*last).arg(*current));
        }
    }
    // Rewriting the file at every launch would drop what the user typed in it.
    if (lastVersion == currentVersion)
        return;
    defaults.setValue(SettingsKeys::lastLaunchedApplicationVersion, *currentVersion);
    defaults.sync();
}

} // namespace ApplicationVersion
