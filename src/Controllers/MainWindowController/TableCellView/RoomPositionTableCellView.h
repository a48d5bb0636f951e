/*
 * Declares a column cell that keeps the colour and text of the row configured last. configure()
 * has to run before each row is painted, since one object serves them all.
 */
#pragma once

#include "Models/Message.h"
#include "Controllers/CustomView/ColoredView.h"
#include "TableCellView.h"

#include <optional>

// The room-position column: a bar coloured by the room (or the kind of row)
// and the comment number.
class RoomPositionTableCellView : public TableCellView
{
    Q_OBJECT
public:
    using TableCellView::TableCellView;

    void configure(const std::optional<Message> &message);
    // Kept apart from configure(), so the size stays in force across rows.
    void setFontSize(const std::optional<double> &fontSize) { m_fontSize = fontSize; }

    static QColor barColor(const std::optional<Message> &message);
    static QString commentNoText(const std::optional<Message> &message);

    QColor fillColor() const { return m_fillColor; }
    QString commentNoLabelText() const { return m_commentNo; }
    std::optional<double> fontSize() const { return m_fontSize; }

protected:
    void paintContent(QPainter *painter, const QRect &rect, const QStyleOptionViewItem &option) const override;

private:
    // Holds until the first configure() replaces it.
    QColor m_fillColor = ColoredView::defaultFillColor();
    QString m_commentNo;
    std::optional<double> m_fontSize;
};
