/*
 * Gives the fuzz targets their common set-up, input copying and failure report. The set-up hangs
 * on a function-local static, so a target can ask for it on each input and it runs only the first
 * time. A broken property ends the process through abort, which the fuzzer notices as a crash.
 */
#include "FuzzSupport.h"

#include "Infrastructures/Logger.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace FuzzSupport {

namespace {

void quietLog()
{
    Logger::Setup setup;
    setup.threshold = Logger::Level::debug;
    appLog().setup(setup);
    appLog().setSink([](const Logger::Record &) {});
}

void privateHome()
{
    // Removed at exit; nothing writes settings, so nothing needs it then.
    static const QTemporaryDir home(QDir::tempPath() + QStringLiteral("/mivolta-fuzz-XXXXXX"));
    const QByteArray path = home.path().toUtf8();
    qputenv("HOME", path);
    qputenv("XDG_CONFIG_HOME", path + "/.config");
    qputenv("XDG_DATA_HOME", path + "/.local/share");
    qputenv("XDG_CACHE_HOME", path + "/.cache");
}

} // namespace

void prepare()
{
    static const bool ready = [] {
        privateHome();
        quietLog();
        return true;
    }();
    (void)ready;
}

void require(bool condition, const char *what)
{
    if (condition)
        return;
    std::fprintf(stderr, "fuzz: broken property: %s\n", what);
    std::abort();
}

QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

int runPickedCheck(const uint8_t *data, size_t size, std::initializer_list<Check> checks)
{
    prepare();
    if (size == 0 || checks.size() == 0)
        return 0;
    // With two checks, a first byte of 5 picks index 1 (5 % 2). The test above keeps the modulo
    // from dividing by zero.
    const Check check = checks.begin()[data[0] % checks.size()];
    check(bytes(data + 1, size - 1));
    return 0;
}

} // namespace FuzzSupport
