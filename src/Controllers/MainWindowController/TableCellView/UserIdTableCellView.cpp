/*
 * Shows a user id, with a handle name or a looked-up nickname before it. Unlike a cell that only
 * holds the row being drawn, it keeps a small state per row, because a nickname can arrive long
 * after its row was painted. configure fills the row's state and may start a lookup; the answer is
 * posted to the main thread, recorded per user id, and applied if the row still shows that user.
 * Lookup records are shared by all rows, so many rows of one user cause a single request.
 * paintContent only reads the row's state and keeps its laid-out label there.
 */
#include "UserIdTableCellView.h"

#include "Images.h"
#include "Infrastructures/Logger.h"
#include "Infrastructures/MainThread.h"
#include "Managers/NicoManager/NicoManager.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPointer>

namespace {

constexpr int imageSide = 16;
constexpr int spacing = 4;

const QString systemLabel = QStringLiteral("----------");

} // namespace

// Creates the row's state on first use. When the limit is reached a new row empties the whole map,
// which costs little since each row is configured again before it is drawn. References taken
// earlier do not survive that, but asking again for the same row never clears, which lets
// configure and setUserIdLabel each fetch the cell.
UserIdTableCellView::Cell &UserIdTableCellView::currentCell()
{
    const int row = currentRow();
    if (m_cells.size() >= maximumCells && !m_cells.contains(row))
        m_cells.clear();
    return m_cells[row];
}

// Looks up without inserting, so reading a row that was never configured gives null and leaves the
// map as it was.
const UserIdTableCellView::Cell *UserIdTableCellView::findCurrentCell() const
{
    const int row = currentRow();
    const auto found = m_cells.constFind(row);
    return found == m_cells.constEnd() ? nullptr : &*found;
}

std::optional<QString> UserIdTableCellView::currentUserId() const
{
    const Cell *cell = findCurrentCell();
    return cell ? cell->currentUserId : std::nullopt;
}

QString UserIdTableCellView::currentLabel() const
{
    const Cell *cell = findCurrentCell();
    return cell ? cell->currentLabel : QString();
}

std::optional<QString> UserIdTableCellView::userIdImageName() const
{
    const Cell *cell = findCurrentCell();
    return cell ? cell->imageName : std::nullopt;
}

void UserIdTableCellView::configure(NicoManagerType *nicoManager, const std::optional<QString> &handleName,
                                    const std::optional<QString> &userId, const std::optional<Premium> &premium)
{
    m_nicoManager = nicoManager;
    Cell &cell = currentCell();
    // Without a manager the id is not kept, so an answer still under way for this row no longer
    // matches and is dropped.
    cell.currentUserId = nicoManager ? userId : std::nullopt;
    if (nicoManager && userId && premium) {
        cell.imageName = userIdImageName(*premium, *userId, handleName.has_value());
        setUserIdLabel(*userId, *premium, handleName);
        return;
    }
    cell.imageName.reset();
    setLabel(cell, QString());
}

void UserIdTableCellView::setUserIdLabel(const QString &userId, Premium premium,
                                         const std::optional<QString> &handleName)
{
    Cell &cell = currentCell();
    QString label = userId;
    if (PremiumInfo::isSystem(premium))
        label = systemLabel;
    else if (handleName)
        label = *handleName + QStringLiteral(" (") + userId + QStringLiteral(")");
    setLabel(cell, label);

    // A lookup is worth making only for a numeric id of an ordinary user without a handle name. In
    // the other cases the label set above is final.
    if (handleName || !PremiumInfo::isUser(premium) || !NicoManager::isNumericUserId(userId) || !m_nicoManager)
        return;
    if (const std::optional<QString> nickname = m_nicoManager->cachedUsername(userId)) {
        setLabel(cell, resolvedLabel(userId, *nickname, std::nullopt));
        return;
    }
    if (!mayLookUp(userId))
        return;
    // Recorded before the request goes out, so that an answer coming at once replaces this entry
    // and is not overwritten by it.
    m_lookups.insert(userId, LookupState{});
    // The row is copied now because currentRow() will have moved on when the answer comes, and the
    // view itself may be gone by then, hence the weak pointer.
    const int row = currentRow();
    QPointer<UserIdTableCellView> weakSelf(this);
    m_nicoManager->resolveUsername(userId, [weakSelf, row, userId, handleName](const std::optional<QString> &name) {
        // The answer may come on any thread; the cell is touched on the main one.
        MainThread::post([weakSelf, row, userId, handleName, name] {
            if (!weakSelf)
                return;
            weakSelf->noteLookupEnded(userId, name.has_value());
            weakSelf->applyResolvedUserName(row, userId, handleName, name);
        });
    });
}

// A known id may be asked for again only after a failure whose waiting time is over; one that is
// pending or was answered with a name is refused. An unknown id needs a free place in the records.
bool UserIdTableCellView::mayLookUp(const QString &userId)
{
    const double current = now();
    const auto found = m_lookups.constFind(userId);
    if (found != m_lookups.constEnd())
        return !found->pending && found->failedAt && !isRecentFailure(*found, current);
    if (m_lookups.size() < maximumLookedUpIds)
        return true;
    // Forgetting a name that came only lets the session answer from its cache.
    m_lookups.removeIf([current](const QHash<QString, LookupState>::iterator &entry) {
        // Pending lookups and recent failures stay, since forgetting them would allow a duplicate
        // request or too early a retry. If they alone fill the records, the id is refused for now
        // and gets another chance when its row is next configured.
        return !entry->pending && !isRecentFailure(*entry, current);
    });
    return m_lookups.size() < maximumLookedUpIds;
}

bool UserIdTableCellView::isRecentFailure(const LookupState &state, double now)
{
    // The waiting time ends exactly at failedAt + retryAfterFailureSeconds: at that moment the
    // failure no longer counts as recent.
    return state.failedAt && now < *state.failedAt + retryAfterFailureSeconds;
}

void UserIdTableCellView::noteLookupEnded(const QString &userId, bool named)
{
    // A success leaves failedAt empty, which is how mayLookUp tells it from a failure.
    LookupState ended{false, std::nullopt};
    if (!named)
        ended.failedAt = now();
    m_lookups.insert(userId, ended);
}

double UserIdTableCellView::now() const
{
    // Failures are stamped and checked with this same clock, so a scheduler given in place of the
    // main one governs the retry wait as a whole.
    return (m_scheduler ? m_scheduler : Scheduler::main())->now();
}

void UserIdTableCellView::applyResolvedUserName(int row, const QString &userId,
                                                const std::optional<QString> &handleName,
                                                const std::optional<QString> &name)
{
    // The row may have been given to another user, or its state cleared, since the request was
    // made; writing the name then would label the wrong user. find also avoids creating an empty
    // state for a row that is gone.
    const auto cell = m_cells.find(row);
    if (cell == m_cells.end() || cell->currentUserId != userId) {
        LOG_DEBUG(QStringLiteral("Skip updating cell user name."));
        return;
    }
    // A failed lookup leaves the plain id that setUserIdLabel put there.
    if (!name)
        return;
    setLabel(*cell, handleName.value_or(*name) + QStringLiteral(" (") + userId + QStringLiteral(")"));
    // Other rows of the same user show the name too, from the session's cache.
    repaintColumn();
}

QString UserIdTableCellView::resolvedLabel(const QString &userId, const QString &nickname,
                                           const std::optional<QString> &handleName)
{
    return handleName.value_or(nickname) + QStringLiteral(" (") + userId + QStringLiteral(")");
}

QString UserIdTableCellView::userIdImageName(Premium premium, const QString &userId, bool hasHandleName)
{
    // Checked before the handle name, as in setUserIdLabel, so a system row keeps its own picture
    // even when a handle name exists for the id.
    if (PremiumInfo::isSystem(premium))
        return QStringLiteral("PremiumMisc");
    if (NicoManager::isNumericUserId(userId))
        return hasHandleName ? QStringLiteral("HandleNameOverRawId") : QStringLiteral("UserIdRawId");
    return hasHandleName ? QStringLiteral("HandleNameOver184Id") : QStringLiteral("UserId184Id");
}

void UserIdTableCellView::setLabel(Cell &cell, const QString &label)
{
    cell.currentLabel = label;
}

AttributedText UserIdTableCellView::attributedLabel(const QString &text) const
{
    UIHelper::TextAttributes attributes;
    attributes.font = labelFont(m_fontSize);
    attributes.foregroundColor = QGuiApplication::palette().color(QPalette::Text);
    attributes.paragraphStyle.setWrapMode(QTextOption::NoWrap);
    AttributedText label(text, attributes);
    // Spaces around the query are dropped before matching. Highlights are rebuilt on each drawing
    // and are not part of the layout.
    label.highlightOccurrences(m_highlightQuery.value_or(QString()).trimmed(), searchHighlightColor());
    return label;
}

void UserIdTableCellView::paintContent(QPainter *painter, const QRect &rect, const QStyleOptionViewItem &option) const
{
    const Cell *cell = findCurrentCell();
    if (!cell)
        return;
    int left = rect.left() + spacing;
    if (cell->imageName) {
        const QRect imageRect(left, rect.top() + (rect.height() - imageSide) / 2, imageSide, imageSide);
        m_scaledImages.draw(*painter, imageRect, Images::image(*cell->imageName));
        left += imageSide + spacing;
    }
    const QRectF textRect(left, rect.top(), std::max(0, rect.right() - left - spacing), rect.height());
    const AttributedText label = attributedLabel(cell->currentLabel);
    // The label is shaped again only when its text, font, paragraph style or width differs. A new
    // search query or a selection changes colours alone, so the kept layout still serves.
    if (!cell->laidOutLabel || !cell->laidOutLabel->isLayoutOf(label, textRect.width(), LaidOutText::Lines::one))
        cell->laidOutLabel = std::make_shared<const LaidOutText>(label, textRect.width(), LaidOutText::Lines::one);
    cell->laidOutLabel->draw(painter, textRect, label, selectedTextColor(option));
}
