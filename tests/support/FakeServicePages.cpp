/*
 * Builds the HTML pages and PNG pictures of the fake service and installs them as handlers on the
 * servers passed in. Each answer is worked out per request from the path, the query, the title
 * look-up and the ranks the test has set, so changes between requests take effect. The addresses
 * inside the pages come from the same URL helpers that tests use, so following them leads back to
 * these servers. The servers are held by reference and must outlive this object.
 */
#include "FakeServicePages.h"

#include "TestPictures.h"

#include <QImage>

namespace {

constexpr int entriesPerRankingPage = 20;

FakeHttpResponse html(int status, const QByteArray &body)
{
    return FakeHttpResponse::text(status, body, "text/html; charset=utf-8");
}

QByteArray plainPage(const FakeHttpRequest &request)
{
    // The path comes from the request, so it is escaped before it goes into the markup.
    const QByteArray path = request.path.toHtmlEscaped().toUtf8();
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + path + "</title></head><body><p>" + path
           + "</p></body></html>";
}

} // namespace

FakeServicePages::FakeServicePages(Hosts hosts, ProgramTitle programTitle)
    : m_hosts(hosts), m_programTitle(std::move(programTitle))
{
    // This handler and the next capture `this`, so the object must stay alive and in place while
    // those servers can still receive requests.
    m_hosts.live.on("GET", QStringLiteral("/watch/*")).handle([this](const FakeHttpRequest &r) { return watchPage(r); });
    m_hosts.ranking.on("GET", QStringLiteral("/live/ajax.cgi")).handle([this](const FakeHttpRequest &r) { return rankingPage(r); });
    m_hosts.image.setDefaultHandler([](const FakeHttpRequest &request) {
        return FakeHttpResponse::bytes(200, picture(request.path), "image/png");
    });
    for (FakeHttpServer *host : {&m_hosts.ad, &m_hosts.mainWeb})
        host->setDefaultHandler([](const FakeHttpRequest &request) { return html(200, plainPage(request)); });
}

QUrl FakeServicePages::watchPageUrl(const QString &liveProgramId) const
{
    return m_hosts.live.url(QStringLiteral("/watch/") + liveProgramId);
}

QUrl FakeServicePages::thumbnailUrl(const QString &liveProgramId) const
{
    return m_hosts.image.url(QStringLiteral("/thumbnail/") + liveProgramId + QStringLiteral(".jpg"));
}

QByteArray FakeServicePages::picture(const QString &path)
{
    const bool wide = path.startsWith(QLatin1String("/thumbnail/"));
    QImage image(wide ? 320 : 64, wide ? 180 : 64, QImage::Format_RGB32);
    // The hash gives a hue from 0 to 359: the same path gets the same colour, but two paths may
    // share one.
    const QColor colour = QColor::fromHsv(int(qHash(path) % 360), 160, 200);
    image.fill(colour);
    // A centred square of half the height: in a 320x180 thumbnail the side is 90, left 115 and top
    // 45; in a 64x64 picture the side is 32 and both offsets are 16.
    const int side = image.height() / 2;
    const int left = (image.width() - side) / 2;
    const int top = (image.height() - side) / 2;
    const QRgb light = colour.lighter(150).rgb();
    for (int y = top; y < top + side; ++y) {
        for (int x = left; x < left + side; ++x)
            image.setPixel(x, y, light);
    }
    return pngOf(image);
}

FakeHttpResponse FakeServicePages::watchPage(const FakeHttpRequest &request) const
{
    const QString liveProgramId = request.path.mid(QStringLiteral("/watch/").size());
    const std::optional<QString> title = m_programTitle(liveProgramId);
    if (!title)
        return html(404, "<!doctype html><html><body><p>not found</p></body></html>");
    // toHtmlEscaped() also escapes double quotes, so one text serves both the content attribute
    // and the element bodies.
    const QByteArray escaped = title->toHtmlEscaped().toUtf8();
    return html(200, "<!doctype html><html lang=\"ja\"><head><meta charset=\"utf-8\"><title>" + escaped
                         + "</title><meta property=\"og:title\" content=\"" + escaped
                         + "\"><meta property=\"og:image\" content=\"" + thumbnailUrl(liveProgramId).toEncoded()
                         + "\"></head><body><h1>" + escaped + "</h1></body></html>");
}

FakeHttpResponse FakeServicePages::rankingPage(const FakeHttpRequest &request) const
{
    const QString pageText = request.query.queryItemValue(QStringLiteral("page"));
    const int page = pageText.isEmpty() ? 1 : pageText.toInt();
    QHash<int, QString> ranked;
    // Turns id-to-rank into rank-to-id for the loop below. Ranks should be distinct: of two
    // programs with the same rank only one is listed, and QHash does not fix which.
    for (auto it = m_ranks.cbegin(); it != m_ranks.cend(); ++it)
        ranked.insert(it.value(), it.key());
    QByteArray body = "<!doctype html><html lang=\"ja\"><head><meta charset=\"utf-8\"><title>ライブランキング</title></head>"
                      "<body><ul class=\"ranking\">";
    for (int i = 1; i <= entriesPerRankingPage; ++i) {
        // Page 1 covers ranks 1 to 20; page 3 starts at (3 - 1) * 20 + 1 = 41.
        const int rank = (page - 1) * entriesPerRankingPage + i;
        // A rank nobody set gets a filler id with eight padded digits: rank 7 becomes lv900000007.
        const QString liveProgramId = ranked.value(rank, QStringLiteral("lv9%1").arg(rank, 8, 10, QLatin1Char('0')));
        // The query follows the id directly, so a client must stop at the question mark to read
        // the id.
        const QByteArray link = watchPageUrl(liveProgramId).toEncoded() + "?ref=ranking";
        body += "<li class=\"live\"><div class=\"rank\">" + QByteArray::number(rank) + "</div><a class=\"liveurl\" href=\""
                + link + "\">番組 " + QByteArray::number(rank) + "</a></li>";
    }
    body += "</ul></body></html>";
    return html(200, body);
}
