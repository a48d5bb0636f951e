#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <array>
#include <initializer_list>

// An ordered list of HTTP header fields whose names compare without regard to
// case, as HTTP says. Order is kept so requests go out as they were written.
class HttpHeaders
{
public:
    using Field = QPair<QByteArray, QByteArray>;

    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<Field> fields);

    // Replaces every field of that name with one field (kept at the first one's place).
    void set(const QByteArray &name, const QByteArray &value);
    void add(const QByteArray &name, const QByteArray &value);
    void remove(const QByteArray &name);

    bool contains(const QByteArray &name) const;
    // The first field's value, or an empty (null) array.
    QByteArray value(const QByteArray &name) const;

    // `other`'s fields set over these ones.
    HttpHeaders merged(const HttpHeaders &other) const;
    // Without the credential fields.
    HttpHeaders withoutCredentials() const;

    // The fields that carry credentials: masked in logs, and never sent on to
    // another origin by a redirect.
    static const std::array<QByteArray, 3> &credentialFieldNames();
    static bool isCredentialField(const QByteArray &name);

    const QList<Field> &fields() const { return m_fields; }
    bool isEmpty() const { return m_fields.isEmpty(); }
    bool operator==(const HttpHeaders &other) const = default;

private:
    QList<Field> m_fields;
};
