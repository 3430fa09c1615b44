#ifndef TESTS_APP_MESSAGEBOXWATCHER_H
#define TESTS_APP_MESSAGEBOXWATCHER_H

#include <QtCore/QTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

// Closes every modal message box shortly after it appears, with its OK button, and records
// what it showed; lets a test drive code that blocks in QMessageBox::critical.
class MessageBoxWatcher : public QObject
{
public:
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        bool hasParent;
        bool modal;
    };

    MessageBoxWatcher()
    {
        m_Timer.setInterval(20);
        connect(&m_Timer, &QTimer::timeout, this, [this] { CloseOpenBoxes(); });
        m_Timer.start();
    }

    QList<Box> boxes;

private:
    void CloseOpenBoxes()
    {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows) {
            auto *box = qobject_cast<QMessageBox *>(window);
            if (!box || !box->isVisible())
                continue;
            boxes.append({ box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                box->parentWidget() != nullptr,
                box->isModal() || box->windowModality() != Qt::NonModal });
            box->button(QMessageBox::Ok)->click();
        }
    }

    QTimer m_Timer;
};

#endif // TESTS_APP_MESSAGEBOXWATCHER_H
