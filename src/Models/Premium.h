#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// The class of a comment's author. Raw values have gaps on purpose: they are
// the service's own numbers.
enum class Premium : int16_t {
    ippan = 0,
    premium = 1,
    system = 2,
    caster = 3,
    operator_ = 6,
    bsp = 7,
    ippanTransparent = 24,
};

namespace PremiumInfo {
std::optional<Premium> fromRaw(int64_t raw);
int64_t raw(Premium premium);
QString label(Premium premium);
// system, caster and operator.
bool isSystem(Premium premium);
// ippan, premium and ippanTransparent: the authors that count as users.
bool isUser(Premium premium);
// "24(一般 (透明))"
QString description(Premium premium);
} // namespace PremiumInfo
