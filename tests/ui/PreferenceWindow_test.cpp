/*
 * Tests the preferences window and its General pane through real clicks and keys, then checks the
 * settings store, the requests a fake speech engine received and the clips a fake sound device was
 * given. One fixture works on the shared window controller and its shared panes, to check
 * switching, sizing and reopening. The other builds a General pane for each test and keeps a
 * pointer to the sound device the pane owns. Voices and samples arrive asynchronously, so tests
 * wait for a visible state or a log line before they compare. Writes to the store are recorded to
 * show that a pane displaying a change does not store it again.
 */
#include "Controllers/PreferenceWindowController/GeneralViewController.h"
#include "Controllers/PreferenceWindowController/MuteViewController.h"
#include "Controllers/PreferenceWindowController/PreferenceWindow.h"
#include "Controllers/PreferenceWindowController/PreferenceWindowController.h"
#include "ButtonClicks.h"
#include "EventLoopWait.h"
#include "FakeSpeechEngine.h"
#include "Infrastructures/ServiceHosts.h"
#include "Infrastructures/SettingsKeys.h"
#include "Infrastructures/UserDefaults.h"
#include "L10n.h"
#include "LogCapture.h"
#include "Managers/SpeechManager/SpeechSettings.h"
#include "Managers/VoicevoxWrapper/VoicevoxWrapper.h"
#include "RegisteredDefaults.h"
#include "Screenshot.h"
#include "SpeechFakes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

// Searches all descendants, not just direct children. A missing widget is reported by name and
// null is returned.
template <class Widget>
Widget *child(QWidget *parent, const char *name)
{
    auto *widget = parent->findChild<Widget *>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// The keys written to the store while `work` runs, in order.
QStringList keysWrittenDuring(const std::function<void()> &work)
{
    QStringList keys;
    // The lambda refers to the local list, so the connection must be cut before the function
    // returns. Only writes signalled while the work runs are counted. Comparing with a one-key
    // list therefore proves a single write, with no second one sent back by a widget.
    const auto connection = QObject::connect(&UserDefaults::standard(), &UserDefaults::valueChanged,
                                             [&keys](const QString &key, const QVariant &) { keys.append(key); });
    work();
    QObject::disconnect(connection);
    return keys;
}

// Matches on the object name, not the displayed text, and returns null when no action has it.
QAction *toolbarItem(PreferenceWindowController &controller, const char *identifier)
{
    for (QAction *item : controller.toolbar()->actions()) {
        if (item->objectName() == QLatin1String(identifier))
            return item;
    }
    return nullptr;
}

void clickToolbarItem(PreferenceWindowController &controller, const char *identifier)
{
    // Clicks the button the toolbar made for the action, so the toolbar's own handling is tested
    // too. A failing ASSERT leaves only this helper, and the calling test goes on.
    QWidget *button = controller.toolbar()->widgetForAction(toolbarItem(controller, identifier));
    ASSERT_NE(button, nullptr) << identifier;
    QTest::mouseClick(button, Qt::LeftButton);
}

// The window holds exactly the pane, below the toolbar, with its top edge
// where it was before the switch.
void expectWindowFitsPane(PreferenceWindowController &controller, QWidget *pane, int top)
{
    PreferenceWindow *window = controller.window();
    // Takes the larger value for width and height separately: a hint of 400x300 with a minimum of
    // 450x200 gives 450x300.
    const QSize paneSize = pane->sizeHint().expandedTo(pane->minimumSize());
    // geometry() leaves out the window frame, so callers must pass a top taken from geometry() as
    // well.
    EXPECT_EQ(window->geometry().top(), top);
    EXPECT_EQ(window->width(), paneSize.width());
    EXPECT_EQ(window->height(), paneSize.height() + controller.toolbarHeight());
    EXPECT_GT(controller.toolbarHeight(), 0);
    EXPECT_EQ(window->centralWidget()->size(), paneSize);
    EXPECT_EQ(pane->size(), paneSize);
    EXPECT_EQ(pane->parentWidget(), window->centralWidget());
    EXPECT_TRUE(pane->isVisible());
}

class PreferenceWindowTest : public ::testing::Test
{
protected:
    // Constructed before the engine and destroyed after it.
    RegisteredDefaults settings;
    FakeSpeechEngine engine;
};

// The controller is shared, so the steps run as one sequence in which each starts from the pane
// the last one left: General, Mute, General, Mute, then closed and reopened on Mute.
TEST_F(PreferenceWindowTest, ToolbarSwitchesPanesKeepingTheTopEdgeAndEscapeCloses)
{
    PreferenceWindowController &controller = PreferenceWindowController::shared();
    EXPECT_EQ(&controller, &PreferenceWindowController::shared());
    controller.showWindow();
    PreferenceWindow *window = controller.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(controller.selectedItemIdentifier(), QStringLiteral("GeneralToolbarItem"));

    window->move(120, 140);
    // Read back after the move instead of assuming 140, because the platform may place the window
    // elsewhere.
    const int top = window->geometry().top();
    GeneralViewController &general = GeneralViewController::shared();
    MuteViewController &mute = MuteViewController::shared();
    expectWindowFitsPane(controller, &general, top);
    // The pop-up is enabled once the engine's voices have arrived, so the screenshot shows the
    // loaded pane.
    ASSERT_TRUE(waitUntil([&] { return child<QComboBox>(&general, "speakerPopUpButton")->isEnabled(); }));
    EXPECT_FALSE(saveScreenshot(window->grab().toImage(), QStringLiteral("preferences-general")).isEmpty());

    // Gives both lists something to show in the screenshot of the Mute pane.
    UserDefaults::standard().setValue(SettingsKeys::muteUserIds,
                                      QVariantList{QVariantMap{{QStringLiteral("UserId"), QStringLiteral("12345678")}}});
    UserDefaults::standard().setValue(SettingsKeys::muteWords,
                                      QVariantList{QVariantMap{{QStringLiteral("Word"), QStringLiteral("草")}},
                                                   QVariantMap{{QStringLiteral("Word"), QStringLiteral("spam")}}});
    clickToolbarItem(controller, "MuteToolbarItem");
    EXPECT_EQ(controller.selectedItemIdentifier(), QStringLiteral("MuteToolbarItem"));
    expectWindowFitsPane(controller, &mute, top);
    EXPECT_FALSE(general.isVisible());
    // With equal heights the geometry checks would pass even if the window never resized.
    EXPECT_NE(general.sizeHint().height(), mute.sizeHint().height()) << "the switch shows no resize";
    EXPECT_FALSE(saveScreenshot(window->grab().toImage(), QStringLiteral("preferences-mute")).isEmpty());

    clickToolbarItem(controller, "GeneralToolbarItem");
    expectWindowFitsPane(controller, &general, top);
    EXPECT_TRUE(toolbarItem(controller, "GeneralToolbarItem")->isChecked());
    EXPECT_FALSE(toolbarItem(controller, "MuteToolbarItem")->isChecked());

    // Escape closes the window from wherever the focus is inside it.
    clickToolbarItem(controller, "MuteToolbarItem");
    window->activateWindow();
    QCheckBox *focused = child<QCheckBox>(&mute, "enableMuteWordButton");
    // The key goes to a control inside the pane, so the window closes only if Escape gets from
    // there to the window.
    focused->setFocus();
    QTest::keyClick(focused, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());

    // Opened again: the same window, with the pane chosen last.
    PreferenceWindowController::shared().showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(PreferenceWindowController::shared().window(), window);
    EXPECT_EQ(controller.selectedItemIdentifier(), QStringLiteral("MuteToolbarItem"));
    expectWindowFitsPane(controller, &mute, top);

    // An action whose name belongs to no pane must leave the selection as it is.
    QAction unknown;
    unknown.setObjectName(QStringLiteral("OtherToolbarItem"));
    controller.changeViewController(&unknown);
    EXPECT_EQ(controller.selectedItemIdentifier(), QStringLiteral("MuteToolbarItem"));
    // The controller remembers its pane beyond this test, and the first check above expects
    // General, so General is put back.
    clickToolbarItem(controller, "GeneralToolbarItem");
    window->close();
}

// A General pane of its own for each test, with a recorded sound device.
class GeneralPaneTest : public ::testing::Test
{
protected:
    GeneralPaneTest()
    {
        auto output = std::make_unique<FakeAudioOutput>();
        // The plain pointer is taken before ownership moves into the pane. It stays usable for as
        // long as the pane keeps the device.
        audio = output.get();
        pane = std::make_unique<GeneralViewController>(VoicevoxWrapper::create(), std::move(output));
    }

    template <class Widget>
    Widget *control(const char *name) { return child<Widget>(pane.get(), name); }

    QComboBox *popUp() { return control<QComboBox>("speakerPopUpButton"); }

    // Shows the pane and waits for the engine's voices.
    void showWithSpeakers()
    {
        // Waits for the asynchronous voice list. A failing ASSERT here ends only this helper, not
        // the test.
        pane->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
        ASSERT_TRUE(waitUntil([&] { return popUp()->isEnabled(); }));
    }

    // Members are destroyed in reverse order, so the pane goes first, while the engine and the
    // settings still exist.
    RegisteredDefaults settings;
    FakeSpeechEngine engine;
    FakeAudioOutput *audio = nullptr;
    std::unique_ptr<GeneralViewController> pane;
};

// The engine lists its styles in the order 2, 0, 3. Stored id 3 is therefore shown at index 2 and
// id 0 at index 1, while 99 is not offered and falls back to index 0. Ids and indexes differ on
// purpose, so mixing them up fails.
TEST_F(GeneralPaneTest, SpeakerPopUpSelectsTheStoredSpeakerWhenTheEngineHasIt)
{
    const struct {
        int stored;
        int shownIndex;
    } cases[] = {{3, 2}, {0, 1}, {99, 0}};
    for (const auto &c : cases) {
        UserDefaults::standard().setValue(SettingsKeys::commentSpeechVoicevoxSpeaker, c.stored);
        // Hiding first makes the next show a real one, so the pane takes up the newly stored id.
        pane->hide();
        showWithSpeakers();
        EXPECT_EQ(popUp()->count(), 3) << c.stored;
        EXPECT_EQ(popUp()->currentIndex(), c.shownIndex) << c.stored;
        EXPECT_TRUE(control<QPushButton>("speakSampleButton")->isEnabled());
        // Showing the pane does not touch the stored choice, even when it is missing.
        EXPECT_EQ(UserDefaults::standard().value(SettingsKeys::commentSpeechVoicevoxSpeaker), c.stored);
    }
    // The items are one per style, not per speaker, so the same speaker appears twice. The style
    // id in brackets tells them apart.
    EXPECT_EQ(pane->speakerPopUpItems(),
              (QList<GeneralViewController::SpeakerPopUpItem>{{2, QStringLiteral("四国めたん - ノーマル [2]")},
                                                              {0, QStringLiteral("四国めたん - あまあま [0]")},
                                                              {3, QStringLiteral("ずんだもん - ノーマル [3]")}}));

    // Picking a voice stores its style id.
    popUp()->setFocus();
    // The last case left index 0 selected, so Up has nowhere to go. Down then selects index 1,
    // whose id is 0, and the store changes from 99 to 0.
    QTest::keyClick(popUp(), Qt::Key_Up);
    EXPECT_EQ(popUp()->currentIndex(), 0);
    QTest::keyClick(popUp(), Qt::Key_Down);
    EXPECT_EQ(UserDefaults::standard().value(SettingsKeys::commentSpeechVoicevoxSpeaker), 0);
}

TEST_F(GeneralPaneTest, WithoutTheEngineThePopUpStaysDisabledWithItsNotice)
{
    // Stopped before the pane is shown, so the voices cannot be loaded.
    engine.stop();
    // Must exist before the pane is shown, or the error could be logged unseen.
    LogCapture log;
    pane->show();
    // The pop-up is disabled before and after the failure, so the log line is the only sign that
    // the attempt is over.
    ASSERT_TRUE(waitUntil([&] { return log.contains(Logger::Level::error, QStringLiteral("couldNotConnect")); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(popUp()->isEnabled());
    ASSERT_EQ(popUp()->count(), 1);
    EXPECT_EQ(popUp()->itemText(0), L10n::voicevoxNotFound());
    EXPECT_FALSE(control<QPushButton>("speakSampleButton")->isEnabled());
}

TEST_F(GeneralPaneTest, SampleIsSpokenAtTheStoredVolumeOnceAtATime)
{
    UserDefaults::standard().setValue(SettingsKeys::commentSpeechVolume, 40);
    UserDefaults::standard().setValue(SettingsKeys::commentSpeechVoicevoxSpeaker, 3);
    showWithSpeakers();
    QPushButton *sample = control<QPushButton>("speakSampleButton");
    QProgressBar *progress = control<QProgressBar>("speakSampleProgressIndicator");
    EXPECT_FALSE(progress->isVisible());

    QTest::mouseClick(sample, Qt::LeftButton);
    // Checked with no wait: the button must be disabled within the click itself, or a quick second
    // press could start another sample.
    EXPECT_FALSE(sample->isEnabled());
    EXPECT_TRUE(progress->isVisible());
    QTest::mouseClick(sample, Qt::LeftButton); // a second press meets a disabled button
    ASSERT_TRUE(waitUntil([&] { return !audio->clips.isEmpty(); }));
    EXPECT_TRUE(sample->isEnabled());
    EXPECT_FALSE(progress->isVisible());
    EXPECT_EQ(audio->clips.size(), 1);

    // One query, one synthesis and one clip together show that the second press had no effect.
    ASSERT_EQ(engine.server().requests("/audio_query").size(), 1);
    const FakeHttpRequest query = engine.server().requests("/audio_query").front();
    // The sentence is percent-encoded in the request, so it has to be fully decoded before
    // comparing.
    EXPECT_EQ(query.query.queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded), SpeechSettings::sampleSentence());
    EXPECT_EQ(query.query.queryItemValue(QStringLiteral("speaker")), QStringLiteral("3"));
    ASSERT_EQ(engine.server().requests("/synthesis").size(), 1);
    const QJsonObject synthesis = QJsonDocument::fromJson(engine.server().requests("/synthesis").front().body).object();
    // The stored volume is a percentage and the engine takes a factor: 40 becomes 0.4.
    EXPECT_DOUBLE_EQ(synthesis.value(QStringLiteral("volumeScale")).toDouble(), 0.4);
    EXPECT_DOUBLE_EQ(synthesis.value(QStringLiteral("speedScale")).toDouble(), 1.0);
}

TEST_F(GeneralPaneTest, AFailedSampleMakesTheButtonUsableAgain)
{
    showWithSpeakers();
    // The two cases fail at different points. In the first the engine refuses the request; in the
    // second it answers with status 200, but the bytes are no playable clip.
    const struct {
        const char *what;
        FakeHttpResponse synthesis;
    } cases[] = {
        {"engine error", FakeHttpResponse::status(500)},
        {"not a clip", FakeHttpResponse::bytes(200, "RIFF....not audio", "audio/wav")},
    };
    QPushButton *sample = control<QPushButton>("speakSampleButton");
    for (const auto &c : cases) {
        engine.synthesis().respond(c.synthesis);
        // The server keeps its requests from case to case, so each case counts from here.
        const int before = int(engine.server().requests("/synthesis").size());
        QTest::mouseClick(sample, Qt::LeftButton);
        // A click disables the button until the attempt ends, so its being enabled again marks the
        // end of the failure.
        ASSERT_TRUE(waitUntil([&] { return sample->isEnabled(); })) << c.what;
        EXPECT_EQ(engine.server().requests("/synthesis").size(), before + 1) << c.what;
        EXPECT_FALSE(control<QProgressBar>("speakSampleProgressIndicator")->isVisible()) << c.what;
    }
    EXPECT_TRUE(audio->clips.isEmpty());
}

TEST_F(GeneralPaneTest, EveryCheckBoxWritesItsKeyAndFollowsChangesMadeElsewhere)
{
    const struct {
        const char *control;
        SettingsKey<bool> key;
    } cases[] = {
        {"enableBrowserTabSelectionSyncButton", SettingsKeys::enableBrowserTabSelectionSync},
        {"enableSpeakNameButton", SettingsKeys::commentSpeechEnableName},
        {"enableSpeakGiftButton", SettingsKeys::commentSpeechEnableGift},
        {"enableSpeakAdButton", SettingsKeys::commentSpeechEnableAd},
        {"enableEmotionMessageButton", SettingsKeys::enableEmotionMessage},
        {"enableLiveNotificationButton", SettingsKeys::enableLiveNotification},
        {"enableDebugMessageButton", SettingsKeys::enableDebugMessage},
    };
    pane->show();
    UserDefaults &defaults = UserDefaults::standard();
    for (const auto &c : cases) {
        QCheckBox *box = control<QCheckBox>(c.control);
        // Taken from the store, as the initial value may differ from key to key. The rest of the
        // loop works with either value.
        const bool initial = defaults.value(c.key);
        EXPECT_EQ(box->isChecked(), initial) << c.control;

        // Besides the new value, this checks that the click writes its own key once and touches no
        // other.
        EXPECT_EQ(keysWrittenDuring([&] { clickIndicator(box); }), QStringList{c.key.string()}) << c.control;
        EXPECT_EQ(defaults.value(c.key), !initial) << c.control;

        // Shown, and not written back: the change elsewhere is the only write.
        EXPECT_EQ(keysWrittenDuring([&] { defaults.setValue(c.key, initial); }), QStringList{c.key.string()})
            << c.control;
        EXPECT_EQ(box->isChecked(), initial) << c.control << ": a change made elsewhere";
    }
}

TEST_F(GeneralPaneTest, VolumeSliderAndBrowserChoiceWriteTheirKeysAndFollowChanges)
{
    pane->show();
    UserDefaults &defaults = UserDefaults::standard();
    QSlider *slider = control<QSlider>("speakVolumeSlider");
    QLabel *value = control<QLabel>("speakVolumeValueTextField");
    EXPECT_EQ(slider->value(), 100);
    EXPECT_EQ(value->text(), QStringLiteral("100"));
    slider->setFocus();
    // Left takes one step, from 100 to 99, and Home jumps to the slider's minimum, 0. The label
    // must follow at once each time.
    QTest::keyClick(slider, Qt::Key_Left);
    EXPECT_EQ(defaults.value(SettingsKeys::commentSpeechVolume), 99);
    EXPECT_EQ(value->text(), QStringLiteral("99"));
    QTest::keyClick(slider, Qt::Key_Home);
    EXPECT_EQ(defaults.value(SettingsKeys::commentSpeechVolume), 0);
    EXPECT_EQ(keysWrittenDuring([&] { defaults.setValue(SettingsKeys::commentSpeechVolume, 40); }).size(), 1)
        << "a change shown is not written back";
    EXPECT_EQ(slider->value(), 40);
    EXPECT_EQ(value->text(), QStringLiteral("40"));

    QRadioButton *chrome = control<QRadioButton>("chromeButtonCell");
    QRadioButton *safari = control<QRadioButton>("safariButtonCell");
    EXPECT_TRUE(chrome->isChecked());
    EXPECT_FALSE(safari->isEnabled());
    // The button is disabled, so the click must leave the stored 1001, the value that goes with
    // Chrome.
    clickIndicator(safari);
    EXPECT_EQ(defaults.value(SettingsKeys::browserInUse), 1001);

    // A stored 1002 must be shown even though the user cannot choose that button.
    EXPECT_EQ(keysWrittenDuring([&] { defaults.setValue(SettingsKeys::browserInUse, 1002); }).size(), 1);
    EXPECT_TRUE(safari->isChecked());
    EXPECT_FALSE(chrome->isChecked());
    clickIndicator(chrome);
    EXPECT_EQ(defaults.value(SettingsKeys::browserInUse), 1001);
    // A number that fits neither button clears both and stays stored. Qt's radio buttons are
    // exclusive by default, and the checked one then ignores setChecked(false), so showing no
    // choice takes more than unchecking each button.
    defaults.setValue(SettingsKeys::browserInUse, 7);
    EXPECT_FALSE(chrome->isChecked());
    EXPECT_FALSE(safari->isChecked());
    EXPECT_EQ(defaults.value(SettingsKeys::browserInUse), 7);
}

// Qt calls a URL handler's slot by its name through the meta-object, so this needs Q_OBJECT and a
// declared slot. As the class is defined in a .cpp file, the generated moc file is included at the
// end.
class OpenedPages : public QObject
{
    Q_OBJECT
public:
    std::vector<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls.push_back(url); }
};

TEST_F(GeneralPaneTest, SiteButtonOpensTheConfiguredWebSite)
{
    OpenedPages pages;
    // Routes https pages to the recorder, so that no browser is started.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &pages, "open");
    const QString key = QString::fromLatin1(ServiceHosts::speechEngineWebSiteKey);
    pane->show();
    QPushButton *site = control<QPushButton>("voicevoxSiteButton");
    // Nothing is stored under the key yet, so this click opens the default site.
    QTest::mouseClick(site, Qt::LeftButton);
    UserDefaults::standard().setValue(key, QStringLiteral("https://engine.example.org/"));
    QTest::mouseClick(site, Qt::LeftButton);
    UserDefaults::standard().setValue(key, QStringLiteral("file:///etc/passwd"));
    QTest::mouseClick(site, Qt::LeftButton);
    // Takes the test's own address out of the store again.
    UserDefaults::standard().removeValue(key);
    // Qt keeps a pointer to the handler, so it must be unset before the recorder goes out of
    // scope.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    // Three clicks leave two https pages, in click order. The stored address is opened without its
    // trailing slash, and the file: address adds no page.
    EXPECT_EQ(pages.urls, (std::vector<QUrl>{QUrl(QStringLiteral("https://voicevox.example.jp")),
                                             QUrl(QStringLiteral("https://engine.example.org"))}));
}

} // namespace

#include "PreferenceWindow_test.moc"
