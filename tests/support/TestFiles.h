#pragma once

#include <QByteArray>
#include <QString>

// Whole files as tests make and compare them.
namespace TestFiles {

// The bytes of the file, empty when it cannot be read.
QByteArray read(const QString &path);
// Writes the file anew; a test that cannot fails there.
void write(const QString &path, const QByteArray &bytes);

} // namespace TestFiles
