/*
 * Drives a QWebSocket client against FakeWatchSocketServer through one whole session. Connecting
 * makes the client send its start message, the server's onText handler answers with a seat
 * message, and the test waits until that answer has arrived before it looks at what the server
 * recorded. The server then closes the connection, and the client must report the same close code.
 */
#include "EventLoopWait.h"
#include "FakeWatchSocketServer.h"
#include "Managers/NicoManager/WatchSocketFrames.h"

#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>
#include <gtest/gtest.h>

namespace {

// The fake server speaks real WebSocket frames on loopback, both ways.
TEST(FakeWatchSocketServerTest, ExchangesFramesAndRecordsTheHandshake)
{
    FakeWatchSocketServer server;
    server.onText = [&](int client, const QString &text) {
        if (text == WatchSocketFrames::startWatching())
            server.send(client, QStringLiteral(R"({"type":"seat","data":{"keepIntervalSec":30}})"));
    };
    QWebSocket client;
    QStringList got;
    QObject::connect(&client, &QWebSocket::textMessageReceived, [&](const QString &t) { got << t; });
    QObject::connect(&client, &QWebSocket::connected, [&] { client.sendTextMessage(WatchSocketFrames::startWatching()); });
    QNetworkRequest request(server.url());
    request.setRawHeader("User-Agent", "test-agent");
    client.open(request);
    ASSERT_TRUE(waitUntil([&] { return got.size() == 1; }, 5000));
    EXPECT_TRUE(got[0].contains(QStringLiteral("keepIntervalSec")));
    EXPECT_EQ(server.receivedTexts(0), QStringList{WatchSocketFrames::startWatching()});
    EXPECT_EQ(server.handshakeHeader(0, "User-Agent"), QStringLiteral("test-agent"));

    // The spy has to exist before close() is called, because it counts just the signals emitted
    // after its construction.
    QSignalSpy closed(&client, &QWebSocket::disconnected);
    server.close(0, QWebSocketProtocol::CloseCodeGoingAway);
    ASSERT_TRUE(waitUntil([&] { return closed.size() == 1; }, 5000));
    EXPECT_EQ(client.closeCode(), QWebSocketProtocol::CloseCodeGoingAway);
}

} // namespace
