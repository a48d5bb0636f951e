#pragma once

#include "Controllers/MainWindowController/RowHeightCache.h"
#include "Controllers/MainWindowController/TableCellView/AttributedText.h"
#include "Models/Live.h"
#include "Models/Message.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class ButtonScrollView;
class CircleImageView;
class ClickTableView;
class ImageDownloader;
class MessageContainer;
class NicoManagerType;
class QLabel;
class QPushButton;
class TableCellView;
class UserMessageTableModel;
class VisibleRowHeights;

// The content of a user window: one commenter of a main window, with the
// icon, id, nickname and handle name, and a table of every comment of that
// user the main window has received, muted ones included. The main view
// controller fills it once (set) and reloads it whenever a comment of the
// user arrives.
//
// The table draws with the main table's cells (room position, time,
// comment); its comments are at a fixed 13 points whatever the main
// window's font size, a user's first comment in bold. Row heights are
// measured once per row and again only when the comment column's width
// changes.
class UserViewController : public QWidget
{
    Q_OBJECT
public:
    static constexpr double fontSize = 13;
    static constexpr double giftRowMinimumHeight = 32;

    explicit UserViewController(QWidget *parent = nullptr);
    ~UserViewController() override;

    // Fills the window for one user of the main window. The session, the
    // program and the store are the main window's; the session outlives
    // this view (the main view controller closes its user windows first).
    void set(NicoManagerType *nicoManager, const Live &live, std::shared_ptr<MessageContainer> messageContainer,
             const QString &userId, const std::optional<QString> &handleName);
    // The rows again from the store; the table keeps its place unless it
    // was at its end, which it then follows. Only after set().
    void reload();

    // Where the icon is loaded from (the shared loader unless set).
    void setImageDownloader(ImageDownloader *downloader) { m_imageDownloader = downloader; }

    // The id button opens the user's page (registered users only); the copy
    // button puts the id on the clipboard.
    void userIdButtonPressed();
    void userIdCopyButtonPressed();

    // The views of the window.
    CircleImageView *userIconImageView() const { return m_userIconImageView; }
    QLabel *userIdTitleLabel() const { return m_userIdTitleLabel; }
    QPushButton *userIdButton() const { return m_userIdButton; }
    QPushButton *userIdCopyButton() const { return m_userIdCopyButton; }
    QLabel *userNameTitleLabel() const { return m_userNameTitleLabel; }
    QLabel *userNameValueLabel() const { return m_userNameValueLabel; }
    QLabel *handleNameTitleLabel() const { return m_handleNameTitleLabel; }
    QLabel *handleNameValueLabel() const { return m_handleNameValueLabel; }
    ClickTableView *tableView() const { return m_tableView; }
    ButtonScrollView *scrollView() const { return m_scrollView; }
    TableCellView *cellView(int column) const;

    const QString &userId() const { return m_userId; }
    const std::optional<QString> &handleName() const { return m_handleName; }
    const QList<Message> &messages() const;

    // A row's comment and how it is drawn.
    AttributedText rowText(const Message &message) const;
    double calculateRowHeight(const Message &message, double commentColumnWidth) const;
    double heightOfRow(int row);
    qsizetype rowHeightCacheCount() const { return m_rowHeightCacher.size(); }
    void tableViewColumnDidResize(int column);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildViews();
    void viewDidLoad();
    void configureTableView();
    void registerCellViews();
    bool prepareCell(TableCellView &cell, const QModelIndex &index);
    void loadUserIcon();
    void showUserName();
    void applyResolvedUserName(const QString &name);
    double commentColumnWidth() const;
    void updateVisibleRowHeights();
    void scrollToEnd();

    CircleImageView *m_userIconImageView = nullptr;
    QLabel *m_userIdTitleLabel = nullptr;
    QPushButton *m_userIdButton = nullptr;
    QPushButton *m_userIdCopyButton = nullptr;
    QLabel *m_userNameTitleLabel = nullptr;
    QLabel *m_userNameValueLabel = nullptr;
    QLabel *m_handleNameTitleLabel = nullptr;
    QLabel *m_handleNameValueLabel = nullptr;
    ClickTableView *m_tableView = nullptr;
    ButtonScrollView *m_scrollView = nullptr;
    UserMessageTableModel *m_tableModel = nullptr;
    QList<TableCellView *> m_cellViews;
    std::unique_ptr<VisibleRowHeights> m_visibleRowHeights;

    NicoManagerType *m_nicoManager = nullptr;
    std::optional<Live> m_live;
    std::shared_ptr<MessageContainer> m_messageContainer;
    ImageDownloader *m_imageDownloader;
    QString m_userId;
    std::optional<QString> m_handleName;
    RowHeightCache m_rowHeightCacher;
    bool m_wasShown = false;
};
