// The window's controls as a user works them: the address field and the
// connect button, the browser's address, posting with the comment history,
// the program's pages, the anonymity switch and the debug buttons.

#include "MainViewHarness.h"

#include "ButtonClicks.h"
#include "FakeBrowserHelper.h"
#include "QtPrinters.h"

#include "Controllers/CustomView/PointingHandButton.h"
#include "Extensions/Views/WebPageOpener.h"
#include "Infrastructures/ServiceHosts.h"
#include "L10n.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

using Harness = MainViewHarness;

// The service's page hosts while a test runs.
class PageHosts
{
public:
    // The defaults are shared by the whole process. Tests create this before their window, so the
    // hosts are set when the window is built and stay set until it is gone.
    PageHosts()
    {
        UserDefaults::standard().setValue(QString::fromLatin1(ServiceHosts::serviceLiveKey),
                                          QStringLiteral("https://live.example.test"));
        UserDefaults::standard().setValue(QString::fromLatin1(ServiceHosts::serviceAdKey),
                                          QStringLiteral("https://ad.example.test"));
    }
    // Removes the values instead of leaving them, so a later test does not see these hosts.
    ~PageHosts()
    {
        UserDefaults::standard().removeValue(QString::fromLatin1(ServiceHosts::serviceLiveKey));
        UserDefaults::standard().removeValue(QString::fromLatin1(ServiceHosts::serviceAdKey));
    }
};

// Records the pages opened instead of starting a browser.
class OpenedPages
{
public:
    OpenedPages()
    {
        // The opener is global; setting one returns the one before, which the destructor puts
        // back. The lambda holds this object's address, so the object must stay where it is while
        // installed.
        m_previous = WebPageOpener::setOpener([this](const QUrl &url) {
            urls << url.toString();
            // Reports success to the caller, as if a browser had taken the page.
            return true;
        });
    }
    ~OpenedPages() { WebPageOpener::setOpener(m_previous); }

    QStringList urls;

private:
    WebPageOpener::Opener m_previous;
};

// The text is set, not typed key by key, so it may hold characters that a key press would not
// enter, such as line breaks. Only Return goes through the keyboard.
void typeAndPressReturn(QLineEdit *field, const QString &text)
{
    field->setFocus();
    field->setText(text);
    QTest::keyClick(field, Qt::Key_Return);
    Harness::settle();
}

// Gives numbers from 1 to count and hands the comments over as one history, not as single
// arrivals. The window must be connected first, as the callers do.
void appendHistory(Harness &harness, int count)
{
    QList<Chat> chats;
    for (int i = 0; i < count; ++i)
        chats << Harness::makeChat(QStringLiteral("コメント %1").arg(i), QStringLiteral("12345"), Premium::ippan, i + 1);
    harness.view->nicoManagerDidReceiveHistory(harness.session, chats, true);
    Harness::settle();
}

TEST(MainViewActionsTest, TheAddressFieldConnectsToTheLiveIdItHolds)
{
    PageHosts hosts;
    struct Case {
        const char *name;
        QString text;
        // No value means that pressing Return must not connect at all.
        std::optional<QString> liveId;
    };
    // The rules these pin down: eight digits are too few and nine are enough, only ASCII digits
    // count, the first of two bare ids wins, and a watch page wins over a bare id even when it
    // comes later.
    const QList<Case> cases = {
        {"ten digits", QStringLiteral("lv1234567890"), QStringLiteral("lv1234567890")},
        {"eight digits", QStringLiteral("lv12345678"), std::nullopt},
        {"https watch page with a query", QStringLiteral("https://live.example.test/watch/lv123456789?ref=top"),
         QStringLiteral("lv123456789")},
        {"two ids", QStringLiteral("lv111111111 と lv222222222"), QStringLiteral("lv111111111")},
        {"an http watch page before a bare id", QStringLiteral("lv111111111 http://live.example.test/watch/lv333333333"),
         QStringLiteral("lv333333333")},
        {"full-width digits", QStringLiteral("lv１２３４５６７８９０"), std::nullopt},
        {"no id", QStringLiteral("こんにちは"), std::nullopt},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new window for each case, so the list of connections starts empty and can be compared
        // whole.
        Harness harness;
        typeAndPressReturn(harness.view->liveUrlTextField(), testCase.text);
        EXPECT_EQ(harness.session->connects, testCase.liveId ? QStringList{*testCase.liveId} : QStringList{});
    }
}

TEST(MainViewActionsTest, ConnectingWhileConnectedEmptiesTheTableBeforeTheSessionSwitches)
{
    Harness harness;
    harness.connectTo();
    appendHistory(harness, 30);
    // More than the 30 comments: connecting puts a line of its own into the table, and that must
    // go too.
    ASSERT_GT(harness.rowCount(), 30);

    typeAndPressReturn(harness.view->liveUrlTextField(), QStringLiteral("lv200000002"));
    // Empty before the session has reported any disconnect: the window clears itself on the
    // request and does not wait for an answer.
    EXPECT_EQ(harness.rowCount(), 0);
    // The cached heights belong to the removed rows and must go with them, or new rows could take
    // over old heights.
    EXPECT_EQ(harness.view->rowHeightCacheCount(), 0);
    EXPECT_EQ(harness.session->connects, QStringList{QStringLiteral("lv200000002")});

    // The session ends the old program itself; its notice lands in the emptied table.
    harness.view->nicoManagerDidDisconnect(harness.session, NicoDisconnectContext::normal());
    Harness::settle();
    // The whole table is compared, so neither an old comment nor a second notice may appear.
    EXPECT_EQ(harness.rowTexts(), QStringList{L10n::liveClosed()});
}

TEST(MainViewActionsTest, TheConnectButtonStopsARunningSessionAndOtherwiseConnects)
{
    Harness harness;
    harness.view->liveUrlTextField()->setText(QStringLiteral("lv100000001"));
    QTest::mouseClick(harness.view->connectButton(), Qt::LeftButton);
    EXPECT_EQ(harness.session->connects, QStringList{QStringLiteral("lv100000001")});
    EXPECT_TRUE(harness.session->disconnects.isEmpty());

    // The click above only recorded a request in the fake session. This tells the window that it
    // is connected, which changes what the button does.
    harness.connectTo();
    QTest::mouseClick(harness.view->connectButton(), Qt::LeftButton);
    EXPECT_EQ(harness.session->disconnects, QList<NicoDisconnectContext>{NicoDisconnectContext::normal()});
    // Still the one from before: the address is left in the field, but a click while connected
    // must not connect to it again.
    EXPECT_EQ(harness.session->connects.size(), 1);
}

TEST(MainViewActionsTest, TheGrabButtonConnectsToTheAddressOfTheChosenBrowser)
{
    PageHosts hosts;
    auto browser = std::make_shared<FakeBrowserHelper>();
    // The fake goes in before the window is built from its services. It records each read and
    // answers only when the test tells it to.
    Harness harness(QSize(900, 600), [&](MainViewController::Services &services) { services.browserHelper = browser; });
    const QString watchPage = QStringLiteral("http://live.example.test/watch/lv123456789");

    // No browser chosen: nothing is asked.
    UserDefaults::standard().setValue(SettingsKeys::browserInUse, 0);
    QTest::mouseClick(harness.view->grabUrlButton(), Qt::LeftButton);
    EXPECT_TRUE(browser->reads().empty());

    // A browser without an address leaves the field as it was.
    UserDefaults::standard().setValue(SettingsKeys::browserInUse, 1002);
    harness.view->liveUrlTextField()->setText(QStringLiteral("typed"));
    QTest::mouseClick(harness.view->grabUrlButton(), Qt::LeftButton);
    // An assertion, since back() on an empty list is undefined.
    ASSERT_EQ(browser->reads().size(), 1u);
    EXPECT_EQ(browser->reads().back().browser, BrowserInUseType::safari);
    // The answer without an address must neither clear the typed text nor use it to connect.
    browser->answer(std::nullopt);
    EXPECT_EQ(harness.view->liveUrlTextField()->text(), QStringLiteral("typed"));
    EXPECT_TRUE(harness.session->connects.isEmpty());

    UserDefaults::standard().setValue(SettingsKeys::browserInUse, 1001);
    QTest::mouseClick(harness.view->grabUrlButton(), Qt::LeftButton);
    // The count runs on from the read before, so this is the second one.
    ASSERT_EQ(browser->reads().size(), 2u);
    EXPECT_EQ(browser->reads().back().browser, BrowserInUseType::chrome);
    EXPECT_TRUE(harness.session->connects.isEmpty()) << "nothing happens before the browser answers";
    browser->answer(watchPage);
    EXPECT_EQ(harness.view->liveUrlTextField()->text(), watchPage);
    // The page is an http address on the host set above; the id is taken out of it, and no Return
    // is needed.
    EXPECT_EQ(harness.session->connects, QStringList{QStringLiteral("lv123456789")});
    // The setting outlives the window, so it is removed for the tests that follow.
    UserDefaults::standard().removeValue(SettingsKeys::browserInUse.string());
}

TEST(MainViewActionsTest, APostIsCleanedOfControlCharactersAndEntersTheHistoryOnce)
{
    Harness harness;
    harness.connectTo();
    QLineEdit *field = harness.view->commentTextField();

    typeAndPressReturn(field, QStringLiteral("abc\n"));
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the c would become part of the character. Cleaned of the tab and the control character, the
    // text is abc.
    typeAndPressReturn(field, QStringLiteral("a\tb\x01" "c"));
    typeAndPressReturn(field, QStringLiteral("日本語"));
    ASSERT_EQ(harness.session->posts.size(), 3);
    EXPECT_EQ(harness.session->posts[0].text, QStringLiteral("abc"));
    EXPECT_EQ(harness.session->posts[1].text, QStringLiteral("abc"));
    // Cleaning must remove control characters only and leave other scripts as they are.
    EXPECT_EQ(harness.session->posts[2].text, QStringLiteral("日本語"));
    EXPECT_TRUE(field->text().isEmpty());
    // The second "abc" repeated the last entry.
    EXPECT_EQ(harness.view->commentHistory(), (QStringList{QStringLiteral("abc"), QStringLiteral("日本語")}));
    // One past the last of the two entries, where the next press of Up starts.
    EXPECT_EQ(harness.view->commentHistoryIndex(), 2);
}

TEST(MainViewActionsTest, AnEmptyPostScrollsTheTableToItsEndAndSendsNothing)
{
    Harness harness;
    harness.connectTo();
    appendHistory(harness, 200);
    harness.scrollAboveEnd(400);
    ASSERT_GT(harness.distanceFromEnd(), 100);

    // The second text has characters, but only control ones, so cleaning leaves nothing and it
    // counts as empty as well.
    for (const QString &text : {QString(), QStringLiteral("\n\t")}) {
        // Scrolled up again on each pass, since the pass before left the table at its end.
        harness.scrollAboveEnd(400);
        typeAndPressReturn(harness.view->commentTextField(), text);
        EXPECT_LE(harness.distanceFromEnd(), 0);
        EXPECT_EQ(harness.view->commentTextField()->text(), text) << "the field is left alone";
    }
    EXPECT_TRUE(harness.session->posts.isEmpty());
}

TEST(MainViewActionsTest, APostThatWasNotSentStaysInTheFieldAndSaysSo)
{
    Harness harness;
    harness.connectTo();
    // From here the fake session turns comments down, though it still records each attempt.
    harness.session->sendsComments = false;
    // Counted once connected, so the only row that may be added is the notice.
    const int rowsBefore = harness.rowCount();

    typeAndPressReturn(harness.view->commentTextField(), QStringLiteral("届かないコメント"));
    EXPECT_EQ(harness.session->posts.size(), 1);
    EXPECT_EQ(harness.view->commentTextField()->text(), QStringLiteral("届かないコメント"));
    // An unsent comment stays out of the history; it enters once the session has accepted it.
    EXPECT_TRUE(harness.view->commentHistory().isEmpty());
    ASSERT_EQ(harness.rowCount(), rowsBefore + 1);
    EXPECT_EQ(harness.rowTexts().last(), L10n::commentNotSent());

    // Sent on the next try, it leaves the field.
    harness.session->sendsComments = true;
    // Return alone, without setting the text again: what is sent is what the failure left in the
    // field.
    QTest::keyClick(harness.view->commentTextField(), Qt::Key_Return);
    EXPECT_TRUE(harness.view->commentTextField()->text().isEmpty());
    EXPECT_EQ(harness.view->commentHistory(), QStringList{QStringLiteral("届かないコメント")});
}

TEST(MainViewActionsTest, TheArrowKeysWalkThePostedCommentsAndSelectWhatTheyShow)
{
    Harness harness;
    harness.connectTo();
    QLineEdit *field = harness.view->commentTextField();

    // Nothing posted yet: the keys are swallowed and the text stays.
    field->setFocus();
    field->setText(QStringLiteral("draft"));
    // In the middle of the text, so a key that got through to the field and moved the cursor to an
    // end would be noticed.
    field->setCursorPosition(2);
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->text(), QStringLiteral("draft"));
    EXPECT_EQ(field->cursorPosition(), 2);

    typeAndPressReturn(field, QStringLiteral("a"));
    typeAndPressReturn(field, QStringLiteral("b"));
    // Two entries, index 2. Up goes to 1 and shows b, then to 0 and shows a. One more goes before
    // the first entry and shows nothing, and a further one stays there. Down comes back to 0 and
    // a.
    const QList<QPair<Qt::Key, QString>> steps = {
        {Qt::Key_Up, QStringLiteral("b")}, {Qt::Key_Up, QStringLiteral("a")}, {Qt::Key_Up, QString()},
        {Qt::Key_Up, QString()},           {Qt::Key_Down, QStringLiteral("a")},
    };
    for (const auto &[key, shown] : steps) {
        QTest::keyClick(field, key);
        Harness::settle();
        EXPECT_EQ(field->text(), shown);
        // For the steps that show nothing, the selection must be empty too, which the same
        // comparison covers.
        EXPECT_EQ(field->selectedText(), shown) << "the whole text is selected";
    }
    EXPECT_EQ(harness.view->commentHistoryIndex(), 0);
}

TEST(MainViewActionsTest, ThePageButtonsOpenTheProgramsWebPagesOnly)
{
    PageHosts hosts;
    OpenedPages pages;
    Harness harness;
    // Clicks in a fixed order, which is the order the opened pages are compared in below. The
    // casts are needed because a braced list must hold one type.
    const auto clickAll = [&] {
        for (QPushButton *button : {static_cast<QPushButton *>(harness.view->liveTitleButton()),
                                    static_cast<QPushButton *>(harness.view->communityTitleButton()),
                                    static_cast<QPushButton *>(harness.view->adPointsButton()),
                                    static_cast<QPushButton *>(harness.view->giftButton())})
            QTest::mouseClick(button, Qt::LeftButton);
    };
    clickAll();
    // Without a program there is no address to build, so the clicks must do nothing.
    EXPECT_TRUE(pages.urls.isEmpty()) << "no program yet";

    Live live = Harness::makeLive(QStringLiteral("lv100000001"));
    live.programProvider.profileUrl = QUrl(QStringLiteral("https://www.example.test/user/42"));
    harness.connectTo(live);
    clickAll();
    // Three pages are built from the hosts and the program's id; the provider's is the address the
    // program carries itself.
    EXPECT_EQ(pages.urls, (QStringList{
                              QStringLiteral("https://live.example.test/watch/lv100000001"),
                              QStringLiteral("https://www.example.test/user/42"),
                              QStringLiteral("https://ad.example.test/live/publish/lv100000001"),
                              QStringLiteral("https://ad.example.test/nage/publish?content_id=lv100000001"),
                          }));

    // The provider's address comes from the network: only a web page opens.
    for (const QString &address : {QStringLiteral("file:///etc/passwd"), QStringLiteral("javascript:alert(1)"),
                                   QStringLiteral("mivolta://callback")}) {
        pages.urls.clear();
        live.programProvider.profileUrl = QUrl(address);
        // Connects again because the window has to be handed the changed program; altering the
        // local copy does not reach it.
        harness.connectTo(live);
        QTest::mouseClick(harness.view->communityTitleButton(), Qt::LeftButton);
        EXPECT_TRUE(pages.urls.isEmpty()) << address.toStdString();
    }
}

TEST(MainViewActionsTest, OnlyAClickOnTheTextOfAHeaderLinkOpensItsPage)
{
    PageHosts hosts;
    OpenedPages pages;
    Harness harness;
    Live live = Harness::makeLive(QStringLiteral("lv100000001"));
    live.programProvider.profileUrl = QUrl(QStringLiteral("https://www.example.test/user/42"));
    harness.connectTo(live);
    // Gives the two points labels their text; the clicks below are aimed by the width of that
    // text.
    harness.view->nicoManagerDidReceiveStatistics(harness.session, 1, 2, 30, 400);
    Harness::settle();

    struct Link {
        const char *name;
        QLabel *text;
        QString page;
        // The blank space right of the text runs to the header's right edge.
        bool blankToTheEdge;
    };
    const Link links[] = {
        {"title", harness.view->liveTitleLabel(), QStringLiteral("https://live.example.test/watch/lv100000001"), true},
        {"provider", harness.view->providerNameLabel(), QStringLiteral("https://www.example.test/user/42"), true},
        {"ad points", harness.view->adPointsValueLabel(),
         QStringLiteral("https://ad.example.test/live/publish/lv100000001"), false},
        {"gift points", harness.view->giftPointsLabel(),
         QStringLiteral("https://ad.example.test/nage/publish?content_id=lv100000001"), false},
    };
    QWidget *window = harness.view.get();
    const int headerRight = harness.view->liveTitleButton()->parentWidget()->geometry().right();
    for (const Link &link : links) {
        SCOPED_TRACE(link.name);
        // The label can be wider than what it shows, so the end of the text is measured from the
        // font.
        const int textEnd = link.text->fontMetrics().horizontalAdvance(link.text->text());
        const int middle = link.text->height() / 2;
        // Six pixels past the last character, level with the middle of the text.
        QList<QPoint> beside{link.text->mapTo(window, QPoint(textEnd + 6, middle))};
        if (link.blankToTheEdge)
            beside << QPoint(headerRight - 4, beside.first().y());
        for (const QPoint &point : beside) {
            // Sent to the native window, so Qt picks the widget under the point as for a real
            // click. A click sent to the label itself would skip that choice.
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, point);
            EXPECT_EQ(pages.urls, QStringList()) << "at x " << point.x();
        }
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, link.text->mapTo(window, QPoint(textEnd / 2, middle)));
        // One page exactly: a click handled by both the label and a button around it would open
        // two.
        EXPECT_EQ(pages.urls, QStringList{link.page});
        pages.urls.clear();
    }
}

TEST(MainViewActionsTest, TheAnonymitySwitchIsStoredAndDecidesTheNextPost)
{
    Harness harness;
    harness.connectTo();
    QCheckBox *anonymous = harness.view->commentAnonymouslyButton();
    // Both values are read when the list is built, before the first click. The first pass
    // therefore expects the opposite of the starting state and the second the starting state
    // again, whatever it was.
    for (const bool expected : {!anonymous->isChecked(), anonymous->isChecked()}) {
        clickIndicator(anonymous);
        EXPECT_EQ(anonymous->isChecked(), expected);
        EXPECT_EQ(UserDefaults::standard().value(SettingsKeys::commentAnonymously), expected);
        typeAndPressReturn(harness.view->commentTextField(), QStringLiteral("こんにちは"));
        ASSERT_FALSE(harness.session->posts.isEmpty());
        // The post is made after the switch changed, so it must carry the new state and not the
        // one the window began with.
        EXPECT_EQ(harness.session->posts.last().anonymously, expected);
    }
    UserDefaults::standard().removeValue(SettingsKeys::commentAnonymously.string());
}

TEST(MainViewActionsTest, TheAutoUrlSwitchOfEveryWindowIsTheBrowserFollowingSetting)
{
    Harness first;
    Harness second;
    // Two windows open at once on the same setting, neither knowing of the other.
    QCheckBox *switches[] = {first.view->autoUrlButton(), second.view->autoUrlButton()};
    EXPECT_FALSE(switches[0]->isChecked());
    for (const bool expected : {true, false}) {
        // Switched on in the first window and off in the second, so the change has to travel both
        // ways.
        clickIndicator(switches[expected ? 0 : 1]);
        EXPECT_EQ(UserDefaults::standard().value(SettingsKeys::enableBrowserUrlObservation), expected);
        for (QCheckBox *button : switches)
            EXPECT_EQ(button->isChecked(), expected);
    }
    // Written straight into the defaults, with no click in either window.
    UserDefaults::standard().setValue(SettingsKeys::enableBrowserUrlObservation, true);
    EXPECT_TRUE(switches[1]->isChecked()) << "a change made elsewhere shows in the window";
    UserDefaults::standard().removeValue(SettingsKeys::enableBrowserUrlObservation.string());
}

TEST(MainViewActionsTest, TheDebugButtonsAreHiddenAndReconnectOrExpireTheToken)
{
    Harness harness;
    harness.connectTo();
    EXPECT_TRUE(harness.view->debugReconnectButton()->isHidden());
    EXPECT_TRUE(harness.view->debugExpireTokenButton()->isHidden());
    // The clicks aim at the middle of each button, so both are shown and the layout settles before
    // they come.
    harness.view->debugReconnectButton()->show();
    harness.view->debugExpireTokenButton()->show();
    Harness::settle();

    QTest::mouseClick(harness.view->debugReconnectButton(), Qt::LeftButton);
    EXPECT_EQ(harness.session->reconnects, QList<NicoReconnectReason>{NicoReconnectReason::normal});
    QTest::mouseClick(harness.view->debugExpireTokenButton(), Qt::LeftButton);
    // The line about the token goes into the table with a later turn of the event loop, so that
    // turn must run before the rows are read.
    Harness::settle();
    EXPECT_EQ(harness.session->expiredTokenInjections, 1);
    EXPECT_EQ(harness.rowTexts().last(), QStringLiteral("Injected expired access token."));
}

} // namespace
