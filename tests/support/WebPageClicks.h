#pragma once

// Web-view tests only (header-only: the support library does not link Qt
// WebEngine).

#include "EventLoopWait.h"

#include <QPoint>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

// Real milliseconds a page step may take on a busy machine; one that works
// takes far less.
inline constexpr int webPagePatience = 15000;

// Runs `script` in the page and hands back its value once it has come.
inline std::optional<QVariant> evaluate(QWebEngineView *webView, const QString &script)
{
    // The answer may come after this has given up waiting.
    auto value = std::make_shared<std::optional<QVariant>>();
    webView->page()->runJavaScript(script, [value](const QVariant &result) { *value = result; });
    waitUntil([&] { return value->has_value(); }, webPagePatience);
    return *value;
}

// A page takes clicks once it is on screen: two animation frames after it
// has loaded, its first picture has been drawn.
inline bool waitUntilDrawn(QWebEngineView *webView)
{
    if (!evaluate(webView, QStringLiteral("window.mivoltaDrawn = false; requestAnimationFrame(function () {"
                                          " requestAnimationFrame(function () { window.mivoltaDrawn = true; }); });")))
        return false;
    return waitUntil([&] {
        const std::optional<QVariant> drawn = evaluate(webView, QStringLiteral("window.mivoltaDrawn"));
        return drawn && drawn->toBool();
    }, webPagePatience);
}

// Clicks the element `id` of the page in the web view where it is drawn, as
// the user does: a click a script makes is no user gesture to the page.
inline void clickInPage(QWebEngineView *webView, const QString &id)
{
    ASSERT_TRUE(waitUntilDrawn(webView)) << "the page was never drawn";
    const std::optional<QVariant> rectangle = evaluate(
        webView, QStringLiteral("(function () { const r = document.getElementById('%1').getBoundingClientRect();"
                                " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                     .arg(id));
    const QVariantList point = rectangle ? rectangle->toList() : QVariantList();
    ASSERT_EQ(point.size(), 2) << "no element " << id.toStdString();
    const QPoint centre(qRound(point[0].toDouble()), qRound(point[1].toDouble()));
    QWidget *content = webView->focusProxy() ? webView->focusProxy() : webView;
    // The page takes a press only where the pointer has come to rest.
    QTest::mouseMove(content, centre);
    QTest::mouseClick(content, Qt::LeftButton, {}, centre);
}
