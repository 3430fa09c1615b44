#ifndef SINGLEINSTANCE_QTSINGLEAPPLICATION_H
#define SINGLEINSTANCE_QTSINGLEAPPLICATION_H

#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>
#include <memory>

namespace SharedTools {

class QtLocalPeer;
class QtLockedFile;

// The application object of a program that runs once per user session. It registers its
// process in a shared list of running instances, finds the first other live instance at start
// and can forward a message to it; its own peer receives such messages, relays them as signals
// and can raise a chosen window. File-open events become fileOpenRequest. When the shared list
// cannot be set up it works as a plain application (with a warning). A full list of live
// instances leaves the process unregistered but working.
class QtSingleApplication : public QApplication
{
    Q_OBJECT
public:
    // The list holds 128 slots of process ids; the slot after the last id holds 0.
    static const int InstanceSlots = 128;
    static const int InstanceListSize = InstanceSlots * int(sizeof(qint64));

    QtSingleApplication(const QString &id, int &argc, char **argv);
    ~QtSingleApplication() override;

    bool isPeerRunning(qint64 pid = -1);
    void setWindowToActivate(QWidget *window, bool onMessage = true);
    QWidget *activationWindow() const;
    QString id() const { return applicationId; }
    qint64 firstRunningProcess() const { return firstRunningPid; }

Q_SIGNALS:
    void messageReceived(const QString &message, QObject *socket);
    void fileOpenRequest(const QString &file);

public Q_SLOTS:
    bool sendMessage(const QString &message, int timeout = 5000, qint64 pid = -1);
    void activateWindow();

protected:
    bool event(QEvent *event) override;

private:
    Q_DISABLE_COPY(QtSingleApplication)

    QString instancesLockPath() const;
    QString instanceListName(const QString &folder) const;
    QString foreignSharedObject() const;
    bool switchToPrivateFolder(const QString &reason);
    std::unique_ptr<QtLockedFile> attachInstanceList();
    QString peerIdFor(qint64 pid) const;

    qint64 firstRunningPid;
    void *instanceBlock; // the shared list, attached; null when it could not be set up
    char *instanceData;
    QtLocalPeer *ownPeer;
    QPointer<QWidget> windowToActivate;
    QString applicationId;
    bool blockOnSend;
};

} // namespace SharedTools

#endif // SINGLEINSTANCE_QTSINGLEAPPLICATION_H
