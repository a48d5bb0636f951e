#pragma once

// Widget tests only (header-only: the support library does not link Qt Widgets).

#include <QApplication>
#include <QInputMethodEvent>
#include <QString>
#include <QTest>
#include <QWidget>

// Types `text` into `field` as a user does: ASCII key by key, any other text
// committed by the input method (as a Japanese input method hands it over).
inline void typeText(QWidget *field, const QString &text)
{
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        QTest::keyClicks(field, text);
        return;
    }
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(field, &commit);
}

// Types `text` (ASCII) wherever the keyboard focus is, as the keyboard does:
// the application, not the test, decides which widget receives it.
inline void typeAtFocus(const QString &text)
{
    QTest::keyClicks(nullptr, text);
}

inline void pressAtFocus(Qt::Key key)
{
    QTest::keyClick(static_cast<QWidget *>(nullptr), key);
}
