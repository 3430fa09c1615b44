// The helper's as-user mode: drops to another user, then listens or connects.
#include <QtCore/QCoreApplication>
#include <QtCore/QSocketNotifier>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

#include <cstring>
#include <grp.h>
#include <unistd.h>

// Switches user before any Qt object exists, so sockets are made and opened as the target user.
// Connecting answers through the exit code alone. Listening sums received bytes in one event loop
// until stdin ends, then prints the total.
void say(const QByteArray &line);

int asUser(int argc, char **argv)
{
    const uid_t uid = uid_t(QByteArray(argv[2]).toUInt());
    // The order matters: after setuid gives up root, the two group calls would be refused. The uid
    // doubles as the gid.
    if (setgroups(0, nullptr) != 0 || setgid(gid_t(uid)) != 0 || setuid(uid) != 0)
        return 4;
    QCoreApplication app(argc, argv);
    const QString name = QString::fromUtf8(argv[4]);
    if (std::strcmp(argv[3], "connect") == 0) {
        QLocalSocket socket;
        socket.connectToServer(name);
        return socket.waitForConnected(2000) ? 0 : 1;
    }
    QLocalServer server;
    // A socket file left by a killed listener would make listen fail.
    QLocalServer::removeServer(name);
    if (!server.listen(name))
        return 2;
    qint64 got = 0;
    QList<QLocalSocket *> sockets;
    QObject::connect(&server, &QLocalServer::newConnection, [&]() {
        while (QLocalSocket *socket = server.nextPendingConnection()) {
            sockets.append(socket);
            QObject::connect(socket, &QLocalSocket::readyRead,
                [&got, socket]() { got += socket->readAll().size(); });
        }
    });
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&]() {
        char buffer[64];
        // End of input gives 0 and an error -1; both quit. Other input is read and dropped, or the
        // notifier would keep firing.
        if (read(0, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    say("listening");
    app.exec();
    say("got " + QByteArray::number(got));
    return 0;
}
