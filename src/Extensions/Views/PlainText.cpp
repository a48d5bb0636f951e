#include "PlainText.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <numeric>

namespace PlainText {

namespace {

const QString ellipsis = QStringLiteral("…");

constexpr char16_t leftToRightIsolate = u'\u2066';
constexpr char16_t rightToLeftIsolate = u'\u2067';
constexpr char16_t firstStrongIsolate = u'\u2068';
constexpr char16_t popDirectionalIsolate = u'\u2069';

bool opensIsolate(QChar character)
{
    const char16_t unit = character.unicode();
    return unit == leftToRightIsolate || unit == rightToLeftIsolate || unit == firstStrongIsolate;
}

// Every character that ends a line, and with it (for the bidirectional
// algorithm) a paragraph: an isolate never reaches past one.
bool breaksLine(QChar character)
{
    switch (character.unicode()) {
    case u'\n':
    case u'\r':
    case u'\x1C':
    case u'\x1D':
    case u'\x1E':
    case u'\x85':
    case u'\u2028':
    case u'\u2029':
        return true;
    default:
        return false;
    }
}

QString spacesForLineBreaks(const QString &text)
{
    QString line;
    line.reserve(text.size());
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar character = text.at(index);
        if (!breaksLine(character)) {
            line += character;
            continue;
        }
        // CR LF is one break.
        if (character == u'\r' && index + 1 < text.size() && text.at(index + 1) == u'\n')
            ++index;
        line += QLatin1Char(' ');
    }
    return line;
}

// `text` without the isolate ends (U+2069) that close nothing and without the
// isolates it opens and never closes, so that an isolate around it is closed
// by its own end and by nothing inside.
QString withBalancedIsolates(const QString &text)
{
    QString balanced;
    balanced.reserve(text.size());
    QList<qsizetype> open;
    for (const QChar character : text) {
        if (opensIsolate(character)) {
            open.append(balanced.size());
        } else if (character == popDirectionalIsolate) {
            if (open.isEmpty())
                continue;
            open.removeLast();
        }
        balanced += character;
    }
    for (auto index = open.crbegin(); index != open.crend(); ++index)
        balanced.remove(*index, 1);
    return balanced;
}

// Shares `budget` among parts of the given lengths: parts that fit in an
// equal share keep their length, and what they leave goes to the longer ones.
QList<qsizetype> sharesOf(const QList<qsizetype> &lengths, qsizetype budget)
{
    QList<qsizetype> order(lengths.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return lengths[a] < lengths[b]; });
    QList<qsizetype> shares(lengths.size());
    qsizetype left = std::max<qsizetype>(budget, 0);
    for (qsizetype rank = 0; rank < order.size(); ++rank) {
        const qsizetype part = order[rank];
        const qsizetype share = std::min(lengths[part], left / (order.size() - rank));
        shares[part] = share;
        left -= share;
    }
    return shares;
}

// The part that the placeholder at `index` of `pattern` stands for (0 for
// "%1"), or -1 when no placeholder of one of the `count` parts starts there.
qsizetype placeholderAt(const QString &pattern, qsizetype index, qsizetype count)
{
    if (index + 1 >= pattern.size() || pattern.at(index) != u'%')
        return -1;
    const int number = pattern.at(index + 1).digitValue();
    return number >= 1 && number <= count ? number - 1 : -1;
}

// The outside part as it goes into our text: one line, isolated.
QString isolatedPart(const QString &part, qsizetype maximum)
{
    const QString isolated = withBalancedIsolates(capped(part, maximum));
    return QChar(firstStrongIsolate) + isolated + QChar(popDirectionalIsolate);
}

} // namespace

QString capped(const QString &text, qsizetype maximum)
{
    if (text.size() <= maximum)
        return text;
    if (maximum < ellipsis.size())
        return {};
    const qsizetype room = maximum - ellipsis.size();
    // Whether a character boundary lies at `room` depends on no more than the
    // code point that starts there, so the finder needs only that much of
    // a text that can be hundreds of thousands of units long.
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text.constData(),
                                   std::min(text.size(), room + 2));
    boundaries.setPosition(room);
    qsizetype cut = room;
    if (!boundaries.isAtBoundary())
        cut = std::max<qsizetype>(boundaries.toPreviousBoundary(), 0);
    return text.left(cut) + ellipsis;
}

QString oneLine(const QString &text)
{
    return spacesForLineBreaks(capped(text));
}

QString composed(const QString &pattern, const QStringList &parts)
{
    QStringList lines;
    QList<qsizetype> lengths;
    // The pattern's own text, and the two isolate marks of every shown part.
    qsizetype overhead = pattern.size();
    for (const QString &part : parts) {
        lines.append(withBalancedIsolates(spacesForLineBreaks(part)));
        lengths.append(lines.last().size());
        overhead += lines.last().isEmpty() ? 0 : 2;
    }
    for (qsizetype index = 0; index < pattern.size(); ++index) {
        if (placeholderAt(pattern, index, parts.size()) >= 0)
            overhead -= 2;
    }
    const QList<qsizetype> shares = sharesOf(lengths, maximumLength - overhead);

    QString text;
    for (qsizetype index = 0; index < pattern.size(); ++index) {
        const qsizetype part = placeholderAt(pattern, index, parts.size());
        if (part < 0) {
            text += pattern.at(index);
            continue;
        }
        ++index;
        if (!lines[part].isEmpty())
            text += isolatedPart(lines[part], shares[part]);
    }
    return text;
}

QString toolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + capped(text).toHtmlEscaped()
           + QStringLiteral("</p>");
}

QString windowTitle(const QString &text)
{
    return capped(text).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

QString label(const QString &text)
{
    return oneLine(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace PlainText
