#include "UserDefaults.h"

#include "BuildConfig.h"
#include "FileSetAside.h"
#include "L10n.h"
#include "Logger.h"
#include "UserNotices.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

namespace {

const QString unreadableFileNotice = QStringLiteral("settings-file-unreadable");
const QString failedWriteNotice = QStringLiteral("settings-file-unwritable");

// QSettings reads its file on first use; asking for the keys makes it read,
// so that its status tells how the reading went.
QSettings::Status loadStatus(QSettings &settings)
{
    settings.allKeys();
    return settings.status();
}

// QSettings takes almost any bytes for keys and values, and would write
// them back mangled: what is no UTF-8 text is no settings file.
bool holdsText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QByteArray bytes = file.readAll();
    if (bytes.contains('\0'))
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder runs when its result becomes a string.
    [[maybe_unused]] const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

// Whether `value` is what the file holds already. A scalar comes back from
// the file as its text, so text that reads the same counts as the same.
bool holdsAlready(const QVariant &stored, const QVariant &value)
{
    if (stored.metaType() == value.metaType())
        return stored == value;
    return stored.metaType().id() == QMetaType::QString && value.canConvert<QString>()
           && stored.toString() == value.toString();
}

} // namespace

UserDefaults::UserDefaults(const QString &filePath, QObject *parent, UserNotices *notices)
    : QObject(parent)
    , m_notices(notices ? *notices : UserNotices::shared())
    , m_filePath(filePath)
    , m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
    if (loadStatus(*m_settings) != QSettings::NoError || !holdsText(filePath))
        keepAsideUnreadableFile();
}

UserDefaults::~UserDefaults() = default;

UserDefaults &UserDefaults::standard()
{
    static UserDefaults *instance = [] {
        const QString dir = standardFolderPath();
        QDir().mkpath(dir);
        return new UserDefaults(dir + QStringLiteral("/defaults.ini"));
    }();
    return *instance;
}

QString UserDefaults::standardFolderPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/" MIVOLTA_APPLICATION_ID);
}

// QSettings would take what it could of the file and write the rest over
// it at the first change: the hosts the user set would be gone, and the
// program would talk to the built-in ones without a word.
void UserDefaults::keepAsideUnreadableFile()
{
    m_settings.reset();
    if (const std::optional<QString> kept = FileSetAside::keep(m_filePath, QStringLiteral("bad"))) {
        LOG_ERROR(QStringLiteral("settings file cannot be read, kept as ") + *kept);
        m_settings = std::make_unique<QSettings>(m_filePath, QSettings::IniFormat);
        m_notices.post(unreadableFileNotice, L10n::settingsFileKeptAside(QDir::toNativeSeparators(*kept)));
        return;
    }
    // The folder takes no new name, so it would not take a new file either
    // (QSettings writes through a file beside it): keep the settings in
    // memory, where no write can reach the user's file.
    LOG_ERROR(QStringLiteral("settings file cannot be read nor kept aside: ") + m_filePath);
    m_settings = std::make_unique<QSettings>(QString(), QSettings::IniFormat);
    m_persistent = false;
    m_notices.post(unreadableFileNotice, L10n::settingsFileLeftUnread(QDir::toNativeSeparators(m_filePath)));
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
        // Each write rewrites the whole file, dropping what the user typed
        // around the keys.
        if (!m_settings->contains(key) || !holdsAlready(m_settings->value(key), value)) {
            m_settings->setValue(key, value);
            scheduleSync();
        }
    }
    emit valueChanged(key, this->value(key));
}

void UserDefaults::removeValue(const QString &key)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_settings->contains(key)) {
            m_settings->remove(key);
            scheduleSync();
        }
    }
    emit valueChanged(key, value(key));
}

// QSettings writes a change on its own soon after, but keeps to itself
// whether that worked: this write comes first, and says.
void UserDefaults::scheduleSync()
{
    if (m_syncScheduled)
        return;
    m_syncScheduled = true;
    QMetaObject::invokeMethod(this, [this] { sync(); }, Qt::QueuedConnection);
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
    return m_filePath;
}

void UserDefaults::sync()
{
    std::lock_guard lock(m_mutex);
    m_syncScheduled = false;
    m_settings->sync();
    if (m_persistent && m_settings->status() == QSettings::AccessError) {
        LOG_ERROR(QStringLiteral("cannot write the settings file ") + m_filePath);
        m_notices.post(failedWriteNotice, L10n::settingsFileUnwritable(QDir::toNativeSeparators(m_filePath)));
    }
}
