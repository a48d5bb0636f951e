#pragma once

#include "Models/Live.h"
#include "Models/Message.h"
#include "Controllers/CustomView/ColoredView.h"
#include "TableCellView.h"

#include <QDateTime>
#include <optional>

// The time column: a bar coloured by the kind of poster and the time of the
// row: a comment's time since the program began, or the wall-clock time of
// a system or debug row.
class TimeTableCellView : public TableCellView
{
    Q_OBJECT
public:
    using TableCellView::TableCellView;

    void configure(const std::optional<Live> &live, const std::optional<Message> &message);
    void setFontSize(const std::optional<double> &fontSize) { m_fontSize = fontSize; }

    static QColor barColor(const std::optional<Message> &message);
    static QString timeText(const std::optional<Live> &live, const std::optional<Message> &message);
    // "27:04:05"; a comment before the begin time gives negative parts
    // ("0:-5:-3"); none without two valid dates.
    static std::optional<QString> elapsedText(const QDateTime &from, const QDateTime &to);

    QColor fillColor() const { return m_fillColor; }
    QString timeLabelText() const { return m_time; }
    std::optional<double> fontSize() const { return m_fontSize; }

protected:
    void paintContent(QPainter *painter, const QRect &rect, const QStyleOptionViewItem &option) const override;

private:
    QColor m_fillColor = ColoredView::defaultFillColor();
    QString m_time;
    std::optional<double> m_fontSize;
};
