// Feeds arbitrary bodies to the decoders of the service's REST answers (the
// program, user-info and watch-socket address answers of a connection and the
// nickname look-up) and checks what a decoded answer promises its users.

#include "FuzzSupport.h"
#include "Managers/NicoManager/Models/UserInfoResponse.h"
#include "Managers/NicoManager/Models/UserNickname.h"
#include "Managers/NicoManager/Models/WatchProgramsResponse.h"
#include "Managers/NicoManager/Models/WsEndpointResponse.h"

#include <cstdint>

namespace {

using FuzzSupport::require;

void requireDate(const QDateTime &date)
{
    require(date.isValid() && date.timeSpec() == Qt::UTC, "a decoded date is invalid or not in UTC");
}

void requireAddress(const QUrl &url)
{
    require(url.isValid() && !url.isEmpty(), "a decoded address is invalid or empty");
}

void checkProgram(const QByteArray &body)
{
    const std::optional<WatchProgramsResponse> answer = WatchProgramsResponse::decode(body);
    if (!answer)
        return;
    const WatchProgramsResponse::Schedule &schedule = answer->data.program.schedule;
    for (const QDateTime &date : {schedule.beginTime, schedule.endTime, schedule.openTime, schedule.scheduledEndTime,
                                  schedule.vposBaseTime})
        requireDate(date);
    const WatchProgramsResponse::ProgramProvider &provider = answer->data.programProvider;
    requireAddress(provider.profileUrl);
    if (provider.icons) {
        requireAddress(provider.icons->uri150x150);
        requireAddress(provider.icons->uri50x50);
    }
    // What the session builds its live program from.
    const ::ProgramProvider shared = provider.toProgramProvider();
    require(!provider.programProviderId || shared.programProviderId == *provider.programProviderId,
            "the provider's own id was replaced");
}

void checkUserInfo(const QByteArray &body)
{
    const std::optional<UserInfoResponse> answer = UserInfoResponse::decode(body);
    if (!answer)
        return;
    requireAddress(answer->profile);
    requireAddress(answer->picture);
}

void checkEndpoint(const QByteArray &body)
{
    const std::optional<WsEndpointResponse> answer = WsEndpointResponse::decode(body);
    if (answer)
        requireAddress(answer->data.url);
}

void checkNickname(const QByteArray &body)
{
    (void)UserNickname::decode(body);
}

} // namespace

// Input: one byte choosing the answer, then its body.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzSupport::runPickedCheck(data, size, {checkProgram, checkUserInfo, checkEndpoint, checkNickname});
}
