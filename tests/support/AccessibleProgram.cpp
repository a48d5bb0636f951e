/*
 * Reads another process's widget tree with blocking D-Bus calls, to give the texts of one table
 * column. The session bus first gets a private runtime folder for the services it starts and is
 * then asked for the accessibility bus, so startBus has to come before an object is made. The
 * column is found by picking the process's connection by its id and walking the tree from the
 * root, and is kept for later reads. Failed calls come back as an empty optional or list, so a
 * program that is not ready looks like one without the table.
 */
#include "AccessibleProgram.h"

#include "TestEnvironment.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>

namespace {

const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString tableInterface = QStringLiteral("org.a11y.atspi.Table");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
// Qt hands back the open connection when this name is asked for again, so startBus and the objects
// made later share one.
const QString connectionName = QStringLiteral("mivolta-accessibility-bus");
// A main window has a few hundred widgets; a tree larger than this is not
// one the walk should finish.
constexpr int maximumObjects = 5000;

// The bus's launcher puts its socket in the user's runtime folder under a
// fixed name, so private sessions side by side (and the user's own desktop)
// would share one socket: the launcher this session starts gets a folder of
// this test's own.
bool giveActivatedServicesAPrivateRuntimeFolder()
{
    const QString folder = testHomePath() + QStringLiteral("/accessibility-runtime");
    if (!QDir().mkpath(folder) || !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    // Written by hand as a map of string to string, which spares registering a map type with Qt's
    // D-Bus support.
    QDBusArgument environment;
    environment.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    environment.beginMapEntry();
    environment << QStringLiteral("XDG_RUNTIME_DIR") << folder;
    environment.endMapEntry();
    environment.endMap();
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("UpdateActivationEnvironment"));
    call << QVariant::fromValue(environment);
    // The bus passes the new environment only to services it starts from now on; one already
    // running keeps its old folder.
    return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
}

// The call itself starts the accessibility service if it is not running, as the session bus
// activates a service when it is called.
std::optional<QString> accessibilityBusAddress()
{
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QString address = reply.arguments().first().toString();
    return address.isEmpty() ? std::nullopt : std::optional(address);
}

// Without an address this is a connection object with no bus behind it: isConnected is false and
// calls on it fail, so callers need no separate error path.
QDBusConnection accessibilityBus()
{
    const std::optional<QString> address = accessibilityBusAddress();
    return address ? QDBusConnection::connectToBus(*address, connectionName) : QDBusConnection(connectionName);
}

// The first value of a successful reply.
std::optional<QVariant> firstValue(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().first();
}

} // namespace

bool AccessibleProgram::startBus()
{
    // The right side can start the launcher, so it has to run second, and it is skipped when the
    // folder could not be set up.
    return giveActivatedServicesAPrivateRuntimeFolder() && accessibilityBus().isConnected();
}

QProcessEnvironment AccessibleProgram::publishing(QProcessEnvironment environment)
{
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    return environment;
}

AccessibleProgram::AccessibleProgram(qint64 processId)
    : m_processId(processId)
    , m_bus(accessibilityBus())
{
}

std::optional<QStringList> AccessibleProgram::columnTexts(const QString &header)
{
    if (!m_column)
        m_column = findColumn(header);
    if (!m_column)
        return std::nullopt;
    const std::optional<QStringList> texts = cellTexts(*m_column);
    // A failed read may mean that the table is gone, so its place is forgotten and the next call
    // walks the tree again. This call still returns none.
    if (!texts)
        m_column.reset();
    return texts;
}

// The program's own connection to the accessibility bus: the one its
// process opened that serves a tree.
std::optional<QString> AccessibleProgram::programService() const
{
    QDBusConnectionInterface *bus = m_bus.interface();
    if (!bus)
        return std::nullopt;
    const QStringList names = bus->registeredServiceNames().value();
    for (const QString &name : names) {
        // A process can hold several connections, so a matching id is not enough and the root
        // object is asked as well. Unique names begin with a colon; testing that first saves calls
        // to the bus for the others.
        if (name.startsWith(QLatin1Char(':')) && bus->servicePid(name).value() == m_processId
            && interfaces({name, rootPath}).contains(accessibleInterface))
            return name;
    }
    return std::nullopt;
}

std::optional<AccessibleProgram::Column> AccessibleProgram::findColumn(const QString &header) const
{
    const std::optional<QString> service = programService();
    if (!service)
        return std::nullopt;
    QList<Object> pending{{*service, rootPath}};
    // Breadth first: objects are taken from the front and their children go to the back, so a
    // table nearer the root wins. With root children A and B, both are looked at before the
    // children of A. The count also ends a walk through a tree that loops back on itself.
    for (int visited = 0; !pending.isEmpty() && visited < maximumObjects; ++visited) {
        const Object object = pending.takeFirst();
        if (interfaces(object).contains(tableInterface)) {
            if (const std::optional<int> index = columnHeaded(object, header))
                return Column{object, *index};
            // Cells hold no tables.
            continue;
        }
        pending << children(object);
    }
    return std::nullopt;
}

// A table that does not answer counts as having no columns. With two equal headers the lower index
// wins, and a failed description matches nothing, not even an empty header.
std::optional<int> AccessibleProgram::columnHeaded(const Object &table, const QString &header) const
{
    const int columns = tableCount(table, QStringLiteral("NColumns")).value_or(0);
    for (int column = 0; column < columns; ++column) {
        if (columnDescription(table, column) == header)
            return column;
    }
    return std::nullopt;
}

// A cell that vanishes during the read gives none, not a shorter list, while a table with zero
// rows gives an empty list. Ten rows take 21 calls, one for the count and two for each row.
std::optional<QStringList> AccessibleProgram::cellTexts(const Column &column) const
{
    const std::optional<int> rows = tableCount(column.table, QStringLiteral("NRows"));
    if (!rows)
        return std::nullopt;
    QStringList texts;
    for (int row = 0; row < *rows; ++row) {
        const std::optional<Object> cell = cellAt(column.table, row, column.index);
        const std::optional<QString> text = cell ? name(*cell) : std::nullopt;
        if (!text)
            return std::nullopt;
        texts << *text;
    }
    return texts;
}

QList<AccessibleProgram::Object> AccessibleProgram::children(const Object &object) const
{
    const std::optional<QVariant> value = firstValue(m_bus.call(QDBusMessage::createMethodCall(
        object.service, object.path, accessibleInterface, QStringLiteral("GetChildren"))));
    if (!value || !value->canConvert<QDBusArgument>())
        return {};
    // const picks the reading forms of beginStructure and endStructure; on a non-const argument
    // the same names write.
    const QDBusArgument list = value->value<QDBusArgument>();
    QList<Object> found;
    list.beginArray();
    while (!list.atEnd()) {
        QString service;
        QDBusObjectPath path;
        list.beginStructure();
        list >> service >> path;
        list.endStructure();
        found.append({service, path.path()});
    }
    list.endArray();
    return found;
}

QStringList AccessibleProgram::interfaces(const Object &object) const
{
    const std::optional<QVariant> value = firstValue(m_bus.call(QDBusMessage::createMethodCall(
        object.service, object.path, accessibleInterface, QStringLiteral("GetInterfaces"))));
    return value ? value->toStringList() : QStringList();
}

std::optional<QString> AccessibleProgram::name(const Object &object) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(object.service, object.path, propertiesInterface, QStringLiteral("Get"));
    call << accessibleInterface << QStringLiteral("Name");
    const std::optional<QVariant> value = firstValue(m_bus.call(call));
    if (!value)
        return std::nullopt;
    // Get wraps the property in a variant, which has to be opened before it becomes text. An empty
    // name is still a value.
    return value->value<QDBusVariant>().variant().toString();
}

std::optional<int> AccessibleProgram::tableCount(const Object &table, const QString &property) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(table.service, table.path, propertiesInterface, QStringLiteral("Get"));
    call << tableInterface << property;
    const std::optional<QVariant> value = firstValue(m_bus.call(call));
    if (!value)
        return std::nullopt;
    bool isNumber = false;
    // The flag keeps a value that is no number apart from a real count of 0, since toInt returns 0
    // for both.
    const int count = value->value<QDBusVariant>().variant().toInt(&isNumber);
    return isNumber ? std::optional(count) : std::nullopt;
}

std::optional<AccessibleProgram::Object> AccessibleProgram::cellAt(const Object &table, int row, int column) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(table.service, table.path, tableInterface, QStringLiteral("GetAccessibleAt"));
    call << row << column;
    const std::optional<QVariant> value = firstValue(m_bus.call(call));
    if (!value || !value->canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument reference = value->value<QDBusArgument>();
    QString service;
    QDBusObjectPath path;
    reference.beginStructure();
    reference >> service >> path;
    reference.endStructure();
    return Object{service, path.path()};
}

std::optional<QString> AccessibleProgram::columnDescription(const Object &table, int column) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(table.service, table.path, tableInterface,
                                                       QStringLiteral("GetColumnDescription"));
    call << column;
    const std::optional<QVariant> value = firstValue(m_bus.call(call));
    // An empty description is returned as a value; none is for a failed call.
    return value ? std::optional(value->toString()) : std::nullopt;
}
