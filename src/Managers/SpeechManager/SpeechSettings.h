#pragma once

#include <QString>
#include <QVariantMap>

// Settings of reading aloud that are not user preferences of the panes (the
// engine's address and web site are ServiceHosts keys).
namespace SpeechSettings {

// The sentence the preference window speaks as a sample of the chosen voice.
inline constexpr char sampleSentenceKey[] = "SpeechSampleSentence";

QVariantMap defaults();

// The configured value, or the built-in one when unset or empty.
QString sampleSentence();

} // namespace SpeechSettings
