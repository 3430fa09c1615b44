// Runs InitTranslators in a process of its own, so that the test can choose the system
// locale through the environment. Usage: translatorsprobe APPDIR SETTINGS_FILE
// Prints "locale <qtc_locale>", then one "name <locale name>" per candidate and one
// "load <file>" per loaded file in order, then "text <translation of the probe text>".
#include "translators.h"

#include <pluginhost.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QSettings>
#include <QtCore/QTextStream>

namespace {

QStringList g_Lines;

void Collect(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg || !message.startsWith(QLatin1String("InitTranslators ")))
        return;
    const QString value = message.mid(16);
    if (value.startsWith(QLatin1String("\"load ")))
        g_Lines.append(QStringLiteral("load ")
            + value.mid(6, value.size() - 6 - int(sizeof(" success.\"")) + 1));
    else if (!value.contains(QLatin1Char('/')))
        g_Lines.append(QStringLiteral("name ") + value.mid(1, value.size() - 2));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3)
        return 2;
    QSettings settings(arguments.at(2), QSettings::IniFormat);
    PluginHost::PluginManager::Instance()->SetSettings(&settings);
    qInstallMessageHandler(Collect);
    InitTranslators(&app, arguments.at(1));
    qInstallMessageHandler(nullptr);

    QTextStream out(stdout);
    out << "locale " << app.property("qtc_locale").toString() << '\n';
    for (const QString &line : qAsConst(g_Lines))
        out << line << '\n';
    out << "text " << QCoreApplication::translate("Probe", "marker") << '\n';
    delete PluginHost::PluginManager::Instance();
    return 0;
}
