#pragma once

#include "FakeHttpServer.h"

#include <QList>
#include <QString>
#include <memory>

class QWebSocket;
class QWebSocketServer;

// A Chromium-based browser's DevTools endpoint on loopback, as far as the
// browser follower reads it: GET /json/list answers the browser's targets in
// the order the test gives, and each page's debugging socket
// (webSocketDebuggerUrl, on a port of its own) answers Runtime.evaluate with
// returnByValue with what the page says of itself: its visibility state and
// whether it has the keyboard. Like the browser, it refuses a socket whose
// handshake names an origin.
//
//   FakeBrowserDevTools browser;
//   settings: ServiceHosts::browserDebuggingPortKey -> browser.port()
//   browser.setCurrentTab(watchPageUrl, title);   // the user switched tabs
//   browser.setTargets({...});                    // several windows, DevTools open
class FakeBrowserDevTools
{
public:
    // One entry of the target list, and what its page answers.
    struct Target {
        enum class Socket {
            answers,
            // Opens, and never answers (a frozen page).
            silent,
            // Left out of the list, as while another debugger holds the page.
            unlisted,
        };

        QString id;
        QString type = QStringLiteral("page");
        QString title;
        QString url;
        QString visibilityState = QStringLiteral("visible");
        bool hasFocus = false;
        Socket socket = Socket::answers;
    };

    // A text that a page's socket received.
    struct Question {
        QString targetId;
        QString text;
    };

    FakeBrowserDevTools();
    ~FakeBrowserDevTools();

    quint16 port() const { return m_server.port(); }
    FakeHttpServer &server() { return m_server; }

    // The whole list, in the browser's order.
    void setTargets(const QList<Target> &targets) { m_targets = targets; }
    const QList<Target> &targets() const { return m_targets; }
    // One window: a background page, then the selected tab showing `url`
    // with the keyboard, then a tab behind it.
    void setCurrentTab(const QString &url, const QString &title = {});

    const QList<Question> &questions() const { return m_questions; }
    int refusedOriginCount() const { return m_refusedOrigins; }
    // Page sockets still open.
    int openPageSocketCount() const;

private:
    QByteArray targetList() const;
    QJsonObject targetEntry(const Target &target) const;
    void acceptPageSockets();
    void answer(QWebSocket *socket, const QString &targetId, const QString &text);

    FakeHttpServer m_server;
    std::unique_ptr<QWebSocketServer> m_pageSockets;
    QList<QWebSocket *> m_openSockets;
    QList<Target> m_targets;
    QList<Question> m_questions;
    int m_refusedOrigins = 0;
};
