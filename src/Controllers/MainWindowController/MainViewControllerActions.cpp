// What the window's controls do: connecting, posting with its history, the
// program's pages, the switches and the debug buttons.

#include "MainViewController.h"

#include "CommentTableModel.h"
#include "Controllers/CustomView/LiveThumbnailImageView.h"
#include "Controllers/CustomView/PointingHandButton.h"
#include "Controllers/PreferenceWindowController/SettingsBinding.h"
#include "Extensions/LiveProgramId.h"
#include "Extensions/PatternRemoval.h"
#include "Extensions/Views/WebPageOpener.h"
#include "Images.h"
#include "Infrastructures/BrowserHelperType.h"
#include "Infrastructures/ImageDownloader/ImageDownloader.h"
#include "Infrastructures/MainThread.h"
#include "Infrastructures/ServiceHosts.h"
#include "Infrastructures/SettingsKeys.h"
#include "Infrastructures/UserDefaults.h"
#include "L10n.h"
#include "Managers/LiveThumbnailManager/LiveWatchPage.h"
#include "Managers/MessageContainer/MessageContainer.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {

// Not a localized text: only developers see it.
const QString injectedExpiredTokenNotice = QStringLiteral("Injected expired access token.");

// Every control character, line breaks and tabs included.
QString withoutControlCharacters(const QString &text)
{
    // Compiled once, on the first call, and reused. Matches are taken out, not replaced by a
    // space, so "a", a tab and "b" become "ab".
    static const QRegularExpression controlCharacters(QStringLiteral("\\p{Cc}"));
    return PatternRemoval::removingMatches(text, controlCharacters);
}

} // namespace

// Check boxes are wired through clicked, which Qt emits for the user's clicks but not for
// setChecked(). Code that flips one of these boxes must therefore do the handler's work itself.
void MainViewController::connectActions()
{
    connect(m_liveUrlTextField, &QLineEdit::returnPressed, this, &MainViewController::connectLive);
    connect(m_connectButton, &QPushButton::clicked, this, &MainViewController::connectButtonPressed);
    connect(m_grabUrlButton, &QPushButton::clicked, this, &MainViewController::grabUrlFromBrowser);
    connect(m_commentTextField, &QLineEdit::returnPressed, this, &MainViewController::postComment);
    connect(m_liveTitleButton, &QPushButton::clicked, this, &MainViewController::openLivePage);
    connect(m_communityTitleButton, &QPushButton::clicked, this, &MainViewController::openUserPage);
    connect(m_adPointsButton, &QPushButton::clicked, this, &MainViewController::openAdPage);
    connect(m_giftButton, &QPushButton::clicked, this, &MainViewController::openGiftPage);
    connect(m_speakButton, &QCheckBox::clicked, this, &MainViewController::speakButtonStateChanged);
    connect(m_commentAnonymouslyButton, &QCheckBox::clicked, this,
            &MainViewController::commentAnonymouslyButtonStateChanged);
    connect(m_debugReconnectButton, &QPushButton::clicked, this, &MainViewController::debugReconnectButtonPressed);
    connect(m_debugExpireTokenButton, &QPushButton::clicked, this,
            &MainViewController::debugExpireTokenButtonPressed);
    // The result of doCommandBySelector tells the filter whether the key was used up. This filter
    // sits on the comment field alone, so the search field's branch is not reached through it.
    TextCommandFilter::install(m_commentTextField, [this](QWidget *field, TextCommand command) {
        return doCommandBySelector(field, command);
    });
    // Following the browser's tab is one setting for the whole application:
    // every window's switch shows it and changes it.
    SettingsBinding::bind(m_autoUrlButton, SettingsKeys::enableBrowserUrlObservation, UserDefaults::standard());
}

void MainViewController::connectLive()
{
    // The handle-name store was opened with the window, so nothing waits for
    // it here.
    const std::optional<QString> liveProgramId = LiveProgramId::find(m_liveUrlTextField->text());
    if (!liveProgramId)
        return;
    m_messageContainer->removeAll();
    resetCommentSearch();
    m_rowHeightCache.clear();
    resetTable();
    updateCommentSearchStatusLabel();
    // A picture of the previous program still on its way is not shown.
    m_imageDownloader->cancel(m_liveThumbnailImageView);
    m_liveThumbnailImageView->setImage(Images::image(QStringLiteral("DefaultLiveThumbnailImage")));
    m_nicoManager->connect(*liveProgramId, NicoConnectContext::normal());
}

void MainViewController::connectButtonPressed()
{
    // An attempt still under way counts as running, so a second press while connecting gives it up
    // instead of starting another.
    if (m_connectedToLive || m_connectingToLive)
        m_nicoManager->disconnect(NicoDisconnectContext::normal());
    else
        connectLive();
}

void MainViewController::grabUrlFromBrowser()
{
    // The setting is stored as a raw value. One that names no known browser gives no result, and
    // the grab then does nothing.
    const std::optional<BrowserInUseType> browser =
        BrowserInUseTypeInfo::fromRaw(UserDefaults::standard().value(SettingsKeys::browserInUse));
    if (!browser)
        return;
    m_browserHelper->extractUrl(*browser, this, [this](const std::optional<QString> &url) {
        // Without an address the field keeps its text. With one the field is overwritten first,
        // even if the page is no program; connectLive() then finds no id and leaves the session
        // alone.
        if (!url || url->isEmpty())
            return;
        m_liveUrlTextField->setText(*url);
        connectLive();
    });
}

void MainViewController::postComment()
{
    const QString comment = withoutControlCharacters(m_commentTextField->text());
    // The test runs on the stripped text, so a field holding only control characters counts as
    // empty, while a single space is still posted. Enter on an empty field serves as a jump to the
    // newest comment.
    if (comment.isEmpty()) {
        scrollTableToBottom();
        return;
    }
    // Nothing was sent (no program, no open watch socket): the text stays in
    // the field for another try and does not enter the history.
    if (!m_nicoManager->comment(comment, m_commentAnonymouslyButton->isChecked())) {
        logSystemMessageToTable(L10n::commentNotSent());
        return;
    }
    m_commentTextField->clear();
    // Only a repeat of the latest entry is skipped: posting "a", "a", "b", "a" leaves "a", "b",
    // "a".
    if (!m_commentHistory.isEmpty() && m_commentHistory.last() == comment)
        return;
    m_commentHistory.append(comment);
    // One past the newest entry, so the first arrow up lands on the comment just posted: with 3
    // entries the index is 3 and moves to 2.
    m_commentHistoryIndex = m_commentHistory.size();
}

// Returns true when the key is used up here and false when the control should handle it itself.
bool MainViewController::doCommandBySelector(QWidget *control, TextCommand command)
{
    if (control == m_commentTextField) {
        if (command == TextCommand::cancelOperation)
            return false;
        // With nothing posted yet the key is swallowed: the caret stays.
        if (!m_commentHistory.isEmpty())
            moveCommentHistory(command == TextCommand::moveUp);
        return true;
    }
    if (control == m_commentSearchField) {
        if (command != TextCommand::cancelOperation)
            return false;
        // isHidden() asks whether the bar itself was hidden, whatever the state of its window. The
        // search is reset before the visible cells are redrawn, so they are painted without the
        // old highlight.
        if (!m_commentSearchContainerView->isHidden()) {
            resetCommentSearch();
            m_commentSearchContainerView->hide();
            reloadVisibleSearchCells();
        }
        return true;
    }
    return false;
}

// The index runs from -1 to the history's size, and both ends show an empty field. With two
// entries it starts at 2; up gives 1 (the newest), 0, then -1 (empty), where further presses stay.
// One press down from there shows entry 0 again.
void MainViewController::moveCommentHistory(bool up)
{
    if (up) {
        if (m_commentHistoryIndex >= 0)
            --m_commentHistoryIndex;
    } else if (m_commentHistoryIndex < m_commentHistory.size()) {
        ++m_commentHistoryIndex;
    }
    const bool within = m_commentHistoryIndex >= 0 && m_commentHistoryIndex < m_commentHistory.size();
    m_commentTextField->setText(within ? m_commentHistory.at(m_commentHistoryIndex) : QString());
    // After the field has finished with the key.
    MainThread::post([this] { m_commentTextField->selectAll(); }, this);
}

void MainViewController::openLivePage()
{
    if (m_live)
        openPage(LiveWatchPage::pageUrl(m_live->liveProgramId));
}

void MainViewController::openUserPage()
{
    // The address comes from the service: it opens only as a web page.
    if (m_live)
        openPage(m_live->programProvider.profileUrl);
}

void MainViewController::openAdPage()
{
    if (m_live)
        openPage(ServiceHosts::url(ServiceHosts::serviceAdKey, QStringLiteral("/live/publish/") + m_live->liveProgramId));
}

void MainViewController::openGiftPage()
{
    // The program id is needed for the address, so without a program no page opens.
    if (!m_live)
        return;
    QUrl url = ServiceHosts::url(ServiceHosts::serviceAdKey, QStringLiteral("/nage/publish"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("content_id"), m_live->liveProgramId);
    url.setQuery(query);
    openPage(url);
}

void MainViewController::openPage(const QUrl &url)
{
    WebPageOpener::openUrl(url);
}

void MainViewController::speakButtonStateChanged()
{
    updateSpeechManagerState();
}

void MainViewController::commentAnonymouslyButtonStateChanged()
{
    // This only stores the choice. postComment() reads the check box, not the setting, so the two
    // must be kept equal.
    UserDefaults::standard().setValue(SettingsKeys::commentAnonymously, m_commentAnonymouslyButton->isChecked());
}

void MainViewController::debugReconnectButtonPressed()
{
    // Unlike connectLive(), this goes straight to the session and does not itself clear the rows,
    // the search or the row heights.
    m_nicoManager->reconnect(NicoReconnectReason::normal);
}

void MainViewController::debugExpireTokenButtonPressed()
{
    m_nicoManager->injectExpiredAccessToken();
    logSystemMessageToTable(injectedExpiredTokenNotice);
}
