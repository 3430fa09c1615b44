/*
 * Points HOME and TMPDIR into one QTemporaryDir and gives the tests a simultaneous thread start
 * and a permission check; Setup has to succeed before the paths are used, and RestoreTemp undoes a
 * UseFreshTemp.
 */
#include "contexttestenv.h"

#include <QtCore/QFile>
#include <QtCore/QStandardPaths>

#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

bool ContextTestEnv::Setup()
{
    if (!m_Root.isValid() || !QDir().mkpath(Home()) || !QDir().mkpath(Temp()))
        return false;
    qputenv("HOME", QFile::encodeName(Home()));
    RestoreTemp();
    QStandardPaths::setTestModeEnabled(true);
    return true;
}

QString ContextTestEnv::UseFreshTemp(const QString &name)
{
    const QString path = m_Root.filePath(name);
    QDir().mkpath(path);
    qputenv("TMPDIR", QFile::encodeName(path));
    return path;
}

void ContextTestEnv::RestoreTemp()
{
    qputenv("TMPDIR", QFile::encodeName(Temp()));
}

void ContextTestEnv::RunTogether(int count, const std::function<void(int)> &work)
{
    std::atomic<int> waiting { count };
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&waiting, &work, i] {
            // Each thread counts itself in and then waits for zero: with a count of 8, seven spin
            // until the eighth has subtracted.
            waiting.fetch_sub(1);
            while (waiting.load() > 0)
                std::this_thread::yield();
            work(i);
        });
    }
    for (auto &thread : threads)
        thread.join();
}

bool IsPrivateFolder(const QString &path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    // Mode 0700 passes; 0755 fails, because 0755 & 077 leaves 055.
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}
