#pragma once

#include "WavAudio.h"

// Where synthesized speech is played. The real one is a sound device
// (SinkAudioOutput); tests use a fake so no device is needed.
class AudioOutput
{
public:
    virtual ~AudioOutput() = default;

    // Starts `clip`, replacing whatever was sounding. False when the device
    // refuses the clip (nothing sounds then).
    virtual bool play(const WavAudio &clip) = 0;

    // True from a successful play() until the clip has been heard to its end.
    virtual bool isPlaying() const = 0;
};
