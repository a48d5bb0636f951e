#pragma once

#include "Infrastructures/JsonFields.h"

#include <QString>
#include <optional>

// The common envelope part of the program and endpoint answers.
struct MetaResponse {
    int64_t status = 0;
    std::optional<QString> errorCode;

    static MetaResponse read(JsonFields &fields)
    {
        return {fields.integer("status"), fields.optionalString("errorCode")};
    }
};
