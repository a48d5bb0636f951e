/*
 * Starts command-line tools and turns their text output into answers for tests. Calls go through
 * run(), which folds failed start, timeout, crash and non-zero exit code into one empty optional;
 * xdotool() reduces that to a bool, and the window queries reduce it to 0 or an empty list.
 */
#include "DesktopTools.h"

#include "EventLoopWait.h"

#include <QProcess>
#include <QRegularExpression>

namespace DesktopTools {

std::optional<QString> run(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess tool;
    tool.start(program, arguments);
    // This wait blocks without the event loop, for up to 5 seconds, and does not count towards
    // `timeoutMs`.
    if (!tool.waitForStarted(5000))
        return std::nullopt;
    if (!waitUntil([&] { return tool.state() == QProcess::NotRunning; }, timeoutMs)) {
        tool.kill();
        // Reaps the killed process before `tool` goes out of scope.
        tool.waitForFinished();
        return std::nullopt;
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

bool xdotool(const QStringList &arguments)
{
    return run(QStringLiteral("xdotool"), arguments).has_value();
}

quint64 visibleWindow(const QString &titlePattern, qint64 pid)
{
    QStringList arguments{QStringLiteral("search"), QStringLiteral("--onlyvisible")};
    if (pid != 0)
        arguments << QStringLiteral("--pid") << QString::number(pid);
    arguments << QStringLiteral("--name") << titlePattern;
    const std::optional<QString> found = run(QStringLiteral("xdotool"), arguments);
    // Several matches come one id per line, so "123\n456" gives 123; empty output converts to 0.
    return found ? found->section(QLatin1Char('\n'), 0, 0).toULongLong() : 0;
}

QList<quint64> windowsFrontToBack()
{
    // xwininfo lists the root's children from the top of the stack down,
    // one per line: "     0x400030 "title": (...)  44x52+0+0  +0+0".
    const std::optional<QString> tree = run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    QList<quint64> windows;
    if (!tree)
        return windows;
    static const QRegularExpression child(QStringLiteral("^\\s+(0x[0-9a-f]+) "));
    for (const QString &line : tree->split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = child.match(line);
        if (match.hasMatch())
            windows << match.captured(1).toULongLong(nullptr, 16);
    }
    return windows;
}

} // namespace DesktopTools
