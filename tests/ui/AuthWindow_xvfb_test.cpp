// The sign-in window in a real web engine against the fake maker host: the
// callback arrives by redirect or by script, and only the callback page's
// main frame may deliver it.

#include "Controllers/AuthWindowController/AuthWindowController.h"
#include "FakeHttpServer.h"
#include "FakeLiveService.h"
#include "FakeTokenStore.h"
#include "LogCapture.h"
#include "Infrastructures/Logger.h"
#include "Infrastructures/ServiceHosts.h"
#include "Infrastructures/UserDefaults.h"
#include "Managers/AuthManager/AuthManager.h"
#include "Managers/AuthManager/TokenJson.h"
#include "WebPageClicks.h"

#include <QDesktopServices>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace {

// Loads pages from local servers into the real web view and checks what a mivolta: callback
// address leaves behind: the stored token, the login reported to the delegate and the state of the
// window. The fixture points the service settings at its servers before it builds the manager and
// controller, and afterwards searches everything printed or logged for secrets. For that search,
// the access, refresh and ID tokens here all contain the word SECRET. Outcomes arrive over the
// event loop, so the tests wait for a signal, a request, a log record or the window to hide.
const QByteArray tokenJson =
    R"({"access_token":"ACCESS-SECRET","token_type":"Bearer","expires_in":3600,"scope":"openid","refresh_token":"REFRESH-SECRET","id_token":"ID-SECRET"})";

// The JSON is percent-encoded so that its quotes and braces survive in an address: {"a":1} becomes
// %7B%22a%22%3A1%7D. An apostrophe is encoded too, so the result can stand inside the
// single-quoted script string of navigatingPage().
QByteArray callbackAddress(const QByteArray &json = tokenJson)
{
    return "mivolta:?response=" + QUrl::toPercentEncoding(QString::fromUtf8(json));
}

// A page whose script sends its own frame to `target` once it has loaded.
QByteArray navigatingPage(const QByteArray &target)
{
    // The title and the console line carry the marker on purpose: if either is passed on to a log
    // or to Qt's output, TearDown() finds it.
    return "<!doctype html><html><head><title>ACCESS-SECRET</title></head><body>signing in"
           "<script>console.error('ACCESS-SECRET');"
           "setTimeout(function () { window.location.href = '" + target + "'; }, 50);</script></body></html>";
}

QByteArray framePage(const QUrl &frame)
{
    return "<!doctype html><html><body><iframe src=\"" + frame.toEncoded() + "\"></iframe></body></html>";
}

FakeHttpResponse html(const QByteArray &body)
{
    return FakeHttpResponse::text(200, body, "text/html; charset=utf-8");
}

FakeHttpResponse redirect(const QByteArray &location)
{
    return FakeHttpResponse::status(302).header("Location", location);
}

// Waits until `finished`, a spy on a view's loadFinished, has seen a load
// that succeeded.
bool waitForSuccessfulLoad(const QSignalSpy &finished)
{
    return QTest::qWaitFor(
        [&] {
            return std::any_of(finished.cbegin(), finished.cend(),
                               [](const QList<QVariant> &arguments) { return arguments.value(0).toBool(); });
        },
        10000);
}

// Qt's own messages (the web engine prints page console lines through them).
QStringList qtMessages;
// Qt takes a plain function as message handler, which cannot capture anything, so the list and the
// earlier handler live outside the fixture.
QtMessageHandler previousHandler = nullptr;

void recordQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Each message is recorded and then handed on, so the usual output of the test run is kept.
    qtMessages << message;
    if (previousHandler)
        previousHandler(type, context, message);
}

// Counts instead of setting a flag, so that a login reported twice fails as well.
struct LoginRecorder : AuthWindowControllerDelegate {
    void authWindowControllerDidCompleteLogin(AuthWindowController *) override { ++logins; }
    int logins = 0;
};

class AuthWindowTest : public ::testing::Test
{
public:
    // The handler goes in first, to catch what the web view prints while it is being built. The
    // settings are in place before the manager and the controller exist, so they hold at whatever
    // point these read them.
    void SetUp() override
    {
        qtMessages.clear();
        previousHandler = qInstallMessageHandler(recordQtMessage);
        UserDefaults::standard().setValue(ServiceHosts::makerCallbackKey, callbackHost.origin());
        UserDefaults::standard().setValue(ServiceHosts::makerWebKey, callbackHost.origin());
        UserDefaults::standard().setValue(ServiceHosts::serviceOAuthKey, oauthHost.origin());
        // The manager owns the fake store, but the store's state is shared with the fixture, which
        // can therefore look at the saved record directly.
        manager = std::make_unique<AuthManager>(std::make_unique<FakeTokenStore>(store));
        controller = std::make_unique<AuthWindowController>(manager.get());
        controller->setDelegate(&recorder);
    }

    void TearDown() override
    {
        // The controller goes while the handler is still recording, so messages from its own
        // destruction are searched too. It also has to go before the manager, to which it holds a
        // plain pointer.
        controller.reset();
        qInstallMessageHandler(previousHandler);
        for (const QString &message : qtMessages)
            EXPECT_FALSE(message.contains(QLatin1String("SECRET"))) << "printed: " << message.toStdString();
        for (const Logger::Record &record : log.records()) {
            EXPECT_FALSE(record.message.contains(QLatin1String("SECRET"))) << record.message.toStdString();
            // The log must not contain the callback address at all, not even without a token; Qt's
            // own messages are searched for the marker only.
            EXPECT_FALSE(record.message.contains(QLatin1String("mivolta:"))) << record.message.toStdString();
        }
        // The settings are shared by the whole process, so they are removed before another test
        // can pick up these servers' addresses.
        for (const char *key : {ServiceHosts::makerCallbackKey, ServiceHosts::makerWebKey, ServiceHosts::serviceOAuthKey})
            UserDefaults::standard().removeValue(key);
    }

    void signInAt(const QUrl &start)
    {
        controller->showSignIn(start);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    }

    // The log grows for as long as the fixture lives, so this is a running total: callers compare
    // it with an earlier value.
    qsizetype refusalCount() const
    {
        return log.messages(Logger::Level::warning).filter(QRegularExpression(QStringLiteral("^Refused a sign-in callback"))).size();
    }

    void expectSignedIn()
    {
        // The window hiding is the sign that the sign-in is over; the store, the manager and the
        // delegate are checked only after it.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !controller->window()->isVisible(); }, 10000)) << "window still open";
        ASSERT_TRUE(store->record);
        // Both sides are decoded before they are compared, so the stored form may differ from the
        // JSON that was received.
        EXPECT_EQ(StoredToken::decode(*store->record), TokenResponse::decode(tokenJson));
        EXPECT_EQ(manager->currentToken(), TokenResponse::decode(tokenJson));
        EXPECT_EQ(recorder.logins, 1);
        // The script page calls itself ACCESS-SECRET, so this also shows that a page's title does
        // not end up on the window.
        EXPECT_EQ(controller->window()->windowTitle(), QStringLiteral("Mivolta"));
    }

    void loadNextPage()
    {
        callbackHost.on("GET", "/next").respond(html("<!doctype html><html><body>next</body></html>"));
        QWebEngineView *view = controller->authViewController()->webView();
        QSignalSpy finished(view, &QWebEngineView::loadFinished);
        view->load(callbackHost.url("/next"));
        // The refused load may still report its own end first.
        ASSERT_TRUE(waitForSuccessfulLoad(finished));
        EXPECT_EQ(view->url(), callbackHost.url("/next"));
    }

    void expectNothingChanged()
    {
        EXPECT_FALSE(store->record);
        EXPECT_FALSE(manager->currentToken());
        EXPECT_EQ(recorder.logins, 0);
        // A refused callback leaves the window open, unlike one from the right page that lacks a
        // token.
        EXPECT_TRUE(controller->window()->isVisible());
    }

    // Three servers give three origins, so a page can be foreign merely by being served from
    // another one.
    FakeHttpServer oauthHost;
    FakeHttpServer callbackHost;
    FakeHttpServer foreignHost;
    std::shared_ptr<FakeTokenStore::State> store = std::make_shared<FakeTokenStore::State>();
    std::unique_ptr<AuthManager> manager;
    std::unique_ptr<AuthWindowController> controller;
    // As a later member it is destroyed before the controller would be; TearDown() resets the
    // controller first, so that one is not left with a dangling delegate.
    LoginRecorder recorder;
    LogCapture log;
};

TEST_F(AuthWindowTest, RedirectChainFromTheAuthorizationPageSignsIn)
{
    // Two redirects in a row: the authorization host sends the browser to /callback, and that
    // page's answer leads to the mivolta: address. The last step comes from the callback host,
    // which is why it is accepted.
    oauthHost.on("GET", "/oauth2/authorize").respond(redirect(callbackHost.url("/callback?code=1").toEncoded()));
    callbackHost.on("GET", "/callback").respond(redirect(callbackAddress()));
    signInAt(manager->authWebUrl());
    expectSignedIn();
    EXPECT_EQ(oauthHost.requests("/oauth2/authorize").value(0).query.queryItemValue("client_id"), QStringLiteral("Qm7RvKp2LzW9xTa4"));
}

TEST_F(AuthWindowTest, ScriptNavigationOfTheCallbackPageSignsIn)
{
    // Here the callback page really loads, and its script then moves the main frame on, without a
    // redirect from the server.
    callbackHost.on("GET", "/callback").respond(html(navigatingPage(callbackAddress())));
    signInAt(callbackHost.url("/callback"));
    expectSignedIn();
}

TEST_F(AuthWindowTest, CallbackFromAnyOtherPageOrFrameIsRefused)
{
    struct Case {
        const char *name;
        // Prepares the servers and returns the address to start from. It takes the fixture because
        // the servers' addresses are known only while the test runs.
        std::function<QUrl(AuthWindowTest &)> script;
    };
    const Case cases[] = {
        {"script on a foreign origin", [](AuthWindowTest &t) {
             t.foreignHost.on("GET", "/page").respond(html(navigatingPage(callbackAddress())));
             return t.foreignHost.url("/page");
         }},
        {"redirect by a foreign origin", [](AuthWindowTest &t) {
             t.foreignHost.on("GET", "/page").respond(redirect(callbackAddress()));
             return t.foreignHost.url("/page");
         }},
        {"subframe of the callback host", [](AuthWindowTest &t) {
             // The origin is right in this case, but the navigation comes from an embedded frame,
             // so a check of the host alone would let it through.
             t.callbackHost.on("GET", "/frame").respond(html(navigatingPage(callbackAddress())));
             t.callbackHost.on("GET", "/outer").respond(html(framePage(t.callbackHost.url("/frame"))));
             return t.callbackHost.url("/outer");
         }},
        {"foreign subframe in the callback page", [](AuthWindowTest &t) {
             // The reverse: the outer page is the right one, and the foreign page sits inside it.
             // The address shown by the view therefore says nothing about who sent the callback.
             t.foreignHost.on("GET", "/frame").respond(html(navigatingPage(callbackAddress())));
             t.callbackHost.on("GET", "/outer").respond(html(framePage(t.foreignHost.url("/frame"))));
             return t.callbackHost.url("/outer");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one log; without the earlier count, a refusal from the case before would
        // end the wait at once.
        const qsizetype refusalsBefore = refusalCount();
        signInAt(c.script(*this));
        ASSERT_TRUE(QTest::qWaitFor([&] { return refusalCount() > refusalsBefore; }, 10000));
        // Whatever the refused callback could have set off was queued before
        // the next page's load began: once that page has loaded, it would show.
        loadNextPage();
        expectNothingChanged();
    }
}

TEST_F(AuthWindowTest, CallbackWithoutATokenClosesTheWindowAndChangesNothing)
{
    // The first target has no response at all, the second is valid JSON with nothing but an access
    // token. Both come from the right host, so the window closes, but nothing may be stored or
    // reported.
    for (const QByteArray &target : {QByteArray("mivolta:"), callbackAddress(R"({"access_token":"ACCESS-SECRET"})")}) {
        SCOPED_TRACE(target.toStdString());
        callbackHost.on("GET", "/callback").respond(redirect(target));
        signInAt(callbackHost.url("/callback"));
        ASSERT_TRUE(QTest::qWaitFor([this] { return !controller->window()->isVisible(); }, 10000));
        EXPECT_FALSE(store->record);
        EXPECT_FALSE(manager->currentToken());
        EXPECT_EQ(recorder.logins, 0);
    }
}

TEST_F(AuthWindowTest, APageThatStallsIsStoppedAfterTheLoadTimeout)
{
    EXPECT_EQ(controller->authViewController()->loadTimeout(), std::chrono::seconds(60));
    // The default of 60 seconds is checked first and then shortened, so that the test need not
    // wait a minute.
    controller->authViewController()->setLoadTimeout(std::chrono::milliseconds(300));
    oauthHost.on("GET", "/oauth2/authorize").always(FakeHttpResponse::hangWithoutAnswer());
    QSignalSpy finished(controller->authViewController()->webView(), &QWebEngineView::loadFinished);
    signInAt(manager->authWebUrl());

    ASSERT_TRUE(finished.wait(10000)) << "the stalled load was never stopped";
    // A stopped load ends with loadFinished(false); the warning checked next tells this apart from
    // a load that failed for another reason.
    EXPECT_FALSE(finished.first().first().toBool());
    EXPECT_FALSE(log.messages(Logger::Level::warning).filter(QStringLiteral("made no progress")).isEmpty());
    expectNothingChanged();
}

TEST_F(AuthWindowTest, ClearingWebsiteDataForgetsTheCookies)
{
    callbackHost.on("GET", "/login").always(html("<html>signed in</html>").header("Set-Cookie", "session=1; Path=/"));
    callbackHost.on("GET", "/check").always(html("<html>check</html>"));
    // Until the page has loaded, its response (and its cookie) may not have
    // been taken in yet; the next navigation would cancel it.
    auto loadAndWait = [this](const QString &path) {
        const int before = callbackHost.requestCount();
        QSignalSpy loaded(controller->authViewController()->webView(), &QWebEngineView::loadFinished);
        signInAt(callbackHost.url(path));
        // The request must have arrived and the page must have loaded. wait() sees only signals
        // still to come, so a load that ended during the first wait is found through isEmpty().
        return callbackHost.waitForRequests(before + 1) && (!loaded.isEmpty() || loaded.wait(10000));
    };
    ASSERT_TRUE(loadAndWait("/login"));
    ASSERT_TRUE(loadAndWait("/check"));
    // Shows that the cookie was kept and sent back; without this, its absence after the clearing
    // would prove nothing.
    EXPECT_EQ(callbackHost.requests("/check").last().header("Cookie"), QByteArray("session=1"));

    controller->authViewController()->clearWebsiteData();
    ASSERT_TRUE(loadAndWait("/check"));
    EXPECT_TRUE(callbackHost.requests("/check").last().header("Cookie").isEmpty());
}

// The whole fake service's sign-in in the real web view: its authorization
// page's consent button, then the maker's callback.
TEST(AuthWindowAgainstTheFakeServiceTest, ConsentOnTheAuthorizationPageSignsIn)
{
    FakeLiveService service;
    // The settings have to point at the fake service before the manager is asked for the
    // authorization address.
    service.pointSettingsAt(UserDefaults::standard());
    auto store = std::make_shared<FakeTokenStore::State>();
    AuthManager manager(std::make_unique<FakeTokenStore>(store));
    AuthWindowController controller(&manager);
    LoginRecorder recorder;
    controller.setDelegate(&recorder);
    QSignalSpy loaded(controller.authViewController()->webView(), &QWebEngineView::loadFinished);
    controller.showSignIn(manager.authWebUrl());
    // The consent button can be clicked only once its page is there; a failed load also emits this
    // signal, hence the check of its argument.
    ASSERT_TRUE(loaded.wait(10000));
    ASSERT_TRUE(loaded.first().first().toBool());

    // runJavaScript() returns before the script has run, so the test waits for the login to be
    // reported instead of checking straight away.
    controller.authViewController()->webView()->page()->runJavaScript(QStringLiteral("document.getElementById('consent').click();"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.logins == 1; }, 10000));
    ASSERT_TRUE(manager.currentToken());
    EXPECT_EQ(manager.currentToken()->accessToken, QStringLiteral("access-1"));
    EXPECT_TRUE(store->record);
}

// Stands for the desktop's handlers of link schemes.
class DesktopHandlers : public QObject
{
    Q_OBJECT
public:
    explicit DesktopHandlers(const QStringList &schemes)
        : m_schemes(schemes)
    {
        for (const QString &scheme : m_schemes)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~DesktopHandlers() override
    {
        for (const QString &scheme : m_schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QStringList opened;

public slots:
    void open(const QUrl &url) { opened << url.toString(); }

private:
    QStringList m_schemes;
};

// The links are clicked as the user does: the engine hands a link of a
// scheme it does not know on only after a user's click.
TEST_F(AuthWindowTest, ClickedLinksStayInsideTheSignInWindow)
{
    DesktopHandlers handlers({QStringLiteral("xyzzy"), QStringLiteral("mailto")});
    const QByteArray links = "<!doctype html><html><body>"
                             "<p><a id=\"xyzzy\" href=\"xyzzy:run?argument=--evil\">run</a></p>"
                             "<p><a id=\"mailto\" href=\"mailto:someone@example.invalid?attach=/etc/passwd\">mail</a></p>"
                             "<p><a id=\"page\" href=\"/next\">next</a></p>"
                             "<p><a id=\"callback\" href=\"" + callbackAddress() + "\">done</a></p>"
                             "</body></html>";
    callbackHost.on("GET", "/links").always(html(links));
    callbackHost.on("GET", "/next").always(html(links));

    enum class Outcome { refused, shown, signedIn };
    const struct {
        const char *link;
        Outcome outcome;
    } clicks[] = {
        {"xyzzy", Outcome::refused},
        {"mailto", Outcome::refused},
        {"page", Outcome::shown},
        {"callback", Outcome::signedIn},
    };
    QWebEngineView *view = controller->authViewController()->webView();
    QSignalSpy finished(view, &QWebEngineView::loadFinished);
    signInAt(callbackHost.url("/links"));
    ASSERT_TRUE(finished.wait(10000));
    for (const auto &click : clicks) {
        SCOPED_TRACE(click.link);
        finished.clear();
        clickInPage(view, QString::fromLatin1(click.link));
        switch (click.outcome) {
        case Outcome::refused:
            // The engine ends the navigation it did not take; a later click
            // would otherwise cut it short before it reached a handler.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty() || !handlers.opened.isEmpty(); }, 10000));
            EXPECT_EQ(view->url(), callbackHost.url("/links"));
            break;
        case Outcome::shown:
            ASSERT_TRUE(waitForSuccessfulLoad(finished));
            EXPECT_EQ(view->url(), callbackHost.url("/next"));
            break;
        case Outcome::signedIn:
            expectSignedIn();
            break;
        }
    }
    // The refused links were clicked before the page that was shown was
    // asked for: a handler would have had them by then.
    EXPECT_EQ(handlers.opened, QStringList());
}

} // namespace

#include "AuthWindow_xvfb_test.moc"
