#include "Controllers/BrowserHelper/BrowserHelper.h"
#include "EventLoopWait.h"
#include "FakeHttpServer.h"
#include "Infrastructures/ServiceHosts.h"
#include "Infrastructures/UserDefaults.h"
#include "LogCapture.h"
#include "ManualScheduler.h"

#include <gtest/gtest.h>

namespace {

const QString portKey = QString::fromLatin1(ServiceHosts::browserDebuggingPortKey);

const QByteArray twoTabs = R"([
  {"id":"A1","type":"background_page","title":"ext","url":"chrome-extension://abc/bg.html"},
  {"id":"B2","type":"page","title":"Live","url":"https://live.example.jp/watch/lv123456789",
   "webSocketDebuggerUrl":"ws://127.0.0.1/devtools/page/B2"},
  {"id":"C3","type":"page","title":"Other","url":"https://example.jp/"}
])";

struct Outcome
{
    bool answered = false;
    std::optional<QString> url;

    BrowserHelperType::Completion handler()
    {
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

TEST_F(BrowserHelperTest, CurrentTabIsTheFirstPageOfTheList)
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
    ASSERT_TRUE(server.waitForRequests(1));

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

} // namespace
