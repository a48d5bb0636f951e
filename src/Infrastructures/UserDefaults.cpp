/*
 * Keeps settings in an INI file and falls back to defaults held in memory when a key is not
 * stored. Typed reads go through value(), which converts what is stored to the type of the
 * registered default, while storedValue() skips that step. One mutex guards both the file settings
 * and the defaults. Writes release it before announcing the change, and observers are served by
 * that signal.
 */
#include "UserDefaults.h"

#include "BuildConfig.h"

#include <QDir>
#include <QStandardPaths>

UserDefaults::UserDefaults(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

UserDefaults::~UserDefaults() = default;

UserDefaults &UserDefaults::standard()
{
    // The initializer runs once and makes the directory before opening the store in it. The
    // instance is never deleted.
    static UserDefaults *instance = [] {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                            + QStringLiteral("/" MIVOLTA_APPLICATION_ID);
        QDir().mkpath(dir);
        return new UserDefaults(dir + QStringLiteral("/defaults.ini"));
    }();
    return *instance;
}

void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    std::lock_guard lock(m_mutex);
    // Merges into the earlier defaults; a key registered again takes the new value.
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        m_defaults.insert(it.key(), it.value());
}

QVariant UserDefaults::registeredDefault(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    return m_defaults.value(key);
}

QVariant UserDefaults::value(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    if (!m_settings->contains(key))
        return m_defaults.value(key);
    return convertToRegisteredType(key, m_settings->value(key));
}

QVariant UserDefaults::storedValue(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    if (!m_settings->contains(key))
        return m_defaults.value(key);
    return m_settings->value(key);
}

// Takes no lock itself: value() calls it with the mutex held, which protects m_defaults.
QVariant UserDefaults::convertToRegisteredType(const QString &key, const QVariant &stored) const
{
    const auto found = m_defaults.constFind(key);
    // Without a valid default there is no type to convert to, so the stored form is returned.
    if (found == m_defaults.cend() || !found->isValid())
        return stored;
    const QMetaType type = found->metaType();
    if (stored.metaType() == type)
        return stored;
    // QVariant's own conversion would turn any text except an empty one, "0" or "false" into true.
    // Here only "true" and "1" count, so "yes" reads as false.
    if (type.id() == QMetaType::Bool && stored.metaType().id() == QMetaType::QString) {
        const QString text = stored.toString().trimmed().toLower();
        return QVariant(text == QLatin1String("true") || text == QLatin1String("1"));
    }
    QVariant converted = stored;
    if (converted.convert(type))
        return converted;
    // Text that does not convert, such as "abc" for an int, yields the default instead of zero.
    return *found;
}

bool UserDefaults::boolValue(const QString &key) const { return value(key).toBool(); }
int UserDefaults::intValue(const QString &key) const { return value(key).toInt(); }
double UserDefaults::doubleValue(const QString &key) const { return value(key).toDouble(); }
QString UserDefaults::stringValue(const QString &key) const { return value(key).toString(); }

QString UserDefaults::stringValueOr(const QString &key, const QVariantMap &builtIn) const
{
    const QString text = stringValue(key);
    return text.isEmpty() ? builtIn.value(key).toString() : text;
}
QVariantList UserDefaults::listValue(const QString &key) const { return value(key).toList(); }

bool UserDefaults::contains(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    return m_settings->contains(key) || m_defaults.contains(key);
}

void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    {
        std::lock_guard lock(m_mutex);
        m_settings->setValue(key, value);
    }
    // Emitted outside the lock, so handlers do not run while this call holds the mutex. They
    // receive the value as value() reads it, converted to the registered type, not the raw
    // argument.
    emit valueChanged(key, this->value(key));
}

void UserDefaults::removeValue(const QString &key)
{
    {
        std::lock_guard lock(m_mutex);
        m_settings->remove(key);
    }
    // After removal this reads the registered default, or an invalid QVariant if there is none.
    emit valueChanged(key, value(key));
}

void UserDefaults::observe(const QString &key, QObject *context, std::function<void(const QVariant &)> handler)
{
    // The first call comes before the connection, so a change the handler makes to this key during
    // it does not call it again.
    handler(value(key));
    connect(this, &UserDefaults::valueChanged, context, [key, handler](const QString &changed, const QVariant &v) {
        if (changed == key)
            handler(v);
    });
}

QString UserDefaults::filePath() const
{
    std::lock_guard lock(m_mutex);
    return m_settings->fileName();
}

void UserDefaults::sync()
{
    std::lock_guard lock(m_mutex);
    m_settings->sync();
}
