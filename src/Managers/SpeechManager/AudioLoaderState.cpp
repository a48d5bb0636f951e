/*
 * Renders a state as a short text, giving the byte count in place of the audio itself.
 */
#include "AudioLoaderState.h"

#include "Extensions/NumberText.h"

QString AudioLoaderState::text() const
{
    switch (m_kind) {
    case Kind::loaded: return QStringLiteral("loaded(") + NumberText::byteCountText(m_data.size()) + QStringLiteral(")");
    case Kind::notLoaded: return QStringLiteral("notLoaded");
    case Kind::loading: return QStringLiteral("loading");
    case Kind::failed: return QStringLiteral("failed");
    }
    return {};
}
