#pragma once

#include "AttributedText.h"
#include "Controllers/CustomView/ScaledPictures.h"
#include "LaidOutText.h"
#include "Models/Premium.h"
#include "Infrastructures/Async/Scheduler.h"
#include "TableCellView.h"

#include <QHash>
#include <QImage>
#include <QString>
#include <memory>
#include <optional>

class NicoManagerType;

// The user-id column: a picture for the kind of id and the commenter's
// handle name, nickname or id. A numeric id without a handle name or a known
// nickname starts a nickname look-up; its answer is shown only while the cell
// still shows that user. Cells are drawn again many times a second while
// comments arrive, so an id has at most one look-up out at a time, and an id
// whose look-up brought no name (a network error, say) is asked for again
// only by a drawing at least retryAfterFailureSeconds later.
class UserIdTableCellView : public TableCellView
{
    Q_OBJECT
public:
    using TableCellView::TableCellView;

    static constexpr double retryAfterFailureSeconds = 30.0;

    // The clock of the wait after a failed look-up; null: the main loop's.
    void setScheduler(std::shared_ptr<Scheduler> scheduler) { m_scheduler = std::move(scheduler); }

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
        // The label as last drawn, laid out for its width.
        mutable std::shared_ptr<const LaidOutText> laidOutLabel;
    };
    // Cells remembered before the ones off screen are forgotten.
    static constexpr int maximumCells = 512;
    // Ids remembered as looked up. When full, the answered ones and the old
    // failures are forgotten; ids with a look-up out or a recent failure stay,
    // and no new look-up starts until there is room.
    static constexpr int maximumLookedUpIds = 10000;
    struct LookupState {
        bool pending = true;             // a look-up is out
        std::optional<double> failedAt;  // when the last one brought no name
    };

    Cell &currentCell();
    const Cell *findCurrentCell() const;
    void setLabel(Cell &cell, const QString &label);
    bool mayLookUp(const QString &userId);
    static bool isRecentFailure(const LookupState &state, double now);
    void noteLookupEnded(const QString &userId, bool named);
    double now() const;
    void applyResolvedUserName(int row, const QString &userId, const std::optional<QString> &handleName,
                               const std::optional<QString> &name);

    NicoManagerType *m_nicoManager = nullptr;
    std::optional<double> m_fontSize;
    std::optional<QString> m_highlightQuery;
    QHash<int, Cell> m_cells;
    mutable ScaledPictures m_scaledImages{256 * 1024};
    QHash<QString, LookupState> m_lookups;
    std::shared_ptr<Scheduler> m_scheduler;
};
