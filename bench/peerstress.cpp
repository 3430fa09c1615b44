// The single-instance owner under misbehaving clients, from outside: how long a good client
// waits for its "ack" while clients connect and close or stay silent, how much CPU the owner
// spends while silent clients hold connections, and how its resident memory grows with the
// messages it has received. Prints one "name value" line per figure.
// Usage: bench_peerstress            (drives a copy of itself in owner mode)
//        bench_peerstress owner ID   (owns the peer name until its input closes)

#include <qtlocalpeer.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QSocketNotifier>
#include <QtCore/QThread>
#include <QtCore/QUuid>
#include <QtNetwork/QLocalSocket>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

using SharedTools::QtLocalPeer;

namespace {

int runOwner(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QtLocalPeer peer(nullptr, QString::fromUtf8(argv[2]));
    if (peer.isOwnedElsewhere())
        return 1;
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&app]() {
        char buffer[64];
        if (read(0, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    std::printf("%s\n", peer.serverName().toUtf8().constData());
    std::fflush(stdout);
    return app.exec();
}

// One good exchange as the launcher makes it; milliseconds until the "ack", -1 when none came.
double goodExchange(const QString &server, const QByteArray &payload)
{
    QElapsedTimer timer;
    timer.start();
    QLocalSocket socket;
    socket.connectToServer(server);
    if (!socket.waitForConnected(2500))
        return -1;
    QByteArray frame(4, '\0');
    const quint32 size = quint32(payload.size());
    for (int i = 0; i < 4; ++i)
        frame[i] = char((size >> (24 - 8 * i)) & 0xff);
    socket.write(frame + payload);
    if (!socket.waitForBytesWritten(5000))
        return -1;
    while (socket.bytesAvailable() < 3) {
        if (!socket.waitForReadyRead(5000))
            return -1;
    }
    const double elapsed = timer.nsecsElapsed() / 1e6;
    return socket.read(3) == "ack" ? elapsed : -1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

// Connects `count` clients and closes them at once, in batches below the listen backlog.
void connectAndClose(const QString &server, int count)
{
    const int batch = 40;
    for (int done = 0; done < count; done += batch) {
        std::vector<std::unique_ptr<QLocalSocket>> clients;
        for (int i = done; i < std::min(count, done + batch); ++i) {
            clients.emplace_back(new QLocalSocket);
            clients.back()->connectToServer(server);
            clients.back()->waitForConnected(1000);
        }
        for (auto &client : clients)
            client->abort();
        QThread::msleep(20);
    }
}

// Owner's CPU time so far in milliseconds, from /proc/PID/stat (user + system).
double cpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = fields.at(11).toDouble() + fields.at(12).toDouble();
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

double rssKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble();
    }
    return -1;
}

void figure(const char *name, double value)
{
    std::printf("%s %.2f\n", name, value);
    std::fflush(stdout);
}

int runDriver(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QProcess owner;
    owner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    owner.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("owner"),
            QStringLiteral("bench-") + QUuid::createUuid().toString().mid(1, 8) });
    if (!owner.waitForReadyRead(10000))
        return 1;
    const QString server = QString::fromUtf8(owner.readLine().trimmed());
    const qint64 pid = owner.processId();
    const QByteArray payload("/usr/lib/norvaledocs/app\x7f/home/reader/report.pdf");

    std::vector<double> quiet;
    for (int i = 0; i < 20; ++i)
        quiet.push_back(goodExchange(server, payload));
    figure("ack-ms-quiet", median(quiet));

    // 100 connect-and-close clients before each good one.
    std::vector<double> afterClosing;
    for (int round = 0; round < 5; ++round) {
        connectAndClose(server, 100);
        afterClosing.push_back(goodExchange(server, payload));
    }
    figure("ack-ms-after-100-closing-worst",
        *std::max_element(afterClosing.begin(), afterClosing.end()));

    // 20 silent clients held open (reconnected whenever the owner drops them).
    std::vector<std::unique_ptr<QLocalSocket>> silent;
    for (int i = 0; i < 20; ++i) {
        silent.emplace_back(new QLocalSocket);
        silent.back()->connectToServer(server);
        silent.back()->waitForConnected(1000);
    }
    std::vector<double> withSilent;
    for (int i = 0; i < 10; ++i)
        withSilent.push_back(goodExchange(server, payload));
    figure("ack-ms-with-20-silent-worst", *std::max_element(withSilent.begin(), withSilent.end()));
    const double cpuBefore = cpuMs(pid);
    QElapsedTimer window;
    window.start();
    int reconnects = 0;
    while (!window.hasExpired(10000)) {
        QThread::msleep(50);
        for (auto &client : silent) {
            if (client->state() == QLocalSocket::ConnectedState) {
                client->waitForReadyRead(0); // notices a close by the owner
                if (client->state() == QLocalSocket::ConnectedState)
                    continue;
            }
            client.reset(new QLocalSocket);
            client->connectToServer(server);
            client->waitForConnected(1000);
            ++reconnects;
        }
    }
    figure("owner-cpu-ms-10s-20-silent", cpuMs(pid) - cpuBefore);
    figure("silent-reconnects-10s", reconnects);
    silent.clear();

    // Resident memory after 200 and after 3000 messages.
    int failed = 0;
    for (int i = 0; i < 200; ++i)
        failed += goodExchange(server, payload) < 0;
    QThread::msleep(500);
    const double after200 = rssKiB(pid);
    for (int i = 200; i < 3000; ++i)
        failed += goodExchange(server, payload) < 0;
    QThread::msleep(500);
    const double after3000 = rssKiB(pid);
    figure("rss-kib-after-200", after200);
    figure("rss-kib-after-3000", after3000);
    figure("rss-kib-growth-200-to-3000", after3000 - after200);
    figure("failed-exchanges", failed);

    owner.closeWriteChannel();
    if (!owner.waitForFinished(10000))
        owner.kill();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "owner")
        return runOwner(argc, argv);
    return runDriver(argc, argv);
}
