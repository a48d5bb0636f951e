#pragma once

#include "VoicevoxWrapperType.h"

#include <memory>

// Temporary stand-in until the HTTP layer is in.
class VoicevoxWrapper : public VoicevoxWrapperType, public std::enable_shared_from_this<VoicevoxWrapper>
{
public:
    void requestSpeakers(std::function<void(const SpeakersResult &)> completion) override { completion(VoicevoxWrapperError::internal); }
    void requestAudioQuery(const AudioConfiguration &, std::function<void(const AudioResult &)> completion) override { completion(VoicevoxWrapperError::internal); }
};
