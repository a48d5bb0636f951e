// A main window around a real content on a scripted session: its titles and
// marks, the mark timers, what it reads at load, and closing.

#include "ScriptedMainWindows.h"

#include "Controllers/MainWindowController/MainWindow.h"
#include "Controllers/MainWindowController/MainWindowController.h"
#include "Controllers/CustomView/PointingHandButton.h"
#include "Controllers/MainWindowController/MainWindowFrame.h"
#include "Extensions/Views/FrameAutosave.h"
#include "Extensions/Views/MovableByBackground.h"
#include "Extensions/Views/PlainText.h"
#include "Extensions/Views/WindowLevel.h"
#include "L10n.h"
#include "QtPrinters.h"
#include "RegisteredDefaults.h"
#include "ShownText.h"
#include "ToolTipHover.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// The expected marks are spelled out here instead of being taken from the code under test, so a
// changed symbol fails. U+FE0F asks for the emoji form and is part of the comparison. The two
// symbols above U+FFFF are built from UTF-32 and take two QChars each.
const QString connected = QStringLiteral("\u26A1\uFE0F");
const QString store = QString::fromUcs4(U"\U0001F5EF");
const QString kusa = QStringLiteral("\u2618\uFE0F");
const QString gift = QString::fromUcs4(U"\U0001F381");

// An outside part of our text, kept from turning the direction of the rest.
QString isolated(const QString &part)
{
    // U+2068 opens an isolate whose direction follows its own first strong character, and U+2069
    // closes it. isolated("A") is thus three characters long, which matters wherever lengths or
    // endings are compared.
    return QChar(0x2068) + part + QChar(0x2069);
}

// Notes each call as a short string in order of arrival, so one list comparison checks which calls
// came, how often and in what order.
class RecordingWindowDelegate : public MainWindowControllerDelegate
{
public:
    QStringList events;
    void mainWindowControllerRequestNewTab(MainWindowController *) override { events << QStringLiteral("newTab"); }
    void mainWindowControllerSpeechEnabledChanged(MainWindowController *, bool isEnabled) override
    {
        // The bool is formatted as a number, hence "speech(1)" and "speech(0)".
        events << QStringLiteral("speech(%1)").arg(isEnabled);
    }
    void mainWindowControllerWillClose(MainWindowController *) override { events << QStringLiteral("willClose"); }
};

// One window controller with what it leans on. The mark timers run on a manual clock that moves
// only through advance(), so a test can stop 0.01 s before a deadline without real waiting.
struct WindowHarness {
    // Declared first, so it is in place before the windows read their settings and is destroyed
    // after them.
    RegisteredDefaults defaults;
    ScriptedMainWindows windows;
    // Shared with the second tab's controller, so pendingCount() would include that tab's timers
    // too.
    std::shared_ptr<ManualScheduler> markTimers = std::make_shared<ManualScheduler>();
    RecordingWindowDelegate delegate;
    std::unique_ptr<MainWindowController> controller;
    // Borrowed from the controller, so not to be used once the controller is reset.
    MainViewController *view = nullptr;
    std::unique_ptr<MainWindowController> secondTab;

    // `beforeLoad` stores the settings the window finds when it loads.
    explicit WindowHarness(const std::function<void()> &beforeLoad = {})
    {
        // Removes a frame saved by an earlier test, which could otherwise decide this window's
        // place. beforeLoad runs afterwards, so what it stores is kept.
        UserDefaults::standard().removeValue(FrameAutosave::settingsKey(QStringLiteral("MainWindow")));
        if (beforeLoad)
            beforeLoad();
        controller = std::make_unique<MainWindowController>(windows.makeView(), markTimers);
        controller->setDelegate(&delegate);
        view = controller->contentViewController();
        ScriptedMainWindows::settle();
    }

    ~WindowHarness()
    {
        // The controllers go first, while the scripted windows, the clock and the delegate still
        // exist. The settle() after them finds those members in place as well.
        secondTab.reset();
        controller.reset();
        ScriptedMainWindows::settle();
    }

    MainWindow *window() const { return controller->window(); }
    // Goes through the frame, which is null once the window has closed, so this and tabIndex()
    // must not be called after close().
    QTabBar *tabBar() const { return window()->frame()->tabWidget()->tabBar(); }
    int tabIndex() const { return window()->frame()->tabWidget()->indexOf(window()); }

    // Adds a second tab, so the tab bar is shown, and shows the frame.
    void showWithSecondTab()
    {
        // This controller gets no delegate, so its events cannot mix with those recorded for the
        // window under test.
        secondTab = std::make_unique<MainWindowController>(windows.makeView(), markTimers);
        window()->addTabbedWindow(secondTab->window(), MainWindow::OrderingMode::above);
        MainWindowFrame *frame = window()->frame();
        // Puts the window under test in front, whichever page was current after the second was
        // added.
        frame->setCurrentPage(window());
        frame->show();
        (void)QTest::qWaitForWindowExposed(frame);
        ScriptedMainWindows::settle();
    }

    void connectTo(const QString &title, const QString &provider)
    {
        windows.connect(view, ScriptedMainWindows::makeLive(QStringLiteral("lv100000001"), title, provider));
    }
    const ScriptedMainWindows::Content &content() const { return windows.contentOf(view); }

    void receive(const Chat &chat)
    {
        // Calls the content's session callback directly, with its own session as the sender, and
        // settles so that the caller can compare the marks at once.
        view->nicoManagerDidReceiveChat(content().session, chat);
        ScriptedMainWindows::settle();
    }

    // chat() does not set a chat type, so the gift has to be recognised from the command in a
    // caster's text. The receiving side is thereby tested along with the mark.
    void receiveGift() { receive(chat(QStringLiteral("/gift giftId 12345 \"名前\" 100 \"\" \"ギフト\""), Premium::caster)); }

    void receiveStoreComment()
    {
        // The scripted store says yes for this one comment only. The answer must hold until
        // receive() has settled, and is then taken back so that later chats do not raise the
        // store-room mark.
        content().store->answer = true;
        receive(chat(QStringLiteral("店舗から"), Premium::ippan));
        content().store->answer = false;
    }

    void advance(double seconds)
    {
        markTimers->advance(seconds);
        ScriptedMainWindows::settle();
    }

    // Number, user and store answer play no part in telling these chats apart: each one has number
    // 1 and user 12345, and they differ in text and premium kind.
    static Chat chat(const QString &comment, Premium premium)
    {
        Chat chat;
        chat.no = 1;
        chat.comment = comment;
        chat.userId = QStringLiteral("12345");
        chat.premium = premium;
        chat.date = QDateTime::currentDateTimeUtc();
        return chat;
    }
};

TEST(MainWindowControllerTest, TitleFormsPutTheMarksInTheirOrderAndIsolateTheTitleAndTheProvider)
{
    using Attribute = MainWindowController::TitleAttribute;
    struct Case {
        const char *name;
        Attribute attribute;
        QString tabMarks;
        QString longTitle;
    };
    const QString a = QStringLiteral("A");
    const QString b = QStringLiteral("B");
    const QString aByB = isolated(a) + QStringLiteral(" - ") + isolated(b);
    // After title and provider, the flags stand for connected, store room, laughter and gift. So
    // true, true, false, true gives the first, second and fourth marks, joined by single spaces.
    // An empty title or provider adds no isolate signs, but the separator stays: with both empty
    // the long form is " - ".
    const Case cases[] = {
        {"nothing yet", Attribute{}, QString(), QStringLiteral(" - ")},
        {"connected, empty title", Attribute{QString(), b, true, false, false, false}, connected,
         QStringLiteral(" - ") + isolated(b)},
        {"title A by provider B", Attribute{a, b, true, false, false, false}, connected, aByB},
        {"store room and gift", Attribute{a, b, true, true, false, true}, connected + " " + store + " " + gift, aByB},
        {"every mark", Attribute{a, b, true, true, true, true}, connected + " " + store + " " + kusa + " " + gift,
         aByB},
        {"marks after a disconnect", Attribute{a, b, false, false, true, true}, kusa + " " + gift, aByB},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(testCase.attribute.tabMarks(), testCase.tabMarks);
        // The long title is the same for the last four rows although their marks differ: marks
        // belong to the tab, not to the title.
        EXPECT_EQ(testCase.attribute.longTitle(), testCase.longTitle);
    }
}

TEST(MainWindowControllerTest, LoadsWithTheNewLiveTitleTheSavedFrameAndTheStoredLevel)
{
    for (const bool alwaysOnTop : {false, true}) {
        SCOPED_TRACE(alwaysOnTop ? "always on top" : "normal level");
        // The level is stored through beforeLoad, since the window has to find it while loading;
        // setting it after construction would not test the load.
        WindowHarness harness([alwaysOnTop] { UserDefaults::standard().setValue(SettingsKeys::alwaysOnTop, alwaysOnTop); });
        MainWindow *window = harness.window();
        EXPECT_EQ(window->title(), L10n::newLive());
        EXPECT_EQ(window->tabTitle(), L10n::newLive());
        EXPECT_EQ(window->tabMarks(), QString());
        // Without a program there is no tip at all, which is not the same as an empty one.
        EXPECT_EQ(window->tabToolTip(), std::nullopt);
        EXPECT_EQ(window->frame()->windowTitle(), L10n::newLive());
        EXPECT_EQ(WindowLevel::isFloating(window), alwaysOnTop);
        EXPECT_EQ(FrameAutosave::frameAutosaveName(window), QStringLiteral("MainWindow"));
        EXPECT_NE(window->frame()->findChild<MovableByBackground *>(), nullptr);
        // Reports pass along a chain: the content tells the controller, and the controller tells
        // the harness's recording delegate.
        EXPECT_EQ(harness.view->delegate(), harness.controller.get());
    }
}

TEST(MainWindowControllerTest, APreparedProgramNamesBothTitlesAndMarksComeInTheirOrderWhateverTheArrival)
{
    WindowHarness harness;
    harness.windows.connect(harness.view, ScriptedMainWindows::makeLive(QStringLiteral("lv100000001"),
                                                                       QStringLiteral("A & co"), QStringLiteral("B")));
    MainWindow *window = harness.window();
    const QString longTitle = isolated(QStringLiteral("A & co")) + QStringLiteral(" - ") + isolated(QStringLiteral("B"));
    EXPECT_EQ(window->title(), longTitle);
    EXPECT_EQ(window->tabToolTip(), longTitle);
    // The ampersand must come through unchanged here, although QTabBar takes a single & in a label
    // as a shortcut sign.
    EXPECT_EQ(window->tabTitle(), QStringLiteral("A & co"));
    EXPECT_EQ(window->tabMarks(), connected);
    EXPECT_EQ(window->frame()->windowTitle(), longTitle);

    // The laughter burst is reported before the store-room comment.
    harness.view->kusaCommentDetectorDidDetectKusa();
    harness.receiveStoreComment();
    EXPECT_EQ(window->tabMarks(), connected + " " + store + " " + kusa);
    harness.receiveGift();
    EXPECT_EQ(window->tabMarks(), connected + " " + store + " " + kusa + " " + gift);
    EXPECT_EQ(window->tabTitle(), QStringLiteral("A & co"));
    EXPECT_EQ(window->title(), longTitle);

    // A new preparation starts the marks afresh.
    harness.windows.prepare(harness.view, ScriptedMainWindows::makeLive(QStringLiteral("lv100000002"),
                                                                       QStringLiteral("C"), QStringLiteral("D")));
    // No time has passed on the manual clock and there was no disconnect, so it is the preparation
    // itself that drops the store-room, laughter and gift marks. The connected mark stays because
    // the session still runs.
    EXPECT_EQ(window->tabMarks(), connected);
    EXPECT_EQ(window->tabTitle(), QStringLiteral("C"));
    EXPECT_EQ(window->title(), isolated(QStringLiteral("C")) + QStringLiteral(" - ") + isolated(QStringLiteral("D")));
}

TEST(MainWindowControllerTest, TitlesAndProviderNamesWithMarkupShowAsTypedInTheTabTipAndTheWindowTitle)
{
    struct Case {
        const char *name;
        QString title;
        QString provider;
    };
    // Each title would change if it were treated as something other than plain text: tags would
    // vanish or load a picture, "&lt;" would turn into "<", and double spaces and line breaks
    // would collapse. "[*]" is the placeholder that Qt replaces in window titles with the modified
    // mark.
    const Case cases[] = {
        {"a picture", QStringLiteral("<img src=\"/nonexistent/picture.png\" width=12000 height=12000>"),
         QStringLiteral("B")},
        {"bold markup", QStringLiteral("<b>official</b> live"), QStringLiteral("<i>B</i>")},
        {"an escaped entity", QStringLiteral("Tom &lt; Jerry"), QStringLiteral("B")},
        {"an ampersand without markup", QStringLiteral("A & co"), QStringLiteral("B & C")},
        {"spaces and lines", QStringLiteral("two  spaces\nnext line"), QStringLiteral("B")},
        {"the modified mark", QStringLiteral("live [*] now"), QStringLiteral("B")},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        WindowHarness harness;
        // A second tab, so the tab bar is shown and its tips can come up.
        MainWindowController other(harness.windows.makeView(), harness.markTimers);
        // `other` is declared after the harness and so is destroyed before it, while the scripted
        // windows and the timers it uses still exist.
        harness.window()->addTabbedWindow(other.window(), MainWindow::OrderingMode::above);
        harness.windows.connect(harness.view, ScriptedMainWindows::makeLive(QStringLiteral("lv100000001"),
                                                                           testCase.title, testCase.provider));
        // The long form is one line.
        const QString typed = isolated(QString(testCase.title).replace(QLatin1Char('\n'), QLatin1Char(' ')))
                              + QStringLiteral(" - ") + isolated(testCase.provider);
        MainWindowFrame *frame = harness.window()->frame();
        QTabWidget *tabs = frame->tabWidget();

        // Qt guesses whether a tool tip is plain or rich text, so the comparison is with what is
        // shown after that guess, not with the string the tab holds.
        const ShownText tip = shownByGuessingFormat(tabs->tabToolTip(tabs->indexOf(harness.window())));
        EXPECT_EQ(tip.text, typed);
        // A title taken for markup would ask for its picture; an empty list shows that nothing was
        // requested.
        EXPECT_EQ(tip.loadedResources, QStringList());

        frame->setCurrentPage(harness.window());
        // winId() creates the native window without showing the frame. Without it windowHandle()
        // could be null on the next line.
        frame->winId();
        // Read from the native window, whose title is set after Qt has dealt with the "[*]"
        // placeholder. windowTitle() would return the string as it was given.
        EXPECT_EQ(frame->windowHandle()->title(), typed);
    }
}

TEST(MainWindowControllerTest, EveryTabKeepsItsWidthAndItsCloseButtonWhileItsMarksComeAndGo)
{
    WindowHarness harness;
    harness.showWithSecondTab();
    harness.connectTo(QStringLiteral("雑談配信"), QStringLiteral("B"));
    QTabBar *tabs = harness.tabBar();
    // The style decides which side the close button is on, and platforms differ, so the marks are
    // looked for on the opposite side instead of a fixed one.
    const auto closeSide = QTabBar::ButtonPosition(tabs->style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition,
                                                                             nullptr, tabs));
    const auto markSide = closeSide == QTabBar::LeftSide ? QTabBar::RightSide : QTabBar::LeftSide;
    // The places that must not move when marks change, including the close button of the
    // neighbouring tab, which would shift if this tab grew.
    struct Place {
        QRect tab;
        QRect closeButton;
        QRect otherCloseButton;
    };
    const auto placeNow = [&] {
        ScriptedMainWindows::settle();
        // With exactly two tabs, 1 - index is the other one: 0 gives 1 and 1 gives 0. A third tab
        // would break this.
        const int index = harness.tabIndex();
        return Place{tabs->tabRect(index), tabs->tabButton(index, closeSide)->geometry(),
                     tabs->tabButton(1 - index, closeSide)->geometry()};
    };
    // Taken with only the connected mark showing. Later steps are compared with this one state and
    // not with the step before, so small shifts cannot add up unnoticed.
    const Place connectedOnly = placeNow();
    // Two empty rectangles would compare equal below and prove nothing about the button.
    ASSERT_FALSE(connectedOnly.closeButton.isEmpty());

    struct Step {
        const char *name;
        std::function<void()> run;
        QString marks;
    };
    // The steps run in order on one window, each starting from the marks the last one left. No
    // time passes while the three timed marks are raised, so a single advance(5) ends them
    // together. The connected mark has no timer and goes only with the disconnect, which also
    // takes the gift mark before its time.
    const Step steps[] = {
        {"a store-room comment", [&] { harness.receiveStoreComment(); }, connected + " " + store},
        {"a laughter burst", [&] { harness.view->kusaCommentDetectorDidDetectKusa(); },
         connected + " " + store + " " + kusa},
        {"a gift", [&] { harness.receiveGift(); }, connected + " " + store + " " + kusa + " " + gift},
        {"the timed marks gone", [&] { harness.advance(5); }, connected},
        {"a gift alone", [&] { harness.receiveGift(); }, connected + " " + gift},
        {"a disconnect",
         [&] { harness.view->nicoManagerDidDisconnect(harness.content().session, NicoDisconnectContext::normal()); },
         QString()},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.run();
        const Place place = placeNow();
        EXPECT_EQ(place.tab, connectedOnly.tab);
        EXPECT_EQ(place.closeButton, connectedOnly.closeButton);
        EXPECT_EQ(place.otherCloseButton, connectedOnly.otherCloseButton);
        // The marks still show, beside the title.
        auto *marks = qobject_cast<QLabel *>(tabs->tabButton(harness.tabIndex(), markSide));
        // The label must exist in the last step too, where its text is empty: it stays in the tab
        // instead of being removed. An ASSERT, because the next line dereferences it.
        ASSERT_NE(marks, nullptr);
        EXPECT_EQ(marks->text(), step.marks);
        EXPECT_EQ(harness.window()->tabMarks(), step.marks);
        EXPECT_EQ(tabs->tabText(harness.tabIndex()), QStringLiteral("雑談配信"));
    }
}

TEST(MainWindowControllerTest, ALongTitleShowsItsTipsAtOnceAndNoTitleOrTipHoldsMoreThanTheCap)
{
    struct Case {
        const char *name;
        QString title;
    };
    // The titles are 11 x 20000 = 220000, 200000 and 11 x 20000 = 220000 characters long. The
    // second has no space at which a line could break.
    const Case cases[] = {
        {"Japanese", QStringLiteral("とても長い番組タイトル").repeated(20000)},
        {"one long word", QString(200000, QLatin1Char('w'))},
        {"many words", QStringLiteral("many words ").repeated(20000)},
    };
    const QString provider = QStringLiteral("放送者");
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        WindowHarness harness;
        harness.showWithSecondTab();
        harness.connectTo(testCase.title, provider);
        MainWindowFrame *frame = harness.window()->frame();
        QTabBar *tabs = harness.tabBar();

        const HoveredTip header = hoverOver(harness.view->liveTitleButton());
        EXPECT_LT(header.milliseconds, 100);
        const QString headerTip = shownByGuessingFormat(header.text).text;
        EXPECT_LE(headerTip.size(), PlainText::maximumLength);
        // An ASSERT, because chopped(1) on the next line takes off one character and relies on it
        // being the ellipsis. What is left must be the start of the title, so shortening may cut
        // only at the end.
        ASSERT_TRUE(headerTip.endsWith(QStringLiteral("…")));
        EXPECT_TRUE(testCase.title.startsWith(headerTip.chopped(1)));

        // tabRect() is in the tab bar's coordinates while the hover is aimed at the frame, hence
        // the mapping.
        const HoveredTip tab = hoverAt(frame, tabs->mapTo(frame, tabs->tabRect(harness.tabIndex()).center()));
        EXPECT_LT(tab.milliseconds, 100);
        const QString tabTip = shownByGuessingFormat(tab.text).text;
        EXPECT_LE(tabTip.size(), PlainText::maximumLength);
        // The isolate signs are part of the expected ending, so the shortening must happen within
        // the title and leave the provider whole, with its closing U+2069.
        EXPECT_TRUE(tabTip.endsWith(isolated(provider))) << "the provider stays beside a long title";

        // The cap holds in the window title, the tab's label and the content's own title label as
        // well, not just in the tips.
        EXPECT_LE(frame->windowTitle().size(), PlainText::maximumLength);
        EXPECT_LE(tabs->tabText(harness.tabIndex()).size(), PlainText::maximumLength);
        EXPECT_LE(harness.view->liveTitleLabel()->text().size(), PlainText::maximumLength);
    }
}

TEST(MainWindowControllerTest, DirectionMarksInATitleTurnNeitherTheSeparatorNorTheProvider)
{
    struct Case {
        const char *name;
        QString title;
    };
    // Each title holds a sign that could act on the text after it. In the second, U+2069 ends an
    // isolate put around the title too early, so the override would stand outside it. In the
    // fourth, a line break ends the paragraph and its open isolates with it, to the same effect.
    // The third opens an isolate of its own and leaves it unclosed.
    const Case cases[] = {
        {"a right-to-left override", QStringLiteral("ab\u202Ecd")},
        {"an isolate end before the override", QStringLiteral("ab\u2069\u202Ecd")},
        {"a right-to-left isolate left open", QStringLiteral("\u2067שלום")},
        {"a line break before the override", QStringLiteral("ab\n\u202Ecd")},
    };
    const QString provider = QStringLiteral("provider");
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        WindowHarness harness;
        harness.showWithSecondTab();
        harness.connectTo(testCase.title, provider);
        MainWindowFrame *frame = harness.window()->frame();
        const QString tabTip = shownByGuessingFormat(frame->tabWidget()->tabToolTip(harness.tabIndex())).text;
        // The long form is checked in both places that show it, the native window title and the
        // tab's tip, as each gets its text by its own way.
        for (const QString &shown : {frame->windowHandle()->title(), tabTip}) {
            // None of the titles contains " - " or the word "provider", so the first match of each
            // is the real one.
            const qsizetype separator = shown.indexOf(QStringLiteral(" - "));
            ASSERT_GE(separator, 0) << shown.toStdString();
            // Checks the stretch from the separator to the provider's last character. How the
            // title itself is laid out is left open.
            EXPECT_TRUE(laidOutInPlace(shown, separator, shown.indexOf(provider) + provider.size())) << shown.toStdString();
        }
    }
}

TEST(MainWindowControllerTest, AGiftReportedAgainAfterThreeSecondsShowsUntilEightAndTheFirstTimerNeverFires)
{
    WindowHarness harness;
    harness.windows.connect(harness.view, ScriptedMainWindows::makeLive(QStringLiteral("lv100000001"), "A", "B"));
    MainWindow *window = harness.window();

    harness.receiveGift();
    EXPECT_EQ(window->tabMarks(), connected + " " + gift);
    harness.advance(3);
    harness.receiveGift();
    // The second report replaces the running timer. Two pending timers would mean that the first
    // could still end the mark at 5 s.
    EXPECT_EQ(harness.markTimers->pendingCount(), 1);

    // Made after the second report, so the updates caused by that report are not counted.
    QSignalSpy renders(window, &MainWindow::titlesChanged);
    // 3 + 4.99 = 7.99 s after the first report: this passes the first timer's end at 5 s and stops
    // just short of the second's at 3 + 5 = 8 s.
    harness.advance(4.99);
    EXPECT_EQ(renders.count(), 0) << "nothing happens 5 s after the first report";
    EXPECT_EQ(window->tabMarks(), connected + " " + gift);

    harness.advance(0.01);
    EXPECT_EQ(window->tabMarks(), connected);
    // How many updates one change causes is left open; only that there is at least one.
    EXPECT_GT(renders.count(), 0);
    EXPECT_EQ(harness.markTimers->pendingCount(), 0);
}

TEST(MainWindowControllerTest, ADisconnectTwoSecondsAfterAGiftClearsEveryMarkAtOnce)
{
    WindowHarness harness;
    harness.windows.connect(harness.view, ScriptedMainWindows::makeLive(QStringLiteral("lv100000001"), "A", "B"));
    MainWindow *window = harness.window();
    harness.receiveGift();
    harness.receiveStoreComment();
    harness.view->kusaCommentDetectorDidDetectKusa();
    ScriptedMainWindows::settle();
    // One timer for each of the gift, store-room and laughter marks. The connected mark adds none.
    EXPECT_EQ(harness.markTimers->pendingCount(), 3);

    harness.advance(2);
    harness.view->nicoManagerDidDisconnect(harness.content().session, NicoDisconnectContext::normal());
    ScriptedMainWindows::settle();
    EXPECT_EQ(window->tabMarks(), QString());
    // Only the marks go with the connection. The tab and the window keep the program's names.
    EXPECT_EQ(window->tabTitle(), QStringLiteral("A"));
    EXPECT_EQ(window->title(), isolated(QStringLiteral("A")) + QStringLiteral(" - ") + isolated(QStringLiteral("B")));
    // The timers are cancelled, not left to run out with nothing to clear.
    EXPECT_EQ(harness.markTimers->pendingCount(), 0);

    QSignalSpy renders(window, &MainWindow::titlesChanged);
    // Two plus ten seconds is well past the marks' five, so a timer that survived the disconnect
    // would show up as an update.
    harness.advance(10);
    EXPECT_EQ(renders.count(), 0);
}

TEST(MainWindowControllerTest, ClosingDisconnectsOnlyASessionThatRunsAndAlwaysTellsTheDelegate)
{
    enum class State { idle, connecting, connected };
    for (const State state : {State::idle, State::connecting, State::connected}) {
        SCOPED_TRACE(int(state));
        WindowHarness harness;
        if (state == State::connecting)
            harness.windows.startConnecting(harness.view);
        if (state == State::connected)
            harness.windows.connect(harness.view, ScriptedMainWindows::makeLive(QStringLiteral("lv100000001")));
        // Drops what setting up the state reported, so the list below holds only what closing
        // causes.
        harness.delegate.events.clear();
        harness.controller->showWindow();
        harness.controller->close();
        ScriptedMainWindows::settle();
        // Closing while still connecting counts as running: idle gives no disconnect, the other
        // two states give exactly one.
        EXPECT_EQ(harness.content().session->disconnects.size(), state == State::idle ? 0 : 1);
        for (const NicoDisconnectContext &context : harness.content().session->disconnects)
            EXPECT_EQ(context, NicoDisconnectContext::normal());
        EXPECT_EQ(harness.delegate.events, QStringList{QStringLiteral("willClose")});
        EXPECT_EQ(harness.window()->frame(), nullptr) << "the window has left its frame";
        // A second close of the same window does nothing.
        harness.controller->close();
        // The count is still one: the delegate is not told a second time.
        EXPECT_EQ(harness.delegate.events.size(), 1);
    }
}

TEST(MainWindowControllerTest, TheSpeechToggleFlipsTheSpeakButtonRunsTheSpeechManagerAndTellsTheDelegate)
{
    WindowHarness harness;
    // Connected first, because the switch starts the speech manager only while there is a
    // connection.
    harness.windows.connect(harness.view, ScriptedMainWindows::makeLive(QStringLiteral("lv100000001")));
    QCheckBox *speakButton = harness.view->speakButton();
    SpeechManager *speechManager = harness.view->speechManager();
    // toggleSpeech() flips the current state, so the expectations below hold only from a start
    // with both off.
    ASSERT_FALSE(speakButton->isChecked());
    ASSERT_FALSE(speechManager->isStarted());
    harness.delegate.events.clear();

    harness.controller->toggleSpeech();
    ScriptedMainWindows::settle();
    EXPECT_TRUE(speakButton->isChecked());
    EXPECT_TRUE(speechManager->isStarted());
    EXPECT_EQ(harness.delegate.events, QStringList{QStringLiteral("speech(1)")});

    harness.controller->toggleSpeech();
    ScriptedMainWindows::settle();
    EXPECT_FALSE(speakButton->isChecked());
    EXPECT_FALSE(speechManager->isStarted());
    // The events were not cleared between the toggles, so this also shows that each toggle was
    // reported exactly once.
    EXPECT_EQ(harness.delegate.events, (QStringList{QStringLiteral("speech(1)"), QStringLiteral("speech(0)")}));

    // Called on the window, not on the controller: the controller has to pass the window's request
    // on to its delegate.
    harness.window()->requestNewTab();
    EXPECT_EQ(harness.delegate.events.last(), QStringLiteral("newTab"));
}

} // namespace
