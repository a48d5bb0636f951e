/*
 * Keeps header fields in a flat list, searched from the front with names compared
 * case-insensitively. set() leaves one field per name while add() permits repeats, and the copying
 * operations are built from set() and remove(), leaving the original untouched.
 */
#include "HttpHeaders.h"

#include <algorithm>

namespace {

bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

// Goes through set(), so a name repeated in the list ends up as one field with the last value.
HttpHeaders::HttpHeaders(std::initializer_list<Field> fields)
{
    for (const auto &field : fields)
        set(field.first, field.second);
}

// On [A: 1, B: 2, a: 3], setting A to 9 gives [A: 9, B: 2]. The stored name takes the new spelling
// too.
void HttpHeaders::set(const QByteArray &name, const QByteArray &value)
{
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        if (!sameName(m_fields[i].first, name))
            continue;
        m_fields[i] = {name, value};
        // Walks from the back down to the replaced field, so a removal never shifts an index still
        // to be visited.
        for (qsizetype j = m_fields.size() - 1; j > i; --j) {
            if (sameName(m_fields[j].first, name))
                m_fields.removeAt(j);
        }
        return;
    }
    m_fields.append({name, value});
}

void HttpHeaders::add(const QByteArray &name, const QByteArray &value)
{
    m_fields.append({name, value});
}

void HttpHeaders::remove(const QByteArray &name)
{
    m_fields.removeIf([&](const Field &field) { return sameName(field.first, name); });
}

bool HttpHeaders::contains(const QByteArray &name) const
{
    return std::any_of(m_fields.begin(), m_fields.end(),
                       [&](const Field &field) { return sameName(field.first, name); });
}

// Null means no such field; contains() tells that apart from a field with an empty value.
QByteArray HttpHeaders::value(const QByteArray &name) const
{
    for (const auto &field : m_fields) {
        if (sameName(field.first, name))
            return field.second;
    }
    return {};
}

// If `other` repeats a name, only its last value survives, because each set() replaces the one
// before.
HttpHeaders HttpHeaders::merged(const HttpHeaders &other) const
{
    HttpHeaders result = *this;
    for (const auto &field : other.m_fields)
        result.set(field.first, field.second);
    return result;
}

HttpHeaders HttpHeaders::withoutCredentials() const
{
    HttpHeaders result = *this;
    for (const QByteArray &name : credentialFieldNames())
        result.remove(name);
    return result;
}

const std::array<QByteArray, 3> &HttpHeaders::credentialFieldNames()
{
    static const std::array<QByteArray, 3> names{"Authorization", "Proxy-Authorization", "Cookie"};
    return names;
}

bool HttpHeaders::isCredentialField(const QByteArray &name)
{
    const auto &names = credentialFieldNames();
    return std::any_of(names.begin(), names.end(),
                       [&name](const QByteArray &credential) { return credential.compare(name, Qt::CaseInsensitive) == 0; });
}
