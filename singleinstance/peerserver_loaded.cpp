#include "peerserver.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLibrary>
#include <QtCore/QTimer>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace SharedTools {

namespace {

typedef PeerServer *(*CreateFunction)(QObject *connectionParent, PeerMessageSink *sink);

// As the network library's local server: backlog, and the temporary folder for a bare name.
const int kBacklog = 50;

QString socketPath(const QString &name)
{
    return name.startsWith(QLatin1Char('/')) ? name : QDir::tempPath() + QLatin1Char('/') + name;
}

// The server from the module beside the program; loaded for the life of the process, as the
// servers it makes live as long as their peers.
PeerServer *loadServer(QObject *connectionParent, PeerMessageSink *sink, QString *error)
{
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

// Listens at once on a socket of its own, and loads the module with the real server (and the
// network library) once the first widget has painted, or after kTakeOverMs without a paint: a
// second start that connects meanwhile waits in the socket's queue for its answer, within its
// own time-out, as it would for a server busy with other work.
class DeferredPeerServer : public QObject, public PeerServer
{
public:
    static const int kTakeOverMs = 200;

    DeferredPeerServer(QObject *connectionParent, PeerMessageSink *sink)
        : connectionParent(connectionParent)
        , sink(sink)
    {
        fallback.setSingleShot(true);
        fallback.setInterval(kTakeOverMs);
        connect(&fallback, &QTimer::timeout, this, &DeferredPeerServer::takeOver);
    }

    ~DeferredPeerServer() override
    {
        if (watching && QCoreApplication::instance())
            QCoreApplication::instance()->removeEventFilter(this);
        // The real server closes the socket; its file, bound under a passing name, is
        // removed here.
        real.reset();
        if (descriptor >= 0)
            ::close(descriptor);
        if (!path.isEmpty())
            QFile::remove(path);
    }

    bool removeServer(const QString &name) override
    {
        const QString file = socketPath(name);
        return !QFileInfo::exists(file) || QFile::remove(file);
    }

    bool listen(const QString &name) override
    {
        if (!path.isEmpty()) {
            error = QStringLiteral("the server listens already");
            return false;
        }
        descriptor = listenPrivately(socketPath(name));
        if (descriptor < 0)
            return false;
        path = socketPath(name);
        if (QCoreApplication *app = QCoreApplication::instance()) {
            app->installEventFilter(this);
            watching = true;
        }
        fallback.start();
        return true;
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Queued: the paint that has begun, and the rest of the window's, go first.
        if (watching && event->type() == QEvent::Paint) {
            QCoreApplication::instance()->removeEventFilter(this);
            watching = false;
            QMetaObject::invokeMethod(this, &DeferredPeerServer::takeOver, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

    bool listenOn(qintptr) override
    {
        error = QStringLiteral("not supported");
        return false;
    }

    QString errorString() const override { return real ? real->errorString() : error; }

private:
    // Bound in a new folder of this user only, made reachable by the user only, then moved
    // into place: no one else can connect in between.
    int listenPrivately(const QString &target)
    {
        const QByteArray encoded = QFile::encodeName(target);
        QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath()) + "/.peer-XXXXXX";
        if (!::mkdtemp(folder.data())) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            return -1;
        }
        const QByteArray bound = folder + '/' + QFileInfo(target).fileName().toUtf8();
        sockaddr_un address;
        std::memset(&address, 0, sizeof address);
        address.sun_family = AF_UNIX;
        if (encoded.size() >= int(sizeof address.sun_path)
            || bound.size() >= int(sizeof address.sun_path)) {
            ::rmdir(folder.constData());
            error = QStringLiteral("the socket name is too long");
            return -1;
        }
        std::memcpy(address.sun_path, bound.constData(), size_t(bound.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool done = fd >= 0
            && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
            && ::chmod(bound.constData(), S_IRWXU) == 0 && ::listen(fd, kBacklog) == 0
            && ::rename(bound.constData(), encoded.constData()) == 0;
        if (!done)
            error = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(bound.constData());
        ::rmdir(folder.constData());
        if (!done && fd >= 0)
            ::close(fd);
        return done ? fd : -1;
    }

    void takeOver()
    {
        fallback.stop();
        if (watching) {
            QCoreApplication::instance()->removeEventFilter(this);
            watching = false;
        }
        if (real || descriptor < 0)
            return;
        real.reset(loadServer(connectionParent, sink, &error));
        if (real && real->listenOn(descriptor)) {
            descriptor = -1; // the server's now
            return;
        }
        if (real)
            error = real->errorString();
        real.reset();
        qWarning("QtSingleCoreApplication: listen on local socket failed, %s",
            error.toLocal8Bit().constData());
        ::close(descriptor);
        descriptor = -1;
        QFile::remove(path);
        path.clear();
    }

    QObject *connectionParent;
    PeerMessageSink *sink;
    std::unique_ptr<PeerServer> real;
    QTimer fallback;
    bool watching = false;
    QString path; // the socket file while this server has one
    QString error;
    int descriptor = -1;
};

} // namespace

PeerServer *createPeerServer(QObject *connectionParent, PeerMessageSink *sink, QString *error)
{
    Q_UNUSED(error)
    return new DeferredPeerServer(connectionParent, sink);
}

} // namespace SharedTools
