/*
 * Collects the application's log records from debug level up for as long as the object lives. The
 * sink and the readers share a mutex, so logging from other threads can go on while a test reads;
 * readers get copies.
 */
#include "LogCapture.h"

LogCapture::LogCapture()
{
    Logger::Setup setup;
    setup.threshold = Logger::Level::debug;
    appLog().setup(setup);
    appLog().setSink([this](const Logger::Record &record) {
        const std::lock_guard guard(m_mutex);
        m_records.push_back(record);
    });
}

LogCapture::~LogCapture()
{
    // The sink captures `this`, so it must go before the members do.
    appLog().setSink({});
}

std::vector<Logger::Record> LogCapture::records() const
{
    const std::lock_guard guard(m_mutex);
    return m_records;
}

QStringList LogCapture::messages(Logger::Level level) const
{
    const std::lock_guard guard(m_mutex);
    QStringList result;
    for (const Logger::Record &record : m_records) {
        if (record.level == level)
            result.append(record.message);
    }
    return result;
}

bool LogCapture::contains(Logger::Level level, const QString &message) const
{
    // Compares whole messages, not parts of them.
    return messages(level).contains(message);
}
