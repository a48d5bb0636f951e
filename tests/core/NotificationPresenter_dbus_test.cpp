/*
 * Drives NotificationPresenter over D-Bus against a fake notification server living in the test
 * process, and checks the recorded posts, click routing, escaping, picture files and log messages.
 * Results of show() arrive later, so the tests run the event loop until the server, the HTTP fake
 * or the log reaches the expected state. To show that something did not happen, several tests send
 * a sentinel afterwards and rely on messages arriving in order, which needs no fixed sleep. A fake
 * server has to own the service name before posts can reach it; the tests that create none
 * exercise the failure path.
 */
#include "EventLoopWait.h"
#include "FakeHttpServer.h"
#include "FakeNotificationServer.h"
#include "Infrastructures/HttpUserAgent.h"
#include "LogCapture.h"
#include "Managers/NotificationPresenter/NotificationPresenter.h"
#include "TestPictures.h"

#include <QBuffer>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// GoogleTest builds a new fixture for each TEST_F, so ids, recorded posts and click handlers do
// not carry over. The server is declared before the presenter and is therefore built first and
// destroyed last.
class NotificationPresenterTest : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test waits for posts that
    // cannot come because another peer owns the name.
    void SetUp() override { ASSERT_TRUE(server.registerService()); }

    // Returns false when Qt's default timeout runs out. The count is a total since the server was
    // created, not an increment: after two posts, waiting for one more takes 3. A larger total
    // also passes, so tests that need an exact number check size() as well.
    bool waitForNotifications(size_t count)
    {
        return QTest::qWaitFor([&] { return server.notifications().size() >= count; });
    }

    FakeNotificationServer server;
    NotificationPresenter presenter;
};

TEST_F(NotificationPresenterTest, PostsOneNotificationPerCallAtOnceWithoutAnImage)
{
    presenter.configure();
    presenter.show(QStringLiteral("Title <b>"), QStringLiteral("Body & more"), QStringLiteral("lv123456789"),
                   std::nullopt);
    presenter.show(QStringLiteral("Title <b>"), std::nullopt, QStringLiteral("lv123456789"), std::nullopt);
    // A later call's notification comes after every one the first two posted.
    presenter.show(QStringLiteral("sentinel"), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(waitForNotifications(3));
    // The wait is content with three or more. The exact size, with the sentinel last, shows that
    // neither earlier call posted twice.
    ASSERT_EQ(server.notifications().size(), 3u);
    EXPECT_EQ(server.notifications()[2].summary, QStringLiteral("sentinel"));

    const auto &first = server.notifications()[0];
    EXPECT_EQ(first.appName, QStringLiteral("Mivolta"));
    EXPECT_EQ(first.replacesId, 0u) << "a new notification must never replace another";
    // This server renders no markup: the texts go as they are.
    EXPECT_EQ(first.summary, QStringLiteral("Title <b>"));
    EXPECT_EQ(first.body, QStringLiteral("Body & more"));
    // Actions are sent as a flat list of key and label pairs. "default" is the key for a click on
    // the notification itself, and its label is empty here.
    EXPECT_EQ(first.actions, (QStringList{QStringLiteral("default"), QString()}));
    EXPECT_FALSE(first.hints.contains(QStringLiteral("image-path")));
    // The second call passed std::nullopt as its body, which goes out as an empty string.
    EXPECT_EQ(server.notifications()[1].body, QString());
    EXPECT_NE(server.notifications()[1].id, first.id);
}

// Only the body may carry markup, so only the body is escaped; the title is
// always shown as plain text, "&" and all. A server that does not say what it
// renders may render links and local pictures.
TEST(NotificationMarkupTest, EscapesTheBodyButNotTheTitleUnlessTheServerRendersNoMarkup)
{
    const struct {
        const char *server;
        std::function<void(FakeNotificationServer &)> prepare;
    } cases[] = {
        {"renders markup",
         [](FakeNotificationServer &server) {
             server.setCapabilities({QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")});
         }},
        {"fails to tell its capabilities", [](FakeNotificationServer &server) { server.refuseCapabilities(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.server);
        FakeNotificationServer server;
        // The capability answer is set up before the server takes the service name, so the
        // presenter's first question already gets the answer under test.
        c.prepare(server);
        ASSERT_TRUE(server.registerService());
        NotificationPresenter presenter;
        presenter.configure();
        presenter.show(QStringLiteral("<i>Live</i> & co"),
                       QStringLiteral("<a href=\"file:///etc\">x</a><img src=\"file:///tmp/x.png\">"), std::nullopt,
                       std::nullopt);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !server.notifications().empty(); }));
        EXPECT_EQ(server.notifications()[0].summary, QStringLiteral("<i>Live</i> & co"));
        EXPECT_EQ(server.notifications()[0].body,
                  QStringLiteral("&lt;a href=&quot;file:///etc&quot;&gt;x&lt;/a&gt;&lt;img src=&quot;file:///tmp/x.png&quot;&gt;"));
    }
}

// The server that renders no markup is replaced by one that does.
TEST_F(NotificationPresenterTest, AsksANewServerWhatItRenders)
{
    presenter.configure();
    presenter.show(QStringLiteral("A"), QStringLiteral("<b>a</b>"), std::nullopt, std::nullopt);
    ASSERT_TRUE(waitForNotifications(1));
    // The fixture's server reports no markup support, so the tags arrive unescaped. The same kind
    // of body is escaped further down, once the other server has answered.
    EXPECT_EQ(server.notifications()[0].body, QStringLiteral("<b>a</b>"));

    server.unregisterService();
    // The argument names a bus connection of its own, so this server is a different peer from the
    // fixture's and can take the name just released.
    FakeNotificationServer restarted(QStringLiteral("restarted-notification-server"));
    restarted.setCapabilities({QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")});
    ASSERT_TRUE(restarted.registerService());
    // Nothing has been shown since the switch, so the request must come from the change of owner
    // itself. Posting B before this point would leave open which server's capabilities decide its
    // escaping.
    ASSERT_TRUE(QTest::qWaitFor([&] { return restarted.capabilityRequests() == 1; })) << "the new server was never asked";
    presenter.show(QStringLiteral("B"), QStringLiteral("<b>b</b>"), std::nullopt, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !restarted.notifications().empty(); }));
    EXPECT_EQ(restarted.notifications()[0].body, QStringLiteral("&lt;b&gt;b&lt;/b&gt;"));
    // Still one request after the post: the answer is kept and reused, not fetched again for each
    // notification.
    EXPECT_EQ(restarted.capabilityRequests(), 1);
}

TEST_F(NotificationPresenterTest, RoutesClicksOnItsOwnNotificationsOnly)
{
    QStringList clicked;
    presenter.configure();
    presenter.show(QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("lv100000001"), std::nullopt);
    presenter.show(QStringLiteral("B"), QStringLiteral("b"), std::nullopt, std::nullopt);
    ASSERT_TRUE(waitForNotifications(2));
    // The ids are copied out because the clicks below need them after more notifications have been
    // recorded.
    const uint withLive = server.notifications()[0].id;
    const uint withoutLive = server.notifications()[1].id;

    // A second presenter on the same connection gets the server's signals in
    // the order they were sent: once it has handled a click on its own
    // notification, the presenter under test has handled all sent before.
    NotificationPresenter observer;
    int observerClicks = 0;
    observer.configure();
    observer.setNotificationClicked([&](const QString &) { ++observerClicks; });
    observer.show(QStringLiteral("S"), std::nullopt, QStringLiteral("lv100000009"), std::nullopt);
    ASSERT_TRUE(waitForNotifications(3));
    const uint sentinel = server.notifications()[2].id;
    // Clicks the observer's notification and waits for its handler. The count is compared with its
    // value just before the click, so the helper can be called repeatedly: the first call waits
    // for 0 to become 1, the next for 1 to become 2.
    const auto sentinelClickHandled = [&] {
        const int before = observerClicks;
        server.invokeDefaultAction(sentinel);
        return waitUntil([&] { return observerClicks > before; });
    };

    // No handler yet: a click does nothing.
    server.invokeDefaultAction(withLive);
    ASSERT_TRUE(sentinelClickHandled());

    // Setting the handler after the posts still works for notifications already shown, but the
    // click made before it is not replayed: the list gets one entry from the two clicks on this
    // id.
    presenter.setNotificationClicked([&](const QString &liveProgramId) { clicked << liveProgramId; });
    server.invokeDefaultAction(withLive);
    ASSERT_TRUE(sentinelClickHandled());
    EXPECT_EQ(clicked, QStringList{QStringLiteral("lv100000001")});

    // Four signals follow that must add nothing: a click on a notification posted without a
    // program id, an id the presenter was never given, an action key other than "default", and a
    // valid id sent by the wrong peer. A single sentinel after them covers all four.
    server.invokeDefaultAction(withoutLive);
    server.invokeDefaultAction(withLive + 1000); // another program's notification
    emit server.ActionInvoked(withLive, QStringLiteral("other-action"));
    // A peer that does not own the notification service cannot fake clicks.
    FakeNotificationServer impostor(QStringLiteral("impostor"));
    // The fixture's server still owns the name, so registration has to fail. Only then does the
    // next click come from a peer that is not the notification service.
    EXPECT_FALSE(impostor.registerService());
    impostor.invokeDefaultAction(withLive);
    // The bus handles one peer's messages in order: once it has answered the
    // impostor, the impostor's signal is on its way ahead of the sentinel.
    ASSERT_TRUE(QDBusConnection(QStringLiteral("impostor"))
                    .interface()
                    ->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications"))
                    .isValid());
    ASSERT_TRUE(sentinelClickHandled());
    EXPECT_EQ(clicked, QStringList{QStringLiteral("lv100000001")});

    // Once closed, the id is no longer ours.
    server.close(withLive);
    server.invokeDefaultAction(withLive);
    ASSERT_TRUE(sentinelClickHandled());
    EXPECT_EQ(clicked, QStringList{QStringLiteral("lv100000001")});
}

// The hint holds a file URL as text, not a plain path. Without the hint the value, the URL and the
// path all end up empty, which callers can test for.
QString picturePath(const FakeNotificationServer::Notification &notification)
{
    return QUrl(notification.hints.value(QStringLiteral("image-path")).toString()).toLocalFile();
}

// JPEG is lossy, so a test that reads pixels back has to allow a margin around the colour given
// here.
QByteArray jpegOf(const QColor &color)
{
    QImage picture(48, 32, QImage::Format_RGB32);
    picture.fill(color);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG");
    return jpeg;
}

TEST_F(NotificationPresenterTest, ShowsTheDownloadedPictureAndRemovesItWhenClosed)
{
    FakeHttpServer images;
    // Both addresses end in icon.jpg but serve different colours, so a shared folder would make
    // one picture overwrite the other.
    images.on("GET", "/a/icon.jpg").always(FakeHttpResponse::bytes(200, jpegOf(Qt::red), "image/jpeg"));
    images.on("GET", "/b/icon.jpg").always(FakeHttpResponse::bytes(200, jpegOf(Qt::blue), "image/jpeg"));

    presenter.configure();
    presenter.show(QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("lv1"), images.url("/a/icon.jpg"));
    presenter.show(QStringLiteral("B"), QStringLiteral("b"), QStringLiteral("lv2"), images.url("/b/icon.jpg"));
    ASSERT_TRUE(waitForNotifications(2));
    ASSERT_EQ(images.requests().size(), 2);
    EXPECT_EQ(images.requests()[0].header("User-Agent"), desktopBrowserUserAgentHeader());

    const QString first = picturePath(server.notifications()[0]);
    const QString second = picturePath(server.notifications()[1]);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("icon.png"));
    EXPECT_EQ(QFileInfo(second).fileName(), QStringLiteral("icon.png"));
    EXPECT_NE(QFileInfo(first).absolutePath(), QFileInfo(second).absolutePath()) << "each picture has its own folder";
    EXPECT_TRUE(QFileInfo(first).absolutePath().startsWith(QDir::tempPath()));
    // The server's image loader gets a PNG of ours, not the bytes as fetched.
    QFile file(first);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_TRUE(written.startsWith("\x89PNG\r\n\x1a\n"));
    const QImage shown = QImage::fromData(written);
    EXPECT_EQ(shown.size(), QSize(48, 32));
    // (24, 16) is the middle of the 48 by 32 picture. Bounds are used because a JPEG round trip
    // may shift pure red slightly; a blue result would mean the pictures were swapped between
    // notifications.
    EXPECT_GT(qRed(shown.pixel(24, 16)), 200);
    EXPECT_LT(qBlue(shown.pixel(24, 16)), 50);

    // The Notify replies went out before this signal, on the same connection.
    server.close(server.notifications()[0].id);
    // Removal follows the close signal through the event loop, hence the wait. The whole folder
    // must go, not just the file, while the notification still open keeps its picture.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(QFileInfo(first).absolutePath()); }));
    EXPECT_TRUE(QFileInfo::exists(second));
}

TEST_F(NotificationPresenterTest, PostsWithoutAPictureWhenTheAnswerIsNoPicture)
{
    // Each body is sent as image/jpeg, so the presenter has to judge the bytes and not the
    // declared type. The cut-off case keeps 40 bytes: the PNG signature and header chunk take 33,
    // so the start looks valid and the picture fails only when its pixels are decoded.
    const struct {
        const char *answer;
        QByteArray body;
    } cases[] = {
        {"a web page", "<!doctype html><html><body><img src=\"file:///etc/passwd\"></body></html>"},
        {"a vector picture",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
         "<image xlink:href=\"file:///etc/passwd\"/></svg>"},
        {"a cut-off picture", pngOf(Qt::red).left(40)},
        {"nothing", QByteArray("")},
    };
    LogCapture log;
    FakeHttpServer images;
    presenter.configure();
    size_t posted = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        images.on("GET", "/icon.jpg").respond(FakeHttpResponse::bytes(200, c.body, "image/jpeg"));
        presenter.show(QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("lv1"), images.url("/icon.jpg"));
        // The server lives through the whole loop, so the expected total grows by one per case: 1,
        // 2, 3, 4.
        ASSERT_TRUE(waitForNotifications(++posted));
        const auto &notification = server.notifications().back();
        EXPECT_EQ(notification.summary, QStringLiteral("A"));
        EXPECT_FALSE(notification.hints.contains(QStringLiteral("image-path")));
    }
    // A written picture shows up in the debug log as a file URL, so an empty filter result means
    // that no case reached the disk.
    EXPECT_TRUE(log.messages(Logger::Level::debug).filter(QStringLiteral("file://")).isEmpty()) << "a picture was written";
    // One error per case. The cast gives both sides the same signed type for the comparison.
    EXPECT_EQ(log.messages(Logger::Level::error).filter(QStringLiteral("no picture")).size(), qsizetype(std::size(cases)));
}

TEST_F(NotificationPresenterTest, LeavesNoPictureBehindWhenItGoes)
{
    FakeHttpServer images;
    images.on("GET", "/icon.jpg").always(FakeHttpResponse::bytes(200, pngOf(Qt::red), "image/jpeg"));
    QString picture;
    {
        // This presenter has its own scope so that its destructor runs while the notification is
        // still open on the server. No close signal arrives to trigger the removal.
        NotificationPresenter shortLived;
        shortLived.show(QStringLiteral("A"), std::nullopt, std::nullopt, images.url("/icon.jpg"));
        ASSERT_TRUE(waitForNotifications(1));
        picture = picturePath(server.notifications()[0]);
        EXPECT_TRUE(QFileInfo::exists(picture));
    }
    // Checked with no wait, so the destructor itself must delete the folder before it returns;
    // work left to the event loop would come too late.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(picture).absolutePath()));
}

TEST_F(NotificationPresenterTest, PostsNothingWhenThePictureCannotBeDownloaded)
{
    LogCapture log;
    FakeHttpServer images;
    images.on("GET", "/missing.jpg").always(FakeHttpResponse::status(404));
    presenter.show(QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("lv1"), images.url("/missing.jpg"));
    ASSERT_TRUE(images.waitForRequests(1));
    // The error must be logged before the sentinel is shown, or the sentinel could overtake the
    // failure it is meant to follow.
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.messages(Logger::Level::error).size() == 1; }));
    // A notification posted after the failure arrives after anything the failure posted.
    presenter.show(QStringLiteral("sentinel"), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(waitForNotifications(1));
    ASSERT_EQ(server.notifications().size(), 1u);
    EXPECT_EQ(server.notifications()[0].summary, QStringLiteral("sentinel"));
    // The count is still one after the sentinel, so the failed download is reported once.
    EXPECT_EQ(log.messages(Logger::Level::error).size(), 1);
}

// Needs a bus on which no process owns the notification service; a running desktop notification
// server would accept the post.
TEST(NotificationPresenterWithoutServerTest, LogsAndPostsNothing)
{
    LogCapture log;
    NotificationPresenter presenter;
    presenter.configure();
    presenter.show(QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("lv100000001"), std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return log.messages(Logger::Level::error).filter(QStringLiteral("Failed to post notification")).size() == 1;
    }));
    EXPECT_FALSE(log.messages(Logger::Level::error).filter(QStringLiteral("notification server")).isEmpty());
}

TEST(NotificationPresenterWithoutServerTest, RemovesThePictureOfANotificationNotPosted)
{
    LogCapture log;
    FakeHttpServer images;
    images.on("GET", "/icon.jpg").always(FakeHttpResponse::bytes(200, pngOf(Qt::red), "image/jpeg"));
    NotificationPresenter presenter;
    presenter.show(QStringLiteral("A"), std::nullopt, QStringLiteral("lv100000001"), images.url("/icon.jpg"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return log.messages(Logger::Level::error).filter(QStringLiteral("Failed to post notification")).size() == 1;
    }));
    // With no server to receive the image hint, the debug log is the only place the test can learn
    // the path from. The whole message is parsed as a URL below, so it has to be the bare file URL
    // with no words around it.
    const QStringList written = log.messages(Logger::Level::debug).filter(QStringLiteral("file://"));
    ASSERT_EQ(written.size(), 1);
    const QString folder = QFileInfo(QUrl(written[0]).toLocalFile()).absolutePath();
    EXPECT_TRUE(folder.startsWith(QDir::tempPath()));
    // No further wait: the folder must already be gone when the test sees the error logged above.
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(NotificationPictureTest, FileNamesStayInsideTheirFolderAndNameAPng)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("https://img.example/icons/150x150/icon.jpg?1700000000"), QStringLiteral("icon.png")},
        {QStringLiteral("https://img.example/a/%2E%2E"), QStringLiteral("picture.png")},
        {QStringLiteral("https://img.example/a/.."), QStringLiteral("picture.png")},
        {QStringLiteral("https://img.example/a/..."), QStringLiteral("picture.png")},
        {QStringLiteral("https://img.example/"), QStringLiteral("picture.png")},
        {QStringLiteral("https://img.example"), QStringLiteral("picture.png")},
        {QStringLiteral("https://img.example/a/x%00y.jpg"), QStringLiteral("x_y.png")},
        {QStringLiteral("https://img.example/a/..%2F..%2Fetc%2Fpasswd"), QStringLiteral("passwd.png")},
        {QStringLiteral("https://img.example/a/a%5Cb.png"), QStringLiteral("a_b.png")},
        {QStringLiteral("https://img.example/a/icon.svg"), QStringLiteral("icon.png")},
        {QStringLiteral("https://img.example/a/page.tar.html"), QStringLiteral("page.tar.png")},
    };
    for (const auto &[address, expected] : cases)
        EXPECT_EQ(NotificationPresenter::pictureFileName(QUrl(address)), expected) << address.toStdString();
}

} // namespace
