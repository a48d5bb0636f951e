/*
 * Drives ImageDownloader against a local fake HTTP server and checks three things: which pictures
 * a view is shown, how many requests reach the server and what stays in the disk cache folder. The
 * fixture gives its downloaders one temporary folder, one manual scheduler and one settable clock,
 * so a second downloader built in the same test starts with an empty memory but a filled disk.
 * Pictures are solid colours, and load() records the colour of each one shown, so an expected
 * sequence is a short list of colours. Network answers arrive while waitUntil turns the event
 * loop; retry delays pass through scheduler->advance, and the age of cache entries through changes
 * to `now`.
 */
#include "EventLoopWait.h"
#include "FakeHttpServer.h"
#include "Infrastructures/HttpUserAgent.h"
#include "Infrastructures/ImageDownloader/ImageDownloader.h"
#include "LogCapture.h"
#include "ManualScheduler.h"

#include <QBuffer>
#include <QFile>
#include <QNetworkDiskCache>
#include <QTemporaryDir>
#include <QThread>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

QImage solidImage(Qt::GlobalColor color, int width = 4, int height = 3)
{
    // The same format colorOf() converts to, so an opaque fill survives the lossless PNG round
    // trip and compares equal to rgb() of that colour.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    // The buffer writes directly into `bytes`, so the array is declared first and outlives it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

FakeHttpResponse pngResponse(Qt::GlobalColor color)
{
    return FakeHttpResponse::bytes(200, pngBytes(solidImage(color)), "image/png");
}

// The colour a shown picture was filled with (the placeholder is drawn in
// its own colour), so that a list of shown pictures reads as a list of colours.
QRgb colorOf(const QImage &image)
{
    // One pixel is enough because test pictures are filled evenly. A null picture gives 0, which
    // is fully transparent and so differs from every opaque colour: showing one by mistake adds an
    // entry that fails the comparison.
    return image.isNull() ? 0 : image.convertToFormat(QImage::Format_ARGB32).pixel(0, 0);
}

// The value includes the alpha byte: Qt::red gives 0xffff0000, the same as pixel() gives for an
// opaque ARGB32 picture.
QRgb rgb(Qt::GlobalColor color)
{
    return QColor(color).rgba();
}

// What a view was shown, in order.
struct ShownImages
{
    QList<QRgb> colors;
    int count() const { return int(colors.size()); }
};

// Holds what the downloaders of one test share. A downloader keeps a clock that points back to
// this fixture, so tests keep their downloaders in local variables or temporaries, which end
// before the fixture does.
class ImageDownloaderTest : public ::testing::Test
{
protected:
    ImageDownloader::Configuration configuration()
    {
        ImageDownloader::Configuration configuration;
        configuration.cacheDirectory = cacheDirectory.path();
        configuration.scheduler = scheduler;
        // Reads `now` at the moment of the call, not a copy of it, so a test can move time forward
        // under a downloader that is already built.
        configuration.clock = [this] { return now; };
        return configuration;
    }

    std::unique_ptr<ImageDownloader> makeDownloader()
    {
        return std::make_unique<ImageDownloader>(configuration());
    }

    // Loads `url` into `target`, recording what it is shown.
    std::shared_ptr<ShownImages> load(ImageDownloader &downloader, QObject *target, const QUrl &url,
                                      ImageLoadOptions options = placeholderOptions())
    {
        // The callback holds its own share of the list, so a late call still has a valid list to
        // write to even if the test has let go of it, and shows up as an extra entry.
        auto shown = std::make_shared<ShownImages>();
        downloader.load(target, url, options, [shown](const QImage &image) { shown->colors.append(colorOf(image)); });
        return shown;
    }

    // No fake answer in these tests is gray, so a gray entry in a recorded list can only be the
    // placeholder.
    static ImageLoadOptions placeholderOptions()
    {
        ImageLoadOptions options;
        options.placeholder = solidImage(Qt::gray);
        return options;
    }

    // A picture a local address could name, beside the cache folder's entries.
    QString writeLocalFile(const QByteArray &bytes) const
    {
        // The file lies in the temporary folder and is deleted with it. Leaving this function
        // closes `file`, which flushes the bytes before the path is used.
        const QString path = cacheDirectory.filePath(QStringLiteral("local.png"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Loads `url` once through `downloader`, so that its picture is on disk.
    void loadOnce(ImageDownloader &downloader, const QUrl &url)
    {
        QObject view;
        // Empty options carry no placeholder, so the count reaches 1 with the picture itself.
        const auto shown = load(downloader, &view, url, {});
        // A failed ASSERT returns from this helper but not from the test, so callers wrap the call
        // in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(waitUntil([&] { return shown->count() == 1; }));
    }

    // Whether the disk holds an entry for `url`, as any reader of the folder sees it.
    bool isOnDisk(const QUrl &url) const
    {
        // A new cache object on each call reads the folder as it is now, independent of the
        // downloader's own state. An address without an entry gives default metadata, which is not
        // valid.
        QNetworkDiskCache disk;
        disk.setCacheDirectory(cacheDirectory.path());
        return disk.metaData(url).isValid();
    }

    QTemporaryDir cacheDirectory;
    FakeHttpServer server;
    // Retries wait here until a test advances it, so pendingCount() tells whether a retry is
    // outstanding and no test sleeps through an interval.
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    // A fixed start in UTC keeps the added hours free of daylight saving changes in the local
    // zone.
    QDateTime now = QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC);
};

TEST_F(ImageDownloaderTest, ACachedAddressIsNotRequestedAgainFromMemoryOrDisk)
{
    server.on("GET", "/icon.png").always(pngResponse(Qt::red));
    const QUrl url = server.url("/icon.png");
    {
        auto downloader = makeDownloader();
        QObject first;
        const auto shownFirst = load(*downloader, &first, url);
        // Two entries: the placeholder at once, then the red picture when the answer arrives.
        ASSERT_TRUE(waitUntil([&] { return shownFirst->count() == 2; }));
        EXPECT_EQ(shownFirst->colors, (QList<QRgb>{rgb(Qt::gray), rgb(Qt::red)}));
        EXPECT_FALSE(downloader->isLoading(&first));

        // From memory: shown before load() returns, without the placeholder.
        QObject second;
        const auto shownSecond = load(*downloader, &second, url);
        EXPECT_EQ(shownSecond->colors, QList<QRgb>{rgb(Qt::red)});
        EXPECT_FALSE(downloader->isLoading(&second));
    }
    // A new loader has an empty memory: the picture comes from the disk.
    auto downloader = makeDownloader();
    QObject third;
    // There is no waitUntil before the check, so a picture on disk must also be shown before
    // load() returns, again without the gray placeholder.
    const auto shownThird = load(*downloader, &third, url);
    EXPECT_EQ(shownThird->colors, QList<QRgb>{rgb(Qt::red)});

    // Fatal on failure, because the next line indexes the first request.
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests()[0].header("User-Agent"), desktopBrowserUserAgentHeader());
}

TEST_F(ImageDownloaderTest, LoadsOfOneAddressShareOneRequest)
{
    // Holding the answer keeps the first transfer open while the second load starts. An immediate
    // answer could let the second load be served from the cache, and one request would then prove
    // nothing about sharing.
    server.on("GET", "/icon.png").respond(FakeHttpResponse::held());
    auto downloader = makeDownloader();
    QObject first, second;
    const auto shownFirst = load(*downloader, &first, server.url("/icon.png"));
    const auto shownSecond = load(*downloader, &second, server.url("/icon.png"));
    const auto responder = server.waitForHeldResponder();
    ASSERT_TRUE(responder);
    responder->sendHeaders(200, HttpHeaders{{"Content-Type", "image/png"}});
    responder->sendChunk(pngBytes(solidImage(Qt::blue)));
    responder->endBody();

    ASSERT_TRUE(waitUntil([&] { return shownFirst->count() == 2 && shownSecond->count() == 2; }));
    EXPECT_EQ(shownFirst->colors.last(), rgb(Qt::blue));
    EXPECT_EQ(shownSecond->colors.last(), rgb(Qt::blue));
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(ImageDownloaderTest, FailedAttemptsAreRetriedAfterTheIntervalUpToTheRetryCount)
{
    // The first attempt is not a retry, so retryCount 3 allows 1 + 3 = 4 requests. With 2 failures
    // the third request already gets the picture and the fourth is not made.
    const struct {
        const char *what;
        int failures;       // answers 503 before the picture
        int retryCount;
        int requests;       // that reach the server in all
        bool shown;
    } cases[] = {
        {"recovers at the third attempt", 2, 3, 3, true},
        {"gives up after three retries", 9, 3, 4, false},
        {"no retries asked for", 1, 0, 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A server for each case starts with a request count of zero and its own queue of answers.
        FakeHttpServer flaky;
        auto &route = flaky.on("GET", "/icon.png");
        // Queued answers are used up in order before the lasting one: with 2 failures the server
        // answers 503, 503 and then green.
        for (int i = 0; i < c.failures; ++i)
            route.respond(FakeHttpResponse::status(503));
        route.always(pngResponse(Qt::green));

        auto downloader = makeDownloader();
        QObject view;
        ImageLoadOptions options = placeholderOptions();
        options.retryCount = c.retryCount;
        options.retryInterval = 1s;
        const auto shown = load(*downloader, &view, flaky.url("/icon.png"), options);

        // Each pass carries the load from one failed attempt to the next request. For 3 requests
        // it runs with attempt 1 and 2; for a single request it does not run at all.
        for (int attempt = 1; attempt < c.requests; ++attempt) {
            ASSERT_TRUE(waitUntil([&] { return scheduler->pendingCount() == 1; }));
            EXPECT_DOUBLE_EQ(scheduler->nextDueIn(), 1.0);
            EXPECT_EQ(flaky.requestCount(), attempt);
            // The second is split to catch an early retry: after 0.999 the timer must still be
            // pending, and the last 0.001 makes it due.
            scheduler->advance(0.999);
            EXPECT_EQ(scheduler->pendingCount(), 1) << "retried before a second had passed";
            scheduler->advance(0.001);
            // Waiting for the request to arrive keeps the next pass from checking the request
            // count too early.
            ASSERT_TRUE(flaky.waitForRequests(attempt + 1));
        }
        // Loading ends both on success and on giving up, so one wait serves every case. After it,
        // no timer may be left over.
        ASSERT_TRUE(waitUntil([&] { return !downloader->isLoading(&view); }));
        EXPECT_EQ(scheduler->pendingCount(), 0);
        EXPECT_EQ(flaky.requestCount(), c.requests);
        const QList<QRgb> expected = c.shown ? QList<QRgb>{rgb(Qt::gray), rgb(Qt::green)} : QList<QRgb>{rgb(Qt::gray)};
        EXPECT_EQ(shown->colors, expected);
    }
}

TEST_F(ImageDownloaderTest, AForcedRefreshRequestsAgainAndReplacesTheCachedPicture)
{
    // The answers differ in colour, so the list shows which request a picture came from: red from
    // the first, blue from the refresh.
    server.on("GET", "/thumbnail.jpg").respond(pngResponse(Qt::red)).respond(pngResponse(Qt::blue));
    const QUrl url = server.url("/thumbnail.jpg");
    {
        auto downloader = makeDownloader();
        QObject view;
        const auto first = load(*downloader, &view, url, {});
        ASSERT_TRUE(waitUntil([&] { return first->count() == 1; }));

        // The picture shown so far stays until the new one has arrived.
        ImageLoadOptions refresh;
        refresh.placeholder = solidImage(Qt::red);
        refresh.forceRefresh = true;
        const auto second = load(*downloader, &view, url, refresh);
        // The first entry is the red placeholder, the second the new picture. If the refresh were
        // answered from the cache, blue would not appear and the request count would stay at 1.
        ASSERT_TRUE(waitUntil([&] { return second->count() == 2; }));
        EXPECT_EQ(second->colors, (QList<QRgb>{rgb(Qt::red), rgb(Qt::blue)}));
        EXPECT_EQ(server.requestCount(), 2);

        QObject other;
        // Compared as soon as load() returns, so blue must already have replaced red in memory.
        EXPECT_EQ(load(*downloader, &other, url, {})->colors, QList<QRgb>{rgb(Qt::blue)});
    }
    QObject view;
    // A new downloader has no memory of its own, so this checks the replacement on disk. The
    // temporary lives to the end of the statement, which is enough because the picture is shown
    // within load().
    EXPECT_EQ(load(*makeDownloader(), &view, url, {})->colors, QList<QRgb>{rgb(Qt::blue)});
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(ImageDownloaderTest, AddressesOtherThanHttpMakeNoRequestAndKeepThePlaceholder)
{
    const QByteArray png = pngBytes(solidImage(Qt::red));
    const QString localFile = writeLocalFile(png);
    // The local file and the data address hold a picture that decodes, and Qt's network access can
    // open both schemes by itself, so a loader that passed them on would show red. The ftp address
    // names the fake server's port. The last one is relative and has no scheme.
    const QUrl addresses[] = {
        QUrl::fromLocalFile(localFile),
        QUrl(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64())),
        QUrl(QStringLiteral("ftp://127.0.0.1:%1/icon.png").arg(server.port())),
        QUrl(QStringLiteral("icon.png")),
    };
    auto downloader = makeDownloader();
    for (const QUrl &address : addresses) {
        SCOPED_TRACE(address.scheme().toStdString());
        // Created for each address and before its load, so the error found below belongs to this
        // address.
        LogCapture log;
        QObject view;
        const auto shown = load(*downloader, &view, address);
        EXPECT_FALSE(downloader->isLoading(&view));
        EXPECT_EQ(shown->colors, QList<QRgb>{rgb(Qt::gray)});
        EXPECT_FALSE(log.messages(Logger::Level::error).isEmpty());
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(ImageDownloaderTest, AnswersThatAreNoPictureKeepThePlaceholderAndAreLogged)
{
    const QByteArray png = pngBytes(solidImage(Qt::red, 64, 64));
    const QString localFile = writeLocalFile(png);
    // Several cases carry a valid picture, so decoding alone cannot reject them: the 404 must fail
    // by its status, the redirects by their target. The padded body is png.size() +
    // maximumImageSize bytes long, over the limit by exactly the picture's size. The closed
    // connection announces the full length but sends half.
    const struct {
        const char *what;
        FakeHttpResponse response;
    } cases[] = {
        {"a page, not a picture", FakeHttpResponse::text(200, "<html><body>moved</body></html>", "text/html")},
        {"an empty body", FakeHttpResponse::bytes(200, {}, "image/png")},
        {"a picture cut short", FakeHttpResponse::bytes(200, png.left(png.size() / 2), "image/png")},
        {"a connection closed mid-body",
         FakeHttpResponse::rawWire("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: "
                                   + QByteArray::number(png.size()) + "\r\n\r\n" + png.left(png.size() / 2))
             .closeAbruptly()},
        {"an error status with a picture", FakeHttpResponse::bytes(404, png, "image/png")},
        {"a redirect to a local file",
         FakeHttpResponse::status(302).header("Location", QUrl::fromLocalFile(localFile).toEncoded())},
        {"a picture padded past the size limit",
         FakeHttpResponse::bytes(200, png + QByteArray(ImageDownloader::maximumImageSize, '\0'), "image/png")},
        {"a body that never ends", FakeHttpResponse::stream(200, "image/png").chunk(png).flood(QByteArray(65536, '\0'))},
        {"a redirect to a data address",
         FakeHttpResponse::status(302).header("Location", "data:image/png;base64," + png.toBase64())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, requests from earlier cases would satisfy the count at the end of the
        // loop.
        server.clearRequests();
        server.on("GET", "/bad.png").respond(c.response);
        LogCapture log;
        auto downloader = makeDownloader();
        QObject view;
        const auto shown = load(*downloader, &view, server.url("/bad.png"));
        // For the body that never ends, this wait can succeed only if the downloader breaks off
        // the transfer itself. The bytes sent tell how far it got if it does not.
        ASSERT_TRUE(waitUntil([&] { return !downloader->isLoading(&view); })) << server.bytesSent() << " bytes sent";
        EXPECT_EQ(shown->colors, QList<QRgb>{rgb(Qt::gray)});
        EXPECT_FALSE(log.messages(Logger::Level::error).isEmpty());
        // All cases use the same address and cache folder, so an entry left by one could also
        // answer the next.
        EXPECT_FALSE(isOnDisk(server.url("/bad.png")));
        // Shows that the placeholder stayed because of the answer, not because nothing was asked.
        EXPECT_GE(server.requestCount(), 1);
    }
}

TEST_F(ImageDownloaderTest, AnEndedLoadNeverCallsBack)
{
    // `first` and `second` wait for one answer; `first`'s load ends before it
    // comes. Both would hear it in the same turn, so once `second` has its
    // picture, `first` can no longer get it.
    enum class Ending { cancel, destroyTarget, loadWithoutAddress, loadOtherAddress };
    const struct {
        const char *what;
        Ending ending;
        QList<QRgb> firstShown;  // after the placeholder
    } cases[] = {
        {"cancelled", Ending::cancel, {}},
        {"target destroyed", Ending::destroyTarget, {}},
        {"loaded without an address", Ending::loadWithoutAddress, {}},
        {"loaded with another address", Ending::loadOtherAddress, {rgb(Qt::green)}},
    };
    server.on("GET", "/other.png").always(pngResponse(Qt::green));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // An address of its own, which no earlier case has cached.
        const QString path = QStringLiteral("/icon-%1.png").arg(int(c.ending));
        server.on("GET", path).respond(FakeHttpResponse::held());
        auto downloader = makeDownloader();
        // Held by pointer so that the destroyTarget case can end the object's life in mid-load.
        auto first = std::make_unique<QObject>();
        QObject second;
        const auto shownFirst = load(*downloader, first.get(), server.url(path));
        const auto shownSecond = load(*downloader, &second, server.url(path));
        const auto responder = server.waitForHeldResponder();
        ASSERT_TRUE(responder);

        // Stays empty in the cases that start no further load, which matches their empty
        // firstShown.
        auto shownLater = std::make_shared<ShownImages>();
        switch (c.ending) {
        case Ending::cancel:
            downloader->cancel(first.get());
            break;
        case Ending::destroyTarget:
            // Nothing tells the downloader about this; it has to notice the destruction of the
            // target by itself.
            first.reset();
            break;
        case Ending::loadWithoutAddress:
            shownLater = load(*downloader, first.get(), QUrl(), {});
            break;
        case Ending::loadOtherAddress:
            // Loading into a target again replaces its earlier load. Without a placeholder, green
            // is the one entry expected in the new list.
            shownLater = load(*downloader, first.get(), server.url("/other.png"), {});
            break;
        }
        // The transfer must still be open here: ending the load of `first` may not stop it while
        // `second` waits for the same answer.
        responder->sendHeaders(200);
        responder->sendChunk(pngBytes(solidImage(Qt::blue)));
        responder->endBody();
        ASSERT_TRUE(waitUntil([&] { return shownSecond->count() == 2 && shownLater->count() == c.firstShown.size(); }));
        EXPECT_EQ(shownFirst->colors, QList<QRgb>{rgb(Qt::gray)});
        EXPECT_EQ(shownLater->colors, c.firstShown);
        // After destroyTarget the pointer is null, so isLoading() has to answer false for a null
        // target too.
        EXPECT_FALSE(downloader->isLoading(first.get()));
    }
}

TEST_F(ImageDownloaderTest, ATransferNobodyWaitsForIsStopped)
{
    server.on("GET", "/icon.png").always(FakeHttpResponse::held());
    auto downloader = makeDownloader();
    QObject view;
    ImageLoadOptions options = placeholderOptions();
    // Retries are asked for on purpose: if stopping the transfer counted as a failed attempt, a
    // retry would be pending in the check at the end.
    options.retryCount = 3;
    options.retryInterval = 1s;
    load(*downloader, &view, server.url("/icon.png"), options);
    const auto responder = server.waitForHeldResponder();
    ASSERT_TRUE(responder);
    downloader->cancel(&view);
    // Seen from the server's side: the connection itself must close, not just the callback fall
    // silent.
    EXPECT_TRUE(waitUntil([&] { return !responder->isConnected(); }));
    EXPECT_EQ(scheduler->pendingCount(), 0) << "a cancelled load is not retried";
}

TEST_F(ImageDownloaderTest, ExpiredDiskEntriesAreRemovedAndFreshOnesKept)
{
    server.on("GET", "/old.png").always(pngResponse(Qt::red));
    server.on("GET", "/new.png").always(pngResponse(Qt::blue));
    const QDateTime start = now;
    {
        auto downloader = makeDownloader();
        QObject oldView, newView;
        const auto shownOld = load(*downloader, &oldView, server.url("/old.png"), {});
        ASSERT_TRUE(waitUntil([&] { return shownOld->count() == 1; }));
        // The old entry is stored at hour 0 and the new one at hour 11. At hour 13 they are 13 and
        // 2 hours old, on either side of the 12 hour expiry.
        now = start.addSecs(11 * 3600);
        const auto shownNew = load(*downloader, &newView, server.url("/new.png"), {});
        ASSERT_TRUE(waitUntil([&] { return shownNew->count() == 1; }));
    }
    ASSERT_TRUE(isOnDisk(server.url("/old.png")));
    ASSERT_TRUE(isOnDisk(server.url("/new.png")));

    now = start.addSecs(13 * 3600);
    // A new downloader has nothing in memory, so the loads below depend on what the removal left
    // on disk.
    auto downloader = makeDownloader();
    downloader->setDiskCacheExpiry(12h);
    EXPECT_EQ(downloader->diskCacheExpiry(), 12h);
    downloader->removeExpiredDiskEntries();
    EXPECT_FALSE(isOnDisk(server.url("/old.png")));
    EXPECT_TRUE(isOnDisk(server.url("/new.png")));

    QObject view;
    // Shown within load() and without another request, so the fresh entry is still usable, not
    // merely present.
    EXPECT_EQ(load(*downloader, &view, server.url("/new.png"), {})->colors, QList<QRgb>{rgb(Qt::blue)});
    EXPECT_EQ(server.requests(QStringLiteral("/new.png")).size(), 1);
    const auto shownOld = load(*downloader, &view, server.url("/old.png"), {});
    ASSERT_TRUE(waitUntil([&] { return shownOld->count() == 1; }));
    // One request from the first load and one now, since the removed entry has to be fetched
    // again.
    EXPECT_EQ(server.requests(QStringLiteral("/old.png")).size(), 2);
}

TEST_F(ImageDownloaderTest, AnExpiredEntryIsNotServedBeforeItIsRemoved)
{
    server.on("GET", "/icon.png").respond(pngResponse(Qt::red)).respond(pngResponse(Qt::blue));
    ASSERT_NO_FATAL_FAILURE(loadOnce(*makeDownloader(), server.url("/icon.png")));
    // The entry is now exactly 12 hours old, so this also fixes the boundary: an age equal to the
    // expiry counts as expired.
    now = now.addSecs(12 * 3600);
    auto downloader = makeDownloader();
    downloader->setDiskCacheExpiry(12h);
    QObject view;
    // removeExpiredDiskEntries() is not called here, so load() has to check the age itself.
    // Serving the stale entry would show red.
    const auto shown = load(*downloader, &view, server.url("/icon.png"), {});
    ASSERT_TRUE(waitUntil([&] { return shown->count() == 1; }));
    EXPECT_EQ(shown->colors, QList<QRgb>{rgb(Qt::blue)});
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(ImageDownloaderTest, ClearingTheDiskCacheEmptiesItThenCallsTheCompletion)
{
    server.on("GET", "/icon.png").always(pngResponse(Qt::red));
    ASSERT_NO_FATAL_FAILURE(loadOnce(*makeDownloader(), server.url("/icon.png")));
    ASSERT_TRUE(isOnDisk(server.url("/icon.png")));

    auto downloader = makeDownloader();
    bool cleared = false;
    // The callback refers to locals of this test, so the test waits for it before going on. The
    // check inside shows that the folder is already empty when the completion runs.
    downloader->clearDiskCache([&] {
        cleared = true;
        EXPECT_FALSE(isOnDisk(server.url("/icon.png")));
    });
    EXPECT_FALSE(cleared) << "the caller does not wait for the clearing";
    ASSERT_TRUE(waitUntil([&] { return cleared; }));

    QObject view;
    const auto shown = load(*downloader, &view, server.url("/icon.png"), {});
    ASSERT_TRUE(waitUntil([&] { return shown->count() == 1; }));
    // This downloader had loaded nothing before, so a second request means the disk had no picture
    // left to give.
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(ImageDownloaderTest, TheDiskCacheIsClearedOffTheMainThread)
{
    server.on("GET", "/icon.png").always(pngResponse(Qt::red));
    auto downloader = makeDownloader();
    ASSERT_NO_FATAL_FAILURE(loadOnce(*downloader, server.url("/icon.png")));
    ASSERT_TRUE(isOnDisk(server.url("/icon.png")));

    bool cleared = false;
    downloader->clearDiskCache([&] { cleared = true; });
    // The main thread turns no event while it waits: only another thread
    // can empty the folder.
    QDeadlineTimer deadline(10000);
    // Yields without turning the event loop and looks at the folder afresh on each pass. The
    // deadline of 10000 ms ends the loop if the folder is not emptied, and the check after it then
    // fails.
    while (isOnDisk(server.url("/icon.png")) && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    EXPECT_FALSE(isOnDisk(server.url("/icon.png")));
    EXPECT_FALSE(cleared) << "the completion comes on the main loop";
    // waitUntil turns the event loop, which lets the completion run while `cleared` still exists.
    ASSERT_TRUE(waitUntil([&] { return cleared; }));
}

} // namespace
