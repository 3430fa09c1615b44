#ifndef SINGLEINSTANCE_QTSINGLEAPPLICATION_H
#define SINGLEINSTANCE_QTSINGLEAPPLICATION_H

#include <QtCore/QPointer>
#include <QtCore/QVector>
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
//
// A process that finds a live instance at start joins the list and takes its own name only
// once it goes on as an instance itself: when isPeerRunning() finds that instance gone (and
// no other live one in the list), when a window to activate is set, or when its event loop
// starts. Until then nothing can reach it, so a start that forwards its message and ends
// leaves no name behind that a later start could take for a running instance.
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
    bool chooseInstanceFolder();
    std::unique_ptr<QtLockedFile> lockInstanceList();
    void detachInstanceList();
    void registerInstance(QVector<qint64> ids, int knownEnded);
    void deferClaim();
    bool becomeInstance(bool yieldToLiveInstance);
    bool probe(qint64 pid, bool keep);
    QString peerIdFor(qint64 pid) const;

    qint64 firstRunningPid;
    void *instanceBlock; // the shared list, attached while this process may be in it
    char *instanceData;
    bool instanceListUsable; // the list could be set up at start
    QtLocalPeer *ownPeer; // null until this process goes on as an instance
    QtLocalPeer *firstPeer; // a probe of firstRunningPid that found it running, kept for reuse
    QObject *pendingClaim; // takes the own name once the event loop runs; null when done
    QPointer<QWidget> windowToActivate;
    QString applicationId;
    bool blockOnSend;
};

} // namespace SharedTools

#endif // SINGLEINSTANCE_QTSINGLEAPPLICATION_H
