#pragma once

#include "Infrastructures/AppError.h"

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>

// The diagnostic log of one connection attempt. The live session makes one per
// attempt and hands it to the stream client; the client, its readers and its
// request policies write their lines into it. The object's identity is the
// attempt's identity: results of an attempt are applied only while its
// diagnostics is still the current one.
//
// Every line carries the attempt id, the wall-clock time, the seconds since
// the attempt began and the age of the latest traffic of each kind.
// May be used from any thread.
struct HttpCompletion;
struct HttpTaskMetrics;

class ConnectionDiagnostics
{
public:
    enum class Activity { watch, view, segment, comment };
    static constexpr Activity allActivities[] = {Activity::watch, Activity::view, Activity::segment,
                                                 Activity::comment};
    static QString activityText(Activity activity);

    using Output = std::function<void(const QString &line)>;
    using Clock = std::function<double()>;
    using WallClock = std::function<QDateTime()>;

    // `clock` gives monotonic seconds (the system uptime by default),
    // `wallClock` the time stamp of each line, `id` the attempt id
    // (8 upper-case hexadecimal digits of a new UUID by default).
    explicit ConnectionDiagnostics(Output output, Clock clock = {}, WallClock wallClock = {},
                                   QString id = {});
    ConnectionDiagnostics(const ConnectionDiagnostics &) = delete;
    ConnectionDiagnostics &operator=(const ConnectionDiagnostics &) = delete;

    QString id() const { return m_id; }

    void log(const QString &message);

    // True the first time the activity is marked in this attempt.
    bool markActivity(Activity activity);

    // 1 for the attempt's first HTTP request, then one more each call.
    qint64 nextRequestNumber();

    // Records and logs one messageServer notice of the watch socket.
    void noteMessageServer(const QString &viewUri, bool adopt);

    // Logs the end of one streamed request unless it ended without an HTTP
    // error and with every byte parsed.
    void logStreamCompletion(std::optional<int> statusCode, const ErrorPtr &error, const QString &label,
                             qint64 bytesReceived, qint64 bytesUnparsed);
    void logStreamCompletion(const HttpCompletion &completion, const QString &label, qint64 bytesReceived,
                             qint64 bytesUnparsed);

    // The short Japanese summary of any error, looking through the wrappers
    // down to the cause ("なし" for none).
    static QString errorSummary(const ErrorPtr &error);

    // Whether the live session should recover from `error` by reconnecting.
    static bool isRetryable(const ErrorPtr &error);

    // One line per HTTP transaction of a task.
    static QStringList taskMetricsSummary(const HttpTaskMetrics &metrics);

    static QString newAttemptId();

private:
    static QString comparison(const std::optional<QString> &reference, const QString &uri);

    const QString m_id;
    mutable QMutex m_lock;
    const Clock m_clock;
    const WallClock m_wallClock;
    const double m_startedAt;
    const Output m_output;
    std::map<Activity, double> m_lastActivity;
    qint64 m_requestCount = 0;
    qint64 m_messageServerCount = 0;
    std::optional<QString> m_acceptedViewUri;
    std::optional<QString> m_lastNotifiedViewUri;
};
