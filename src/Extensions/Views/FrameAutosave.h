#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;
class UserDefaults;

// Keeps a window's frame in the settings under a name: the frame saved under
// the name is restored when the name is set, and every move, resize and close
// saves it again. One window holds a name at a time, so windows that share a
// name never overwrite each other's frame.
class FrameAutosave : public QObject
{
    Q_OBJECT
public:
    // Gives the window that holds `widget` the name; false when another
    // living window holds it already, or when the name is empty. A window
    // keeps one name: a new name replaces its old one. `defaults` is the
    // application's store unless given.
    static bool setFrameAutosaveName(QWidget *widget, const QString &name, UserDefaults *defaults = nullptr);
    // The window's name, empty when it has none.
    static QString frameAutosaveName(const QWidget *widget);

    // The settings key of a name.
    static QString settingsKey(const QString &name);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FrameAutosave(QWidget *window, const QString &name, UserDefaults &defaults);
    ~FrameAutosave() override;

    void restore();
    void save();

    QWidget *m_window;
    QString m_name;
    UserDefaults &m_defaults;
};
