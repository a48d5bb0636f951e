#pragma once

#include "SettingsKey.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

// Every user-defaults key of the application with the type of its value.
// The sixteen registered keys get their defaults from registeredDefaults();
// the mute lists and the last launched version are never registered.
// (Outside hosts and account settings have tables of their own:
// ServiceHosts and AuthSettings.)
namespace SettingsKeys {

// 1001 Google Chrome, 1002 Safari (BrowserInUseType).
inline constexpr SettingsKey<int> browserInUse{"BrowserInUse"};
// Point size of the comment table; zoom keeps it within 9 to 30.
inline constexpr SettingsKey<double> fontSize{"FontSize"};
inline constexpr float defaultFontSize = 13.0f;
inline constexpr float minimumFontSize = 9.0f;
inline constexpr float maximumFontSize = 30.0f;
inline constexpr SettingsKey<int> commentSpeechVolume{"CommentSpeechVolume"};
inline constexpr SettingsKey<int> commentSpeechVoicevoxSpeaker{"CommentSpeechVoicevoxSpeaker"};
inline constexpr SettingsKey<bool> commentSpeechEnableName{"CommentSpeechEnableName"};
inline constexpr SettingsKey<bool> commentSpeechEnableGift{"CommentSpeechEnableGift"};
inline constexpr SettingsKey<bool> commentSpeechEnableAd{"CommentSpeechEnableAd"};
inline constexpr SettingsKey<bool> enableMuteUserIds{"EnableMuteUserIds"};
inline constexpr SettingsKey<bool> enableMuteWords{"EnableMuteWords"};
inline constexpr SettingsKey<bool> alwaysOnTop{"AlwaysOnTop"};
inline constexpr SettingsKey<bool> commentAnonymously{"CommentAnonymously"};
inline constexpr SettingsKey<bool> enableBrowserUrlObservation{"EnableBrowserUrlObservation"};
inline constexpr SettingsKey<bool> enableBrowserTabSelectionSync{"EnableBrowserTabSelectionSync"};
inline constexpr SettingsKey<bool> enableLiveNotification{"EnableLiveNotification"};
inline constexpr SettingsKey<bool> enableEmotionMessage{"EnableEmotionMessage"};
inline constexpr SettingsKey<bool> enableDebugMessage{"EnableDebugMessage"};

// Arrays of one-entry maps: {"UserId": id} and {"Word": word}.
inline constexpr SettingsKey<QVariantList> muteUserIds{"MuteUserIds"};
inline constexpr SettingsKey<QVariantList> muteWords{"MuteWords"};
inline constexpr char muteUserIdEntryKey[] = "UserId";
inline constexpr char muteWordEntryKey[] = "Word";

// The build number of the last launch ("CFBundleVersion"), kept as the text
// it was: a text that is no number stays as it is.
inline constexpr SettingsKey<QString> lastLaunchedApplicationVersion{"LastLaunchedApplicationVersion"};

// The sixteen registered keys and their defaults.
QVariantMap registeredDefaults();

// A stored font size as a window uses it: brought into the zoom range, so a
// size edited by hand never draws text too small to read or too large to
// show; the default for what is no number.
float fontSizeWithinRange(double stored);

} // namespace SettingsKeys
