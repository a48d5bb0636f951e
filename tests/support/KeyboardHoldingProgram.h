#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Another program's window on the virtual X server, given the keyboard the
// way a window manager gives it to the window the user clicks; it tells
// every key that reaches it (xev prints each event as it comes).
//
//   KeyboardHoldingProgram browser(QStringLiteral("The browser"), QStringLiteral("500x400+0+0"));
//   ASSERT_TRUE(browser.isShown());
//   ... DesktopTools::xdotool({"type", "hello"}) ...
//   browser.pressedKeys();   // {"h", "e", "l", "l", "o"}
class KeyboardHoldingProgram
{
public:
    // `geometry` in X's form: "WIDTHxHEIGHT+X+Y" or "+X+Y".
    KeyboardHoldingProgram(const QString &title, const QString &geometry);
    ~KeyboardHoldingProgram();

    // Whether its window is shown and has the keyboard, which this
    // program's windows then have lost.
    bool isShown() const { return m_shown; }
    quint64 window() const { return m_window; }

    // The keys pressed in its window so far, by their key names.
    QStringList pressedKeys();

private:
    QProcess m_program;
    quint64 m_window = 0;
    bool m_shown = false;
    QString m_output;
};
