#pragma once

#include <QString>

// The desktop's own speech synthesizer, used when the speech engine cannot
// deliver audio. One instance serves the whole process (shared()), so while it
// speaks for one window no other window starts its next utterance. Tests hand
// a fake to the speech manager instead.
class SystemVoice
{
public:
    virtual ~SystemVoice() = default;

    // `rate` runs from 0 (slowest) to 1 (fastest) with 0.5 the normal pace;
    // `volume` from 0 to 1. Speaks in Japanese where such a voice exists.
    virtual void speak(const QString &text, double rate, double volume) = 0;

    virtual bool isSpeaking() const = 0;

    // The process-wide voice. The speech service behind it is started only
    // when it first has to speak. Main thread only.
    static SystemVoice &shared();
};
