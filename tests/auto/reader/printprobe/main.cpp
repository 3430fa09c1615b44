// The launcher as it runs, with its start-up library and the real core plug-in, on one
// document. When the window has shown the document's first page the probe writes which
// libraries are mapped, prints the document through the window's print dialog into
// "printed.pdf" beside it and writes the mapped libraries again. Usage: printprobe DOCUMENT
// Lines on standard output: "shown <libraries>", "printed <0|1> <message>",
// "after <libraries>"; a library list names only those of interest that are mapped.

#include <launcher.h>
#include <qtsingleapplication.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>

#include <cstdio>

namespace {

QString MappedLibraries()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return QStringLiteral("unreadable");
    const QByteArray text = maps.readAll();
    QStringList found;
    for (const char *name : { "libQt5PrintSupport", "libcups", "coreprint" }) {
        if (text.contains(name))
            found.append(QString::fromLatin1(name));
    }
    return found.join(QLatin1Char(','));
}

void Say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// Fills the print dialog once it shows: a PDF file into OUTPUT, then accepts it.
void AnswerPrintDialog(const QString &output, int triesLeft)
{
    auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    if (!dialog || dialog->objectName() != QLatin1String("printDialog")) {
        if (triesLeft > 0)
            QTimer::singleShot(
                20, [output, triesLeft] { AnswerPrintDialog(output, triesLeft - 1); });
        else
            QCoreApplication::exit(3);
        return;
    }
    auto *printer = dialog->findChild<QComboBox *>(QStringLiteral("printer"));
    auto *file = dialog->findChild<QLineEdit *>(QStringLiteral("outputFile"));
    if (!printer || !file) {
        QCoreApplication::exit(4);
        return;
    }
    printer->setCurrentIndex(printer->count() - 1);
    file->setText(output);
    dialog->accept();
}

class Probe : public QObject
{
    Q_OBJECT
public:
    explicit Probe(const QString &output)
        : m_Output(output)
    { }

    bool eventFilter(QObject *watched, QEvent *) override
    {
        if (!m_Window
            && watched->metaObject()->indexOfSignal("FirstPageShown(QString,qint64)") >= 0) {
            m_Window = qobject_cast<QWidget *>(watched);
            connect(watched, SIGNAL(FirstPageShown(QString, qint64)), this, SLOT(OnFirstPage()),
                Qt::QueuedConnection);
            connect(watched, SIGNAL(PrintFinished(bool, QString)), this,
                SLOT(OnPrinted(bool, QString)));
        }
        return false;
    }

public Q_SLOTS:
    void OnFirstPage()
    {
        if (m_Printing)
            return;
        m_Printing = true;
        Say(QStringLiteral("shown ") + MappedLibraries());
        auto *print = m_Window->findChild<QAction *>(QStringLiteral("actionPrint"));
        if (!print) {
            QCoreApplication::exit(2);
            return;
        }
        const QString output = m_Output;
        QTimer::singleShot(0, [output] { AnswerPrintDialog(output, 500); });
        print->trigger();
    }

    void OnPrinted(bool printed, const QString &message)
    {
        Say(QStringLiteral("printed %1 %2").arg(printed ? 1 : 0).arg(message));
        Say(QStringLiteral("after ") + MappedLibraries());
        QCoreApplication::quit();
    }

private:
    QString m_Output;
    QWidget *m_Window = nullptr;
    bool m_Printing = false;
};

} // namespace

int main(int argc, char **argv)
{
    SharedTools::QtSingleApplication app(QStringLiteral("norvaledocs-printprobe"), argc, argv);
    if (argc != 2)
        return 2;
    Probe probe(
        QFileInfo(QString::fromLocal8Bit(argv[1])).absolutePath() + QStringLiteral("/printed.pdf"));
    app.installEventFilter(&probe);
    return RunLauncher(app, RunFirstStartModule);
}

#include "main.moc"
