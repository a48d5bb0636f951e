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

    void addTo(QMenuBar *menuBar) const;

private:
    struct Item {
        const char *selector;
        QString (*text)();
        QList<QKeySequence> shortcuts;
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
