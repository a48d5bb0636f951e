/*
 * One table, layout(), drives everything here. The constructor turns each entry that has a
 * selector into an action owned by this object and files it under that selector; addTo then puts
 * those same actions on each menu bar it is given. Checking, disabling or hiding an action
 * therefore shows in all these windows at once. Selectors must be unique, because a repeated one
 * would replace the earlier action in the hash.
 */
#include "MainMenu.h"

#include "L10n.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>

namespace {

QList<QKeySequence> keys(QKeySequence::StandardKey key)
{
    return QKeySequence::keyBindings(key);
}

// A platform may bind no key to a standard command, and then the fallback is the only shortcut. It
// goes last, so that a platform's own first binding stays the primary one, and it is not added
// twice.
QList<QKeySequence> keys(QKeySequence::StandardKey key, const QKeySequence &fallback)
{
    QList<QKeySequence> bindings = QKeySequence::keyBindings(key);
    if (!bindings.contains(fallback))
        bindings.append(fallback);
    return bindings;
}

QList<QKeySequence> keys(const QKeySequence &sequence)
{
    return {sequence};
}

// Gives separators a callable text function instead of a null pointer.
QString none()
{
    return {};
}

} // namespace

QList<MainMenu::Menu> MainMenu::layout()
{
    const Item separator{"", &none, {}};
    // The order here is the order on screen and in selectors(). The trailing flags are
    // `checkable`, then `mainWindowShortcut`: copy's `false, true` makes a plain item with a
    // window-bound shortcut, while the lone `true` of always-on-top makes a checkable one.
    return {
        {&L10n::menuFile,
         {
             {"openNewWindow:", &L10n::menuNewWindow, keys(QKeySequence::New)},
             {"openNewTab:", &L10n::menuNewTab, keys(QKeySequence::AddTab)},
             separator,
             {"openUrl:", &L10n::menuOpenUrl, keys(QKeySequence(Qt::CTRL | Qt::Key_L))},
             {"grabUrlFromChrome:", &L10n::menuGrabUrlFromBrowser, keys(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L))},
             separator,
             {"closeWindow:", &L10n::menuCloseWindow, keys(QKeySequence::Close)},
             {"closeInactiveWindows:", &L10n::menuCloseInactiveWindows,
              keys(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_W))},
             separator,
             {"login:", &L10n::menuLogin, {}},
             {"logout:", &L10n::menuLogout, {}},
             separator,
             {"terminate:", &L10n::menuQuit, keys(QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q))},
         }},
        {&L10n::menuEdit,
         {
             {"copy:", &L10n::menuCopy, keys(QKeySequence::Copy), false, true},
             separator,
             {"showCommentSearch:", &L10n::menuShowCommentSearch, keys(QKeySequence::Find)},
             {"findNextComment:", &L10n::menuFindNextComment, keys(QKeySequence::FindNext)},
             {"findPreviousComment:", &L10n::menuFindPreviousComment, keys(QKeySequence::FindPrevious)},
             separator,
             {"openPreferences:", &L10n::menuPreferences,
              keys(QKeySequence::Preferences, QKeySequence(Qt::CTRL | Qt::Key_Comma))},
         }},
        {&L10n::menuView,
         {
             {"zoomIn:", &L10n::menuZoomIn, keys(QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal))},
             {"zoomOut:", &L10n::menuZoomOut, keys(QKeySequence::ZoomOut)},
             {"zoomDefault:", &L10n::menuZoomDefault, keys(QKeySequence(Qt::CTRL | Qt::Key_0))},
             separator,
             {"toggleAlwaysOnTop:", &L10n::menuAlwaysOnTop, {}, true},
         }},
        {&L10n::menuComment,
         {
             {"newComment:", &L10n::menuNewComment, keys(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N))},
             {"toggleCommentAnonymously:", &L10n::menuToggleCommentAnonymously,
              keys(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A))},
             {"toggleSpeech:", &L10n::menuToggleSpeech, keys(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S))},
             separator,
             {"copyAllComments:", &L10n::menuCopyAllComments, keys(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C))},
         }},
    };
}

MainMenu::MainMenu(QObject *parent)
    : QObject(parent)
    , m_menus(layout())
{
    for (const Menu &menu : std::as_const(m_menus)) {
        for (const Item &item : menu.items) {
            // Tests the first character, so a separator's empty string counts as false. The
            // pointer itself must not be null.
            if (*item.selector)
                m_actions.insert(QString::fromLatin1(item.selector), makeAction(item));
        }
    }
    // Has to follow the loop: until m_actions is filled the lookup gives null.
    speakMenuItem()->setVisible(false);
}

MainMenu::~MainMenu() = default;

QAction *MainMenu::makeAction(const Item &item)
{
    auto *action = new QAction(item.text(), this);
    action->setObjectName(QString::fromLatin1(item.selector));
    action->setShortcuts(item.shortcuts);
    action->setShortcutContext(item.mainWindowShortcut ? Qt::WindowShortcut : Qt::ApplicationShortcut);
    action->setCheckable(item.checkable);
    return action;
}

// Gives null for an unknown selector, the default value of a pointer in QHash.
QAction *MainMenu::action(const QString &selector) const
{
    return m_actions.value(selector);
}

QStringList MainMenu::selectors() const
{
    QStringList selectors;
    for (const Menu &menu : m_menus) {
        for (const Item &item : menu.items) {
            if (*item.selector)
                selectors.append(QString::fromLatin1(item.selector));
        }
    }
    return selectors;
}

QAction *MainMenu::speakMenuItem() const
{
    return action(QStringLiteral("toggleSpeech:"));
}

QAction *MainMenu::alwaysOnTopMenuItem() const
{
    return action(QStringLiteral("toggleAlwaysOnTop:"));
}

QAction *MainMenu::copyMenuItem() const
{
    return action(QStringLiteral("copy:"));
}

// The menu bar owns the menus made here, but the actions still belong to this object, so a closing
// window takes its menus along and leaves the actions to the others.
void MainMenu::addTo(QMenuBar *menuBar) const
{
    for (const Menu &menu : m_menus) {
        QMenu *shown = menuBar->addMenu(menu.title());
        for (const Item &item : menu.items) {
            if (*item.selector)
                shown->addAction(action(QString::fromLatin1(item.selector)));
            else
                shown->addSeparator();
        }
    }
}

QString MainMenu::withoutMnemonic(const QString &text)
{
    static const QRegularExpression appendedLetter(QStringLiteral("\\(&[^&]\\)"));
    static const QRegularExpression markedLetter(QStringLiteral("&(.)"));
    // The bracketed form goes first; otherwise "新規タブ(&T)" would lose only its mark and end as
    // "新規タブ(T)". A doubled "&&" matches the second pattern as a mark followed by "&", so it
    // becomes the single "&" that a menu shows.
    return QString(text).remove(appendedLetter).replace(markedLetter, QStringLiteral("\\1"));
}
