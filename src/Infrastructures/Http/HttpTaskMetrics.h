#pragma once

#include <QList>
#include <QString>
#include <optional>

// The timing of one transfer, as far as Qt lets us see it. Times are
// system-uptime seconds. Qt reports neither name resolution, connecting, TLS
// nor connection reuse, so those stay unrecorded; each request of a redirect
// chain is one transaction.
struct HttpTaskMetrics
{
    struct Transaction
    {
        std::optional<double> domainLookupStart, domainLookupEnd;
        std::optional<double> connectStart, connectEnd;
        std::optional<double> secureConnectionStart, secureConnectionEnd;
        std::optional<double> requestStart, requestEnd;
        std::optional<double> responseStart, responseEnd;
        QString networkProtocolName;           // "http/1.1", "h2"; empty when unknown
        std::optional<bool> reusedConnection;  // unknown with Qt
        std::optional<bool> fromCache;         // the response came from the local cache
        std::optional<int> statusCode;         // absent without an HTTP response
    };

    double taskStart = 0.0;
    double taskEnd = 0.0;
    int redirectCount = 0;
    QList<Transaction> transactions;

    double taskDuration() const { return taskEnd - taskStart; }
};
