#include "peerclient.h"

#include "oslayer.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace SharedTools {

namespace {

const char ack[] = "ack";
const int ackSize = 3;

// Closes the descriptor when the exchange ends, however it ends.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : fd(fd)
    { }
    ~Descriptor() { reset(); }
    void reset(int other = -1)
    {
        if (fd >= 0)
            ::close(fd);
        fd = other;
    }
    int get() const { return fd; }
    int release()
    {
        const int kept = fd;
        fd = -1;
        return kept;
    }

private:
    Q_DISABLE_COPY(Descriptor)
    int fd;
};

int remainingMs(const QElapsedTimer &timer, int timeout)
{
    return int(qMax<qint64>(0, timeout - timer.elapsed()));
}

// Waits for `events` on `fd` for at most `timeout` ms from `timer`'s start.
bool waitFor(int fd, short events, const QElapsedTimer &timer, int timeout)
{
    for (;;) {
        pollfd entry = { fd, events, 0 };
        const int result = ::poll(&entry, 1, remainingMs(timer, timeout));
        if (result > 0)
            return true;
        if (result == 0 || errno != EINTR)
            return false;
    }
}

// One connection attempt as Qt's local socket makes it (the name is looked up in the temporary
// folder unless it is a path), waiting at most `timeout` ms while the server's queue is full.
int connectOnce(const QByteArray &path, int timeout)
{
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= int(sizeof address.sun_path))
        return -1;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (socket.get() < 0)
            return -1;
        const int result
            = ::connect(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address);
        if (result == 0) {
            return socket.release();
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN || timer.hasExpired(timeout))
            return -1;
        OsLayer::sleepMs(qMin(10, remainingMs(timer, timeout)));
    }
}

bool writeAll(int fd, const QByteArray &bytes, int timeout)
{
    QElapsedTimer timer;
    timer.start();
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t result
            = ::send(fd, bytes.constData() + written, size_t(bytes.size() - written), MSG_NOSIGNAL);
        if (result > 0) {
            written += result;
            continue;
        }
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0 && errno == EAGAIN && waitFor(fd, POLLOUT, timer, timeout))
            continue;
        return false;
    }
    return true;
}

} // namespace

bool sendPeerMessage(const QString &serverName, const QString &socketName, const QString &message,
    int timeout, bool block)
{
    const QString path = serverName.startsWith(QLatin1Char('/'))
        ? serverName
        : QDir::tempPath() + QLatin1Char('/') + serverName;
    const QByteArray encodedPath = QFile::encodeName(path);
    Descriptor socket;
    for (int attempt = 0; attempt < 2 && socket.get() < 0; ++attempt) {
        if (attempt > 0)
            OsLayer::sleepMs(250);
        socket.reset(connectOnce(encodedPath, timeout / 2));
    }
    if (socket.get() < 0)
        return false;
    if (!OsLayer::socketPeerIsSameUser(socket.get())) {
        qWarning("QtLocalPeer: the socket %s belongs to another user, nothing sent",
            socketName.toLocal8Bit().constData());
        return false;
    }

    // The frame as QDataStream::writeBytes makes it: the length, big-endian, then the bytes.
    const QByteArray utf8 = message.toUtf8();
    const quint32 length = quint32(utf8.size());
    QByteArray frame;
    frame.reserve(4 + utf8.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        frame.append(char((length >> shift) & 0xFF));
    frame.append(utf8);
    const bool written = writeAll(socket.get(), frame, timeout);

    // The three reply bytes may arrive in pieces; the wait stays within one timeout.
    QElapsedTimer replyTimer;
    replyTimer.start();
    char reply[ackSize];
    int got = 0;
    while (got < ackSize && waitFor(socket.get(), POLLIN, replyTimer, timeout)) {
        const ssize_t result = ::recv(socket.get(), reply + got, size_t(ackSize - got), 0);
        if (result > 0)
            got += int(result);
        else if (result == 0 || (errno != EINTR && errno != EAGAIN))
            break;
    }
    const bool answered = got == ackSize && std::memcmp(reply, ack, ackSize) == 0;

    // The owner never closes after an answer, so waiting for it is bounded by the timeout.
    if (block) {
        QElapsedTimer closeTimer;
        closeTimer.start();
        char byte;
        while (waitFor(socket.get(), POLLIN, closeTimer, timeout)) {
            const ssize_t result = ::recv(socket.get(), &byte, 1, 0);
            if (result == 0 || (result < 0 && errno != EINTR && errno != EAGAIN))
                break;
        }
    }
    return written && answered;
}

} // namespace SharedTools
