/*
 * Speaks one utterance at a time and tracks it on the main thread while TextToSpeechThread drives
 * the engine. speak() records the utterance, starts its limit and passes it on; the thread's
 * reports come back through the event loop and move it from handed over to begun to finished. Each
 * report carries a serial, and one that doesn't match the current utterance is ignored. An end
 * report, an engine error, an unavailable service or the expired limit all lead to finish().
 */
#include "TextToSpeechVoice.h"

#include "Extensions/FloatText.h"
#include "Extensions/GraphemeCount.h"
#include "Logger.h"
#include "TextToSpeechThread.h"

#include <QCoreApplication>
#include <utility>

namespace {

double seconds(std::chrono::milliseconds duration)
{
    return std::chrono::duration<double>(duration).count();
}

} // namespace

SystemVoice &SystemVoice::shared()
{
    static auto *voice = new TextToSpeechVoice(QCoreApplication::instance());
    return *voice;
}

TextToSpeechVoice::TextToSpeechVoice(QObject *parent)
    : TextToSpeechVoice(Scheduler::main(), parent)
{
}

TextToSpeechVoice::TextToSpeechVoice(std::shared_ptr<Scheduler> clock, QObject *parent)
    : QObject(parent)
    , m_clock(std::move(clock))
{
}

TextToSpeechVoice::~TextToSpeechVoice() = default;

// A count of 10 gives 3000 + 10 * 300 = 6000 ms; empty text still gets the 3000.
std::chrono::milliseconds TextToSpeechVoice::limitFor(const QString &text)
{
    return limitAllowance + limitPerCharacter * graphemeCount(text);
}

void TextToSpeechVoice::speak(const QString &text, double rate, double volume)
{
    if (m_unavailable) {
        LOG_ERROR(QStringLiteral("system voice unavailable, skipped: %1").arg(text));
        return;
    }
    // Started by the first utterance: the engine starts the desktop's speech
    // service, which no window needs while the speech engine delivers audio.
    if (!m_thread)
        startThread();
    // Incremented before use, so the first serial is 1: the thread reads 0 as no utterance wanted.
    const quint64 serial = ++m_lastSerial;
    m_utterance = Utterance{serial, text, std::nullopt};
    // The limit runs from here, not from the hand-over, so it also ends an utterance whose thread
    // is stuck in the service. A rate of 0.75 becomes 0.5 below.
    m_limit = m_clock->schedule(seconds(limitFor(text)), [this] { giveUp(); });
    // QTextToSpeech runs from -1 to 1 with 0 as the normal pace.
    m_thread->say(serial, text, qBound(-1.0, (rate - 0.5) * 2.0, 1.0), qBound(0.0, volume, 1.0));
}

void TextToSpeechVoice::startThread()
{
    TextToSpeechThread::Reports reports;
    reports.handedOver = [this](quint64 serial) { handedOver(serial); };
    reports.stateChanged = [this](quint64 serial, QTextToSpeech::State state) { engineStateChanged(serial, state); };
    reports.unavailable = [this](const QString &error) { serviceUnavailable(error); };
    m_thread = std::make_unique<TextToSpeechThread>(this, std::move(reports));
}

bool TextToSpeechVoice::isSpeaking() const
{
    if (!m_utterance)
        return false;
    // Not yet handed over counts as speaking, with only the limit to end it.
    if (m_utterance->begun || !m_utterance->handedOverAt)
        return true;
    // The engine reports an utterance only some time after it took it; until
    // then the next one must not start, or it would cut this one off.
    return m_clock->now() - *m_utterance->handedOverAt < seconds(startAllowance);
}

void TextToSpeechVoice::handedOver(quint64 serial)
{
    // The report was queued, so its utterance may have been finished or replaced meanwhile.
    if (!m_utterance || m_utterance->serial != serial)
        return;
    m_utterance->handedOverAt = m_clock->now();
    LOG_DEBUG(QStringLiteral("system voice took: %1").arg(m_utterance->text));
}

void TextToSpeechVoice::engineStateChanged(quint64 serial, QTextToSpeech::State state)
{
    if (!m_utterance || m_utterance->serial != serial)
        return;
    switch (state) {
    case QTextToSpeech::Speaking:
        // Speaking may be reported again; only the first is logged.
        if (!std::exchange(m_utterance->begun, true))
            LOG_DEBUG(QStringLiteral("system voice speaking: %1").arg(m_utterance->text));
        return;
    case QTextToSpeech::Ready:
        // A Ready before the beginning is the end of an earlier utterance.
        if (m_utterance->begun)
            finish();
        return;
    case QTextToSpeech::Error:
        finish();
        return;
    case QTextToSpeech::Paused:
        return;
    }
}

void TextToSpeechVoice::serviceUnavailable(const QString &error)
{
    LOG_ERROR(QStringLiteral("system voice unavailable: %1").arg(error));
    // Stays set: later calls to speak() log the text and return.
    m_unavailable = true;
    finish();
}

void TextToSpeechVoice::giveUp()
{
    if (!m_utterance)
        return;
    LOG_ERROR(QStringLiteral("system voice did not finish within %1 s, stopped: %2")
                  .arg(shortestFloatText(float(seconds(limitFor(m_utterance->text)))), m_utterance->text));
    // Both the log and the stop need the utterance, so finish(), which clears it, comes last.
    m_thread->stop(m_utterance->serial);
    finish();
}

void TextToSpeechVoice::finish()
{
    m_utterance.reset();
    m_limit.cancel();
}
