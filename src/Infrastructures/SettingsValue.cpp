/*
 * Reads loosely typed settings values as strict types. A value may be a native number or its text
 * form, and a conversion that would lose something yields nothing instead of an approximation. The
 * scalar readers share number() as their common path, after first handling the types for which a
 * double would be wrong or too coarse.
 */
#include "SettingsValue.h"

#include <QHash>
#include <QString>
#include <QVariantHash>
#include <QVariantMap>
#include <cmath>
#include <limits>

namespace SettingsValue {

namespace {

// Bool is left out on purpose of the listed types, so a stored true is not read as the number 1.
bool isIntegerType(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isFloatingType(const QVariant &value)
{
    return value.metaType().id() == QMetaType::Double || value.metaType().id() == QMetaType::Float;
}

std::optional<int64_t> exactInteger(double number)
{
    // 2^63 itself is not representable as int64_t; every smaller double with
    // an integer value is.
    constexpr double limit = 9223372036854775808.0;
    // The bounds differ because -2^63 fits an int64_t and 2^63 does not.
    if (!std::isfinite(number) || number != std::trunc(number) || number >= limit || number < -limit)
        return std::nullopt;
    return int64_t(number);
}

// What a number stored in this process or read back as text says, as a
// double; nothing for anything else (Booleans included).
std::optional<double> number(const QVariant &value)
{
    if (isIntegerType(value) || isFloatingType(value))
        return value.toDouble();
    if (value.metaType().id() == QMetaType::QString) {
        bool ok = false;
        // This also parses "inf" and "nan", which is why exactInteger and float32 test for finite
        // numbers.
        const double parsed = value.toString().trimmed().toDouble(&ok);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

bool isTextDictionary(const QVariant &entry)
{
    // Generic, as the map and the hash share no base type. An empty dictionary passes.
    const auto allTexts = [](const auto &map) {
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (it.value().metaType().id() != QMetaType::QString)
                return false;
        }
        return true;
    };
    if (entry.metaType().id() == QMetaType::QVariantMap)
        return allTexts(entry.toMap());
    if (entry.metaType().id() == QMetaType::QVariantHash)
        return allTexts(entry.toHash());
    return false;
}

} // namespace

std::optional<int64_t> integer(const QVariant &value)
{
    const int type = value.metaType().id();
    // Unsigned 64-bit values are checked before the general case, where one above the signed
    // maximum could not be represented.
    if (type == QMetaType::ULongLong || type == QMetaType::ULong) {
        const qulonglong unsignedValue = value.toULongLong();
        if (unsignedValue > qulonglong(std::numeric_limits<int64_t>::max()))
            return std::nullopt;
        return int64_t(unsignedValue);
    }
    if (isIntegerType(value))
        return value.toLongLong();
    // Text is tried as an integer first, since a detour through double would turn
    // "9007199254740993" into ...992. Text such as "1e3" fails here and reaches 1000 through
    // number() below.
    if (type == QMetaType::QString) {
        bool ok = false;
        const qlonglong parsed = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return parsed;
    }
    if (const std::optional<double> parsed = number(value))
        return exactInteger(*parsed);
    return std::nullopt;
}

std::optional<bool> boolean(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool();
    if (value.metaType().id() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false"))
            return false;
    }
    // Numbers and their texts count only as 0 or 1: "1" and 1.0 give true, 2 gives nothing. The
    // words above are matched in lower case only.
    const std::optional<double> parsed = number(value);
    if (parsed && (*parsed == 0 || *parsed == 1))
        return *parsed == 1;
    return std::nullopt;
}

std::optional<float> float32(const QVariant &value)
{
    const std::optional<double> parsed = number(value);
    if (!parsed || !std::isfinite(*parsed))
        return std::nullopt;
    const float narrowed = float(*parsed);
    // Only values that survive the round trip are accepted: 0.5 does, while the double 0.1 changes
    // when narrowed and gives nothing.
    if (double(narrowed) != *parsed)
        return std::nullopt;
    return narrowed;
}

std::optional<QVariantList> textDictionaryArray(const QVariant &value)
{
    if (value.metaType().id() != QMetaType::QVariantList)
        return std::nullopt;
    QVariantList list;
    for (const QVariant &entry : value.toList()) {
        // One unfit entry refuses the whole list, so a caller does not get a shortened one. An
        // empty list is a valid result, distinct from nothing.
        if (!isTextDictionary(entry))
            return std::nullopt;
        // Hashes are turned into maps, so callers meet a single entry type.
        list.append(entry.metaType().id() == QMetaType::QVariantMap ? entry : QVariant(entry.toMap()));
    }
    return list;
}

} // namespace SettingsValue
