#pragma once

#include "SystemVoice.h"

#include <QObject>

class QTextToSpeech;

// The system voice through QTextToSpeech (speech-dispatcher on this desktop),
// set to a Japanese voice when one is installed.
class TextToSpeechVoice : public QObject, public SystemVoice
{
    Q_OBJECT
public:
    explicit TextToSpeechVoice(QObject *parent = nullptr);

    void speak(const QString &text, double rate, double volume) override;
    bool isSpeaking() const override;

private:
    void chooseJapaneseVoice();

    QTextToSpeech *m_engine;
};
