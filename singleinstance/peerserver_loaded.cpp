#include "peerserver.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLibrary>

namespace SharedTools {

namespace {

typedef PeerServer *(*CreateFunction)(QObject *connectionParent, PeerMessageSink *sink);

} // namespace

PeerServer *createPeerServer(QObject *connectionParent, PeerMessageSink *sink, QString *error)
{
    // Beside the program; loaded for the life of the process, as the servers it makes live
    // as long as their peers.
    static QLibrary *const module = new QLibrary(QCoreApplication::applicationDirPath()
        + QLatin1Char('/') + QLatin1String(NORVALE_PEER_SERVER_MODULE));
    const auto create
        = reinterpret_cast<CreateFunction>(module->resolve("NorvaleCreatePeerServer"));
    if (!create) {
        if (error)
            *error = module->errorString();
        return nullptr;
    }
    return create(connectionParent, sink);
}

} // namespace SharedTools
