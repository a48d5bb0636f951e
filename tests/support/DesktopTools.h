#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

// The X desktop's own tools for tests on a virtual X server (xdotool,
// xmessage): another program's windows found, focused and typed into the
// way a user's input reaches them.
namespace DesktopTools {

// Runs `program` to its end while the event loop goes on (loopback fakes
// keep answering); its standard output, or none when it failed or took
// longer than `timeoutMs`.
std::optional<QString> run(const QString &program, const QStringList &arguments, int timeoutMs = 10000);

// xdotool with `arguments`; whether it succeeded.
bool xdotool(const QStringList &arguments);

// The first visible top-level window whose title matches `titlePattern`
// (a regular expression), of process `pid` unless it is 0; 0 when none is.
quint64 visibleWindow(const QString &titlePattern, qint64 pid = 0);

// The top-level windows of the X server's screen, the front-most first (as
// the server stacks them; without a window manager the programs' own
// windows); empty when it cannot be read.
QList<quint64> windowsFrontToBack();

} // namespace DesktopTools
