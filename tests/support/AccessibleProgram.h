#pragma once

#include <QDBusConnection>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

// Another program's widgets as a screen reader reads them: the
// accessibility tree that Qt publishes over AT-SPI on the accessibility bus
// of the session bus (at-spi2-core's, started on first use), read with plain
// D-Bus calls. For a *_dbus_test, whose session bus is its own.
//
//   ASSERT_TRUE(AccessibleProgram::startBus());
//   environment = AccessibleProgram::publishing(environment);   // then start it
//   AccessibleProgram program(process.processId());
//   std::optional<QStringList> texts = program.columnTexts(QStringLiteral("Comment"));
class AccessibleProgram
{
public:
    // Brings up the accessibility bus of the session bus; false when it
    // cannot (at-spi2-core missing). A Qt program started afterwards finds
    // the bus at once.
    static bool startBus();

    // `environment` for a Qt program that publishes its tree without a
    // screen reader running.
    static QProcessEnvironment publishing(QProcessEnvironment environment);

    explicit AccessibleProgram(qint64 processId);

    // The text of every row in the column headed `header` of the program's
    // first table that has one, top to bottom; none while the program has
    // not published such a table.
    std::optional<QStringList> columnTexts(const QString &header);

private:
    struct Object {
        QString service;
        QString path;
    };
    struct Column {
        Object table;
        int index = 0;
    };

    std::optional<QString> programService() const;
    std::optional<Column> findColumn(const QString &header) const;
    std::optional<int> columnHeaded(const Object &table, const QString &header) const;
    std::optional<QStringList> cellTexts(const Column &column) const;

    QList<Object> children(const Object &object) const;
    QStringList interfaces(const Object &object) const;
    std::optional<QString> name(const Object &object) const;
    std::optional<int> tableCount(const Object &table, const QString &property) const;
    std::optional<Object> cellAt(const Object &table, int row, int column) const;
    std::optional<QString> columnDescription(const Object &table, int column) const;

    qint64 m_processId;
    QDBusConnection m_bus;
    std::optional<Column> m_column;
};
