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
    const QString name = QString::fromLatin1(sampleSentenceKey);
    const QString value = UserDefaults::standard().stringValue(name);
    return value.isEmpty() ? defaults().value(name).toString() : value;
}

} // namespace SpeechSettings
