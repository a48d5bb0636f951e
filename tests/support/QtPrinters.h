#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <ostream>

// GoogleTest shows Qt texts as their characters, and rectangles by their
// corner and size, in failure messages (found through argument-dependent
// lookup). The build includes this in every test file.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray &bytes, std::ostream *out)
{
    *out << '"' << bytes.toStdString() << '"';
}

inline void PrintTo(const QStringList &texts, std::ostream *out)
{
    *out << '[';
    for (qsizetype index = 0; index < texts.size(); ++index)
        *out << (index ? ", " : "") << '"' << texts[index].toStdString() << '"';
    *out << ']';
}

inline void PrintTo(const QVariant &value, std::ostream *out)
{
    const char *type = value.typeName();
    *out << (type ? type : "invalid") << '(' << value.toString().toStdString() << ')';
}

inline void PrintTo(const QRect &rect, std::ostream *out)
{
    *out << '(' << rect.x() << ", " << rect.y() << ' ' << rect.width() << 'x' << rect.height() << ')';
}
