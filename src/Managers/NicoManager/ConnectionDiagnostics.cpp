#include "ConnectionDiagnostics.h"

#include "DiagnosticText.h"
#include "Infrastructures/TimeSource.h"

#include <QStringList>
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
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper();
}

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
        QMutexLocker locker(&m_lock);
        const double now = m_clock();
        QStringList activities;
        for (Activity activity : allActivities) {
            const auto found = m_lastActivity.find(activity);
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
    const bool first = m_lastActivity.find(activity) == m_lastActivity.end();
    m_lastActivity[activity] = m_clock();
    return first;
}

qint64 ConnectionDiagnostics::nextRequestNumber()
{
    QMutexLocker locker(&m_lock);
    return ++m_requestCount;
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

void ConnectionDiagnostics::logStreamCompletion(std::optional<int> statusCode, const QString &errorSummaryText,
                                                const QString &label, qint64 bytesReceived, qint64 bytesUnparsed)
{
    if (errorSummaryText.isEmpty() && bytesUnparsed < 1)
        return;
    const QString status = statusCode ? QString::number(*statusCode) : QStringLiteral("なし");
    const QString error = errorSummaryText.isEmpty() ? QStringLiteral("なし") : errorSummaryText;
    log(label + QStringLiteral(": 完了 status=") + status + QStringLiteral(", error=") + error
        + QStringLiteral(", 受信=") + QString::number(bytesReceived) + QStringLiteral("bytes, 未解析=")
        + QString::number(bytesUnparsed) + QStringLiteral("bytes"));
}
