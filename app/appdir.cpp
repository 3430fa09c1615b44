/*
 * Supplies the application's fixed identifier and the resolved folder of its executable.
 */
#include "appdir.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>

QString ApplicationId()
{
    return QStringLiteral("norvaledocs");
}

QString CanonicalAppDir()
{
    return QDir(QCoreApplication::applicationDirPath()).canonicalPath();
}
