#ifndef SINGLEINSTANCE_PEERCLIENT_H
#define SINGLEINSTANCE_PEERCLIENT_H

#include <QtCore/QString>

namespace SharedTools {

// The sending end of the one-message exchange with a peer's server at `serverName` (a name in
// the temporary folder, or a full path): at most two connection attempts of timeout / 2 ms
// each, 250 ms apart; nothing is written to a server of another user (warned, naming
// `socketName`); then the frame, and true only when "ack" came back within the timeouts. With
// `block`, also waits (up to the timeout) until the server closes. Unix speaks to the socket
// directly, so that a start that only forwards never loads the network library; Windows uses
// Qt's local socket on the named pipe.
bool sendPeerMessage(const QString &serverName, const QString &socketName, const QString &message,
    int timeout, bool block);

} // namespace SharedTools

#endif // SINGLEINSTANCE_PEERCLIENT_H
