#pragma once

#include <QByteArray>
#include <QString>

// How far one utterance's synthesized audio has come. `loaded` carries the
// audio bytes; two `loaded` states are equal when their bytes are.
class AudioLoaderState
{
public:
    enum class Kind { loaded, notLoaded, loading, failed };

    static AudioLoaderState loaded(const QByteArray &data) { return {Kind::loaded, data}; }
    static AudioLoaderState notLoaded() { return {Kind::notLoaded, {}}; }
    static AudioLoaderState loading() { return {Kind::loading, {}}; }
    static AudioLoaderState failed() { return {Kind::failed, {}}; }

    Kind kind() const { return m_kind; }
    bool is(Kind kind) const { return m_kind == kind; }
    // The audio bytes of a `loaded` state; empty otherwise.
    const QByteArray &data() const { return m_data; }

    // "loaded(2048 bytes)", "notLoaded", "loading", "failed".
    QString text() const;

    bool operator==(const AudioLoaderState &other) const
    {
        return m_kind == other.m_kind && m_data == other.m_data;
    }

private:
    AudioLoaderState(Kind kind, const QByteArray &data)
        : m_kind(kind)
        , m_data(data)
    {
    }

    Kind m_kind;
    QByteArray m_data;
};
