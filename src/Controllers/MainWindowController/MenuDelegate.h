#pragma once

#include "Models/ChatMessage.h"
#include "Models/Live.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class MainViewController;
class MessageList;
class QAction;
class QColorDialog;
class QMenu;
class UserColorPanel;

// The comment table's context menu: nine items that act on the row the user
// opened the menu on (the clicked row), and the colour panel through which
// a commenter's colour is picked. Each main window has one; its view
// controller owns it.
//
// The items are enabled by validateMenuItem() each time the menu opens:
// copying needs rows to copy; the address items need a comment with an
// http or https address; the handle-name and colour items need a comment and
// a program; setting them, muting and the user page need a user's comment,
// and the user page a registered (all-digit) id.
//
// Handle names and colours go to the window's handle-name store and redraw
// the window's rows; muting writes "MuteUserIds", which reaches the windows
// through the settings.
class MenuDelegate : public QObject
{
    Q_OBJECT
public:
    // The first web address in a comment.
    static constexpr char addressPattern[] = "(https?://[\\w/:%#\\$&\\?\\(\\)~\\.=\\+\\-]+)";

    explicit MenuDelegate(MainViewController *mainViewController);
    ~MenuDelegate() override;

    // One line per given row that lies within `shownRows`, in ascending row
    // order, joined with "\n"; none when no given row lies within them.
    // Shared with the comment table's copy command.
    static std::optional<QString> copyText(const MessageList &shownRows, const QList<int> &rowIndexes);
    // The first http or https address in `comment`, none without one.
    static std::optional<QString> firstAddress(const QString &comment);

    QMenu *menu() const { return m_menu.get(); }
    QAction *copyCommentMenuItem() const { return m_copyCommentMenuItem; }
    QAction *copyUrlMenuItem() const { return m_copyUrlMenuItem; }
    QAction *openUrlMenuItem() const { return m_openUrlMenuItem; }
    QAction *setHandleNameMenuItem() const { return m_setHandleNameMenuItem; }
    QAction *removeHandleNameMenuItem() const { return m_removeHandleNameMenuItem; }
    QAction *setUserColorMenuItem() const { return m_setUserColorMenuItem; }
    QAction *removeUserColorMenuItem() const { return m_removeUserColorMenuItem; }
    QAction *addToMuteUserMenuItem() const { return m_addToMuteUserMenuItem; }
    QAction *openUserPageMenuItem() const { return m_openUserPageMenuItem; }
    // The panel in which a commenter's colour is picked; it keeps its colour
    // between uses.
    QColorDialog *userColorPanel() const;

    // Whether `item` can act on the clicked row now; an item of another
    // menu never can.
    bool validateMenuItem(const QAction *item) const;

    // The items' actions.
    void copyComment();
    void copyUrl();
    void openUrl();
    void addHandleName();
    void removeHandleName();
    void setUserColor();
    void removeUserColor();
    void addToMuteUser();
    void openUserPage();
    // The panel's continuous action: every colour the user passes through
    // is stored for the panel's target user.
    void userColorSelected();

private:
    // A comment row clicked while the window has a program.
    struct ClickedComment {
        Live live;
        ChatMessage comment;
        QString providerId() const { return live.programProvider.programProviderId; }
    };

    void awakeFromNib();
    QAction *addItem(void (MenuDelegate::*action)());
    void validateItems();
    // The clicked row when it is a comment.
    std::optional<ChatMessage> clickedComment() const;
    std::optional<ClickedComment> clickedCommentOfProgram() const;

    QPointer<MainViewController> m_mainViewController;
    std::unique_ptr<QMenu> m_menu;
    QAction *m_copyCommentMenuItem;
    QAction *m_copyUrlMenuItem;
    QAction *m_openUrlMenuItem;
    QAction *m_setHandleNameMenuItem;
    QAction *m_removeHandleNameMenuItem;
    QAction *m_setUserColorMenuItem;
    QAction *m_removeUserColorMenuItem;
    QAction *m_addToMuteUserMenuItem;
    QAction *m_openUserPageMenuItem;
    std::unique_ptr<UserColorPanel> m_userColorPanel;
};
