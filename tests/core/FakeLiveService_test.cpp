// The fake service as the application's own readers take it (the live
// session's road is LiveSessionEndToEnd_dbus_test), and the fake as a program.

#include "EventLoopWait.h"
#include "FakeLiveService.h"
#include "FakeTokenStore.h"

#include "Infrastructures/ServiceHosts.h"
#include "Infrastructures/UserDefaults.h"
#include "Managers/AuthManager/AuthCallback.h"
#include "Managers/AuthManager/AuthManager.h"
#include "Managers/AuthManager/TokenJson.h"
#include "Managers/LiveThumbnailManager/LiveWatchPage.h"
#include "Managers/NicoManager/Models/UserNickname.h"
#include "Managers/RankingManager/RankingPage.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A status of 0 means that no answer came in time, so a check for a real status fails without a
// separate flag.
struct Exchange {
    int status = 0;
    QByteArray location;
    QByteArray body;
};

// One request without following redirects, as a browser's single step.
Exchange fetch(const QUrl &url, const QByteArray &method = "GET", const QByteArray &body = {},
               const QByteArray &bearer = {})
{
    // Shared by all calls and built on the first one. It has to outlive each reply that it
    // creates.
    static QNetworkAccessManager network;
    QNetworkRequest request(url);
    // Qt 6 follows redirects by default. The sign-in test needs each 302 and its Location as they
    // are, and its last target has the application's own scheme, which is no address to fetch.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!bearer.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + bearer);
    if (method == "POST")
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    QNetworkReply *reply = network.sendCustomRequest(request, method, body);
    Exchange exchange;
    if (!waitUntil([reply] { return reply->isFinished(); }, 10000))
        return exchange;
    exchange.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    exchange.location = reply->rawHeader("Location");
    exchange.body = reply->readAll();
    // Freed through the event loop, after status, header and body have been copied out.
    reply->deleteLater();
    return exchange;
}

class FakeLiveServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        service.addProgram();
        // The application's readers look up their addresses in the settings, so this has to come
        // before any of them builds a URL. From then on they reach the fake without being told of
        // it.
        service.pointSettingsAt(UserDefaults::standard());
    }

    FakeLiveService service;
};

// Walks the sign-in one step at a time: consent page, consent form, callback page, application
// scheme, token. Each step uses the address that the one before it returned.
TEST_F(FakeLiveServiceTest, SignInEndsInTheApplicationsSchemeWithATokenTheServiceAccepts)
{
    AuthManager account(std::make_unique<FakeTokenStore>());
    const Exchange page = fetch(account.authWebUrl());
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("id=\"consent\""));

    // Escaped because the id becomes part of a form body, where characters such as & or = would
    // split the field.
    const QByteArray form = "client_id=" + QUrl::toPercentEncoding(service.account().clientId());
    const Exchange consent = fetch(service.host(ServiceHosts::serviceOAuthKey).url("/oauth2/authorize/consent"), "POST", form);
    ASSERT_EQ(consent.status, 302);
    const QUrl callbackPage = QUrl::fromEncoded(consent.location);
    const Exchange callback = fetch(callbackPage);
    ASSERT_EQ(callback.status, 302);

    const QUrl target = QUrl::fromEncoded(callback.location);
    EXPECT_TRUE(AuthCallback::isCallbackUrl(target));
    // The question is asked about the page that issued the redirect, not about the target it
    // points to.
    EXPECT_TRUE(AuthCallback::isTrustedSource(callbackPage));
    const std::optional<QString> response = AuthCallback::responseValue(target);
    ASSERT_TRUE(response);
    std::optional<AuthManagerToken> token;
    // The token is checked right after this call, so the result has to be delivered before the
    // call returns. A result of another kind leaves the token empty and stops the test there.
    account.extractCallbackResponseAndSaveToken(*response, [&](const AuthManagerResult &result) {
        if (const auto *signedIn = std::get_if<AuthManagerToken>(&result))
            token = *signedIn;
    });
    ASSERT_TRUE(token);
    // Uses the token against the service itself, which shows more than that the application could
    // parse it.
    EXPECT_EQ(fetch(service.host(ServiceHosts::serviceOAuthKey).url("/open_id/userinfo"), "GET", {},
                    token->accessToken.toUtf8()).status,
              200);
    EXPECT_EQ(service.account().signInCount(), 1);
    // The callback page is fetched a second time with the code that the first visit already used
    // up.
    EXPECT_EQ(fetch(callbackPage).status, 400) << "a code is good for one sign-in";

    // Without the consent step, and with a client the service does not know.
    service.account().setConsentsAtOnce(true);
    // With consent given at once, the same address that returned the page with status 200 above
    // now redirects directly.
    EXPECT_EQ(fetch(account.authWebUrl()).status, 302);
    QUrl foreign = account.authWebUrl();
    // Replaces the whole query, so the client id is the unknown one and nothing of the valid
    // request remains.
    foreign.setQuery(QStringLiteral("response_type=code&client_id=someone-else"));
    EXPECT_EQ(fetch(foreign).status, 400);
}

// Feeds what the fake serves to the application's own parsers, so a change of format on either
// side fails here.
TEST_F(FakeLiveServiceTest, PagesPicturesAndNamesAreWhatTheApplicationReads)
{
    const QString liveId = service.stream().program().liveProgramId;
    const Exchange watchPage = fetch(LiveWatchPage::pageUrl(liveId));
    ASSERT_EQ(watchPage.status, 200);
    const std::optional<QUrl> thumbnail = LiveWatchPage::extractThumbnailUrl(QString::fromUtf8(watchPage.body));
    ASSERT_TRUE(thumbnail);
    // Decoding the picture proves that the extracted address leads to real image data; a broken
    // one would give an empty size.
    EXPECT_EQ(QImage::fromData(fetch(*thumbnail).body).size(), QSize(320, 180));
    const QUrl icon = ServiceHosts::url(ServiceHosts::serviceImageKey, QStringLiteral("/nicoaccount/usericon/0/1001.jpg"));
    EXPECT_EQ(QImage::fromData(fetch(icon).body).size(), QSize(64, 64));
    EXPECT_EQ(fetch(LiveWatchPage::pageUrl(QStringLiteral("lv999999999"))).status, 404);

    // Set before the pages are fetched. Pages hold 20 entries, so rank 3 belongs on the first, and
    // the second page must be full without listing this program.
    service.pages().setRank(liveId, 3);
    const QHash<QString, int> first = RankingPage::parseRanks(QString::fromUtf8(fetch(RankingPage::makePageUrl(1, 1)).body));
    EXPECT_EQ(first.size(), 20);
    EXPECT_EQ(first.value(liveId), 3);
    const QHash<QString, int> second = RankingPage::parseRanks(QString::fromUtf8(fetch(RankingPage::makePageUrl(2, 1)).body));
    EXPECT_EQ(second.size(), 20);
    EXPECT_FALSE(second.contains(liveId));

    QUrl nicknameUrl = ServiceHosts::url(ServiceHosts::serviceApiKey, QStringLiteral("/api/v1/user/nickname"));
    nicknameUrl.setQuery(QStringLiteral("userId=1001"));
    const auto nickname = UserNickname::decode(fetch(nicknameUrl).body);
    ASSERT_TRUE(nickname);
    EXPECT_EQ(nickname->data.nickname, QStringLiteral("ユーザー1001"));

    // The browser's current tab: the first "page" entry, after a background page.
    auto currentTab = [this] {
        const QJsonArray targets =
            QJsonDocument::fromJson(fetch(QUrl(QStringLiteral("http://127.0.0.1:%1/json/list").arg(service.browser().port()))).body)
                .array();
        // The list may begin with entries of other types, so the search goes by type and takes the
        // first "page", not the first entry.
        for (const QJsonValue &target : targets) {
            if (target[QLatin1String("type")].toString() == QLatin1String("page"))
                return target[QLatin1String("url")].toString();
        }
        return QString();
    };
    EXPECT_EQ(currentTab(), LiveWatchPage::pageUrl(liveId).toString());
    service.browser().setCurrentTab(QStringLiteral("https://www.example.com/other"));
    EXPECT_EQ(currentTab(), QStringLiteral("https://www.example.com/other"));
}

// Runs the fake as a separate process and checks that its printed lines, its settings file and its
// answers agree with each other.
TEST(FakeServiceProgramTest, PrintsItsAddressesWritesTheSettingsAndServes)
{
    QTemporaryDir scratch;
    const QString settingsFile = scratch.filePath(QStringLiteral("defaults.ini"));
    QProcess program;
    // Passes the child's error output on to the test's own, so that a failed start explains
    // itself, while standard output stays free for reading lines.
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(MIVOLTA_FAKE_SERVICE_PROGRAM),
                  {QStringLiteral("--settings"), settingsFile, QStringLiteral("--live-id"), QStringLiteral("lv111111111"),
                   QStringLiteral("--live-id"), QStringLiteral("lv222222222")});
    QStringList lines;
    // Ends at "ready" or when the process has stopped, so a program that fails early does not use
    // up the full ten seconds. The check on the last line tells the two apart.
    ASSERT_TRUE(waitUntil([&] {
        while (program.canReadLine())
            lines << QString::fromUtf8(program.readLine()).trimmed();
        return lines.contains(QStringLiteral("ready")) || program.state() == QProcess::NotRunning;
    }, 10000));
    ASSERT_EQ(lines.last(), QStringLiteral("ready"));

    QHash<QString, QString> printed;
    QStringList programs;
    for (const QString &line : lines) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // This key is printed once per program, so its values go into a list; a hash would keep
        // only the last. The line "ready" has no equals sign, gives -1 and is left out.
        if (line.startsWith(QLatin1String("live=")))
            programs << line.mid(equals + 1);
        else if (equals > 0)
            printed.insert(line.left(equals), line.mid(equals + 1));
    }
    const UserDefaults written(settingsFile);
    // A second service in this process supplies just the names of the settings. The values
    // compared are the ones the child printed and the ones it wrote to the file.
    for (const auto &[key, value] : FakeLiveService().settings()) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_TRUE(printed.contains(key));
        EXPECT_EQ(written.stringValue(key), printed.value(key));
    }
    EXPECT_EQ(programs, (QStringList{"lv111111111", "lv222222222"}));

    // The printed token is a whole token response, read by the application's own decoder before
    // its access token is used.
    const std::optional<AuthManagerToken> token = TokenResponse::decode(printed.value(QStringLiteral("token")).toUtf8());
    ASSERT_TRUE(token);
    // Asks for the second program, so the answer also shows that a repeated --live-id adds a
    // program and does not replace the first.
    const Exchange answer = fetch(QUrl(printed.value(QString::fromLatin1(ServiceHosts::serviceApiKey))
                                       + QStringLiteral("/api/v1/watch/programs?nicoliveProgramId=lv222222222&fields=program")),
                                  "GET", {}, token->accessToken.toUtf8());
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(QString::fromUtf8(answer.body).contains(QStringLiteral("二番目のテスト番組")));

    // Asks the child to end and waits for it, so that no process is left behind when the test
    // returns.
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(5000));
}

} // namespace
