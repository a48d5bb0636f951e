#include "MuteWordMatcher.h"

#include <QVariantMap>

MuteWordMatcher::MuteWordMatcher(const QVariantList &entries)
{
    static const QString wordKey = QStringLiteral("Word");
    for (const QVariant &entry : entries) {
        const QVariantMap map = entry.toMap();
        const auto word = map.constFind(wordKey);
        if (word != map.constEnd())
            addWord(word->toString());
    }
}

QString MuteWordMatcher::folded(const QString &text)
{
    return text.toLower().normalized(QString::NormalizationForm_C);
}

void MuteWordMatcher::addWord(const QString &word)
{
    const QString key = folded(word);
    if (key.isEmpty())
        return;
    const char16_t first = key.front().unicode();
    QList<QString> &bucket = m_wordsByFirstUnit[first];
    if (bucket.contains(key))
        return;
    bucket.append(key);
    m_firstUnits.set(first);
    ++m_wordCount;
}

bool MuteWordMatcher::matches(const QString &comment) const
{
    if (isEmpty() || comment.isEmpty())
        return false;
    const QString text = folded(comment);
    const QStringView view(text);
    const qsizetype length = view.size();
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t unit = view[i].unicode();
        if (!m_firstUnits.test(unit))
            continue;
        const QStringView rest = view.mid(i);
        for (const QString &word : m_wordsByFirstUnit[unit]) {
            if (rest.startsWith(word))
                return true;
        }
    }
    return false;
}
