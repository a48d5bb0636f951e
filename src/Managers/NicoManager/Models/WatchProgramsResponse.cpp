/*
 * Decodes the program answer into nested structs and converts its provider part for the rest of
 * the program. Each JSON object gets its own reader, which remembers whether a read failed; helper
 * functions pass the failures of inner objects up to the reader they were given. decode checks the
 * readers at the end, so one bad field rejects the whole answer.
 */
#include "WatchProgramsResponse.h"

#include "Infrastructures/Logger.h"

namespace {

WatchProgramsResponse::Schedule readSchedule(JsonFields &fields)
{
    WatchProgramsResponse::Schedule schedule;
    schedule.beginTime = fields.date("beginTime");
    schedule.endTime = fields.date("endTime");
    schedule.openTime = fields.date("openTime");
    schedule.scheduledEndTime = fields.date("scheduledEndTime");
    // A missing status is accepted and leaves the field empty, but a status text that
    // programStatus does not know fails the reader.
    if (const std::optional<QString> status = fields.optionalString("status")) {
        schedule.status = WatchProgramsResponse::programStatus(*status);
        if (!schedule.status)
            fields.fail();
    }
    schedule.vposBaseTime = fields.date("vposBaseTime");
    return schedule;
}

WatchProgramsResponse::Program readProgram(JsonFields &fields)
{
    WatchProgramsResponse::Program program;
    program.title = fields.string("title");
    program.description = fields.string("description");
    JsonFields schedule(fields.object("schedule"));
    program.schedule = readSchedule(schedule);
    // The schedule's reader is local to this function, so its failure would be lost if it were not
    // passed on to the caller's reader.
    if (!schedule.ok())
        fields.fail();
    return program;
}

WatchProgramsResponse::ProgramProvider readProvider(JsonFields &fields)
{
    WatchProgramsResponse::ProgramProvider provider;
    provider.name = fields.string("name");
    provider.profileUrl = fields.url("profileUrl");
    provider.programProviderId = fields.optionalString("programProviderId");
    provider.type = fields.string("type");
    provider.userLevel = fields.optionalInteger("userLevel");
    // The icons may be absent as a whole; once the object is there, a failure in either of its
    // URLs fails the provider.
    if (const std::optional<QJsonObject> iconsObject = fields.optionalObject("icons")) {
        JsonFields icons(*iconsObject);
        provider.icons = WatchProgramsResponse::ProgramProvider::Icons{icons.url("uri150x150"), icons.url("uri50x50")};
        if (!icons.ok())
            fields.fail();
    }
    return provider;
}

} // namespace

std::optional<WatchProgramsResponse::ProgramStatus> WatchProgramsResponse::programStatus(const QString &raw)
{
    // The comparison is exact, including case. A new status has to be added here, or answers that
    // carry it will be rejected.
    if (raw == QLatin1String("BEFORE_RELEASE"))
        return ProgramStatus::beforeRelease;
    if (raw == QLatin1String("RELEASED"))
        return ProgramStatus::released;
    if (raw == QLatin1String("ON_AIR"))
        return ProgramStatus::onAir;
    if (raw == QLatin1String("ENDED"))
        return ProgramStatus::ended;
    return std::nullopt;
}

std::optional<WatchProgramsResponse> WatchProgramsResponse::decode(const QByteArray &json)
{
    const std::optional<QJsonObject> root = JsonFields::parseObject(json, JsonFields::KeyStyle::convertFromSnakeCase);
    if (!root)
        return std::nullopt;
    JsonFields fields(*root);
    WatchProgramsResponse response;
    JsonFields meta(fields.object("meta"));
    response.meta = MetaResponse::read(meta);
    JsonFields data(fields.object("data"));
    JsonFields program(data.object("program"));
    response.data.program = readProgram(program);
    JsonFields provider(data.object("programProvider"));
    response.data.programProvider = readProvider(provider);
    // The schedule and icons readers are missing here because their failures have already reached
    // program and provider.
    if (!fields.ok() || !meta.ok() || !data.ok() || !program.ok() || !provider.ok())
        return std::nullopt;
    return response;
}

::ProgramProvider WatchProgramsResponse::ProgramProvider::toProgramProvider() const
{
    // The last non-empty piece of the profile URL stands in for a missing provider id: a URL
    // ending in "user/123/" gives "123", as the empty piece after the final slash is skipped. An
    // empty URL has no pieces and leads to an empty id.
    const QStringList pieces = profileUrl.toString().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString lastPiece = pieces.isEmpty() ? QString() : pieces.last();
    LOG_DEBUG(lastPiece);

    ::ProgramProvider result;
    // An id given in the answer takes precedence over the one cut from the URL.
    result.programProviderId = programProviderId.value_or(lastPiece);
    result.name = name;
    result.profileUrl = profileUrl;
    if (icons)
        result.icons = {icons->uri150x150, icons->uri50x50};
    else
        result.icons = {profileUrl, profileUrl};
    return result;
}
