#pragma once

#include "MetaResponse.h"
#include "Models/ProgramProvider.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <optional>

// The answer to the program look-up ("/api/v1/watch/programs").
struct WatchProgramsResponse {
    enum class ProgramStatus { beforeRelease, released, onAir, ended };

    struct Schedule {
        QDateTime beginTime;
        QDateTime endTime;
        QDateTime openTime;
        QDateTime scheduledEndTime;
        std::optional<ProgramStatus> status;
        QDateTime vposBaseTime;
    };

    struct Program {
        QString title;
        QString description;
        Schedule schedule;
    };

    struct ProgramProvider {
        struct Icons {
            QUrl uri150x150;
            QUrl uri50x50;
        };

        QString name;
        QUrl profileUrl;
        std::optional<QString> programProviderId;
        QString type;
        std::optional<int64_t> userLevel;
        std::optional<Icons> icons;

        // The shared provider value; a missing id or icon set is filled from
        // the profile address.
        ::ProgramProvider toProgramProvider() const;
    };

    struct Data {
        Program program;
        ProgramProvider programProvider;
    };

    MetaResponse meta;
    Data data;

    // The whole answer, or nothing when any required field is missing or
    // malformed (snake-case keys accepted).
    static std::optional<WatchProgramsResponse> decode(const QByteArray &json);

    // "BEFORE_RELEASE", "RELEASED", "ON_AIR", "ENDED"; anything else is nothing.
    static std::optional<ProgramStatus> programStatus(const QString &raw);
};
