// Searching the shown rows. Without a search bar nothing is ever applied: no
// row matches and nothing is highlighted.

#include "MainViewController.h"

#include <QWidget>

void MainViewController::configureCommentSearchBar()
{
    m_commentSearchContainerView->hide();
}

void MainViewController::matchAppendedRows(const QList<Message> &, qsizetype)
{
}

QList<int> MainViewController::matchingRows(const QList<Message> &, const QString &) const
{
    return {};
}

void MainViewController::rematchRefreshedRow(qsizetype, const Message &)
{
}

void MainViewController::updateCommentSearchStatusLabel()
{
}

std::optional<QString> MainViewController::commentSearchHighlightQuery() const
{
    return std::nullopt;
}

void MainViewController::resetCommentSearch()
{
}

QLineEdit *MainViewController::commentSearchField() const
{
    return nullptr;
}

void MainViewController::showCommentSearch()
{
}

void MainViewController::findComment(CommentSearchDirection)
{
}
