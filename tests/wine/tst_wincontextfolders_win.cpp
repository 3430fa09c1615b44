// The application context's folders on Windows, against what Windows itself answers: the
// per-user data folder under the local application data folder, the temporary folder under
// the user's temporary folder in native separators, and fresh temporary file names there.

#include "contextfolders.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtTest/QtTest>

#include <windows.h>

#include <shlobj.h>

namespace {

// "C:/users/ann/AppData/Local": the folder as Windows names it, with "/" separators.
QString LocalAppData()
{
    wchar_t path[MAX_PATH];
    // The function expects a buffer of at least MAX_PATH characters. The empty string returned on
    // failure is caught by the caller's check of the base folder.
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path)))
        return QString();
    return QDir::fromNativeSeparators(QString::fromWCharArray(path));
}

QString WindowsTemp()
{
    wchar_t path[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, path);
    // The returned length leaves out the terminating null. It is 0 on failure, and the needed size
    // when the buffer is too small.
    if (length == 0 || length > MAX_PATH)
        return QString();
    QString folder = QDir::fromNativeSeparators(QString::fromWCharArray(path, int(length)));
    // Windows ends this path with a separator: "C:\Temp\" becomes "C:/Temp", so that the test can
    // append "/norvale" without doubling the slash.
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

} // namespace

class tst_WinContextFolders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dataFolderUnderLocalAppData();
    void tempFolderUnderUserTemp();
    void tempFileNamesMakeFiles();
};

void tst_WinContextFolders::dataFolderUnderLocalAppData()
{
    const QString base = LocalAppData();
    QVERIFY(!base.isEmpty());
    const QString folder = ContextFolders::DataFolder();
    // Both sides are lowered because Windows paths do not differ by case.
    QCOMPARE(folder.toLower(), (base + QLatin1String("/norvale/norvaledocs")).toLower());
    QVERIFY(QDir(folder).exists());
    QCOMPARE(ContextFolders::ConfigFolder(), folder + QLatin1String("/configs"));
}

void tst_WinContextFolders::tempFolderUnderUserTemp()
{
    const QString base = WindowsTemp();
    QVERIFY(!base.isEmpty());
    const QString folder = ContextFolders::TempFolder();
    QVERIFY2(!folder.contains(QLatin1Char('/')), qPrintable(folder));
    QCOMPARE(QDir::fromNativeSeparators(folder).toLower(),
        (base + QLatin1String("/norvale/norvaledocs")).toLower());
    // Re-created when it went away.
    QVERIFY(QDir(folder).removeRecursively());
    // The call has to give the same path again as well as bring the folder back, so the value is
    // compared before the folder is looked for.
    QCOMPARE(ContextFolders::TempFolder(), folder);
    QVERIFY(QDir(folder).exists());
}

void tst_WinContextFolders::tempFileNamesMakeFiles()
{
    const QString folder = ContextFolders::TempFolder();
    const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}\\.pdf$"));
    // The extension is given once without and once with its dot; the pattern allows exactly one
    // dot in either result.
    const QString first = ContextFolders::TempFileName(QStringLiteral("pdf"));
    const QString second = ContextFolders::TempFileName(QStringLiteral(".pdf"));
    QVERIFY2(pattern.match(first).hasMatch(), qPrintable(first));
    QVERIFY2(pattern.match(second).hasMatch(), qPrintable(second));
    QVERIFY(first != second);
    QFile file(QDir(folder).filePath(first));
    // NewOnly makes opening fail if the file already exists, so this also shows that the returned
    // name was still free.
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::NewOnly), qPrintable(file.fileName()));
    file.close();
    QVERIFY(file.remove());
}

// A core application is enough here, as nothing needs a window system.
QTEST_GUILESS_MAIN(tst_WinContextFolders)
#include "tst_wincontextfolders_win.moc"
