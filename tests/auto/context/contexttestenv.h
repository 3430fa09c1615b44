#ifndef TESTS_CONTEXT_CONTEXTTESTENV_H
#define TESTS_CONTEXT_CONTEXTTESTENV_H

#include <QtCore/QDir>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <functional>

// A home and a system temporary folder of the test's own, so that runs never touch the
// user's folders and can run side by side.
class ContextTestEnv
{
public:
    bool Setup();
    QString Home() const { return m_Root.filePath(QStringLiteral("home")); }
    QString Temp() const { return m_Root.filePath(QStringLiteral("tmp")); }
    // Makes a fresh folder under the root and points the system temporary folder at it.
    QString UseFreshTemp(const QString &name);
    void RestoreTemp();

    // Runs `work` on `count` threads released at the same moment; returns once all have ended.
    static void RunTogether(int count, const std::function<void(int)> &work);

private:
    QTemporaryDir m_Root;
};

// lstat-based: a real folder (no link) of the effective user with no access for others.
bool IsPrivateFolder(const QString &path);

#endif // TESTS_CONTEXT_CONTEXTTESTENV_H
