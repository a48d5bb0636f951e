// The window's form: which views there are and where they stand. Texts,
// tool tips and states are set by configureViews() as the window loads.

#include "MainViewController.h"

#include "Controllers/CustomView/ButtonScrollView.h"
#include "Controllers/CustomView/ClickTableView.h"
#include "Controllers/CustomView/ElidingLabel.h"
#include "Controllers/CustomView/LiveThumbnailImageView.h"
#include "Controllers/CustomView/PointingHandButton.h"
#include "Images.h"

#include <QChartView>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int thumbnailHeight = 64;
// The chart's size is fixed: configureActiveUserChart() lays its no-data label over the view once
// and relies on the view not being resized.
constexpr int chartWidth = 160;
constexpr int chartHeight = 36;

// The small pictures before the header's values.
QLabel *makeIcon(const QString &glyph, QWidget *parent)
{
    auto *icon = new QLabel(glyph, parent);
    icon->setTextFormat(Qt::PlainText);
    return icon;
}

QLabel *makeValueLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Keeps Qt from guessing at rich text: a value holding "<b>" is shown with its characters as
    // they are.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A link-like button holding its own labels; clicks and tips land on the
// button, which is as large as its labels.
PointingHandButton *makeLinkButton(QWidget *parent, std::initializer_list<QWidget *> contents)
{
    auto *button = new PointingHandButton(parent);
    auto *layout = new QHBoxLayout(button);
    // The layout's minimum size becomes the button's, so the button cannot shrink below the labels
    // it holds and grows when a label's minimum does.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    for (QWidget *content : contents) {
        // The labels arrive as children of the header or a row. From here on they belong to the
        // button and are deleted with it.
        content->setParent(button);
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(content);
    }
    return button;
}

} // namespace

// Creates the views from top to bottom and stores them in members. The configuring and updating
// functions use those members without null tests, so this has to run before them.
void MainViewController::buildViews()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    root->setSpacing(6);
    root->addWidget(buildConnectBar());
    root->addWidget(buildHeader());

    m_tableView = new ClickTableView(this);
    m_scrollView = new ButtonScrollView(this);
    // The table sits inside the scroll view, so only the scroll view goes into the window's
    // layout.
    m_scrollView->setScrollArea(m_tableView);
    // The only entry with a stretch factor: the table takes the spare height while the bars keep
    // their own.
    root->addWidget(m_scrollView, 1);

    // Stays empty here. configureCommentSearchBar() puts the field and the status into it and
    // hides it; while hidden it takes no room between the table and the comment bar.
    m_commentSearchContainerView = new QWidget(this);
    root->addWidget(m_commentSearchContainerView);
    root->addWidget(buildCommentBar());
    // A starting size only; the window can still be resized.
    resize(760, 640);
    // Comes last, when the views made above exist and can be connected.
    connectActions();
}

QWidget *MainViewController::buildConnectBar()
{
    auto *bar = new QWidget(this);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    m_grabUrlButton = new QPushButton(QStringLiteral("⇩"), bar);
    // Width is derived from the height to keep the one-glyph button nearly square: a hint 24
    // pixels high gives a width of 32.
    m_grabUrlButton->setFixedWidth(m_grabUrlButton->sizeHint().height() + 8);
    m_liveUrlTextField = new QLineEdit(bar);
    m_debugReconnectButton = new QPushButton(QStringLiteral("Reconnect"), bar);
    m_debugExpireTokenButton = new QPushButton(QStringLiteral("Expire Token"), bar);
    m_connectButton = new QPushButton(bar);
    setConnectButtonImage(QStringLiteral("play_arrow_black"));
    layout->addWidget(m_grabUrlButton);
    // The address field takes the width the buttons leave over.
    layout->addWidget(m_liveUrlTextField, 1);
    layout->addWidget(m_debugReconnectButton);
    layout->addWidget(m_debugExpireTokenButton);
    layout->addWidget(m_connectButton);
    return bar;
}

// Places the thumbnail on the left and a column of four lines beside it: title, provider,
// statistics and activity.
QWidget *MainViewController::buildHeader()
{
    auto *header = new QWidget(this);
    auto *layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    m_liveThumbnailImageView = new LiveThumbnailImageView(header);
    m_liveThumbnailImageView->setThumbnailHeight(thumbnailHeight);
    // Shown until the first downloaded thumbnail replaces it.
    m_liveThumbnailImageView->setImage(Images::image(QStringLiteral("DefaultLiveThumbnailImage")));
    // Keeps the picture level with the title when the column beside it is taller.
    layout->addWidget(m_liveThumbnailImageView, 0, Qt::AlignTop);

    auto *details = new QVBoxLayout;
    details->setSpacing(2);
    // The program's own texts can be of any length: they give way to the window.
    m_liveTitleLabel = new ElidingLabel(header);
    // The label's own font is copied and only made bold, so family and size stay those of the
    // style.
    QFont titleFont = m_liveTitleLabel->font();
    titleFont.setBold(true);
    m_liveTitleLabel->setFont(titleFont);
    // The label is handed to the button, but the member still points to it: updateLiveInfo() sets
    // the text on the label and the tool tip on the button.
    m_liveTitleButton = makeLinkButton(header, {m_liveTitleLabel});
    m_providerNameLabel = new ElidingLabel(header);
    m_communityTitleButton = makeLinkButton(header, {m_providerNameLabel});
    // As wide as the texts, so a click beside a text opens nothing.
    details->addWidget(m_liveTitleButton, 0, Qt::AlignLeft);
    details->addWidget(m_communityTitleButton, 0, Qt::AlignLeft);
    details->addWidget(buildStatistics());
    details->addWidget(buildActivity());
    // The two rows were made as children of the window. Adding the column to the header's layout
    // makes them children of the header; the stretch gives the column the width the thumbnail
    // leaves.
    layout->addLayout(details, 1);
    return header;
}

// Lines up the counts on the left and the two check boxes on the right. Ad and gift points stand
// in link buttons, visitors and comments are plain labels.
QWidget *MainViewController::buildStatistics()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    m_visitorsIconImageView = makeIcon(QStringLiteral("☺"), row);
    m_visitorsValueLabel = makeValueLabel(row);
    m_commentsIconImageView = makeIcon(QStringLiteral("✉"), row);
    m_commentsValueLabel = makeValueLabel(row);
    m_adPointsIconImageView = makeIcon(QStringLiteral("⚑"), row);
    m_adPointsValueLabel = makeValueLabel(row);
    // The icon and the label now live in the button, so only the button is added to the row below.
    // Adding the label to the row as well would pull it out of the button again.
    m_adPointsButton = makeLinkButton(row, {m_adPointsIconImageView, m_adPointsValueLabel});
    m_giftPointsIconImageView = makeIcon(QStringLiteral("★"), row);
    m_giftPointsLabel = makeValueLabel(row);
    m_giftButton = makeLinkButton(row, {m_giftPointsIconImageView, m_giftPointsLabel});

    for (QWidget *view : std::initializer_list<QWidget *>{m_visitorsIconImageView, m_visitorsValueLabel,
                                                          m_commentsIconImageView, m_commentsValueLabel})
        layout->addWidget(view);
    layout->addWidget(m_adPointsButton);
    layout->addWidget(m_giftButton);
    // The stretch takes the free width, which pushes the check boxes to the right edge.
    layout->addStretch(1);

    m_autoUrlButton = new QCheckBox(row);
    m_speakButton = new QCheckBox(row);
    layout->addWidget(m_autoUrlButton);
    layout->addWidget(m_speakButton);
    return row;
}

// Makes the row for elapsed time, active users with their chart, and rank. The values start out
// blank and are filled by the update and reset functions.
QWidget *MainViewController::buildActivity()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    m_elapsedTimeIconImageView = makeIcon(QStringLiteral("◷"), row);
    m_elapsedTimeValueLabel = makeValueLabel(row);
    m_activeUserIconImageView = makeIcon(QStringLiteral("☻"), row);
    m_activeUserValueLabel = makeValueLabel(row);
    m_maxActiveUserValueLabel = makeValueLabel(row);
    // Just the view with its fixed size; configureActiveUserChart() fills in series, axes and the
    // no-data label, and reads this size, so it has to be set first.
    m_activeUserChartView = new QChartView(row);
    m_activeUserChartView->setFixedSize(chartWidth, chartHeight);
    m_rankingIconImageView = makeIcon(QStringLiteral("♛"), row);
    m_rankingValueLabel = makeValueLabel(row);
    m_rankingDateLabel = makeValueLabel(row);

    layout->addWidget(m_elapsedTimeIconImageView);
    layout->addWidget(m_elapsedTimeValueLabel);
    layout->addSpacing(10);
    layout->addWidget(m_activeUserIconImageView);
    layout->addWidget(m_activeUserValueLabel);
    // Separates the current count from the highest one, as in "12 / 40". It never changes, so no
    // member keeps it; the row owns it.
    layout->addWidget(new QLabel(QStringLiteral("/"), row));
    layout->addWidget(m_maxActiveUserValueLabel);
    layout->addWidget(m_activeUserChartView);
    layout->addSpacing(10);
    layout->addWidget(m_rankingIconImageView);
    layout->addWidget(m_rankingValueLabel);
    layout->addWidget(m_rankingDateLabel);
    // Keeps the values packed to the left when the window is wide.
    layout->addStretch(1);
    return row;
}

QWidget *MainViewController::buildCommentBar()
{
    auto *bar = new QWidget(this);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    m_commentTextField = new QLineEdit(bar);
    m_commentAnonymouslyButton = new QCheckBox(QStringLiteral("184"), bar);
    m_progressIndicator = new QProgressBar(bar);
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setFixedWidth(48);
    // A range with two different ends gives an ordinary bar at rest. In Qt a range of 0 to 0 would
    // turn it into the moving busy indicator.
    m_progressIndicator->setRange(0, 1);
    // Hidden explicitly, since a child that is not would appear together with the window.
    m_progressIndicator->setVisible(false);
    layout->addWidget(m_commentTextField, 1);
    layout->addWidget(m_commentAnonymouslyButton);
    layout->addWidget(m_progressIndicator);
    return bar;
}
