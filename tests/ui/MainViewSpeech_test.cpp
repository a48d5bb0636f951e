// Which of a window's comments are read aloud, in which form, and when its
// speech manager runs.

#include "MainViewHarness.h"

#include "ButtonClicks.h"
#include "LogCapture.h"
#include "SpeechFakes.h"

#include <QCheckBox>
#include <QThread>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <utility>

namespace {

using Harness = MainViewHarness;

// What reached the speech manager, and on which thread: every text handed
// over becomes one audio loader.
struct SpeechRecorder {
    struct HandOff {
        QString text;
        QThread *thread;
    };

    // Guards handOffs: the loader factory appends on whichever thread calls it while a test polls
    // texts() from its own. Mutable, so the const readers can lock it.
    mutable std::mutex mutex;
    QList<HandOff> handOffs;
    // Both fakes are owned here and only lent to the manager, so the recorder must outlive the
    // managers it makes.
    FakeAudioOutput audioOutput;
    FakeSystemVoice systemVoice;

    // The loader factory keeps a plain pointer to this recorder, which may therefore be neither
    // moved nor destroyed while the manager can still make loaders.
    std::unique_ptr<SpeechManager> makeManager()
    {
        SpeechManager::Environment environment;
        environment.makeAudioLoader = [this](const QString &text) {
            std::lock_guard lock(mutex);
            handOffs.append({text, QThread::currentThread()});
            return std::make_shared<FakeAudioLoader>(text);
        };
        // The empty deleter keeps the shared pointer from deleting a member of this struct when
        // its last owner lets go.
        environment.audioOutput = std::shared_ptr<AudioOutput>(&audioOutput, [](AudioOutput *) {});
        environment.systemVoice = &systemVoice;
        return std::make_unique<SpeechManager>(environment);
    }

    // Copies under the lock, so the caller can compare while more texts arrive. The order is that
    // in which the loaders were made.
    QStringList texts() const
    {
        std::lock_guard lock(mutex);
        QStringList result;
        for (const HandOff &handOff : handOffs)
            result << handOff.text;
        return result;
    }

    // Also true when nothing was recorded, so it proves something only beside a check that texts
    // did arrive.
    bool allOffTheMainThread() const
    {
        std::lock_guard lock(mutex);
        return std::all_of(handOffs.cbegin(), handOffs.cend(),
                           [](const HandOff &handOff) { return handOff.thread != qApp->thread(); });
    }
};

// A window whose comments go to a recorded speech manager through a serial
// background queue, so a comment handed over last arrives last.
struct SpeechHarness {
    // Must stay declared before the harness: members are destroyed in reverse order, so the window
    // goes first, while the recorder its manager points to still exists.
    SpeechRecorder recorder;
    Harness harness{QSize(900, 600), [this](MainViewController::Services &services) {
                        services.speechManager = recorder.makeManager();
                        services.speechQueue = std::make_shared<ThreadPoolTaskQueue>(1);
                    }};

    // The switch is off at first and a click flips it. Tests that click the button themselves pass
    // false, so that their first click turns it on.
    SpeechHarness(bool speakOn = true)
    {
        if (speakOn)
            clickIndicator(harness.view->speakButton());
    }

    void receive(const Chat &chat)
    {
        harness.view->nicoManagerDidReceiveChat(harness.session, chat);
        Harness::settle();
    }

    // Everything read up to a marker comment handed over after it; name
    // look-ups still waiting find no name.
    QStringList readTexts()
    {
        // The marker takes the same path as a comment under test, so once it arrives, whatever was
        // handed over earlier has arrived too. An empty result then means "not read" and not "not
        // yet read". The marker must be readable itself: call this only with the switch on, in a
        // live program more than five seconds in.
        receive(Harness::makeChat(QStringLiteral("おわり"), QStringLiteral("99999")));
        // The marker's own look-up must find no name: with a name in front of it, neither
        // contains() nor removeAll() would match the bare text. Each answer has to take one
        // look-up off the list for the loop to end.
        while (!harness.session->lookups.isEmpty())
            harness.session->answerLookup(std::nullopt);
        EXPECT_TRUE(waitUntil([this] { return recorder.texts().contains(QStringLiteral("おわり")); }));
        QStringList texts = recorder.texts();
        texts.removeAll(QStringLiteral("おわり"));
        return texts;
    }

    void setNamesRead(bool read) { harness.view->setSpeechNameEnabled(read); }
};

Chat giftChat(const QString &text)
{
    Chat chat = Harness::makeChat(text, QStringLiteral("54321"), Premium::system);
    // A closed port on loopback: the cell's picture fails at once.
    chat.chatType = ChatType::gift(QUrl(QStringLiteral("http://127.0.0.1:9/gift.png")));
    return chat;
}

Chat adChat(const QString &text)
{
    Chat chat = Harness::makeChat(text, QStringLiteral("54321"), Premium::system);
    chat.chatType = ChatType::nicoad();
    return chat;
}

TEST(MainViewSpeechTest, CommentsAreReadOnlyMoreThanFiveSecondsAfterTheFirstData)
{
    LogCapture log;
    SpeechHarness speech;
    speech.harness.connectTo();
    // With the manager known to run, the comment skipped below can only have been held back for
    // coming too early.
    ASSERT_TRUE(waitUntil([&] { return speech.harness.view->speechManager()->isStarted(); }));

    // Three seconds in is still within the first five, and 3 + 3 = 6 is past them, so the first
    // comment is dropped and the second read.
    speech.harness.advance(3);
    speech.receive(Harness::makeChat(QStringLiteral("はやい")));
    EXPECT_TRUE(log.contains(Logger::Level::debug, QStringLiteral("Skip enqueuing early chats.")));
    speech.harness.advance(3);
    speech.receive(Harness::makeChat(QStringLiteral("こんにちは")));
    // Comparing the whole list also shows that the early comment was dropped for good, not read
    // late.
    EXPECT_EQ(speech.readTexts(), QStringList{QStringLiteral("こんにちは")});
    EXPECT_TRUE(speech.recorder.allOffTheMainThread());
}

TEST(MainViewSpeechTest, GiftsAndAdsAreReadWithoutTheirPictographWhenSwitchedOn)
{
    struct Case {
        const char *name;
        Chat chat;
        bool giftsOn;
        bool adsOn;
        QStringList read;
    };
    // In the gift and ad rows the two switches have opposite values, so mixing them up would fail.
    // The caster and the operator stay unread with both on, and the premium user is read with both
    // off.
    const QList<Case> cases = {
        {"gift on", giftChat(QStringLiteral("🎁 ギフトが贈られました")), true, false,
         {QStringLiteral("ギフトが贈られました")}},
        {"gift off", giftChat(QStringLiteral("🎁 ギフトが贈られました")), false, true, {}},
        {"ad on", adChat(QStringLiteral("📣 広告が入りました")), false, true, {QStringLiteral("広告が入りました")}},
        {"ad off", adChat(QStringLiteral("📣 広告が入りました")), true, false, {}},
        {"ideographic space after the pictograph", adChat(QStringLiteral("📣　広告です")), false, true,
         {QStringLiteral("広告です")}},
        {"a pictograph outside the range stays", adChat(QStringLiteral("☀ 晴れ")), false, true,
         {QStringLiteral("☀ 晴れ")}},
        {"caster", Harness::makeChat(QStringLiteral("放送者です"), QStringLiteral("1"), Premium::caster), true, true, {}},
        {"operator", Harness::makeChat(QStringLiteral("運営です"), QStringLiteral("1"), Premium::operator_), true, true,
         {}},
        {"premium user", Harness::makeChat(QStringLiteral("こんばんは"), QStringLiteral("2"), Premium::premium), false,
         false, {QStringLiteral("こんばんは")}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        SpeechHarness speech;
        // With names on, the premium user's comment needs a look-up; readTexts() answers it with
        // no name, so the text is expected bare.
        speech.setNamesRead(true);
        speech.harness.view->setSpeechGiftEnabled(testCase.giftsOn);
        speech.harness.view->setSpeechAdEnabled(testCase.adsOn);
        speech.harness.connectTo();
        speech.harness.advance(6);
        speech.receive(testCase.chat);
        // Names are read, but never before gifts and ads.
        EXPECT_EQ(speech.readTexts(), testCase.read);
    }
}

TEST(MainViewSpeechTest, NamesComeFromHandleNamesThenNicknamesAndAnonymousUsersHaveNone)
{
    SpeechHarness speech;
    speech.setNamesRead(true);
    speech.harness.connectTo();
    speech.harness.advance(6);
    speech.harness.handleNames->setHandleName(QStringLiteral("たろう"), QStringLiteral("111"), QStringLiteral("co1"));

    // One user for each outcome: 111 has a handle name, 222 gets a nickname from a look-up, and
    // a:Xy-9 is anonymous and is read without a name.
    speech.receive(Harness::makeChat(QStringLiteral("ひとつめ"), QStringLiteral("111")));
    speech.receive(Harness::makeChat(QStringLiteral("ふたつめ"), QStringLiteral("222")));
    speech.receive(Harness::makeChat(QStringLiteral("みっつめ"), QStringLiteral("a:Xy-9")));
    // The handle name needs no look-up; the others wait for theirs (and
    // the user-id cells ask for the same names). Answers come on the
    // session's queue thread.
    const QList<ScriptedNicoManager::Lookup> lookups = std::exchange(speech.harness.session->lookups, {});
    // The loop runs over the list taken out above, so a look-up set off by an answer lands in the
    // session's new list and cannot upset the iteration.
    for (const ScriptedNicoManager::Lookup &lookup : lookups) {
        EXPECT_NE(lookup.userId, QStringLiteral("111"));
        const std::optional<QString> nickname =
            lookup.userId == QStringLiteral("222") ? std::optional<QString>(QStringLiteral("はなこ")) : std::nullopt;
        // Joined at once, so the locals captured by reference stay alive and the answers come one
        // after another.
        std::thread([&] { lookup.completion(nickname); }).join();
    }
    ASSERT_TRUE(waitUntil([&] { return speech.recorder.texts().size() == 3; }));
    EXPECT_EQ(speech.recorder.texts(), (QStringList{QStringLiteral("たろう、ひとつめ"), QStringLiteral("はなこ、ふたつめ"),
                                                   QStringLiteral("みっつめ")}));
    EXPECT_TRUE(speech.recorder.allOffTheMainThread());
}

TEST(MainViewSpeechTest, ATimeShiftProgramIsNeverRead)
{
    SpeechHarness speech;
    speech.harness.connectTo(Harness::makeLive(QStringLiteral("lv100000001"), true));
    speech.harness.advance(6);
    // readTexts() would fail here: its marker would not be read either, and the wait for it would
    // run out.
    speech.receive(Harness::makeChat(QStringLiteral("こんにちは")));
    Harness::settle();
    EXPECT_FALSE(speech.harness.view->speechManager()->isStarted());

    // The same comment in a live program is read.
    SpeechHarness live;
    live.harness.connectTo();
    live.harness.advance(6);
    live.receive(Harness::makeChat(QStringLiteral("こんにちは")));
    EXPECT_EQ(live.readTexts(), QStringList{QStringLiteral("こんにちは")});
    // Checked last, so a late hand-over from the time-shift window has had as long to show up as
    // the live one needed.
    EXPECT_TRUE(speech.recorder.texts().isEmpty());
}

TEST(MainViewSpeechTest, TheSpeakSwitchStartsTheManagerOnlyWhileConnectedAndAlwaysTellsTheWindow)
{
    SpeechHarness speech(false);
    MainViewController &view = *speech.harness.view;
    clickIndicator(view.speakButton());
    Harness::settle();
    EXPECT_FALSE(view.speechManager()->isStarted()) << "not connected";
    EXPECT_EQ(speech.harness.delegate.events.last(), QStringLiteral("speech(1)"));

    speech.harness.connectTo();
    // The switch was already on, so connecting alone starts the manager.
    EXPECT_TRUE(view.speechManager()->isStarted());
    clickIndicator(view.speakButton());
    Harness::settle();
    EXPECT_FALSE(view.speechManager()->isStarted());
    EXPECT_EQ(speech.harness.delegate.events.last(), QStringLiteral("speech(0)"));

    // Switched off, nothing is handed over: once switched on again, a
    // comment handed over after it is the only one that arrives.
    speech.harness.advance(6);
    // Six seconds after connecting the early limit is over, so only the switch explains why this
    // comment is not read.
    speech.receive(Harness::makeChat(QStringLiteral("こんにちは")));
    clickIndicator(view.speakButton());
    Harness::settle();
    EXPECT_TRUE(view.speechManager()->isStarted());
    // Only the marker came through: the comment received while the switch was off was not saved up
    // for later.
    EXPECT_EQ(speech.readTexts(), QStringList{});
    // A disconnect stops it again.
    view.nicoManagerDidDisconnect(speech.harness.session, NicoDisconnectContext::normal());
    Harness::settle();
    EXPECT_FALSE(view.speechManager()->isStarted());
}

} // namespace
