#pragma once

#include "AudioLoaderState.h"

#include <QString>
#include <functional>

// One utterance's audio as the speech manager sees it. State changes and
// listener calls happen on the main thread.
class AudioLoaderType
{
public:
    using Listener = std::function<void(const AudioLoaderState &)>;

    virtual ~AudioLoaderType() = default;

    virtual QString text() const = 0;
    virtual AudioLoaderState state() const = 0;

    // Begins loading with the engine's factors; the outcome arrives through the
    // listener. Returns at once.
    virtual void startLoad(float speedScale, float volumeScale, int speaker) = 0;

    // Replaces the listener and, when one is given, calls it at once with the
    // current state; every later change calls it again.
    virtual void setListener(Listener listener) = 0;
};
