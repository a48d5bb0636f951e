#pragma once

#include "Infrastructures/Logger.h"

#include <QString>
#include <QStringList>
#include <mutex>
#include <vector>

// Collects every log record at debug level and above while it lives.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();

    std::vector<Logger::Record> records() const;
    QStringList messages(Logger::Level level) const;
    bool contains(Logger::Level level, const QString &message) const;

private:
    mutable std::mutex m_mutex;
    std::vector<Logger::Record> m_records;
};
