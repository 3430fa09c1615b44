// Plays the other process for the single-instance tests. Modes:
//   hold PATH shared|exclusive   lock (waiting), print "locked", keep it until stdin closes
//   try PATH shared|exclusive    non-waiting lock: exit 0 taken, 1 busy
//   race PATH EPOCH_MS           at that time take a non-waiting shared lock: exit 0 taken
//   peer-own ID COUNT            own the peer name, print each message, end after COUNT
//   peer-send ID MESSAGE TIMEOUT deliver MESSAGE: exit 0 acknowledged, 1 not
//   app ID MESSAGE [exit-now] [quit-after=N] [modal] [hold-after-send] [wait-before-check]
//       [no-check]               as the launcher: forward MESSAGE ("sent 1"/"sent 0") or run
//                                ("running PID"), printing each message received;
//                                hold-after-send: after forwarding, end only when stdin closes;
//                                wait-before-check: print "constructed PID", then wait for a
//                                line on stdin before asking for a running instance;
//                                no-check: never ask, run; these two print "looping" once the
//                                event loop runs
//   as-user UID listen NAME | connect NAME
//                                as another user: listen and report bytes got when stdin
//                                closes, or connect (exit 0 connected, 1 not)
// MESSAGE is percent-encoded UTF-8, or @FILE for the raw bytes of a file; messages are printed
// percent-encoded.
#include "qtlocalpeer.h"
#include "qtlockedfile.h"
#include "qtsingleapplication.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QSocketNotifier>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>
#include <QtWidgets/QDialog>

#include <cstdio>
#include <cstring>
#include <unistd.h>

using SharedTools::QtLocalPeer;
using SharedTools::QtLockedFile;
using SharedTools::QtSingleApplication;

// as-user (asuser_unix.cpp; Windows has no such switch of user).
int asUser(int argc, char **argv);

void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

namespace {

// Every byte counts, zero bytes too (the QByteArray overload of fromUtf8 stops at one).
QString fromUtf8(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes.constData(), bytes.size());
}

QString decodeMessage(const char *argument)
{
    if (argument[0] == '@') {
        QFile file(QString::fromLocal8Bit(argument + 1));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return fromUtf8(file.readAll());
    }
    return fromUtf8(QByteArray::fromPercentEncoding(argument));
}

QByteArray encoded(const QString &message)
{
    return message.toUtf8().toPercentEncoding();
}

QtLockedFile::LockMode modeFrom(const char *text)
{
    return std::strcmp(text, "shared") == 0 ? QtLockedFile::SharedLock
                                            : QtLockedFile::ExclusiveLock;
}

// Blocks until the test closes our stdin (or kills us).
void waitForStdinClosed()
{
    char buffer[64];
    while (read(0, buffer, sizeof buffer) > 0) { }
}

// Blocks until a whole line has come on stdin, or it closes.
void waitForStdinLine()
{
    char byte = 0;
    while (read(0, &byte, 1) == 1 && byte != '\n') { }
}

int hold(const char *path, const char *mode)
{
    QtLockedFile file(QString::fromLocal8Bit(path));
    file.open(QIODevice::ReadWrite);
    if (!file.lock(modeFrom(mode), true))
        return 2;
    say("locked");
    waitForStdinClosed();
    return file.unlock() ? 0 : 3;
}

int tryLock(const char *path, const char *mode)
{
    QtLockedFile file(QString::fromLocal8Bit(path));
    file.open(QIODevice::ReadWrite);
    return file.lock(modeFrom(mode), false) ? 0 : 1;
}

int race(const char *path, const char *epochMs)
{
    const qint64 start = QByteArray(epochMs).toLongLong();
    while (QDateTime::currentMSecsSinceEpoch() < start) { }
    QtLockedFile file(QString::fromLocal8Bit(path));
    file.open(QIODevice::ReadWrite);
    const bool taken = file.lock(QtLockedFile::SharedLock, false);
    // Keep the unit a moment so that the racers overlap.
    QThread::msleep(200);
    return taken ? 0 : 1;
}

int peerOwn(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QtLocalPeer peer(nullptr, QString::fromUtf8(argv[2]));
    const int count = QByteArray(argv[3]).toInt();
    if (peer.isOwnedElsewhere()) {
        say("elsewhere");
        return 1;
    }
    int got = 0;
    QObject::connect(
        &peer, &QtLocalPeer::messageReceived, [&](const QString &message, QObject *socket) {
            say("message " + encoded(message));
            if (++got < count)
                return;
            // Ends once the last sender has read its ack and gone (on Windows a pipe closed by
            // its server can drop an ack not read yet), or after a bound.
            if (socket)
                QObject::connect(socket, &QObject::destroyed, &app, &QCoreApplication::quit);
            QTimer::singleShot(socket ? 3000 : 0, &app, &QCoreApplication::quit);
        });
    say("owner");
    return app.exec();
}

int peerSend(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QtLocalPeer peer(nullptr, QString::fromUtf8(argv[2]));
    return peer.sendToOwner(decodeMessage(argv[3]), QByteArray(argv[4]).toInt(), false) ? 0 : 1;
}

int runApp(int argc, char **argv)
{
    const QString id = QString::fromUtf8(argv[2]);
    const QString message = decodeMessage(argv[3]);
    bool exitNow = false;
    bool modal = false;
    bool holdAfterSend = false;
    bool waitBeforeCheck = false;
    bool noCheck = false;
    int quitAfter = -1;
    for (int i = 4; i < argc; ++i) {
        const QByteArray option(argv[i]);
        if (option == "exit-now")
            exitNow = true;
        else if (option == "modal")
            modal = true;
        else if (option == "hold-after-send")
            holdAfterSend = true;
        else if (option == "wait-before-check")
            waitBeforeCheck = true;
        else if (option == "no-check")
            noCheck = true;
        else if (option.startsWith("quit-after="))
            quitAfter = option.mid(11).toInt();
    }
    int appArgc = 1;
    QtSingleApplication app(id, appArgc, argv);
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
    if (waitBeforeCheck) {
        say("constructed " + pid);
        waitForStdinLine();
    }
    if (!noCheck && app.isPeerRunning()) {
        const bool sent = app.sendMessage(message);
        say(sent ? "sent 1" : "sent 0");
        if (holdAfterSend)
            waitForStdinClosed();
        return sent ? 0 : 1;
    }
    say("running " + pid);
    if (exitNow)
        return 0;
    if (waitBeforeCheck || noCheck)
        QMetaObject::invokeMethod(
            &app, []() { say("looping"); }, Qt::QueuedConnection);
    int got = 0;
    QDialog dialog;
    QObject::connect(&app, &QtSingleApplication::messageReceived, [&](const QString &text) {
        say("message " + encoded(text));
        ++got;
        if (modal && got == 1) {
            dialog.exec(); // nested loop; the next message closes it
            say("dialog closed");
        } else if (modal && dialog.isVisible()) {
            dialog.accept();
        }
        if (quitAfter > 0 && got >= quitAfter)
            app.quit();
    });
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "hold" && argc == 4)
        return hold(argv[2], argv[3]);
    if (mode == "try" && argc == 4)
        return tryLock(argv[2], argv[3]);
    if (mode == "race" && argc == 4)
        return race(argv[2], argv[3]);
    if (mode == "peer-own" && argc == 4)
        return peerOwn(argc, argv);
    if (mode == "peer-send" && argc == 5)
        return peerSend(argc, argv);
    if (mode == "app" && argc >= 4)
        return runApp(argc, argv);
    if (mode == "as-user" && argc == 5)
        return asUser(argc, argv);
    std::fprintf(stderr, "usage: see the comment at the top of helper/main.cpp\n");
    return 64;
}
