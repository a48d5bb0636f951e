// A main window around a real content on a scripted session: its titles and
// marks, the mark timers, what it reads at load, and closing.

#include "ScriptedMainWindows.h"

#include "Controllers/MainWindowController/MainWindow.h"
#include "Controllers/MainWindowController/MainWindowController.h"
#include "Controllers/MainWindowController/MainWindowFrame.h"
#include "Extensions/Views/FrameAutosave.h"
#include "Extensions/Views/MovableByBackground.h"
#include "Extensions/Views/WindowLevel.h"
#include "L10n.h"
#include "QtPrinters.h"
#include "RegisteredDefaults.h"
#include "ShownText.h"

#include <QCheckBox>
#include <QSignalSpy>
#include <QTabWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

const QString connected = QStringLiteral("\u26A1\uFE0F");
const QString store = QString::fromUcs4(U"\U0001F5EF");
const QString kusa = QStringLiteral("\u2618\uFE0F");
const QString gift = QString::fromUcs4(U"\U0001F381");

class RecordingWindowDelegate : public MainWindowControllerDelegate
{
public:
    QStringList events;
    void mainWindowControllerRequestNewTab(MainWindowController *) override { events << QStringLiteral("newTab"); }
    void mainWindowControllerSpeechEnabledChanged(MainWindowController *, bool isEnabled) override
    {
        events << QStringLiteral("speech(%1)").arg(isEnabled);
    }
    void mainWindowControllerWillClose(MainWindowController *) override { events << QStringLiteral("willClose"); }
};

struct WindowHarness {
    RegisteredDefaults defaults;
    ScriptedMainWindows windows;
    std::shared_ptr<ManualScheduler> markTimers = std::make_shared<ManualScheduler>();
    RecordingWindowDelegate delegate;
    std::unique_ptr<MainWindowController> controller;
    MainViewController *view = nullptr;

    // `beforeLoad` stores the settings the window finds when it loads.
    explicit WindowHarness(const std::function<void()> &beforeLoad = {})
    {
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
        controller.reset();
        ScriptedMainWindows::settle();
    }

    MainWindow *window() const { return controller->window(); }
    const ScriptedMainWindows::Content &content() const { return windows.contentOf(view); }

    void receive(const Chat &chat)
    {
        view->nicoManagerDidReceiveChat(content().session, chat);
        ScriptedMainWindows::settle();
    }

    void receiveGift() { receive(chat(QStringLiteral("/gift giftId 12345 \"名前\" 100 \"\" \"ギフト\""), Premium::caster)); }

    void receiveStoreComment()
    {
        content().store->answer = true;
        receive(chat(QStringLiteral("店舗から"), Premium::ippan));
        content().store->answer = false;
    }

    void advance(double seconds)
    {
        markTimers->advance(seconds);
        ScriptedMainWindows::settle();
    }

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

TEST(MainWindowControllerTest, TitleFormsPutTheMarksInTheirOrderBeforeTheTitle)
{
    using Attribute = MainWindowController::TitleAttribute;
    struct Case {
        const char *name;
        Attribute attribute;
        QString tabTitle;
        QString longTitle;
    };
    const QString a = QStringLiteral("A");
    const QString b = QStringLiteral("B");
    const Case cases[] = {
        {"nothing yet", Attribute{}, QString(), QStringLiteral(" - ")},
        {"connected, empty title", Attribute{QString(), QString(), true, false, false, false}, connected + " ",
         QStringLiteral(" - ")},
        {"title A by provider B", Attribute{a, b, true, false, false, false}, connected + " A", QStringLiteral("A - B")},
        {"store room and gift", Attribute{a, b, true, true, false, true}, connected + " " + store + " " + gift + " A",
         QStringLiteral("A - B")},
        {"every mark", Attribute{a, b, true, true, true, true},
         connected + " " + store + " " + kusa + " " + gift + " A", QStringLiteral("A - B")},
        {"marks after a disconnect", Attribute{a, b, false, false, true, true}, kusa + " " + gift + " A",
         QStringLiteral("A - B")},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(testCase.attribute.tabTitle(), testCase.tabTitle);
        EXPECT_EQ(testCase.attribute.longTitle(), testCase.longTitle);
    }
}

TEST(MainWindowControllerTest, LoadsWithTheNewLiveTitleTheSavedFrameAndTheStoredLevel)
{
    for (const bool alwaysOnTop : {false, true}) {
        SCOPED_TRACE(alwaysOnTop ? "always on top" : "normal level");
        WindowHarness harness([alwaysOnTop] { UserDefaults::standard().setValue(SettingsKeys::alwaysOnTop, alwaysOnTop); });
        MainWindow *window = harness.window();
        EXPECT_EQ(window->title(), L10n::newLive());
        EXPECT_EQ(window->tabTitle(), L10n::newLive());
        EXPECT_EQ(window->tabToolTip(), std::nullopt);
        EXPECT_EQ(window->frame()->windowTitle(), L10n::newLive());
        EXPECT_EQ(WindowLevel::isFloating(window), alwaysOnTop);
        EXPECT_EQ(FrameAutosave::frameAutosaveName(window), QStringLiteral("MainWindow"));
        EXPECT_NE(window->frame()->findChild<MovableByBackground *>(), nullptr);
        EXPECT_EQ(harness.view->delegate(), harness.controller.get());
    }
}

TEST(MainWindowControllerTest, APreparedProgramNamesBothTitlesAndMarksComeInTheirOrderWhateverTheArrival)
{
    WindowHarness harness;
    harness.windows.connect(harness.view, ScriptedMainWindows::makeLive(QStringLiteral("lv100000001"),
                                                                       QStringLiteral("A & co"), QStringLiteral("B")));
    MainWindow *window = harness.window();
    EXPECT_EQ(window->title(), QStringLiteral("A & co - B"));
    EXPECT_EQ(window->tabToolTip(), QStringLiteral("A & co - B"));
    EXPECT_EQ(window->tabTitle(), connected + QStringLiteral(" A & co"));
    EXPECT_EQ(window->frame()->windowTitle(), QStringLiteral("A & co - B"));

    // The laughter burst is reported before the store-room comment.
    harness.view->kusaCommentDetectorDidDetectKusa();
    harness.receiveStoreComment();
    EXPECT_EQ(window->tabTitle(), connected + " " + store + " " + kusa + QStringLiteral(" A & co"));
    harness.receiveGift();
    EXPECT_EQ(window->tabTitle(), connected + " " + store + " " + kusa + " " + gift + QStringLiteral(" A & co"));
    EXPECT_EQ(window->title(), QStringLiteral("A & co - B"));

    // A new preparation starts the marks afresh.
    harness.windows.prepare(harness.view, ScriptedMainWindows::makeLive(QStringLiteral("lv100000002"),
                                                                       QStringLiteral("C"), QStringLiteral("D")));
    EXPECT_EQ(window->tabTitle(), connected + QStringLiteral(" C"));
    EXPECT_EQ(window->title(), QStringLiteral("C - D"));
}

TEST(MainWindowControllerTest, TitlesAndProviderNamesWithMarkupShowAsTypedInTheTabTipAndTheWindowTitle)
{
    struct Case {
        const char *name;
        QString title;
        QString provider;
    };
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
        harness.window()->addTabbedWindow(other.window(), MainWindow::OrderingMode::above);
        harness.windows.connect(harness.view, ScriptedMainWindows::makeLive(QStringLiteral("lv100000001"),
                                                                           testCase.title, testCase.provider));
        const QString typed = testCase.title + QStringLiteral(" - ") + testCase.provider;
        MainWindowFrame *frame = harness.window()->frame();
        QTabWidget *tabs = frame->tabWidget();

        const ShownText tip = shownByGuessingFormat(tabs->tabToolTip(tabs->indexOf(harness.window())));
        EXPECT_EQ(tip.text, typed);
        EXPECT_EQ(tip.loadedResources, QStringList());

        frame->setCurrentPage(harness.window());
        frame->winId();
        EXPECT_EQ(frame->windowHandle()->title(), typed);
    }
}

TEST(MainWindowControllerTest, AGiftReportedAgainAfterThreeSecondsShowsUntilEightAndTheFirstTimerNeverFires)
{
    WindowHarness harness;
    harness.windows.connect(harness.view, ScriptedMainWindows::makeLive(QStringLiteral("lv100000001"), "A", "B"));
    MainWindow *window = harness.window();

    harness.receiveGift();
    EXPECT_EQ(window->tabTitle(), connected + " " + gift + " A");
    harness.advance(3);
    harness.receiveGift();
    EXPECT_EQ(harness.markTimers->pendingCount(), 1);

    QSignalSpy renders(window, &MainWindow::titlesChanged);
    harness.advance(4.99);
    EXPECT_EQ(renders.count(), 0) << "nothing happens 5 s after the first report";
    EXPECT_EQ(window->tabTitle(), connected + " " + gift + " A");

    harness.advance(0.01);
    EXPECT_EQ(window->tabTitle(), connected + " A");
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
    EXPECT_EQ(harness.markTimers->pendingCount(), 3);

    harness.advance(2);
    harness.view->nicoManagerDidDisconnect(harness.content().session, NicoDisconnectContext::normal());
    ScriptedMainWindows::settle();
    EXPECT_EQ(window->tabTitle(), QStringLiteral("A"));
    EXPECT_EQ(window->title(), QStringLiteral("A - B"));
    EXPECT_EQ(harness.markTimers->pendingCount(), 0);

    QSignalSpy renders(window, &MainWindow::titlesChanged);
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
        harness.delegate.events.clear();
        harness.controller->showWindow();
        harness.controller->close();
        ScriptedMainWindows::settle();
        EXPECT_EQ(harness.content().session->disconnects.size(), state == State::idle ? 0 : 1);
        for (const NicoDisconnectContext &context : harness.content().session->disconnects)
            EXPECT_EQ(context, NicoDisconnectContext::normal());
        EXPECT_EQ(harness.delegate.events, QStringList{QStringLiteral("willClose")});
        EXPECT_EQ(harness.window()->frame(), nullptr) << "the window has left its frame";
        // A second close of the same window does nothing.
        harness.controller->close();
        EXPECT_EQ(harness.delegate.events.size(), 1);
    }
}

TEST(MainWindowControllerTest, TheSpeechToggleFlipsTheSpeakButtonRunsTheSpeechManagerAndTellsTheDelegate)
{
    WindowHarness harness;
    harness.windows.connect(harness.view, ScriptedMainWindows::makeLive(QStringLiteral("lv100000001")));
    QCheckBox *speakButton = harness.view->speakButton();
    SpeechManager *speechManager = harness.view->speechManager();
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
    EXPECT_EQ(harness.delegate.events, (QStringList{QStringLiteral("speech(1)"), QStringLiteral("speech(0)")}));

    harness.window()->requestNewTab();
    EXPECT_EQ(harness.delegate.events.last(), QStringLiteral("newTab"));
}

} // namespace
