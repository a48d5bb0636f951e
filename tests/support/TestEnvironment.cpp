/*
 * Redirects the process's home and XDG folders into one temporary directory by setting environment
 * variables, which has to happen before anything looks those paths up.
 */
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <unistd.h>

namespace {
QTemporaryDir *temporaryHome()
{
    // Created on the first call and reused afterwards, so testHomePath() names the same folder
    // that HOME was set to.
    static QTemporaryDir *dir = new QTemporaryDir(QDir::tempPath() + "/mivolta-test-XXXXXX");
    return dir;
}
}

void prepareTestEnvironment()
{
    const QString home = temporaryHome()->path();
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
    qputenv("XDG_CACHE_HOME", (home + "/.cache").toUtf8());
    // A runtime directory that is already set is kept, because session sockets may live there.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        QDir().mkpath(home + "/runtime");
        // The XDG specification wants this directory accessible to its owner alone, mode 0700.
        QFile::setPermissions(home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", (home + "/runtime").toUtf8());
    }
    // Chromium does not start as root with its sandbox on.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Qt's test mode would ignore the XDG variables set above and use its own folders.
    QStandardPaths::setTestModeEnabled(false);
}

QString testHomePath()
{
    return temporaryHome()->path();
}
