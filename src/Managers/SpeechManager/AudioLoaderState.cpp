#include "AudioLoaderState.h"

QString AudioLoaderState::text() const
{
    switch (m_kind) {
    case Kind::loaded: return QStringLiteral("loaded(%1 bytes)").arg(m_data.size());
    case Kind::notLoaded: return QStringLiteral("notLoaded");
    case Kind::loading: return QStringLiteral("loading");
    case Kind::failed: return QStringLiteral("failed");
    }
    return {};
}
