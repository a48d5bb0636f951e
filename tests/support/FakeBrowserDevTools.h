#pragma once

#include "FakeHttpServer.h"

#include <QString>

// A Chromium-based browser's DevTools endpoint on loopback, as far as the
// browser follower reads it: GET /json/list answers the browser's targets, a
// background page first and then the tabs, the current one first among the
// entries of type "page".
//
//   FakeBrowserDevTools browser;
//   settings: ServiceHosts::browserDebuggingPortKey -> browser.port()
//   browser.setCurrentTab(watchPageUrl, title);   // the user switched tabs
class FakeBrowserDevTools
{
public:
    FakeBrowserDevTools();

    quint16 port() const { return m_server.port(); }
    FakeHttpServer &server() { return m_server; }

    void setCurrentTab(const QString &url, const QString &title = {});
    QString currentTabUrl() const { return m_currentUrl; }

private:
    QByteArray targetList() const;

    FakeHttpServer m_server;
    QString m_currentUrl = QStringLiteral("chrome://newtab/");
    QString m_currentTitle = QStringLiteral("New Tab");
};
