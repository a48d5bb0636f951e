/*
 * Filters records by level and sends each one that passes either to an installed sink or, as a
 * formatted line, to stderr. The threshold is an atomic, so the level check takes no lock; the
 * layout settings and the sink are guarded by one mutex.
 */
#include "Logger.h"

#include <QDateTime>
#include <QFileInfo>
#include <QThread>
#include <cstdio>

Logger &Logger::shared()
{
    // Function-local static: created once, thread-safely, and never destroyed
    // so records written during shutdown still have a logger.
    static Logger *instance = new Logger;
    return *instance;
}

void Logger::setup(const Setup &setup)
{
    std::lock_guard lock(m_mutex);
    m_setup = setup;
    // This copy is the one passes() reads. It starts at debug, while a default Setup carries off,
    // so passing an untouched Setup silences the logger.
    m_threshold.store(setup.threshold, std::memory_order_relaxed);
}

void Logger::setSink(Sink sink)
{
    std::lock_guard lock(m_mutex);
    m_sink = std::move(sink);
}

void Logger::write(Level level, const QString &message, const char *function, const char *file, int line)
{
    // The macros have tested this already; the check here serves direct callers.
    if (!passes(level))
        return;
    const Record record{level, message, function, file, line};
    Sink sink;
    QString text;
    {
        std::lock_guard lock(m_mutex);
        // The sink is copied under the lock and called after its release, so a sink may itself log
        // or call setSink() without deadlocking. It can therefore be called from several threads
        // at once, and once more after being replaced.
        sink = m_sink;
        if (!sink)
            text = format(record);
    }
    if (sink) {
        sink(record);
        return;
    }
    const QByteArray bytes = text.toUtf8();
    std::fprintf(stderr, "%s\n", bytes.constData());
}

QString Logger::levelName(Level level)
{
    switch (level) {
    case Level::verbose: return QStringLiteral("VERBOSE");
    case Level::debug: return QStringLiteral("DEBUG");
    case Level::info: return QStringLiteral("INFO");
    case Level::notice: return QStringLiteral("NOTICE");
    case Level::warning: return QStringLiteral("WARNING");
    case Level::error: return QStringLiteral("ERROR");
    case Level::critical: return QStringLiteral("CRITICAL");
    case Level::alert: return QStringLiteral("ALERT");
    case Level::emergency: return QStringLiteral("EMERGENCY");
    case Level::off: return QStringLiteral("OFF");
    }
    return {};
}

// The caller holds m_mutex, since m_setup is read here. With the default switches a record reads
// like "2024-01-02T03:04:05.000Z [INFO] [a.cpp:42] void f() > ready".
QString Logger::format(const Record &record) const
{
    QStringList parts;
    if (m_setup.showDate)
        parts << QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    if (m_setup.showThreadName)
        parts << QStringLiteral("[%1]").arg(QThread::currentThread()->objectName());
    if (m_setup.showLevel)
        parts << QStringLiteral("[%1]").arg(levelName(record.level));
    QString place;
    if (m_setup.showFileName)
        place += QFileInfo(QString::fromUtf8(record.file)).fileName();
    if (m_setup.showLineNumber)
        place += QStringLiteral(":%1").arg(record.line);
    // With file name and line number both off, no empty brackets are printed.
    if (!place.isEmpty())
        parts << QStringLiteral("[%1]").arg(place);
    if (m_setup.showFunctionName)
        parts << QString::fromUtf8(record.function);
    parts << QStringLiteral("> ") + record.message;
    return parts.join(QLatin1Char(' '));
}
