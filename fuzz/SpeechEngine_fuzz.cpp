// Feeds arbitrary answers of the speech engine through their decoding: the
// speakers list as the voice menu gets it, and the synthesized clip as the
// audio output gets it. A clip that is accepted must be playable as it stands.

#include "FuzzSupport.h"
#include "Infrastructures/WavAudio.h"
#include "Managers/VoicevoxWrapper/VoicevoxSpeakerResponse.h"
#include "Managers/VoicevoxWrapper/VoicevoxWrapper.h"

#include <cstdint>

namespace {

using FuzzSupport::require;

void checkSpeakers(const QByteArray &body)
{
    const auto speakers = VoicevoxSpeakerResponse::decodeList(body);
    if (!speakers)
        return;
    qsizetype styles = 0;
    for (const VoicevoxSpeakerResponse &speaker : *speakers)
        styles += speaker.styles.size();
    require(VoicevoxWrapper::flattenSpeakers(*speakers).size() == styles, "a style is missing from the voice list");
}

void checkClip(const QByteArray &bytes)
{
    QString error;
    const std::optional<WavAudio> clip = WavAudio::parse(bytes, &error);
    if (!clip) {
        require(!error.isEmpty(), "a clip is refused without a reason");
        return;
    }
    require(clip->format.isValid(), "an accepted clip has no usable format");
    const int frameBytes = clip->format.bytesPerFrame();
    require(frameBytes > 0 && !clip->frames.isEmpty() && clip->frames.size() % frameBytes == 0,
            "an accepted clip holds no whole frames");
    require(clip->format.durationForBytes(qint32(clip->frames.size())) >= 0, "an accepted clip has a negative length");
}

} // namespace

// Input: one byte choosing the speakers answer or a clip, then its body.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzSupport::runPickedCheck(data, size, {checkSpeakers, checkClip});
}
