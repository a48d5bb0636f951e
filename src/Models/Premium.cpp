/*
 * Maps author classes to and from the service's numbers, labels them, and sorts them into system
 * and user groups. The groups do not overlap and bsp is in neither, so a false isSystem does not
 * imply a user.
 */
#include "Premium.h"

namespace PremiumInfo {

std::optional<Premium> fromRaw(int64_t raw)
{
    // The full 64-bit value is matched before any narrowing: cast to the 16-bit enum first, 65536
    // would become 0 and pass as ippan. Gaps such as 4 and 5 give nothing.
    switch (raw) {
    case 0: return Premium::ippan;
    case 1: return Premium::premium;
    case 2: return Premium::system;
    case 3: return Premium::caster;
    case 6: return Premium::operator_;
    case 7: return Premium::bsp;
    case 24: return Premium::ippanTransparent;
    default: return std::nullopt;
    }
}

int64_t raw(Premium premium)
{
    return static_cast<int64_t>(premium);
}

QString label(Premium premium)
{
    switch (premium) {
    case Premium::ippan: return QStringLiteral("一般");
    case Premium::premium: return QStringLiteral("プレミアム");
    case Premium::system: return QStringLiteral("システム");
    case Premium::caster: return QStringLiteral("放送主");
    case Premium::operator_: return QStringLiteral("運営");
    case Premium::bsp: return QStringLiteral("BSP");
    case Premium::ippanTransparent: return QStringLiteral("一般 (透明)");
    }
    return {};
}

bool isSystem(Premium premium)
{
    return premium == Premium::system || premium == Premium::caster || premium == Premium::operator_;
}

bool isUser(Premium premium)
{
    return premium == Premium::ippan || premium == Premium::premium || premium == Premium::ippanTransparent;
}

QString description(Premium premium)
{
    // For example, caster gives "3(放送主)".
    return QString::number(raw(premium)) + QStringLiteral("(") + label(premium) + QStringLiteral(")");
}

} // namespace PremiumInfo
