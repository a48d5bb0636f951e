#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <ostream>

// GoogleTest shows Qt texts as their characters in failure messages when a
// test includes this (found through argument-dependent lookup).
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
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
