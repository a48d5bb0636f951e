#pragma once

#include "AudioLoaderType.h"

#include <QString>
#include <memory>

// One queued utterance: the text as it will be spoken and the loader of its
// synthesized audio.
struct Speech
{
    QString text;
    std::shared_ptr<AudioLoaderType> audioLoader;
};
