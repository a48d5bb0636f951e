/*
 * Speaks text through a QTextToSpeech engine that is created by the first speak() and then kept.
 * speak() sets rate and volume, hands over the text and starts a clock; isSpeaking() combines the
 * engine's state with that clock to cover the gap before the engine reports speech.
 */
#include "TextToSpeechVoice.h"

#include "Logger.h"

#include <QCoreApplication>
#include <QTextToSpeech>

SystemVoice &SystemVoice::shared()
{
    static auto *voice = new TextToSpeechVoice(QCoreApplication::instance());
    return *voice;
}

TextToSpeechVoice::TextToSpeechVoice(QObject *parent)
    : QObject(parent)
{
}

QTextToSpeech *TextToSpeechVoice::engine()
{
    if (m_engine)
        return m_engine;
    // Made at the first utterance: the engine starts the desktop's speech
    // service, which no window needs while the speech engine delivers audio.
    m_engine = new QTextToSpeech(this);
    // A failed engine is kept and returned by later calls, so it is not created again; speak()
    // checks the state itself.
    if (m_engine->state() == QTextToSpeech::Error) {
        LOG_ERROR(QStringLiteral("system voice unavailable: %1").arg(m_engine->errorString()));
        return m_engine;
    }
    // Ready is also the state before speech begins, so it leaves the wait in place; any other
    // state ends it.
    connect(m_engine, &QTextToSpeech::stateChanged, this, [this](QTextToSpeech::State state) {
        if (state != QTextToSpeech::Ready)
            m_awaitingStart = false;
    });
    chooseJapaneseVoice();
    return m_engine;
}

void TextToSpeechVoice::chooseJapaneseVoice()
{
    const QList<QLocale> locales = m_engine->availableLocales();
    const auto japanese = std::find_if(locales.begin(), locales.end(), [](const QLocale &locale) {
        return locale.language() == QLocale::Japanese;
    });
    if (japanese == locales.end()) {
        LOG_INFO(QStringLiteral("no Japanese system voice installed; using the default voice"));
        return;
    }
    m_engine->setLocale(*japanese);
    // Read after setLocale(), because the engine lists the voices of its current locale.
    const QList<QVoice> voices = m_engine->availableVoices();
    if (!voices.isEmpty())
        m_engine->setVoice(voices.first());
    LOG_DEBUG(QStringLiteral("system voice: %1 (%2)").arg(m_engine->voice().name(), japanese->name()));
}

// A rate of 0.75 becomes (0.75 - 0.5) * 2 = 0.5 for the engine; out-of-range rates and volumes are
// clamped.
void TextToSpeechVoice::speak(const QString &text, double rate, double volume)
{
    QTextToSpeech *voice = engine();
    if (voice->state() == QTextToSpeech::Error) {
        LOG_ERROR(QStringLiteral("system voice unavailable, skipped: %1").arg(text));
        return;
    }
    // QTextToSpeech runs from -1 to 1 with 0 as the normal pace.
    voice->setRate(qBound(-1.0, (rate - 0.5) * 2.0, 1.0));
    voice->setVolume(qBound(0.0, volume, 1.0));
    voice->say(text);
    m_awaitingStart = true;
    m_sinceSay.start();
}

bool TextToSpeechVoice::isSpeaking() const
{
    if (!m_engine)
        return false;
    return stillSpeaking(m_engine->state(), m_awaitingStart, std::chrono::milliseconds(m_sinceSay.elapsed()));
}

// With the engine Ready and a start awaited, 1999 ms still counts as speaking and 2000 ms does
// not.
bool TextToSpeechVoice::stillSpeaking(QTextToSpeech::State state, bool awaitingStart,
                                      std::chrono::milliseconds sinceSay)
{
    if (state == QTextToSpeech::Speaking)
        return true;
    // An engine that never begins must not hold the speech queue for ever.
    return awaitingStart && state == QTextToSpeech::Ready && sinceSay < startAllowance;
}
