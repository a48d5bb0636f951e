// The live header: elapsed time, active users with their chart, ranking and
// thumbnail.

#include "MainViewController.h"

#include "Controllers/CustomView/LiveThumbnailImageView.h"
#include "Infrastructures/ImageDownloader/ImageDownloader.h"
#include "Infrastructures/Logger.h"
#include "Infrastructures/MainThread.h"
#include "L10n.h"
#include "MainViewTexts.h"
#include "Managers/MessageContainer/MessageContainer.h"

#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPointer>
#include <QValueAxis>

namespace {

// Samples older than this leave the chart.
constexpr qint64 activeUserHistorySeconds = 1200;
// The value axis' room below zero and above the highest count.
constexpr double chartValueMargin = 0.05;
// Stands in for the highest count while that is 0. The value axis then runs from -0.5 to 10.5;
// with a maximum of 0 both ends would fall on 0 and the range would be empty.
constexpr int chartDefaultMaximum = 10;

// Chart points hold doubles, so the milliseconds are kept as a fraction: 1500 ms after the epoch
// becomes 1.5.
double secondsSince1970(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace

void MainViewController::updateElapsedLabelValue()
{
    // The text is worked out before the post, so the posted block carries a finished string and
    // touches nothing but the label.
    const QString text = MainViewTexts::elapsedTimeText(m_nicoManager->live(), m_clock());
    MainThread::post([this, text] { m_elapsedTimeValueLabel->setText(text); }, this);
}

// Needed for a time shift: it starts no timers, so no later update would replace the time left
// over from an earlier live.
void MainViewController::resetElapsedLabel()
{
    MainThread::post([this] { m_elapsedTimeValueLabel->setText(MainViewTexts::unknownElapsedTime); }, this);
}

// Runs on each tick of the active user timer. The count is not returned here: it comes through a
// callback and reaches recordActiveUserCount() by way of the main thread.
void MainViewController::calculateAndUpdateActiveUser()
{
    // The count can arrive after the controller has been destroyed. The QPointer turns null then,
    // and it is tested inside the posted block, right before it is used, because the controller
    // can also go between the callback and the block.
    QPointer<MainViewController> weakSelf(this);
    m_messageContainer->calculateActive([weakSelf](int count) {
        // The count comes on the store's background queue.
        MainThread::post([weakSelf, count] {
            if (weakSelf)
                weakSelf->recordActiveUserCount(count);
        });
    });
}

// Takes one sample into the history and redraws from it. The labels and the chart read the
// members, so those have to be up to date before the two update calls at the end.
void MainViewController::recordActiveUserCount(int count)
{
    // One reading of the clock serves both the new sample and the age test. The new sample is
    // therefore 0 ms old, stays in the history, and the history is not empty when the chart is
    // drawn.
    const QDateTime now = m_clock();
    m_activeUserCount = count;
    // The maximum covers the whole session, not just the charted time: it does not fall when the
    // sample that set it leaves the history. resetActiveUsers() puts it back to 0.
    m_maxActiveUserCount = std::max(m_maxActiveUserCount, count);
    m_activeUserHistory.append({now, count});
    // The limit itself is already too old: a sample of 1,200,000 ms goes, one of 1,199,999 ms
    // stays.
    m_activeUserHistory.removeIf([&now](const QPair<QDateTime, int> &sample) {
        return sample.first.msecsTo(now) >= activeUserHistorySeconds * 1000;
    });
    updateActiveUserLabels();
    updateActiveUserChart();
}

void MainViewController::updateActiveUserLabels()
{
    // An empty history, not a count of 0, means that nothing is known yet. After a reset both
    // labels show the unknown text; after a first sample of 0 they show "0".
    if (m_activeUserHistory.isEmpty()) {
        m_activeUserValueLabel->setText(MainViewTexts::unknownValue);
        m_maxActiveUserValueLabel->setText(MainViewTexts::unknownValue);
        return;
    }
    m_activeUserValueLabel->setText(QString::number(m_activeUserCount));
    m_maxActiveUserValueLabel->setText(QString::number(m_maxActiveUserCount));
}

// Has to run once before updateActiveUserChart(), which uses the series, both axes and the no-data
// label without testing them for null.
void MainViewController::configureActiveUserChart()
{
    // The view's own chart: replacing it with setChart() would only release
    // the one the view made, never delete it.
    m_activeUserChart = m_activeUserChartView->chart();
    // The view is fixed at 160 by 36 pixels, so margins, background and legend are removed to
    // leave that room to the line.
    m_activeUserChart->setMargins(QMargins(0, 0, 0, 0));
    m_activeUserChart->layout()->setContentsMargins(0, 0, 0, 0);
    m_activeUserChart->setBackgroundRoundness(0);
    m_activeUserChart->setBackgroundVisible(false);
    m_activeUserChart->legend()->hide();

    m_activeUserChartSeries = new QLineSeries(m_activeUserChart);
    m_activeUserChartSeries->setPointsVisible(false);
    m_activeUserChartSeries->setPointLabelsVisible(false);
    m_activeUserChart->addSeries(m_activeUserChartSeries);

    // The axes are kept in members because their ranges are set anew with each sample in
    // updateActiveUserChart().
    m_activeUserChartAxisX = new QValueAxis(m_activeUserChart);
    m_activeUserChartAxisX->setLabelsVisible(false);
    m_activeUserChartAxisX->setGridLineVisible(false);
    m_activeUserChartAxisY = new QValueAxis(m_activeUserChart);
    m_activeUserChartAxisY->setLineVisible(false);
    m_activeUserChartAxisY->setLabelsVisible(false);
    m_activeUserChartAxisY->setGridLineVisible(true);
    // Only the left value axis: there is no right one.
    m_activeUserChart->addAxis(m_activeUserChartAxisX, Qt::AlignBottom);
    m_activeUserChart->addAxis(m_activeUserChartAxisY, Qt::AlignLeft);
    // Attaching works only when the series and the axis are both in the chart already, so this
    // follows addSeries() and addAxis(). Without it the ranges set later would not apply to the
    // line.
    m_activeUserChartSeries->attachAxis(m_activeUserChartAxisX);
    m_activeUserChartSeries->attachAxis(m_activeUserChartAxisY);

    m_activeUserChartView->setRenderHint(QPainter::Antialiasing);
    m_activeUserChartView->setToolTip(L10n::activeUserHistoryDescription());
    m_activeUserChartView->setStyleSheet(QStringLiteral("background: transparent"));

    // The chart has no text of its own for an empty chart.
    m_activeUserChartNoDataLabel = new QLabel(QStringLiteral("-----"), m_activeUserChartView);
    m_activeUserChartNoDataLabel->setAlignment(Qt::AlignCenter);
    // The label covers the whole view, so the pointer has to reach through it to the chart view,
    // which carries the tool tip.
    m_activeUserChartNoDataLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Taken once and not followed by any resizing here: buildActivity() has given the view a fixed
    // size.
    m_activeUserChartNoDataLabel->setGeometry(m_activeUserChartView->rect());
}

void MainViewController::updateActiveUserChart()
{
    // An empty chart shows its no-data text alone.
    const bool hasData = !m_activeUserHistory.isEmpty();
    m_activeUserChartSeries->setVisible(hasData);
    m_activeUserChartAxisX->setVisible(hasData);
    m_activeUserChartAxisY->setVisible(hasData);
    m_activeUserChartNoDataLabel->setVisible(!hasData);
    if (!hasData) {
        // Drops the points of the previous session, so they cannot come back when the series is
        // shown again.
        m_activeUserChartSeries->clear();
        return;
    }
    QList<QPointF> points;
    points.reserve(m_activeUserHistory.size());
    for (const auto &[date, count] : std::as_const(m_activeUserHistory))
        points.append(QPointF(secondsSince1970(date), count));
    // Read from the palette at each update, so a changed colour scheme shows with the next sample.
    m_activeUserChartSeries->setColor(palette().color(QPalette::ButtonText));
    m_activeUserChartSeries->replace(points);

    // With a maximum of 40 the axis runs from -2 to 42, which keeps a line at 0 or at the maximum
    // off the very edge of the small chart.
    const double maximum = m_maxActiveUserCount == 0 ? chartDefaultMaximum : m_maxActiveUserCount;
    m_activeUserChartAxisY->setRange(-chartValueMargin * maximum, (1 + chartValueMargin) * maximum);
    // The chart spans the last 20 minutes and grows to the newest sample.
    const double newest = points.last().x();
    // The left end follows the clock and not the oldest sample, so a young history does not fill
    // the width: after one minute of samples the line takes up about the last twentieth of it.
    const double oldest = secondsSince1970(m_clock()) - activeUserHistorySeconds;
    // The right end is at least one second past the left one, so the range can be neither empty
    // nor reversed, even if the newest sample were as old as the window.
    m_activeUserChartAxisX->setRange(oldest, std::max(newest, oldest + 1));
}

void MainViewController::rankingManagerDidUpdateRank(std::optional<int> rank, std::optional<QDateTime> rankUpdatedDate)
{
    // Both texts are made before the post and set in one block, so a rank and its date change
    // together.
    const QString rankText = MainViewTexts::rankText(rank);
    const QString dateText = MainViewTexts::rankDateText(rankUpdatedDate);
    MainThread::post(
        [this, rankText, dateText] {
            m_rankingValueLabel->setText(rankText);
            m_rankingDateLabel->setText(dateText);
        },
        this);
}

void MainViewController::resetRankingLabels()
{
    // Two empty values take the same path as a real report, so MainViewTexts alone decides what an
    // unknown rank looks like.
    rankingManagerDidUpdateRank(std::nullopt, std::nullopt);
}

void MainViewController::rankingManagerDidReceiveDebugMessage(const QString &message)
{
    logDebugMessageToTable(message);
}

void MainViewController::liveThumbnailManagerDidGetThumbnailUrl(LiveThumbnailManagerType *, const QUrl &thumbnailUrl,
                                                                const QString &)
{
    LOG_DEBUG(thumbnailUrl.toString());
    ImageLoadOptions options;
    // The poller hands out the same address every minute: only a fresh
    // download shows a new picture, and the old one stays until it came.
    options.forceRefresh = true;
    // A null image is not offered as the placeholder; the option then keeps its default.
    if (!m_liveThumbnailImageView->image().isNull())
        options.placeholder = m_liveThumbnailImageView->image();
    // The download can outlast the view, so the callback holds a QPointer and drops the picture
    // when the view is gone.
    QPointer<LiveThumbnailImageView> view(m_liveThumbnailImageView);
    m_imageDownloader->load(m_liveThumbnailImageView, thumbnailUrl, options, [view](const QImage &image) {
        if (view)
            view->setImage(image);
    });
}
