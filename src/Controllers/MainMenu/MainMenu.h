#pragma once

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QAction;
class QMenuBar;

// The application's menu: one action per menu command, each named after the
// application delegate's action it triggers ("openNewWindow:",
// "copyAllComments:", ...), shown on the menu bar of every main window. The
// shortcuts work in whichever of the application's windows is active (the
// preference window too), as with one menu bar for the whole application.
//
// Public API (main thread):
// - action(selector): the command's action, to connect to what it does.
// - selectors(): every command, in menu order.
// - speakMenuItem(): the speech toggle, hidden until launching shows it.
// - alwaysOnTopMenuItem(): the checkable always-on-top item.
// - copyMenuItem(): Edit > Copy, whose shortcut works only in a main window,
//   so that the copy key in another window never reaches a main window's rows.
// - addTo(menuBar): puts the menus on one window's menu bar.
class MainMenu : public QObject
{
    Q_OBJECT
public:
    explicit MainMenu(QObject *parent = nullptr);
    ~MainMenu() override;

    QAction *action(const QString &selector) const;
    QStringList selectors() const;
    QAction *speakMenuItem() const;
    QAction *alwaysOnTopMenuItem() const;
    QAction *copyMenuItem() const;

    void addTo(QMenuBar *menuBar) const;

    // A menu text as a person reads it outside the menu (a button's tip):
    // without its shortcut letter's mark, "New &Tab" or "新規タブ(&T)" as
    // "New Tab" or "新規タブ".
    static QString withoutMnemonic(const QString &text);

private:
    struct Item {
        const char *selector;
        QString (*text)();
        QList<QKeySequence> shortcuts;
        bool checkable = false;
        // The shortcut works in the main window whose menu bar shows it,
        // not in every window of the application.
        bool mainWindowShortcut = false;
    };
    struct Menu {
        QString (*title)();
        // Items in order; an empty selector is a separator.
        QList<Item> items;
    };

    static QList<Menu> layout();
    QAction *makeAction(const Item &item);

    QList<Menu> m_menus;
    QHash<QString, QAction *> m_actions;
};
