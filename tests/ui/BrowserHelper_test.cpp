#include "Controllers/BrowserHelper/BrowserHelper.h"
#include "Controllers/BrowserHelper/PageViewQuestion.h"
#include "EventLoopWait.h"
#include "FakeBrowserDevTools.h"
#include "FakeHttpServer.h"
#include "Infrastructures/ServiceHosts.h"
#include "Infrastructures/UserDefaults.h"
#include "LogCapture.h"
#include "ManualScheduler.h"

#include <gtest/gtest.h>

namespace {

const QString portKey = QString::fromLatin1(ServiceHosts::browserDebuggingPortKey);

// Pages that cannot be asked about themselves: another debugger holds them.
const QByteArray twoTabs = R"([
  {"id":"A1","type":"background_page","title":"ext","url":"chrome-extension://abc/bg.html"},
  {"id":"B2","type":"page","title":"Live","url":"https://live.example.jp/watch/lv123456789"},
  {"id":"C3","type":"page","title":"Other","url":"https://example.jp/"}
])";

struct Outcome
{
    // Kept apart from url, because an empty url is both the starting state and a valid answer.
    bool answered = false;
    std::optional<QString> url;

    BrowserHelperType::Completion handler()
    {
        // The handler writes through a pointer to this Outcome, so the object must stay in place
        // for as long as an answer can come.
        return [this](const std::optional<QString> &value) {
            answered = true;
            url = value;
        };
    }
};

class BrowserHelperTest : public ::testing::Test
{
protected:
    BrowserHelperTest() { UserDefaults::standard().setValue(portKey, int(server.port())); }
    ~BrowserHelperTest() override { UserDefaults::standard().removeValue(portKey); }

    // Reads once and waits for the answer.
    Outcome read(BrowserHelper &helper, BrowserInUseType browser = BrowserInUseType::chrome)
    {
        Outcome outcome;
        helper.extractUrl(browser, &context, outcome.handler());
        // Callers may rely on the completion never running inside extractUrl(), even for errors
        // known at once, such as an invalid port.
        EXPECT_FALSE(outcome.answered) << "answered before the call returned";
        EXPECT_TRUE(waitUntil([&] { return outcome.answered; }));
        return outcome;
    }

    FakeHttpServer server;
    QObject context;
    // For the tests that are not about the answer limit: a clock that never
    // moves, so the limit cannot run out on a slow machine.
    const std::shared_ptr<ManualScheduler> stillClock = std::make_shared<ManualScheduler>();
};

TEST_F(BrowserHelperTest, WithoutAnswersOfThePagesTheCurrentTabIsTheFirstPageOfTheList)
{
    server.on("GET", "/json/list").respond(FakeHttpResponse::json(200, twoTabs));
    BrowserHelper helper({1.0, stillClock});
    const Outcome outcome = read(helper);
    EXPECT_EQ(outcome.url, QStringLiteral("https://live.example.jp/watch/lv123456789"));
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests().front().method, QByteArray("GET"));
    EXPECT_EQ(server.requests().front().target, QByteArray("/json/list"));
}

TEST_F(BrowserHelperTest, AnswersWithoutATabGiveNothing)
{
    const struct {
        const char *what;
        FakeHttpResponse answer;
        std::optional<QString> loggedError; // none: no error record
    } cases[] = {
        {"no page", FakeHttpResponse::json(200, R"([{"type":"service_worker","url":"https://a/"}])"), std::nullopt},
        {"empty list", FakeHttpResponse::json(200, "[]"), std::nullopt},
        {"first page without address", FakeHttpResponse::json(200, R"([{"type":"page"},{"type":"page","url":"x"}])"),
         std::nullopt},
        {"only the browser's own pages",
         FakeHttpResponse::json(200, R"([{"type":"page","url":"devtools://devtools/bundled/inspector.html"},)"
                                     R"({"type":"page","url":"Chrome://newtab/"}])"),
         std::nullopt},
        {"garbage", FakeHttpResponse::text(200, "<html>not json"),
         QStringLiteral("Unreadable answer of the browser's debugging endpoint. 14 bytes")},
        {"an object", FakeHttpResponse::json(200, R"({"type":"page","url":"https://a/"})"),
         QStringLiteral("Unreadable answer of the browser's debugging endpoint. 34 bytes")},
        {"server error", FakeHttpResponse::status(500), QString()},
        {"connection dropped", FakeHttpResponse::stream().chunk("[").resetConnection(), QString()},
    };
    BrowserHelper helper({1.0, stillClock});
    for (const auto &c : cases) {
        server.on("GET", "/json/list").respond(c.answer);
        LogCapture log;
        const Outcome outcome = read(helper);
        EXPECT_EQ(outcome.url, std::nullopt) << c.what;
        const QStringList errors = log.messages(Logger::Level::error);
        if (!c.loggedError)
            EXPECT_TRUE(errors.isEmpty()) << c.what << ": " << errors.join('|').toStdString();
        else if (c.loggedError->isEmpty())
            EXPECT_EQ(errors.size(), 1) << c.what;
        else
            EXPECT_EQ(errors, QStringList{*c.loggedError}) << c.what;
    }
}

TEST_F(BrowserHelperTest, NoBrowserListeningGivesNothingAndIsLogged)
{
    server.stopListening();
    BrowserHelper helper({1.0, stillClock});
    LogCapture log;
    EXPECT_EQ(read(helper).url, std::nullopt);
    ASSERT_EQ(log.messages(Logger::Level::error).size(), 1);
    EXPECT_TRUE(log.messages(Logger::Level::error).front().startsWith(
        QStringLiteral("The browser's debugging endpoint failed: ")));
}

TEST_F(BrowserHelperTest, ABrowserThatHangsIsGivenUpAfterTheLimit)
{
    server.on("GET", "/json/list").respond(FakeHttpResponse::hangWithoutAnswer());
    const auto clock = std::make_shared<ManualScheduler>();
    BrowserHelper helper({1.0, clock});
    LogCapture log;
    Outcome outcome;
    helper.extractUrl(BrowserInUseType::chrome, &context, outcome.handler());
    // The clock starts moving once the server holds the request, so the time runs out on a silent
    // browser and not on an unsent question.
    ASSERT_TRUE(server.waitForRequests(1));

    // 0.999 s is still within the limit, and the further 0.001 s reaches 1.0 s. The answer comes
    // during advance() itself, with no waiting in between.
    clock->advance(0.999);
    EXPECT_FALSE(outcome.answered);
    clock->advance(0.001);
    EXPECT_TRUE(outcome.answered);
    EXPECT_EQ(outcome.url, std::nullopt);
    EXPECT_EQ(log.messages(Logger::Level::error), QStringList{QStringLiteral("The browser did not answer within 1.0 s.")});
    // The abandoned request is cancelled and its end does not answer again.
    ASSERT_TRUE(waitUntil([&] { return server.openConnectionCount() == 0; }));
}

TEST_F(BrowserHelperTest, APortThatNeverStopsSendingFailsAtTheSizeLimitBeforeTheTimeLimit)
{
    server.on("GET", "/json/list").respond(FakeHttpResponse::stream().flood("[" + QByteArray(64 * 1024, ' ')));
    const auto clock = std::make_shared<ManualScheduler>();
    BrowserHelper helper({1.0, clock});
    LogCapture log;
    Outcome outcome;
    helper.extractUrl(BrowserInUseType::chrome, &context, outcome.handler());
    ASSERT_TRUE(waitUntil([&] { return outcome.answered; }, 30000)) << server.bytesSent() << " bytes sent";

    EXPECT_EQ(outcome.url, std::nullopt);
    EXPECT_GT(server.bytesSent(), BrowserHelper::maximumAnswerSize);
    EXPECT_EQ(clock->pendingCount(), 0) << "the time limit is dropped with the answer";
    const QString sizeText = QStringLiteral("4194304 bytes");
    EXPECT_EQ(log.messages(Logger::Level::error),
              (QStringList{QStringLiteral("The answer of ") + server.url("/json/list").toString()
                               + QStringLiteral(" passed its limit of ") + sizeText
                               + QStringLiteral("; the transfer stops."),
                           QStringLiteral("The browser's debugging endpoint failed: response validation failed: "
                                          "the body is larger than its limit of ")
                               + sizeText}));
    ASSERT_TRUE(waitUntil([&] { return server.openConnectionCount() == 0; }));
}

TEST_F(BrowserHelperTest, TheTimeLimitIsCheckedAsDataArrives)
{
    // The clock passes the limit without its timer running, as when a flood
    // of read events holds the timer back: the next piece must end the read.
    server.on("GET", "/json/list").respond(FakeHttpResponse::held());
    const auto clock = std::make_shared<ManualScheduler>();
    BrowserHelper helper({1.0, clock});
    LogCapture log;
    Outcome outcome;
    helper.extractUrl(BrowserInUseType::chrome, &context, outcome.handler());
    const auto responder = server.waitForHeldResponder();
    ASSERT_TRUE(responder);

    clock->setNow(clock->now() + 1.0);
    responder->sendChunk("[");
    ASSERT_TRUE(waitUntil([&] { return outcome.answered; }));
    EXPECT_EQ(outcome.url, std::nullopt);
    EXPECT_EQ(log.messages(Logger::Level::error), QStringList{QStringLiteral("The browser did not answer within 1.0 s.")});
    EXPECT_EQ(clock->pendingCount(), 0) << "the timer is dropped once the read is given up";
    ASSERT_TRUE(waitUntil([&] { return !responder->isConnected(); })) << "the request is cancelled";
}

TEST_F(BrowserHelperTest, WhatCannotBeAskedIsAnsweredWithNothingAndNoRequest)
{
    BrowserHelper helper({1.0, stillClock});
    {
        LogCapture log;
        EXPECT_EQ(read(helper, BrowserInUseType::safari).url, std::nullopt);
        EXPECT_EQ(log.messages(Logger::Level::error), QStringList{QStringLiteral("Safari is not available on this system.")});
    }
    for (const QVariant &port : {QVariant(QStringLiteral("http")), QVariant(0), QVariant(70000)}) {
        UserDefaults::standard().setValue(portKey, port);
        LogCapture log;
        EXPECT_EQ(read(helper).url, std::nullopt) << port.toString().toStdString();
        EXPECT_EQ(log.messages(Logger::Level::error),
                  QStringList{QStringLiteral("Invalid browser debugging port: ") + port.toString()});
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(BrowserHelperTest, NoAnswerReachesAContextThatIsGone)
{
    server.on("GET", "/json/list").always(FakeHttpResponse::json(200, twoTabs));
    BrowserHelper helper({1.0, stillClock});
    Outcome outcome;
    auto gone = std::make_unique<QObject>();
    helper.extractUrl(BrowserInUseType::chrome, gone.get(), outcome.handler());
    gone.reset();
    ASSERT_TRUE(server.waitForRequests(1));
    // A second read with a living context shows when the first would have been answered.
    const Outcome later = read(helper);
    EXPECT_TRUE(later.url.has_value());
    EXPECT_FALSE(outcome.answered);
}

// A browser with several windows, read through its page sockets.
class BrowserTabChoiceTest : public ::testing::Test
{
protected:
    using Target = FakeBrowserDevTools::Target;

    BrowserTabChoiceTest() { UserDefaults::standard().setValue(portKey, int(browser.port())); }
    ~BrowserTabChoiceTest() override { UserDefaults::standard().removeValue(portKey); }

    // Reads once and waits for the answer; the clock stays still.
    std::optional<QString> read()
    {
        Outcome outcome;
        helper.extractUrl(BrowserInUseType::chrome, &context, outcome.handler());
        EXPECT_TRUE(waitUntil([&] { return outcome.answered; }));
        return outcome.url;
    }

    static Target page(const char *id, const QString &url, const char *visibility, bool hasFocus = false)
    {
        Target target;
        target.id = QString::fromLatin1(id);
        target.title = url;
        target.url = url;
        target.visibilityState = QString::fromLatin1(visibility);
        target.hasFocus = hasFocus;
        return target;
    }

    FakeBrowserDevTools browser;
    QObject context;
    const std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    BrowserHelper helper{{1.0, clock}};
};

const QString window1Program = QStringLiteral("https://live.example.jp/watch/lv123456789");
const QString window2Program = QStringLiteral("https://live.example.jp/watch/lv555555555");

TEST_F(BrowserTabChoiceTest, TheTabTheUserSeesWinsOverTheOrderOfTheList)
{
    const auto unlisted = [](Target target) {
        target.socket = Target::Socket::unlisted;
        return target;
    };
    const struct {
        const char *what;
        QList<Target> targets;
        std::optional<QString> expected;
        QStringList asked; // the pages asked about themselves, in any order
    } cases[] = {
        {"window 2 has the keyboard, window 1's tab was selected last",
         {page("W1", window1Program, "visible"), page("W2", window2Program, "visible", true)}, window2Program,
         {"W1", "W2"}},
        {"window 1 minimised, the keyboard in another program",
         {page("W1", window1Program, "hidden"), page("W2", window2Program, "visible")}, window2Program, {"W1", "W2"}},
        {"behind the selected tab of the only window",
         {page("T1", window1Program, "hidden"), page("T2", QStringLiteral("https://example.jp/"), "visible", true)},
         QStringLiteral("https://example.jp/"), {"T1", "T2"}},
        {"the browser's own pages first, even with the keyboard",
         {page("D1", QStringLiteral("devtools://devtools/bundled/devtools_app.html?remoteBase=x"), "visible", true),
          page("C1", QStringLiteral("chrome://newtab/"), "visible"),
          page("U1", QStringLiteral("chrome-untrusted://new-tab-page/one-google-bar"), "visible"),
          page("E1", QStringLiteral("chrome-extension://abcdefghijklmnop/popup.html"), "visible"),
          page("P1", window1Program, "visible")},
         window1Program, {"P1"}},
        {"a page that cannot be asked may be the one in front",
         {unlisted(page("W1", window1Program, "visible")), page("W2", window2Program, "hidden")}, window1Program,
         {"W2"}},
        {"every window minimised", {page("W1", window1Program, "hidden"), page("W2", window2Program, "hidden")},
         std::nullopt, {"W1", "W2"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        browser.setTargets(c.targets);
        const qsizetype questionsBefore = browser.questions().size();
        EXPECT_EQ(read(), c.expected);
        QStringList asked;
        for (const FakeBrowserDevTools::Question &question : browser.questions().mid(questionsBefore)) {
            asked << question.targetId;
            EXPECT_EQ(question.text.toUtf8(), PageViewQuestion::request());
        }
        asked.sort();
        EXPECT_EQ(asked, c.asked) << "one question for each page of the list that is not the browser's own";
        EXPECT_TRUE(waitUntil([&] { return browser.openPageSocketCount() == 0; })) << "a page socket stayed open";
    }
    EXPECT_EQ(browser.refusedOriginCount(), 0);
    EXPECT_EQ(PageViewQuestion::request(),
              QByteArray(R"json({"id":1,"method":"Runtime.evaluate","params":{"expression":"({visibilityState: )json"
                         R"json(document.visibilityState, hasFocus: document.hasFocus()})","returnByValue":true}})json"));
}

TEST_F(BrowserTabChoiceTest, WithTheKeyboardElsewhereTheTabThatHadItLastStaysTheCurrentOne)
{
    browser.setTargets({page("W1", window1Program, "visible"), page("W2", window2Program, "visible", true)});
    EXPECT_EQ(read(), window2Program);
    // The user goes over to this program: no tab has the keyboard now, and
    // the list still begins with window 1's tab.
    browser.setTargets({page("W1", window1Program, "visible"), page("W2", window2Program, "visible")});
    EXPECT_EQ(read(), window2Program);
    EXPECT_EQ(read(), window2Program);
    // Window 2 is minimised.
    browser.setTargets({page("W1", window1Program, "visible"), page("W2", window2Program, "hidden")});
    EXPECT_EQ(read(), window1Program);
    // A reader that never saw the keyboard anywhere goes by the list.
    BrowserHelper fresh({1.0, clock});
    browser.setTargets({page("W1", window1Program, "visible"), page("W2", window2Program, "visible")});
    Outcome outcome;
    fresh.extractUrl(BrowserInUseType::chrome, &context, outcome.handler());
    ASSERT_TRUE(waitUntil([&] { return outcome.answered; }));
    EXPECT_EQ(outcome.url, window1Program);
}

TEST_F(BrowserTabChoiceTest, PagesThatDoNotAnswerInTimeAreTakenAsMaybeSeen)
{
    Target frozen = page("W2", window2Program, "hidden");
    frozen.socket = Target::Socket::silent;
    browser.setTargets({page("W1", window1Program, "hidden"), frozen, page("W3", QStringLiteral("https://example.jp/"), "visible")});
    LogCapture log;
    Outcome outcome;
    helper.extractUrl(BrowserInUseType::chrome, &context, outcome.handler());
    // The other two pages have answered (the reader closes a page's socket
    // once it has its answer); the frozen one is awaited for the pages'
    // share of the limit.
    ASSERT_TRUE(waitUntil([&] { return browser.questions().size() == 3 && browser.openPageSocketCount() == 1; }));
    EXPECT_FALSE(outcome.answered);
    clock->advance(BrowserHelper::Options{}.pageAnswerLimitSeconds - 0.001);
    EXPECT_FALSE(outcome.answered);
    clock->advance(0.001);
    ASSERT_TRUE(outcome.answered);
    EXPECT_EQ(outcome.url, window2Program);
    EXPECT_TRUE(log.contains(Logger::Level::debug,
                             QStringLiteral("Tabs of the browser that did not say whether they are shown: 1")));
    EXPECT_TRUE(log.messages(Logger::Level::error).isEmpty());
    EXPECT_TRUE(waitUntil([&] { return browser.openPageSocketCount() == 0; })) << "the frozen page's socket stayed open";
}

TEST_F(BrowserTabChoiceTest, ABrowserWithHundredsOfTabsIsAskedAboutTheFirstOnesOnly)
{
    QList<Target> targets;
    for (int tab = 0; tab < 300; ++tab)
        targets << page(QByteArray::number(tab).constData(), QStringLiteral("https://example.jp/%1").arg(tab), "hidden");
    browser.setTargets(targets);
    // The tabs past those asked may be seen, as far as the reader knows.
    EXPECT_EQ(read(), QStringLiteral("https://example.jp/%1").arg(BrowserHelper::maximumAskedTabs));
    EXPECT_EQ(browser.questions().size(), BrowserHelper::maximumAskedTabs);
}

TEST(PageViewQuestionTest, OnlyTheAnswerByValueToTheQuestionGivesAView)
{
    const struct {
        const char *answer;
        std::optional<bool> visible; // none: no view
        bool hasFocus;
    } cases[] = {
        {R"({"id":1,"result":{"result":{"type":"object","value":{"visibilityState":"visible","hasFocus":true}}}})", true,
         true},
        {R"({"id":1,"result":{"result":{"type":"object","value":{"visibilityState":"hidden","hasFocus":false}}}})", false,
         false},
        {R"({"id":1,"result":{"result":{"type":"object","value":{"visibilityState":"prerender","hasFocus":false}}}})",
         false, false},
        {R"({"id":2,"result":{"result":{"type":"object","value":{"visibilityState":"visible","hasFocus":true}}}})",
         std::nullopt, false},
        {R"({"method":"Runtime.executionContextCreated","params":{}})", std::nullopt, false},
        {R"({"id":1,"result":{"result":{"type":"object","className":"Object","objectId":"-1.1.1"}}})", std::nullopt,
         false},
        {R"({"id":1,"result":{"result":{"type":"object","value":{"visibilityState":"visible","hasFocus":"yes"}}}})",
         std::nullopt, false},
        {R"({"id":1,"result":{"result":{"type":"object","subtype":"error"},"exceptionDetails":{"text":"Uncaught"}}})",
         std::nullopt, false},
        {R"({"id":1,"error":{"code":-32601,"message":"'Runtime.evaluate' wasn't found"}})", std::nullopt, false},
        {"not json", std::nullopt, false},
    };
    for (const auto &c : cases) {
        const std::optional<PageView> view = PageViewQuestion::viewFromAnswer(QByteArray(c.answer));
        ASSERT_EQ(view.has_value(), c.visible.has_value()) << c.answer;
        if (view) {
            EXPECT_EQ(view->visible, *c.visible) << c.answer;
            EXPECT_EQ(view->hasFocus, c.hasFocus) << c.answer;
        }
    }
}

} // namespace
