/*
 * Picks a language that has a strings table and loads that table from the resources into a hash.
 * Loading does not fail outwardly: a problem is logged and leaves the table empty, so text() then
 * answers with the keys themselves.
 */
#include "LocalizedStrings.h"

#include "Logger.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

QStringList LocalizedStrings::availableLanguages()
{
    return {QStringLiteral("en"), QStringLiteral("ja")};
}

QString LocalizedStrings::preferredLanguage(const QStringList &uiLanguages)
{
    const QStringList available = availableLanguages();
    for (const QString &name : uiLanguages) {
        // QLocale brings "ja-JP" to "ja_JP", and the cut leaves "ja". A name it does not know
        // becomes "C", which has no table and is passed over.
        const QString language = QLocale(name).name().section(QLatin1Char('_'), 0, 0);
        if (available.contains(language))
            return language;
    }
    return available.first();
}

LocalizedStrings LocalizedStrings::load(const QString &language)
{
    LocalizedStrings strings;
    QFile file(QStringLiteral(":/l10n/Localizable.") + language + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_ERROR(QStringLiteral("no strings table for language ") + language);
        return strings;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // A parse error leaves a null document, so this test covers broken text as well as a top-level
    // array.
    if (!document.isObject()) {
        LOG_ERROR(QStringLiteral("unreadable strings table for language ") + language + QStringLiteral(": ")
                  + error.errorString());
        return strings;
    }
    const QJsonObject table = document.object();
    for (auto entry = table.begin(); entry != table.end(); ++entry) {
        if (entry.value().isString())
            strings.m_texts.insert(entry.key(), entry.value().toString());
    }
    return strings;
}

QString LocalizedStrings::text(const QString &key) const
{
    return m_texts.value(key, key);
}
