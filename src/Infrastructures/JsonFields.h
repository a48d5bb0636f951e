#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <optional>

// Strict reading of the service's JSON answers. A required field that is
// missing, null or of another type marks the whole reader as failed, so a
// record is decoded whole or not at all; optional fields treat missing and
// null alike.
class JsonFields
{
public:
    enum class KeyStyle {
        // Keys with underscores are rewritten to camel case first
        // ("vpos_base_time" fills vposBaseTime), as the REST answers need.
        convertFromSnakeCase,
        // Keys are matched exactly as written.
        exact,
    };

    // The top-level object of `json`, keys rewritten per `style` at every
    // depth; nothing when the text is not a JSON object.
    static std::optional<QJsonObject> parseObject(const QByteArray &json, KeyStyle style);

    // "error_code" -> "errorCode", "_a_b_" -> "_aB_"; keys without "_" stay.
    static QString camelCaseKey(const QString &key);

    explicit JsonFields(QJsonObject object) : m_object(std::move(object)) {}

    bool ok() const { return m_ok; }

    QString string(const char *key);
    std::optional<QString> optionalString(const char *key);
    int64_t integer(const char *key);
    std::optional<int64_t> optionalInteger(const char *key);
    // A string that parses as an address; the empty string fails.
    QUrl url(const char *key);
    // ISO 8601 internet date-time with a zone and no fractional seconds.
    QDateTime date(const char *key);
    QJsonObject object(const char *key);
    std::optional<QJsonObject> optionalObject(const char *key);

    // Marks the reader failed (for checks a record makes itself).
    void fail() { m_ok = false; }

private:
    QJsonValue present(const char *key);

    QJsonObject m_object;
    bool m_ok = true;
};
