/*
 * Gives plug-ins a base object whose shutdown notice does nothing by default.
 */
#include <pluginhost.h>

namespace PluginHost {

IPlugin::IPlugin(QObject *parent)
    : QObject(parent)
{ }

IPlugin::~IPlugin() = default;

void IPlugin::AboutToShutdown() { }

} // namespace PluginHost
