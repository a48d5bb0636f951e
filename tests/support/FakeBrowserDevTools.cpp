/*
 * Answers a browser's DevTools target list over a fake HTTP server. The list is built anew for
 * each request from the stored URL and title, so a call to setCurrentTab() shows in the next
 * answer without any notice to the client.
 */
#include "FakeBrowserDevTools.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonObject target(const QString &id, const QString &type, const QString &title, const QString &url, quint16 port)
{
    return QJsonObject{
        {QStringLiteral("description"), QString()},
        {QStringLiteral("devtoolsFrontendUrl"), QStringLiteral("/devtools/inspector.html?ws=127.0.0.1:%1/devtools/page/%2").arg(port).arg(id)},
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), title},
        {QStringLiteral("type"), type},
        {QStringLiteral("url"), url},
        {QStringLiteral("webSocketDebuggerUrl"), QStringLiteral("ws://127.0.0.1:%1/devtools/page/%2").arg(port).arg(id)},
    };
}

} // namespace

FakeBrowserDevTools::FakeBrowserDevTools()
{
    m_server.on("GET", QStringLiteral("/json/list")).handle([this](const FakeHttpRequest &) {
        return FakeHttpResponse::json(200, targetList());
    });
}

void FakeBrowserDevTools::setCurrentTab(const QString &url, const QString &title)
{
    m_currentUrl = url;
    // A tab without a title shows its URL instead.
    m_currentTitle = title.isEmpty() ? url : title;
}

QByteArray FakeBrowserDevTools::targetList() const
{
    // The background page stands first, so a reader that takes the first entry without checking
    // its type gets the wrong one. A tab switch changes the URL and title of P1, while its id and
    // place stay the same.
    const QJsonArray targets{
        target(QStringLiteral("B1"), QStringLiteral("background_page"), QStringLiteral("拡張機能"),
               QStringLiteral("chrome-extension://abcdefghijklmnop/background.html"), port()),
        target(QStringLiteral("P1"), QStringLiteral("page"), m_currentTitle, m_currentUrl, port()),
        target(QStringLiteral("P2"), QStringLiteral("page"), QStringLiteral("Example Domain"),
               QStringLiteral("https://www.example.com/"), port()),
    };
    return QJsonDocument(targets).toJson(QJsonDocument::Compact);
}
