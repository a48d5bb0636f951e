#include "RecordDecoder.h"

#include "Infrastructures/Logger.h"

#include <google/protobuf/stubs/logging.h>
#include <climits>

namespace {

void routeRuntimeLog(google::protobuf::LogLevel level, const char *file, int line, const std::string &message)
{
    // The runtime reports bad input (such as invalid UTF-8) at error level;
    // its informational chatter is only worth a debug line.
    const Logger::Level ours = level >= google::protobuf::LOGLEVEL_ERROR ? Logger::Level::error : Logger::Level::debug;
    if (appLog().passes(ours))
        appLog().write(ours, QString::fromStdString(message), "protobuf", file, line);
}

} // namespace

void RecordDecoder::installRuntimeLogHandler()
{
    static const bool installed = [] {
        google::protobuf::SetLogHandler(&routeRuntimeLog);
        return true;
    }();
    Q_UNUSED(installed);
}

bool RecordDecoder::parse(google::protobuf::MessageLite &record, QByteArrayView bytes)
{
    installRuntimeLogHandler();
    if (bytes.size() > INT_MAX)
        return false;
    // Parsing from an array takes the runtime's default nesting limit, which is
    // ours; a coded stream with an explicit limit parses measurably slower.
    // The array parser also rejects a buffer that an end-group tag or tag 0
    // would end early, so only a buffer read to its end is one whole record.
    return record.ParseFromArray(bytes.data(), int(bytes.size()));
}

RecordDecoder::Arena::Arena()
    : m_firstBlock(new char[firstBlockSize])
    , m_arena(options(m_firstBlock.get()))
{
}

google::protobuf::ArenaOptions RecordDecoder::Arena::options(char *block)
{
    google::protobuf::ArenaOptions options;
    options.initial_block = block;
    options.initial_block_size = firstBlockSize;
    return options;
}
