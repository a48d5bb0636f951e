/*
 * Serves a list of browser targets over HTTP and answers debugger messages on a separate WebSocket
 * port. The list hands out socket addresses whose path carries the target's id; a connection to
 * one is bound to that id, and each text it receives is recorded and then answered from the
 * target's current state. m_targets feeds both sides, so a change of targets shows in the next
 * list and in the next answer on sockets already open.
 */
#include "FakeBrowserDevTools.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>
#include <algorithm>

namespace {

// Used both to build the addresses in the list and to take the id back out of a connecting
// socket's path.
const QString pagePathPrefix = QStringLiteral("/devtools/page/");

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

FakeBrowserDevTools::FakeBrowserDevTools()
    : m_pageSockets(std::make_unique<QWebSocketServer>(QStringLiteral("fake browser"), QWebSocketServer::NonSecureMode))
{
    m_server.on("GET", QStringLiteral("/json/list")).handle([this](const FakeHttpRequest &) {
        return FakeHttpResponse::json(200, targetList());
    });
    // Runs during the handshake, so a refused client never becomes a pending connection; it shows
    // up in the refusal count alone.
    QObject::connect(m_pageSockets.get(), &QWebSocketServer::originAuthenticationRequired, m_pageSockets.get(),
                     [this](QWebSocketCorsAuthenticator *authenticator) {
                         const bool allowed = authenticator->origin().isEmpty();
                         authenticator->setAllowed(allowed);
                         if (!allowed)
                             ++m_refusedOrigins;
                     });
    QObject::connect(m_pageSockets.get(), &QWebSocketServer::newConnection, m_pageSockets.get(),
                     [this] { acceptPageSockets(); });
    // Port 0 lets the system pick a free one; targetEntry() reads it back with serverPort().
    m_pageSockets->listen(QHostAddress::LocalHost, 0);
    setCurrentTab(QStringLiteral("https://www.example.com/"), QStringLiteral("Example Domain"));
}

FakeBrowserDevTools::~FakeBrowserDevTools()
{
    for (QWebSocket *socket : std::as_const(m_openSockets)) {
        // Cutting the signals first keeps abort() from running the disconnected handler, which
        // would remove entries from m_openSockets during this loop.
        socket->disconnect();
        socket->abort();
        delete socket;
    }
}

void FakeBrowserDevTools::setCurrentTab(const QString &url, const QString &title)
{
    Target background{QStringLiteral("B1"), QStringLiteral("background_page"), QStringLiteral("拡張機能"),
                      QStringLiteral("chrome-extension://abcdefghijklmnop/background.html")};
    // An empty title is replaced by the address, so the current tab has a title whenever `url` is
    // not empty.
    Target current{QStringLiteral("P1"), QStringLiteral("page"), title.isEmpty() ? url : title, url};
    current.hasFocus = true;
    Target behind{QStringLiteral("P2"), QStringLiteral("page"), QStringLiteral("Example Domain"),
                  QStringLiteral("https://www.example.com/")};
    behind.visibilityState = QStringLiteral("hidden");
    m_targets = {background, current, behind};
}

// Counts by state and not by list size, because a socket that is closing stays in m_openSockets
// until its disconnected signal arrives.
int FakeBrowserDevTools::openPageSocketCount() const
{
    return int(std::count_if(m_openSockets.begin(), m_openSockets.end(), [](const QWebSocket *socket) {
        return socket->state() == QAbstractSocket::ConnectedState;
    }));
}

QJsonObject FakeBrowserDevTools::targetEntry(const Target &target) const
{
    const QString socketAddress =
        QStringLiteral("127.0.0.1:%1%2%3").arg(m_pageSockets->serverPort()).arg(pagePathPrefix, target.id);
    QJsonObject entry{
        {QStringLiteral("description"), QString()},
        {QStringLiteral("devtoolsFrontendUrl"), QStringLiteral("/devtools/inspector.html?ws=") + socketAddress},
        {QStringLiteral("id"), target.id},
        {QStringLiteral("title"), target.title},
        {QStringLiteral("type"), target.type},
        {QStringLiteral("url"), target.url},
    };
    // A silent target keeps its address: a client can connect to it and then waits in vain.
    if (target.socket != Target::Socket::unlisted)
        entry.insert(QStringLiteral("webSocketDebuggerUrl"), QStringLiteral("ws://") + socketAddress);
    return entry;
}

QByteArray FakeBrowserDevTools::targetList() const
{
    QJsonArray list;
    for (const Target &target : m_targets)
        list.append(targetEntry(target));
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

void FakeBrowserDevTools::acceptPageSockets()
{
    // Takes everything that is pending, since more than one connection may be waiting by the time
    // the signal is handled.
    while (QWebSocket *socket = m_pageSockets->nextPendingConnection()) {
        m_openSockets.append(socket);
        const QString path = socket->requestUrl().path();
        // A path outside the prefix yields an empty id; the socket is still accepted, and the
        // lookup in answer() decides its fate at the first message.
        const QString targetId = path.startsWith(pagePathPrefix) ? path.mid(pagePathPrefix.size()) : QString();
        QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this, socket, targetId](const QString &text) {
            // Recorded before answering, so questions to silent or unknown targets count too.
            m_questions.append({targetId, text});
            answer(socket, targetId, text);
        });
        QObject::connect(socket, &QWebSocket::disconnected, socket, [this, socket] {
            m_openSockets.removeOne(socket);
            socket->deleteLater();
        });
    }
}

void FakeBrowserDevTools::answer(QWebSocket *socket, const QString &targetId, const QString &text)
{
    // Looked up anew for each message: a socket whose target has since left the list is closed
    // instead of answered.
    const auto target = std::find_if(m_targets.cbegin(), m_targets.cend(),
                                     [&targetId](const Target &candidate) { return candidate.id == targetId; });
    if (target == m_targets.cend()) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("No such target id"));
        return;
    }
    if (target->socket == Target::Socket::silent)
        return;
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    // Kept as a JSON value and echoed as it came, so the client can match the reply to its request
    // whatever type the id has.
    const QJsonValue id = message.value(QLatin1String("id"));
    const QString method = message.value(QLatin1String("method")).toString();
    if (method != QLatin1String("Runtime.evaluate")) {
        const QJsonObject error{{QStringLiteral("code"), -32601},
                                {QStringLiteral("message"), QStringLiteral("'%1' wasn't found").arg(method)}};
        socket->sendTextMessage(QString::fromUtf8(compact({{QStringLiteral("id"), id}, {QStringLiteral("error"), error}})));
        return;
    }
    // Without returnByValue the browser hands out a handle to the object,
    // not the object.
    QJsonObject result{{QStringLiteral("type"), QStringLiteral("object")}};
    if (message.value(QLatin1String("params")).toObject().value(QLatin1String("returnByValue")).toBool()) {
        result.insert(QStringLiteral("value"), QJsonObject{{QStringLiteral("visibilityState"), target->visibilityState},
                                                          {QStringLiteral("hasFocus"), target->hasFocus}});
    } else {
        result.insert(QStringLiteral("className"), QStringLiteral("Object"));
        result.insert(QStringLiteral("objectId"), QStringLiteral("-1.1.1"));
    }
    // The nesting is intended: the outer `result` belongs to the protocol reply, the inner one to
    // the evaluated expression, so the page's state sits at result.result.value.
    socket->sendTextMessage(QString::fromUtf8(
        compact({{QStringLiteral("id"), id}, {QStringLiteral("result"), QJsonObject{{QStringLiteral("result"), result}}}})));
}
