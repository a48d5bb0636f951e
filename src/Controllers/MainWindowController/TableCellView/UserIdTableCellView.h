#pragma once

#include "AttributedText.h"
#include "Models/Premium.h"
#include "TableCellView.h"

#include <QHash>
#include <QSet>
#include <QImage>
#include <QString>
#include <optional>

class NicoManagerType;

// The user-id column: a picture for the kind of id and the commenter's
// handle name, nickname or id. A numeric id without a handle name or a known
// nickname starts a nickname look-up; its answer is shown only while the cell
// still shows that user. Cells are drawn again many times a second while
// comments arrive, so each id is looked up once: an id that got no name is
// not asked for again while the column lives.
class UserIdTableCellView : public TableCellView
{
    Q_OBJECT
public:
    using TableCellView::TableCellView;

    void configure(NicoManagerType *nicoManager, const std::optional<QString> &handleName,
                   const std::optional<QString> &userId, const std::optional<Premium> &premium);
    void setUserIdLabel(const QString &userId, Premium premium, const std::optional<QString> &handleName);

    void setFontSize(const std::optional<double> &fontSize) { m_fontSize = fontSize; }
    void setHighlightQuery(const std::optional<QString> &query) { m_highlightQuery = query; }

    // "nickname (id)", or "handle name (id)" when there is a handle name.
    static QString resolvedLabel(const QString &userId, const QString &nickname,
                                 const std::optional<QString> &handleName);
    static QString userIdImageName(Premium premium, const QString &userId, bool hasHandleName);
    // The label as drawn: its font, colour and the highlighted query.
    AttributedText attributedLabel(const QString &text) const;

    // The state of the cell being configured (the row being drawn).
    NicoManagerType *nicoManager() const { return m_nicoManager; }
    std::optional<QString> currentUserId() const;
    QString currentLabel() const;
    std::optional<QString> userIdImageName() const;
    std::optional<double> fontSize() const { return m_fontSize; }
    const std::optional<QString> &highlightQuery() const { return m_highlightQuery; }

protected:
    void paintContent(QPainter *painter, const QRect &rect, const QStyleOptionViewItem &option) const override;

private:
    // What one row's cell shows; a late look-up answer checks it.
    struct Cell {
        std::optional<QString> currentUserId;
        QString currentLabel;
        std::optional<QString> imageName;
    };
    // Cells remembered before the ones off screen are forgotten.
    static constexpr int maximumCells = 512;
    // Ids remembered as looked up before the memory starts over.
    static constexpr int maximumLookedUpIds = 10000;

    Cell &currentCell();
    const Cell *findCurrentCell() const;
    void setLabel(Cell &cell, const QString &label);
    void applyResolvedUserName(int row, const QString &userId, const std::optional<QString> &handleName,
                               const std::optional<QString> &name);

    NicoManagerType *m_nicoManager = nullptr;
    std::optional<double> m_fontSize;
    std::optional<QString> m_highlightQuery;
    QHash<int, Cell> m_cells;
    QSet<QString> m_lookedUpUserIds;
};
