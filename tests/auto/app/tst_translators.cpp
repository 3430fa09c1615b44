/*
 * Builds a folder of translation files, an optional language override and a system locale for each
 * row, runs the probe on them and compares its output with the expected trace. The trace gives the
 * system language, then each locale name tried with the files loaded for it, and last the text
 * that a marker is translated to. Qt asks the translator installed last first, so the last file
 * loaded decides that text. Rows name their files in a short form, which the test function turns
 * into real files.
 */
#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

// InitTranslators runs in a probe process per row, since the system locale is read from the
// environment once per process.
class tst_Translators : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void candidatesAndFiles_data();
    void candidatesAndFiles();
};

void tst_Translators::candidatesAndFiles_data()
{
    QTest::addColumn<QString>("systemLocale"); // LC_ALL and LANGUAGE
    QTest::addColumn<QString>("override");
    QTest::addColumn<QStringList>("files"); // installed name=probe file (A, B, C or junk)
    QTest::addColumn<QStringList>("expected");

    // The system's interface languages here: "zh-HK" and "zh-Hant-HK" for Hong Kong (the same
    // for Taiwan), "zh-CN", "zh-Hans-CN" and "zh" for mainland China, "en-US", "en-Latn-US"
    // and "en" for US English; each normalises to one locale name, so its files load again.
    const auto times = [](int count, const QStringList &lines) {
        // The block is repeated as a whole: two lines a and b with a count of 2 give a, b, a, b.
        QStringList repeated;
        for (int i = 0; i < count; ++i)
            repeated += lines;
        return repeated;
    };
    const auto line = [](const char *text) { return QString::fromLatin1(text); };
    // The last two files are decoys: one differs in case from the locale name, the other does not
    // end in ".qm". Neither may show up in a trace.
    const QStringList chinese({ line("app_zh_CN.qm=A"), line("app_en_US.qm=B"),
        line("app_zh_cn.qm=C"), line("readme.txt_zh_CN=A") });
    // The locale name stays zh_HK while the file looked for is the zh_CN one; two interface
    // languages make two rounds.
    QTest::newRow("hong kong chinese uses zh_CN files") << line("zh_HK") << QString() << chinese
                                                        << QStringList({ line("locale Chinese") })
            + times(2, { line("name zh_HK"), line("load app_zh_CN.qm") })
            + QStringList({ line("text translation A") });
    QTest::newRow("taiwan chinese uses zh_CN files") << line("zh_TW") << QString() << chinese
                                                     << QStringList({ line("locale Chinese") })
            + times(2, { line("name zh_TW"), line("load app_zh_CN.qm") })
            + QStringList({ line("text translation A") });
    // app_en_US.qm is loaded first for the override, then app_zh_CN.qm three times for the system,
    // so the later translation A wins.
    QTest::newRow("override goes first, system language wins")
        << line("zh_CN") << line("en_US") << chinese
        << QStringList({ line("locale Chinese"), line("name en_US"), line("load app_en_US.qm") })
            + times(3, { line("name zh_CN"), line("load app_zh_CN.qm") })
            + QStringList({ line("text translation A") });
    QTest::newRow("override with script tag normalises")
        << line("en_US") << line("zh-Hans-CN") << chinese
        << QStringList({ line("locale English"), line("name zh_CN"), line("load app_zh_CN.qm") })
            + times(3, { line("name en_US"), line("load app_en_US.qm") })
            + QStringList({ line("text translation B") });
    // "Chinese" is not a locale name, so it turns into C, and the search ends there. app_en_US.qm
    // is not loaded although it fits the system locale; Custom.qm, which has no locale in its
    // name, is.
    QTest::newRow("override naming no locale stops at C")
        << line("en_US") << line("Chinese")
        << QStringList({ line("app_en_US.qm=B"), line("Custom.qm=C") })
        << QStringList({ line("locale English"), line("name C"), line("load Custom.qm"),
               line("text translation C") });
    // Three names are tried and no file is loaded, so the marker comes back untranslated.
    QTest::newRow("file names match case-sensitively")
        << line("zh_CN") << QString() << QStringList({ line("app_zh_cn.qm=A") })
        << QStringList({ line("locale Chinese") }) + times(3, { line("name zh_CN") })
            + QStringList({ line("text marker") });
    // The junk file sorts first, which shows that a failed load does not keep the next file for
    // the same name from loading.
    QTest::newRow("file that does not load is skipped")
        << line("zh_CN") << QString()
        << QStringList({ line("a_zh_CN.qm=junk"), line("b_zh_CN.qm=B") })
        << QStringList({ line("locale Chinese") })
            + times(3, { line("name zh_CN"), line("load b_zh_CN.qm") })
            + QStringList({ line("text translation B") });
    // The files are created in the opposite order, so the trace reflects sorting. "b" comes last
    // and gives the text.
    QTest::newRow("all matching files load, in name order ignoring case")
        << line("zh_CN") << QString() << QStringList({ line("b_zh_CN.qm=B"), line("A_zh_CN.qm=A") })
        << QStringList({ line("locale Chinese") })
            + times(3, { line("name zh_CN"), line("load A_zh_CN.qm"), line("load b_zh_CN.qm") })
            + QStringList({ line("text translation B") });
}

void tst_Translators::candidatesAndFiles()
{
    QFETCH(QString, systemLocale);
    QFETCH(QString, override);
    QFETCH(QStringList, files);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString languages = dir.filePath(QStringLiteral("app/languages"));
    QVERIFY(QDir().mkpath(languages));
    for (const QString &file : qAsConst(files)) {
        // "app_zh_CN.qm=A" is split into the target name "app_zh_CN.qm" and the probe "A", which
        // is copied from probe_A.qm.
        const QString name = file.section(QLatin1Char('='), 0, 0);
        const QString probe = file.section(QLatin1Char('='), 1);
        const QString target = languages + QLatin1Char('/') + name;
        if (probe == QLatin1String("junk")) {
            QFile junk(target);
            QVERIFY(junk.open(QIODevice::WriteOnly));
            junk.write("not a translation file");
        } else {
            // QFile::copy does not overwrite, so a row must not list the same name twice.
            QVERIFY(QFile::copy(
                QStringLiteral(PROBE_QM_DIR "/probe_") + probe + QStringLiteral(".qm"), target));
        }
    }
    const QString settingsFile = dir.filePath(QStringLiteral("folioapp.ini"));
    if (!override.isEmpty()) {
        // The inner scope matters: QSettings writes the file at the latest when it is destroyed,
        // which has to happen before the probe starts. Without an override no settings file is
        // made.
        QSettings settings(settingsFile, QSettings::IniFormat);
        settings.setValue(QStringLiteral("General/OverrideLanguage"), override);
    }

    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removed so that the locale of the person running the test cannot reach the probe.
    for (const char *name : { "LANG", "LC_MESSAGES", "LC_CTYPE" })
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("LC_ALL"), systemLocale + QStringLiteral(".UTF-8"));
    environment.insert(QStringLiteral("LANGUAGE"), systemLocale);
    probe.setProcessEnvironment(environment);
    // Errors go straight to the test's own output, which leaves nothing but the trace on standard
    // output.
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(
        QStringLiteral(TRANSLATORS_PROBE), { dir.filePath(QStringLiteral("app")), settingsFile });
    QVERIFY(probe.waitForFinished(60000));
    // Comes before the exit code, which means nothing after a crash.
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
    QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'));
    // Splitting leaves an empty piece after the final line break.
    lines.removeAll(QString());
    QCOMPARE(lines, expected);
}

QTEST_GUILESS_MAIN(tst_Translators)
#include "tst_translators.moc"
