/*
 * Builds the outgoing frames by joining fixed JSON pieces, with jsonStringContent() making the
 * user's text fit for the one frame that carries it.
 */
#include "WatchSocketFrames.h"

namespace WatchSocketFrames {

QString startWatching()
{
    return QStringLiteral(R"({"type":"startWatching","data":{}})");
}

QString keepSeat()
{
    return QStringLiteral(R"({"type":"keepSeat"})");
}

QString pong()
{
    return QStringLiteral(R"({"type":"pong"})");
}

QString postComment(const QString &text, int64_t vpos, bool anonymously)
{
    // Escaping keeps a quotation mark in the comment from ending the string early. The position
    // and the flag stay unquoted, as a JSON number and boolean.
    return QStringLiteral(R"({"type":"postComment","data":{"text":")") + jsonStringContent(text)
           + QStringLiteral(R"(","vpos":)") + QString::number(vpos) + QStringLiteral(R"(,"isAnonymous":)")
           + (anonymously ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral("}}");
}

int64_t vpos(const QDateTime &baseTime, const QDateTime &now)
{
    // Whole seconds toward zero, separately for each instant.
    auto wholeSeconds = [](const QDateTime &date) {
        const qint64 msecs = date.toMSecsSinceEpoch();
        return msecs / 1000; // C++ division truncates toward zero
    };
    // With a base of 10.9 s and now at 12.1 s this gives (12 - 10) * 100 = 200, though only 1.2 s
    // have passed. Before the base time the result can be negative.
    return (wholeSeconds(now) - wholeSeconds(baseTime)) * 100;
}

QString jsonStringContent(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"': out += QStringLiteral("\\\""); break;
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'\b': out += QStringLiteral("\\b"); break;
        case u'\f': out += QStringLiteral("\\f"); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

} // namespace WatchSocketFrames
