/*
 * Builds the log lines of one connection attempt and classifies its errors. Traffic marks and
 * notices update shared state under m_lock, and log reads that state to add the age of each kind
 * of traffic to its line before passing it to the output. The error functions are static and keep
 * no state: they unwrap an error layer by layer, one to describe its cause and the other to decide
 * whether reconnecting makes sense. The metrics part turns the timings of a finished HTTP task
 * into text, one line per transaction.
 */
#include "ConnectionDiagnostics.h"

#include "DiagnosticText.h"
#include "NdgrRequestThrottle.h"
#include "NicoError.h"
#include "Infrastructures/Async/Scheduler.h"
#include "Infrastructures/Http/HttpError.h"
#include "Infrastructures/Http/HttpTask.h"
#include "Infrastructures/Http/HttpTaskMetrics.h"
#include "Infrastructures/WebSocketError.h"

#include <QUuid>

QString ConnectionDiagnostics::activityText(Activity activity)
{
    switch (activity) {
    case Activity::watch:
        return QStringLiteral("WS受信");
    case Activity::view:
        return QStringLiteral("NDGR View受信");
    case Activity::segment:
        return QStringLiteral("NDGR Segment受信");
    case Activity::comment:
        return QStringLiteral("コメント受信");
    }
    return {};
}

QString ConnectionDiagnostics::newAttemptId()
{
    // The first group of a UUID has eight digits, so the cut falls just before the first hyphen.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper();
}

// An empty std::function would throw when called, so missing clocks are replaced here. m_startedAt
// calls m_clock, which works only because m_clock is declared before it in the class; keep that
// order.
ConnectionDiagnostics::ConnectionDiagnostics(Output output, Clock clock, WallClock wallClock, QString id)
    : m_id(id.isEmpty() ? newAttemptId() : std::move(id))
    , m_clock(clock ? std::move(clock) : Clock(systemUptime))
    , m_wallClock(wallClock ? std::move(wallClock) : WallClock([] { return QDateTime::currentDateTimeUtc(); }))
    , m_startedAt(m_clock())
    , m_output(std::move(output))
{
}

void ConnectionDiagnostics::log(const QString &message)
{
    QString line;
    {
        // The lock covers the clock reading and the activity map, so that the ages in a line fit
        // its time. It is released before m_output runs, so the output may itself call log without
        // a deadlock; in return, lines from two threads can reach the output in a different order
        // than their times.
        QMutexLocker locker(&m_lock);
        const double now = m_clock();
        QStringList activities;
        for (Activity activity : allActivities) {
            const auto found = m_lastActivity.find(activity);
            // An activity marked at 12.0 and logged at 14.5 reads "2.5秒前"; one that was never
            // marked reads "未受信".
            const QString age = found == m_lastActivity.end()
                                    ? QStringLiteral("未受信")
                                    : DiagnosticText::fixedNonNegative(now - found->second, 1)
                                          + QStringLiteral("秒前");
            activities << activityText(activity) + QLatin1Char('=') + age;
        }
        const QString timestamp = m_wallClock().toUTC().toString(Qt::ISODateWithMs);
        line = QStringLiteral("[接続 ") + m_id + QStringLiteral("] ") + timestamp + QStringLiteral(" +")
               + DiagnosticText::fixedNonNegative(now - m_startedAt, 1) + QStringLiteral("秒 ") + message
               + QStringLiteral(" | ") + activities.join(QStringLiteral(", "));
    }
    if (m_output)
        m_output(line);
}

bool ConnectionDiagnostics::markActivity(Activity activity)
{
    QMutexLocker locker(&m_lock);
    // Has to be read before the assignment below, which creates the entry.
    const bool first = m_lastActivity.find(activity) == m_lastActivity.end();
    m_lastActivity[activity] = m_clock();
    return first;
}

qint64 ConnectionDiagnostics::nextRequestNumber()
{
    QMutexLocker locker(&m_lock);
    return ++m_requestCount;
}

void ConnectionDiagnostics::logStreamCompletion(const HttpCompletion &completion, const QString &label,
                                                qint64 bytesReceived, qint64 bytesUnparsed)
{
    // A request that ended without a response has no status, and the line then shows "なし" for it.
    const std::optional<int> status =
        completion.response ? std::optional<int>(completion.response->statusCode) : std::nullopt;
    logStreamCompletion(status, completion.error, label, bytesReceived, bytesUnparsed);
}

QString ConnectionDiagnostics::comparison(const std::optional<QString> &reference, const QString &uri)
{
    if (!reference)
        return QStringLiteral("比較対象なし");
    return *reference == uri ? QStringLiteral("同一") : QStringLiteral("変更あり");
}

void ConnectionDiagnostics::noteMessageServer(const QString &viewUri, bool adopt)
{
    qint64 number = 0;
    QString withAccepted;
    QString withLast;
    {
        // Both comparisons come before the stored URIs are overwritten, otherwise a notice would
        // be compared with itself. For example, after A is adopted and B ignored, a second B reads
        // "変更あり" against the adopted URI and "同一" against the last one. The block ends before log
        // is called, because log takes the same non-recursive mutex.
        QMutexLocker locker(&m_lock);
        number = ++m_messageServerCount;
        withAccepted = comparison(m_acceptedViewUri, viewUri);
        withLast = comparison(m_lastNotifiedViewUri, viewUri);
        if (adopt)
            m_acceptedViewUri = viewUri;
        m_lastNotifiedViewUri = viewUri;
    }
    const QString action = adopt ? QStringLiteral("初回通知を採用") : QStringLiteral("初回以降のため無視");
    log(QStringLiteral("視聴用WS: messageServer通知 #") + QString::number(number)
        + QStringLiteral(", 初回採用URLと比較=") + withAccepted + QStringLiteral(", 前回通知URLと比較=")
        + withLast + QStringLiteral(", 処理=") + action);
}

void ConnectionDiagnostics::logStreamCompletion(std::optional<int> statusCode, const ErrorPtr &error,
                                                const QString &label, qint64 bytesReceived, qint64 bytesUnparsed)
{
    // Unparsed bytes are worth a line even without an error: they show that the stream stopped in
    // the middle of its data.
    if (!error && bytesUnparsed < 1)
        return;
    const QString status = statusCode ? QString::number(*statusCode) : QStringLiteral("なし");
    log(label + QStringLiteral(": 完了 status=") + status + QStringLiteral(", error=") + errorSummary(error)
        + QStringLiteral(", 受信=") + QString::number(bytesReceived) + QStringLiteral("bytes, 未解析=")
        + QString::number(bytesUnparsed) + QStringLiteral("bytes"));
}

namespace {

// The stream client's own errors, known by their system-error reading so the
// diagnostics need not see the client's headers.
const QString streamErrorDomain = QStringLiteral("Mivolta.NdgrStreamError");
// These values are compared with the error's code(), so renumbering them changes which errors are
// recognised.
enum StreamErrorCode { programEnded = 0, invalidSegmentURL = 1, truncatedFrame = 2 };

bool isStreamError(const ErrorPtr &error, StreamErrorCode code)
{
    return error && error->domain() == streamErrorDomain && error->code() == code;
}

ErrorPtr nicoTransportInner(const ErrorPtr &error)
{
    // Null both for other errors and for a transport error with no inner one; callers then go on
    // with the outer error.
    const auto *nico = errorAs<NicoError>(error);
    return nico && nico->which() == NicoError::Case::transport ? nico->underlyingError() : ErrorPtr();
}

QString httpErrorSummary(const HttpError &http)
{
    using Kind = HttpError::Kind;
    // Wrapping kinds hand their inner error back to errorSummary, so nested wrappers are followed
    // down to the cause. A failed retry is described by the error of the retry, not by the one
    // that led to it.
    switch (http.kind()) {
    case Kind::requestAdaptationFailed:
        return ConnectionDiagnostics::errorSummary(http.underlyingError());
    case Kind::requestRetryFailed:
        return ConnectionDiagnostics::errorSummary(http.retryError());
    case Kind::responseValidationFailed:
        return http.unacceptableStatus() ? QStringLiteral("HTTP ") + QString::number(*http.unacceptableStatus())
                                         : QStringLiteral("HTTP応答検証失敗");
    case Kind::sessionTaskFailed:
        return QStringLiteral("通信失敗(") + ConnectionDiagnostics::errorSummary(http.underlyingError())
               + QStringLiteral(")");
    case Kind::explicitlyCancelled:
        return QStringLiteral("キャンセル");
    default:
        return HttpError::clientName() + QStringLiteral("エラー(code=") + QString::number(http.code())
               + QStringLiteral(")");
    }
}

QString systemErrorSummary(const AppError &error)
{
    static const QStringList knownDomains{QString::fromLatin1(UrlError::domain),
                                          QString::fromLatin1(UrlError::posixDomain),
                                          QStringLiteral("NSCocoaErrorDomain"),
                                          QStringLiteral("kCFErrorDomainCFNetwork"),
                                          QStringLiteral("kCFStreamErrorDomainSSL")};
    // A domain outside the list is printed as "その他", but its code is kept, so the line still tells
    // such errors apart by number.
    const QString domain = knownDomains.contains(error.domain()) ? error.domain() : QStringLiteral("その他");
    return domain + QStringLiteral("(code=") + QString::number(error.code()) + QStringLiteral(")");
}

} // namespace

QString ConnectionDiagnostics::errorSummary(const ErrorPtr &error)
{
    using Failure = NdgrRequestThrottle::Failure;
    if (!error)
        return QStringLiteral("なし");
    // Unwrapping comes first, so a transport error is described by its cause. The specific tests
    // follow, and whatever none of them recognises ends in the domain and code form at the bottom.
    if (const ErrorPtr inner = nicoTransportInner(error))
        return errorSummary(inner);
    if (const auto *http = errorAs<HttpError>(error))
        return httpErrorSummary(*http);
    if (isStreamError(error, programEnded))
        return QStringLiteral("NDGR放送終了通知");
    if (isStreamError(error, invalidSegmentURL))
        return QStringLiteral("NDGR Segment取得先が不正");
    if (isStreamError(error, truncatedFrame))
        return QStringLiteral("NDGRフレーム途中で受信終了");
    if (Failure::is(error, Failure::Case::serverWaitTooLong))
        return QStringLiteral("HTTP 429: サーバー指定の待機時間が上限を超過");
    if (Failure::is(error, Failure::Case::rateLimitExhausted))
        return QStringLiteral("HTTP 429: 待機再試行上限に到達");
    if (const auto *webSocket = errorAs<WebSocketError>(error))
        return QStringLiteral("WebSocketエラー(type=") + webSocket->typeName() + QStringLiteral(", code=")
               + QString::number(webSocket->closeCode()) + QStringLiteral(")");
    return systemErrorSummary(*error);
}

bool ConnectionDiagnostics::isRetryable(const ErrorPtr &error)
{
    if (!error)
        return false;
    // A stream cut in the middle of a frame counts as a lost connection. The other two stream
    // errors get no such early answer.
    if (isStreamError(error, truncatedFrame))
        return true;
    if (const ErrorPtr inner = nicoTransportInner(error))
        return isRetryable(inner);
    // Retry and session failures are judged by the error inside them. Failed adaptation, explicit
    // cancellation and the remaining kinds are final.
    if (const auto *http = errorAs<HttpError>(error)) {
        switch (http->kind()) {
        case HttpError::Kind::requestRetryFailed:
            return isRetryable(http->retryError());
        case HttpError::Kind::sessionTaskFailed:
            return isRetryable(http->underlyingError());
        case HttpError::Kind::responseValidationFailed:
            // Server errors and rate limiting may pass with time: 503 and 429 are retryable, 404
            // is not. A validation failure without a status is not retryable either.
            if (const auto status = http->unacceptableStatus())
                return (*status >= 500 && *status <= 599) || *status == 429;
            return false;
        default:
            return false;
        }
    }
    // Codes have a meaning only within their domain, so the same number from another domain must
    // not reach the switch.
    if (error->domain() != QLatin1String(UrlError::domain))
        return false;
    switch (error->code()) {
    case UrlError::timedOut:
    case UrlError::networkConnectionLost:
    case UrlError::notConnectedToInternet:
    case UrlError::cannotConnectToHost:
    case UrlError::cannotFindHost:
    case UrlError::dnsLookupFailed:
        return true;
    default:
        return false;
    }
}

namespace {

// Describes one timed step in seconds. With a start of 1.0 and an end of 1.25 it gives "0.250秒";
// with no end and a task end of 3.5 it gives "未完了(2.500秒)". Without a start the step counts as not
// recorded, even if an end is known.
QString intervalText(std::optional<double> start, std::optional<double> end, double taskEnd)
{
    if (!start)
        return QStringLiteral("記録なし");
    if (!end)
        return QStringLiteral("未完了(") + DiagnosticText::fixedNonNegative(taskEnd - *start, 3)
               + QStringLiteral("秒)");
    return DiagnosticText::fixedNonNegative(*end - *start, 3) + QStringLiteral("秒");
}

QString protocolText(const QString &name)
{
    // An empty name means that nothing was recorded, which is kept apart from a name outside this
    // list.
    static const QStringList known{QStringLiteral("h2"), QStringLiteral("h3"), QStringLiteral("http/1.1"),
                                   QStringLiteral("http/1.0")};
    if (name.isEmpty())
        return QStringLiteral("記録なし");
    return known.contains(name) ? name : QStringLiteral("その他");
}

// Qt has no server push: a response came over the network or from the cache.
QString fetchText(std::optional<bool> fromCache)
{
    if (!fromCache)
        return QStringLiteral("不明");
    return *fromCache ? QStringLiteral("キャッシュ") : QStringLiteral("ネットワーク");
}

} // namespace

QStringList ConnectionDiagnostics::taskMetricsSummary(const HttpTaskMetrics &metrics)
{
    // The head describes the whole task and is repeated in each transaction's line, so a line can
    // be read by itself. A task without transactions still yields one line.
    const QString head = QStringLiteral("task全体=") + DiagnosticText::fixedNonNegative(metrics.taskDuration(), 3)
                         + QStringLiteral("秒, リダイレクト=") + QString::number(metrics.redirectCount)
                         + QStringLiteral("回");
    if (metrics.transactions.isEmpty())
        return {head + QStringLiteral(", 取引計測なし")};

    QStringList lines;
    const qsizetype count = metrics.transactions.size();
    for (qsizetype i = 0; i < count; ++i) {
        const auto &t = metrics.transactions.at(i);
        // An unfinished step is measured up to the end of the whole task, not of its own
        // transaction.
        const double end = metrics.taskEnd;
        // Qt does not tell whether a connection was reused.
        const QString reused = t.reusedConnection ? DiagnosticText::boolean(*t.reusedConnection)
                                                  : QStringLiteral("記録なし");
        // The waiting time has no marks of its own: it runs from the end of the request to the
        // start of the response. The connection time includes TLS, so the two intervals overlap
        // and must not be added up.
        const QStringList parts{
            head,
            QStringLiteral("取引=") + QString::number(i + 1) + QLatin1Char('/') + QString::number(count),
            QStringLiteral("DNS=") + intervalText(t.domainLookupStart, t.domainLookupEnd, end),
            QStringLiteral("接続(TLS含む)=") + intervalText(t.connectStart, t.connectEnd, end),
            QStringLiteral("TLS=") + intervalText(t.secureConnectionStart, t.secureConnectionEnd, end),
            QStringLiteral("送信=") + intervalText(t.requestStart, t.requestEnd, end),
            QStringLiteral("応答待ち=") + intervalText(t.requestEnd, t.responseStart, end),
            QStringLiteral("本文受信=") + intervalText(t.responseStart, t.responseEnd, end),
            QStringLiteral("protocol=") + protocolText(t.networkProtocolName),
            QStringLiteral("接続再利用=") + reused,
            QStringLiteral("取得元=") + fetchText(t.fromCache),
            QStringLiteral("status=") + (t.statusCode ? QString::number(*t.statusCode) : QStringLiteral("なし")),
        };
        lines << parts.join(QStringLiteral(", "));
    }
    return lines;
}
