/*
 * Builds the table of default setting values, and separately turns a stored font size into one
 * that can be drawn.
 */
#include "SettingsKeys.h"

#include <algorithm>
#include <cmath>

namespace SettingsKeys {

namespace {

// T is deduced from key and value alike, so a float given for a double key does not compile; hence
// the double() around defaultFontSize.
template <typename T>
void add(QVariantMap &map, const SettingsKey<T> &key, const T &value)
{
    map.insert(key.string(), QVariant::fromValue(value));
}

} // namespace

QVariantMap registeredDefaults()
{
    QVariantMap map;
    add(map, browserInUse, 1001);
    add(map, fontSize, double(defaultFontSize));
    add(map, commentSpeechVolume, 100);
    add(map, commentSpeechVoicevoxSpeaker, 0);
    add(map, commentSpeechEnableName, false);
    add(map, commentSpeechEnableGift, false);
    add(map, commentSpeechEnableAd, false);
    add(map, enableMuteUserIds, true);
    add(map, enableMuteWords, true);
    add(map, alwaysOnTop, false);
    add(map, commentAnonymously, true);
    add(map, enableBrowserUrlObservation, false);
    add(map, enableBrowserTabSelectionSync, false);
    add(map, enableLiveNotification, false);
    add(map, enableEmotionMessage, true);
    add(map, enableDebugMessage, false);
    return map;
}

float fontSizeWithinRange(double stored)
{
    // NaN compares false with both bounds, so the clamp would let it through.
    if (std::isnan(stored))
        return defaultFontSize;
    // Clamped before narrowing to float: 4 gives 9, 1e300 gives 30.
    return float(std::clamp(stored, double(minimumFontSize), double(maximumFontSize)));
}

} // namespace SettingsKeys
