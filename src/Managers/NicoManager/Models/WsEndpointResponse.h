#pragma once

#include "MetaResponse.h"

#include <QByteArray>
#include <QUrl>
#include <optional>

// The answer to the watch-socket address look-up ("/api/v1/wsendpoint").
struct WsEndpointResponse {
    struct Data {
        QUrl url;
    };

    MetaResponse meta;
    Data data;

    static std::optional<WsEndpointResponse> decode(const QByteArray &json);
};
