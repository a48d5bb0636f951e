/*
 * Fills printf-style conversions in a text from a list of arguments. format() copies the plain
 * stretches, turns "%%" into "%" and hands any other "%" to readConversion(), which reports where
 * the conversion ends, which argument it names and whether it is understood. What cannot be filled
 * stays in the output as written.
 */
#include "TextFormatter.h"

namespace {

bool isDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

QString describe(const TextFormatter::Argument &argument)
{
    if (const int64_t *integer = std::get_if<int64_t>(&argument))
        return QString::number(*integer);
    return std::get<QString>(argument);
}

struct Conversion {
    // Where the conversion ends (one past its last character).
    qsizetype end = 0;
    // Zero-based argument position, or -1 for the next one in order.
    int position = -1;
    bool understood = false;
};

// Reads the conversion that starts at the "%" at `start`.
Conversion readConversion(QStringView text, qsizetype start)
{
    Conversion conversion;
    qsizetype i = start + 1;
    qsizetype digitsEnd = i;
    while (digitsEnd < text.size() && isDigit(text[digitsEnd]))
        ++digitsEnd;
    if (digitsEnd > i && digitsEnd < text.size() && text[digitsEnd] == QLatin1Char('$')) {
        bool ok = false;
        const int position = text.mid(i, digitsEnd - i).toInt(&ok);
        // Positions count from 1: "%2$@" gives position 1. For "%0$@" i stays on the digit, so the
        // conversion ends up not understood, as does a width such as "%5d".
        if (ok && position >= 1) {
            conversion.position = position - 1;
            i = digitsEnd + 1;
        }
    }
    // Length modifiers are skipped without effect, since the argument's own type decides how it is
    // written.
    while (i < text.size() && QStringView(u"hlqztj").contains(text[i]))
        ++i;
    if (i < text.size() && QStringView(u"diu@s").contains(text[i])) {
        conversion.understood = true;
        ++i;
    }
    conversion.end = conversion.understood ? i : start + 1;
    return conversion;
}

} // namespace

namespace TextFormatter {

QString format(QStringView text, const QList<Argument> &arguments)
{
    QString result;
    result.reserve(text.size());
    qsizetype nextArgument = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype percent = text.indexOf(QLatin1Char('%'), i);
        if (percent < 0) {
            result += text.mid(i);
            break;
        }
        result += text.mid(i, percent - i);
        if (percent + 1 < text.size() && text[percent + 1] == QLatin1Char('%')) {
            result += QLatin1Char('%');
            i = percent + 2;
            continue;
        }
        const Conversion conversion = readConversion(text, percent);
        // A positional conversion leaves nextArgument alone: in "%2$@ %@" the second conversion
        // takes the first argument.
        const qsizetype index = conversion.position >= 0 ? conversion.position : nextArgument;
        if (conversion.understood && index < arguments.size()) {
            result += describe(arguments.at(index));
            if (conversion.position < 0)
                ++nextArgument;
            i = conversion.end;
        } else {
            // Left as written: no argument is read for it.
            result += text.mid(percent, conversion.understood ? conversion.end - percent : 1);
            // After a conversion that is not understood only the "%" is passed, and what follows
            // is scanned again as ordinary text.
            i = conversion.understood ? conversion.end : percent + 1;
        }
    }
    return result;
}

} // namespace TextFormatter
