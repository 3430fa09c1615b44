// The peer server as a module of its own: the launcher loads it, and with it the network
// library, only when its process becomes the running instance.
#include "localpeerserver.h"

#include <QtCore/QtGlobal>

extern "C" Q_DECL_EXPORT SharedTools::PeerServer *NorvaleCreatePeerServer(
    QObject *connectionParent, SharedTools::PeerMessageSink *sink)
{
    return new SharedTools::LocalPeerServer(connectionParent, sink);
}
