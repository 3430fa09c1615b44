/*
 * Turns a .pluginspec text file into the record of one plug-in and answers questions about it.
 * Read takes "Key = Value" lines, stops at the first malformed one and leaves the reason in
 * errorString, which HasError and ErrorString report. The getters hand out what the private object
 * stores; the manager sets the enabled flag, later errors and the plug-in object there.
 */
#include "pluginentry_p.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace PluginHost {

namespace {

QString Tr(const char *text)
{
    return QCoreApplication::translate("PluginHost", text);
}

} // namespace

bool PluginSpecPrivate::Read(const QString &path)
{
    filePath = QFileInfo(path).absoluteFilePath();
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        errorString = Tr("Cannot read the plug-in file %1: %2")
                          .arg(QDir::toNativeSeparators(filePath), file.errorString());
        return false;
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    int lineNumber = 0;
    for (const QString &rawLine : lines) {
        ++lineNumber;
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Splits at the first '=', so "Library = a=b" gives the value "a=b"; a line starting with
        // '=' has no key and is refused.
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0) {
            errorString = Tr("Line %1 of the plug-in file %2 is not \"Key = Value\"")
                              .arg(lineNumber)
                              .arg(QDir::toNativeSeparators(filePath));
            return false;
        }
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Name")) {
            name = value;
        } else if (key == QLatin1String("Version")) {
            version = value;
        } else if (key == QLatin1String("Library")) {
            library = value;
        } else if (key == QLatin1String("Depends")) {
            // Empty names are dropped: "Core, ,Text," adds Core and Text. A second Depends line
            // adds to the list, while a repeated Name, Version or Library replaces the earlier
            // value.
            const QStringList names = value.split(QLatin1Char(','));
            for (const QString &dependency : names) {
                if (!dependency.trimmed().isEmpty())
                    dependencies.append(dependency.trimmed());
            }
        }
        // Other keys are left for newer versions of the format.
    }
    // Name, Version and Library must all be present and not empty; the first one lacking is
    // reported.
    const char *missing = nullptr;
    if (name.isEmpty())
        missing = "Name";
    else if (version.isEmpty())
        missing = "Version";
    else if (library.isEmpty())
        missing = "Library";
    if (missing) {
        errorString = Tr("The plug-in file %1 has no \"%2\"")
                          .arg(QDir::toNativeSeparators(filePath), QLatin1String(missing));
        return false;
    }
    return true;
}

QString PluginSpecPrivate::SortName() const
{
    return name.isEmpty() ? QFileInfo(filePath).completeBaseName() : name;
}

PluginSpec::PluginSpec()
    : d(new PluginSpecPrivate)
{ }

PluginSpec::~PluginSpec() = default;

QString PluginSpec::Name() const
{
    return d->name;
}
QString PluginSpec::Version() const
{
    return d->version;
}
QStringList PluginSpec::Dependencies() const
{
    return d->dependencies;
}
QString PluginSpec::FilePath() const
{
    return d->filePath;
}

QString PluginSpec::LibraryPath() const
{
    if (d->library.isEmpty())
        return QString();
    // A relative library is taken from the .pluginspec file's folder: "../lib/text" in
    // /opt/p/t.pluginspec becomes /opt/lib/text. An absolute path stays absolute.
    return QDir::cleanPath(QFileInfo(d->filePath).absoluteDir().absoluteFilePath(d->library));
}

void PluginSpec::SetArguments(const QStringList &arguments)
{
    d->arguments = arguments;
}
QStringList PluginSpec::Arguments() const
{
    return d->arguments;
}
bool PluginSpec::HasError() const
{
    return !d->errorString.isEmpty();
}
QString PluginSpec::ErrorString() const
{
    return d->errorString;
}
bool PluginSpec::IsEnabled() const
{
    return d->enabled;
}
IPlugin *PluginSpec::Plugin() const
{
    // The QPointer turns null when the object is deleted, so this is null before loading and after
    // shutdown.
    return d->plugin.data();
}

} // namespace PluginHost
