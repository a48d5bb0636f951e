/*
 * Looks up the sample sentence in the user defaults, passing along a map with the built-in
 * sentence under the same key.
 */
#include "SpeechSettings.h"

#include "Infrastructures/UserDefaults.h"

namespace SpeechSettings {

QVariantMap defaults()
{
    return {
        {sampleSentenceKey,
         QStringLiteral("こんにちは、これはコメントを読み上げる声の見本です。選んだ声と音量で、新しいコメントを順番に読み上げます。")},
    };
}

QString sampleSentence()
{
    return UserDefaults::standard().stringValueOr(QString::fromLatin1(sampleSentenceKey), defaults());
}

} // namespace SpeechSettings
