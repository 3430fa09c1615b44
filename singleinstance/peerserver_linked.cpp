#include "localpeerserver.h"

namespace SharedTools {

PeerServer *createPeerServer(QObject *connectionParent, PeerMessageSink *sink, QString *)
{
    return new LocalPeerServer(connectionParent, sink);
}

} // namespace SharedTools
