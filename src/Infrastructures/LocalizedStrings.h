#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// One language's key -> text table "Localizable", read from the program's
// resources (":/l10n/Localizable.<language>.json").
class LocalizedStrings
{
public:
    // The languages that have a table; the first is the fallback.
    static QStringList availableLanguages();
    // The first of the user's preferred languages (as QLocale::uiLanguages()
    // lists them) that has a table, else the fallback.
    static QString preferredLanguage(const QStringList &uiLanguages);

    // The table of `language`; empty when there is none or it is unreadable.
    static LocalizedStrings load(const QString &language);

    // The text of `key`, or the key itself when the table lacks it.
    QString text(const QString &key) const;
    bool contains(const QString &key) const { return m_texts.contains(key); }
    QStringList keys() const { return m_texts.keys(); }

private:
    QHash<QString, QString> m_texts;
};
