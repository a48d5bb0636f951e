#pragma once

#include "SystemVoice.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTextToSpeech>
#include <chrono>

// The system voice through QTextToSpeech (speech-dispatcher on this desktop),
// set to a Japanese voice when one is installed. The engine, and with it the
// speech service, is started by the first utterance, not by creation.
class TextToSpeechVoice : public QObject, public SystemVoice
{
    Q_OBJECT
public:
    // How long after say() an engine that has not begun yet still counts as
    // speaking.
    static constexpr std::chrono::milliseconds startAllowance{2000};

    explicit TextToSpeechVoice(QObject *parent = nullptr);

    void speak(const QString &text, double rate, double volume) override;
    bool isSpeaking() const override;

    // Whether an utterance still sounds: the engine reports it, or it was
    // handed over `sinceSay` ago and the engine has not begun it yet.
    static bool stillSpeaking(QTextToSpeech::State state, bool awaitingStart, std::chrono::milliseconds sinceSay);

private:
    QTextToSpeech *engine();
    void chooseJapaneseVoice();

    QTextToSpeech *m_engine = nullptr;
    // The engine reports an utterance only some time after say(); until then
    // the next one must not start, or it would cut this one off.
    bool m_awaitingStart = false;
    QElapsedTimer m_sinceSay;
};
