/*
 * Tests the XPath queries of HtmlDocument and the two readers RankingPage and LiveWatchPage. The
 * ranking tests turn pages into a hash from live id to rank, mostly from small pages put together
 * by rankingEntry() and page(), once from a data file. The thumbnail test builds its pages from a
 * head fragment and expects an address or no value. Across all of them, malformed input has to
 * give fewer results or none, not an error.
 */
#include "Infrastructures/HtmlDocument.h"
#include "Managers/LiveThumbnailManager/LiveWatchPage.h"
#include "Managers/RankingManager/RankingPage.h"

#include <QFile>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// A missing file is recorded as a failure without stopping the test; the caller then gets an empty
// string.
QString readTestData(const QString &name)
{
    QFile file(QStringLiteral(MIVOLTA_TEST_DATA_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing test data " << name.toStdString();
    return QString::fromUtf8(file.readAll());
}

// Passing both values in one arg() call fills the two places at once, so a percent sign inside the
// rank or address is not mistaken for a placeholder.
QString rankingEntry(const QString &rank, const QString &href)
{
    return QStringLiteral("<li class=\"live\"><div class=\"rank\">%1</div><a class=\"liveurl\" href=\"%2\">t</a></li>")
        .arg(rank, href);
}

QString page(const QString &entries)
{
    return QStringLiteral("<html><body><ul>") + entries + QStringLiteral("</ul></body></html>");
}

TEST(HtmlDocumentTest, RecoversFromBrokenMarkupAndQueriesRelativeToAnElement)
{
    // Unquoted attributes and unclosed tags are deliberate, as the parser has to repair them.
    const auto document = HtmlDocument::parse(QStringLiteral(
        "<div id=a><p class=x>one<b>two</b></div><div id=b><p class=x>three<p class=y title=''>four"));
    ASSERT_TRUE(document);
    const auto divs = document->select("//div");
    ASSERT_EQ(divs.size(), 2u);
    // The text of an element includes that of its children, so "one" and "two" are joined. In the
    // second div a new p ends the open one, so the first yields "three" alone.
    EXPECT_EQ(divs[0].first(".//p")->text(), QStringLiteral("onetwo"));
    EXPECT_EQ(divs[1].first(".//p")->text(), QStringLiteral("three"));
    // Without the leading dot the query starts at the document root.
    EXPECT_EQ(divs[1].first("//p")->text(), QStringLiteral("onetwo"));

    EXPECT_EQ(divs[1].select(".//p").size(), 2u);
    EXPECT_EQ(divs[0].attribute("id"), QStringLiteral("a"));
    // An attribute that is present but empty gives an empty string, while a missing one gives no
    // value.
    EXPECT_EQ(divs[1].select(".//p")[1].attribute("title"), QString());
    EXPECT_EQ(divs[0].attribute("title"), std::nullopt);
    EXPECT_FALSE(document->first("//table"));
    // An invalid XPath expression gives an empty result, just like one that matches nothing.
    EXPECT_TRUE(document->select("//[broken").empty());
}

TEST(HtmlDocumentTest, GivesNoDocumentForEmptyInput)
{
    EXPECT_FALSE(HtmlDocument::parse(QByteArray()));
    // Binary garbage still parses into something harmless.
    const auto garbage = HtmlDocument::parse(QByteArray("\x00\xff\xfe<<>>&&;\x01", 11));
    if (garbage) {
        EXPECT_TRUE(garbage->select("//li").empty());
    }
}

TEST(RankingPageTest, ReadsEveryEntryOfATwentyEntryPage)
{
    const auto ranks = RankingPage::parseRanks(readTestData(QStringLiteral("ranking/page-20-entries.html")));
    ASSERT_EQ(ranks.size(), 20);
    // The ids in the data file are spaced by seven: rank 1 belongs to lv345600007 and rank 20 to
    // lv345600140.
    for (int rank = 1; rank <= 20; ++rank)
        EXPECT_EQ(ranks.value(QStringLiteral("lv%1").arg(345600000 + rank * 7)), rank);
}

TEST(RankingPageTest, SkipsMalformedEntriesWithoutAffectingTheOthers)
{
    const QString good = QStringLiteral("http://live.example.jp/watch/lv111111111");
    struct Case {
        const char *name;
        QString entry;
    };
    // Each case spoils one thing in an otherwise valid entry. The rank has to be a number that
    // fits an int, with no space or line break around it, and the class must be exactly "rank".
    // The id in "no live id" has eight digits, one fewer than the good one.
    const std::vector<Case> skipped = {
        {"no rank", QStringLiteral("<li class=\"live\"><a class=\"liveurl\" href=\"%1\">t</a></li>").arg(good)},
        {"rank with spaces", rankingEntry(QStringLiteral(" 3 "), good)},
        {"rank with a line break after it", rankingEntry(QStringLiteral("3\n"), good)},
        {"rank not a number", rankingEntry(QStringLiteral("3位"), good)},
        {"rank too large", rankingEntry(QStringLiteral("99999999999999999999"), good)},
        {"no link", QStringLiteral("<li class=\"live\"><div class=\"rank\">3</div><a href=\"%1\">t</a></li>").arg(good)},
        {"link without href", QStringLiteral("<li class=\"live\"><div class=\"rank\">3</div><a class=\"liveurl\">t</a></li>")},
        {"no live id", rankingEntry(QStringLiteral("3"), QStringLiteral("http://live.example.jp/watch/lv12345678"))},
        {"rank class not exact", QStringLiteral("<li class=\"live\"><div class=\"rank big\">3</div><a class=\"liveurl\" href=\"%1\">t</a></li>").arg(good)},
    };
    // The valid entry comes after the spoilt one, so the check also fails if a bad entry stops the
    // parsing or lends its values to the next.
    const QString neighbour = rankingEntry(QStringLiteral("7"), QStringLiteral("http://live.example.jp/watch/lv222222222"));
    for (const Case &c : skipped) {
        const auto ranks = RankingPage::parseRanks(page(c.entry + neighbour));
        EXPECT_EQ(ranks, (QHash<QString, int>{{QStringLiteral("lv222222222"), 7}})) << c.name;
    }
}

TEST(RankingPageTest, FindsTheLiveIdInAnyAddressAndKeepsTheLaterDuplicate)
{
    // Signs are accepted, so "+1" reads as 1 and "-4" as -4. The first and fourth entries name the
    // same id, and the later rank 9 replaces the 1. The last link holds two ids, and the one after
    // /watch/ is taken although it comes second.
    const auto ranks = RankingPage::parseRanks(page(
        rankingEntry(QStringLiteral("+1"), QStringLiteral("http://live.example.jp/watch/lv1234567890?ref=x"))
        + rankingEntry(QStringLiteral("2"), QStringLiteral("https://elsewhere.example/lv333333333/info"))
        + rankingEntry(QStringLiteral("-4"), QStringLiteral("/watch/lv444444444"))
        + rankingEntry(QStringLiteral("9"), QStringLiteral("http://live.example.jp/watch/lv1234567890"))
        // The watch-page address wins over any other live id in the link.
        + rankingEntry(QStringLiteral("5"),
                       QStringLiteral("https://elsewhere.example/lv555555555?back=http://live.example.jp/watch/lv666666666"))));
    EXPECT_EQ(ranks, (QHash<QString, int>{{QStringLiteral("lv1234567890"), 9},
                                         {QStringLiteral("lv666666666"), 5},
                                         {QStringLiteral("lv333333333"), 2},
                                         {QStringLiteral("lv444444444"), -4}}));
}

TEST(RankingPageTest, GivesNothingForPagesThatAreNoRanking)
{
    for (const QString &text : {QString(), QStringLiteral("{\"error\": true}"), QStringLiteral("<li class=live>")})
        EXPECT_TRUE(RankingPage::parseRanks(text).isEmpty()) << text.toStdString();
}

TEST(RankingPageTest, PageAddressesCarryThePageOnlyAfterTheFirst)
{
    // Page 1 has no page parameter; later pages carry it between the fixed parameters and the
    // number given as second argument.
    const QUrl first = RankingPage::makePageUrl(1, 1766347200123);
    EXPECT_EQ(first.path(), QStringLiteral("/live/ajax.cgi"));
    EXPECT_EQ(first.query(), QStringLiteral("column=1&sites=NCU&_=1766347200123"));
    EXPECT_EQ(RankingPage::makePageUrl(2, 5).query(), QStringLiteral("column=1&sites=NCU&page=2&_=5"));
    EXPECT_EQ(RankingPage::makePageUrl(5, 5).query(), QStringLiteral("column=1&sites=NCU&page=5&_=5"));
}

TEST(LiveWatchPageTest, TakesTheFirstOgImageContent)
{
    struct Case {
        const char *name;
        QString head;
        std::optional<QUrl> expected;
    };
    // Only the property attribute counts, so a meta tag with name="og:image" is passed over. A
    // missing or empty content and an address that is no valid URL all give no value, not an empty
    // QUrl.
    const std::vector<Case> cases = {
        {"first of two",
         QStringLiteral("<meta property=\"og:title\" content=\"x\"><meta property=\"og:image\" content=\"https://img.example/a.jpg\">"
                        "<meta property=\"og:image\" content=\"https://img.example/b.jpg\">"),
         QUrl(QStringLiteral("https://img.example/a.jpg"))},
        {"none", QStringLiteral("<meta name=\"og:image\" content=\"https://img.example/a.jpg\">"), std::nullopt},
        {"no content", QStringLiteral("<meta property=\"og:image\">"), std::nullopt},
        {"empty content", QStringLiteral("<meta property=\"og:image\" content=\"\">"), std::nullopt},
        {"no url", QStringLiteral("<meta property=\"og:image\" content=\"http://exa mple/%zz\">"), std::nullopt},
    };
    for (const Case &c : cases) {
        const QString html = QStringLiteral("<!DOCTYPE html><html><head>") + c.head
            + QStringLiteral("</head><body><p>live</p></body></html>");
        EXPECT_EQ(LiveWatchPage::extractThumbnailUrl(html), c.expected) << c.name;
    }
    // An empty page has no document to search and must end in the same way, with no value.
    EXPECT_EQ(LiveWatchPage::extractThumbnailUrl(QString()), std::nullopt);
}

TEST(LiveWatchPageTest, PageIsOnTheLiveHost)
{
    EXPECT_EQ(LiveWatchPage::pageUrl(QStringLiteral("lv123456789")).toString(),
              QStringLiteral("https://live.example.jp/watch/lv123456789"));
}

} // namespace
