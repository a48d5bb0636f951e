#include "KeyboardHoldingProgram.h"

#include "DesktopTools.h"
#include "EventLoopWait.h"

#include <QGuiApplication>
#include <QRegularExpression>

namespace {

// Another program's window sends this one no event when it appears.
constexpr int windowPollInterval = 50;

} // namespace

KeyboardHoldingProgram::KeyboardHoldingProgram(const QString &title, const QString &geometry)
{
    m_program.start(QStringLiteral("xev"), {QStringLiteral("-name"), title, QStringLiteral("-geometry"), geometry});
    m_shown = m_program.waitForStarted(5000)
              && pollUntil([&] { return (m_window = DesktopTools::visibleWindow(QLatin1Char('^') + title + QLatin1Char('$'))) != 0; },
                           windowPollInterval, 5000)
              && DesktopTools::xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(m_window)})
              && waitUntil([] { return QGuiApplication::focusWindow() == nullptr; });
}

KeyboardHoldingProgram::~KeyboardHoldingProgram()
{
    m_program.kill();
    m_program.waitForFinished();
}

QStringList KeyboardHoldingProgram::pressedKeys()
{
    m_output += QString::fromLocal8Bit(m_program.readAllStandardOutput());
    // "KeyPress event, ...\n    root ...\n    state 0x0, keycode 43 (keysym 0x68, h), same_screen YES,"
    static const QRegularExpression press(
        QStringLiteral("KeyPress event[^\\n]*\\n[^\\n]*\\n[^\\n]*keysym 0x[0-9a-f]+, (\\w+)\\)"));
    QStringList keys;
    for (QRegularExpressionMatchIterator it = press.globalMatch(m_output); it.hasNext();)
        keys << it.next().captured(1);
    return keys;
}
