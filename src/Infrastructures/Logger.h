#pragma once

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <mutex>

// The program-wide leveled logger. Records below the threshold are dropped
// before their message is produced; use the LOG_* macros so the message
// expression is evaluated only when the record passes.
class Logger
{
public:
    // Ten steps, lowest first. The program writes at debug, info, warning and
    // error; `off` lets nothing through.
    enum class Level { verbose, debug, info, notice, warning, error, critical, alert, emergency, off };

    struct Record {
        Level level;
        QString message;
        const char *function;
        const char *file;
        int line;
    };

    struct Setup {
        Level threshold = Level::off;
        bool showFunctionName = true;
        bool showThreadName = false;
        bool showLevel = true;
        bool showFileName = true;
        bool showLineNumber = true;
        bool showDate = true;
    };

    using Sink = std::function<void(const Record &)>;

    static Logger &shared();

    void setup(const Setup &setup);
    Level threshold() const { return m_threshold.load(std::memory_order_relaxed); }
    bool passes(Level level) const { return level != Level::off && level >= threshold(); }

    void write(Level level, const QString &message, const char *function, const char *file, int line);

    // Replaces the console destination (tests capture records this way).
    // An empty sink restores the console.
    void setSink(Sink sink);

    static QString levelName(Level level);

private:
    Logger() = default;
    QString format(const Record &record) const;

    std::atomic<Level> m_threshold{Level::debug};
    mutable std::mutex m_mutex;
    Setup m_setup;
    Sink m_sink;
};

inline Logger &appLog() { return Logger::shared(); }

#define MIVOLTA_LOG(level, message)                                                        \
    do {                                                                                   \
        if (::appLog().passes(level))                                                      \
            ::appLog().write(level, QString(message), Q_FUNC_INFO, __FILE__, __LINE__);    \
    } while (false)

#define LOG_DEBUG(message) MIVOLTA_LOG(Logger::Level::debug, message)
#define LOG_INFO(message) MIVOLTA_LOG(Logger::Level::info, message)
#define LOG_WARNING(message) MIVOLTA_LOG(Logger::Level::warning, message)
#define LOG_ERROR(message) MIVOLTA_LOG(Logger::Level::error, message)
