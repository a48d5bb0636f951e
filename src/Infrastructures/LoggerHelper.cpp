#include "LoggerHelper.h"

#include "BuildConfig.h"
#include "Logger.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString LoggerHelper::applicationDirectoryPath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base + QLatin1Char('/') + QStringLiteral(MIVOLTA_APPLICATION_ID);
}

void LoggerHelper::createApplicationDirectoryIfNotExists()
{
    const QString path = applicationDirectoryPath();
    if (QFileInfo::exists(path))
        return;
    // Missing parents are created too: on a fresh account the data location
    // itself may not exist yet, and persistence must not silently stay off.
    if (QDir().mkpath(path))
        LOG_DEBUG("created application directory");
    else
        LOG_ERROR("failed to create application directory");
}
