#pragma once

#include <QRect>
#include <QScrollBar>
#include <optional>

// The comment tables' scroll bar. While comments arrive the table's end
// moves many times a second, and with it the bar's range and value; a plain
// scroll bar repaints all of itself for each change, and the style fills
// its whole length every time. This one repaints only where its handle was
// drawn and where it goes, which shows the same bar. Every other change
// (orientation, state, size) repaints it whole, as before.
class TableScrollBar : public QScrollBar
{
    Q_OBJECT
public:
    explicit TableScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QRect handleRect() const;
    // Whether the bar looks usable: a bar with nothing to scroll does not.
    bool canScroll() const { return minimum() < maximum(); }

    // The handle as last painted, with the look of the bar then.
    std::optional<QRect> m_paintedHandle;
    bool m_paintedCanScroll = false;
};
