/*
 * Decodes JSON answers in two stages. First the text is parsed into an object, with its keys
 * rewritten at every depth when asked; then a reader built over an object hands out typed fields.
 * A bad field does not stop the reading: its getter returns an empty value and clears one shared
 * flag that no later success sets again. A caller can therefore read all its fields and test ok()
 * once afterwards.
 */
#include "JsonFields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cmath>

namespace {

QJsonValue convertKeys(const QJsonValue &value);

QJsonObject convertObjectKeys(const QJsonObject &object)
{
    QJsonObject converted;
    // If two keys convert to the same name, such as "a_b" and "aB", the one visited later replaces
    // the other.
    for (auto it = object.begin(); it != object.end(); ++it)
        converted.insert(JsonFields::camelCaseKey(it.key()), convertKeys(it.value()));
    return converted;
}

QJsonValue convertKeys(const QJsonValue &value)
{
    if (value.isObject())
        return convertObjectKeys(value.toObject());
    if (value.isArray()) {
        QJsonArray converted;
        for (const QJsonValue &item : value.toArray())
            converted.append(convertKeys(item));
        return converted;
    }
    return value;
}

// Up to 2^53 either way a double has room for every whole number, and the cast to int64_t in
// optionalInteger cannot overflow. 3.0 passes, 3.5 does not.
bool isInteger(double number)
{
    return std::isfinite(number) && std::trunc(number) == number && std::fabs(number) <= 9007199254740992.0;
}

} // namespace

std::optional<QJsonObject> JsonFields::parseObject(const QByteArray &json, KeyStyle style)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    if (style == KeyStyle::exact)
        return document.object();
    return convertObjectKeys(document.object());
}

QString JsonFields::camelCaseKey(const QString &key)
{
    // Without this return a key already in camel case would be lowered as a first piece:
    // "vposBaseTime" would become "vposbasetime".
    if (!key.contains(QLatin1Char('_')))
        return key;
    qsizetype first = 0;
    while (first < key.size() && key[first] == QLatin1Char('_'))
        ++first;
    // A key of underscores alone has to leave here, or the backward scan below would run past the
    // start of the text.
    if (first == key.size())
        return key;
    qsizetype last = key.size() - 1;
    while (key[last] == QLatin1Char('_'))
        --last;
    // Skipping empty pieces lets a doubled underscore act as one: "a__b" gives "aB".
    const QStringList pieces = key.mid(first, last - first + 1).split(QLatin1Char('_'), Qt::SkipEmptyParts);
    QString result = key.left(first);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString &piece = pieces[i];
        // The rest of each piece is lowered too, so "USER_ID" becomes "userId".
        result += i == 0 ? piece.toLower() : piece.left(1).toUpper() + piece.mid(1).toLower();
    }
    return result + key.mid(last + 1);
}

QJsonValue JsonFields::present(const char *key)
{
    const QJsonValue value = m_object.value(QLatin1String(key));
    // Folding missing into null gives the optional getters a single test; the required ones fail
    // on null by their type check.
    return value.isUndefined() ? QJsonValue(QJsonValue::Null) : value;
}

QString JsonFields::string(const char *key)
{
    const QJsonValue value = present(key);
    if (!value.isString()) {
        m_ok = false;
        return {};
    }
    return value.toString();
}

std::optional<QString> JsonFields::optionalString(const char *key)
{
    const QJsonValue value = present(key);
    if (value.isNull())
        return std::nullopt;
    if (!value.isString()) {
        m_ok = false;
        return std::nullopt;
    }
    return value.toString();
}

int64_t JsonFields::integer(const char *key)
{
    // A value of the wrong type has already failed the reader in this call; the test below adds
    // the missing and null cases.
    const std::optional<int64_t> value = optionalInteger(key);
    if (!value)
        m_ok = false;
    return value.value_or(0);
}

std::optional<int64_t> JsonFields::optionalInteger(const char *key)
{
    const QJsonValue value = present(key);
    if (value.isNull())
        return std::nullopt;
    if (!value.isDouble() || !isInteger(value.toDouble())) {
        m_ok = false;
        return std::nullopt;
    }
    return static_cast<int64_t>(value.toDouble());
}

QUrl JsonFields::url(const char *key)
{
    const QString text = string(key);
    const QUrl address(text, QUrl::StrictMode);
    if (text.isEmpty() || !address.isValid()) {
        m_ok = false;
        return {};
    }
    return address;
}

QDateTime JsonFields::date(const char *key)
{
    // Qt::ISODate accepts looser forms, such as a date without a zone, so the shape is checked
    // first. The pattern does not check ranges: month 13 matches and is caught by isValid().
    static const QRegularExpression internetDateTime(
        QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(Z|[+-][0-9]{2}:[0-9]{2})$"));
    const QString text = string(key);
    QDateTime date;
    if (internetDateTime.match(text).hasMatch())
        date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid()) {
        m_ok = false;
        return {};
    }
    // Results are in UTC whatever zone was sent: 2024-01-02T03:04:05+09:00 comes back as 18:04:05
    // on the first.
    return date.toUTC();
}

QJsonObject JsonFields::object(const char *key)
{
    const QJsonValue value = present(key);
    if (!value.isObject()) {
        m_ok = false;
        return {};
    }
    return value.toObject();
}

std::optional<QJsonObject> JsonFields::optionalObject(const char *key)
{
    const QJsonValue value = present(key);
    if (value.isNull())
        return std::nullopt;
    if (!value.isObject()) {
        m_ok = false;
        return std::nullopt;
    }
    return value.toObject();
}
