#ifndef CORE_COREPLUGIN_H
#define CORE_COREPLUGIN_H

#include <pluginhost.h>

#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <thread>

class CoreWindow;
class QSettings;

// The reader's core plug-in: owns the main window and opens the documents of its arguments
// and of every file-open request. Documents asked for before the context arrives wait for
// it, since the document framework needs the context.
class CorePlugin : public PluginHost::IPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PLUGINHOST_IPLUGIN_IID)
public:
    CorePlugin();
    ~CorePlugin() override;

    bool Initialize(const QStringList &arguments, QString *errorString) override;
    void AboutToShutdown() override;
    bool SetMainContext(apps::MainContext *context, void *reserved) override;
    QWidget *MainWindow() override;

public Q_SLOTS:
    void FileOpenRequest(const QString &text) override;

private:
    void Open(const QStringList &documents);

    // Made on first need: after the documents of the arguments are open, or when asked for.
    CoreWindow *Window();

    // Prepares Qt's fonts and image-format plug-ins while the documents open and the window
    // is made; joined before the window goes.
    std::thread m_WarmUp;
    QSettings *m_Settings = nullptr;
    bool m_WindowMade = false;
    QPointer<CoreWindow> m_Window;
    QStringList m_Pending;
    bool m_HasContext = false;
};

#endif // CORE_COREPLUGIN_H
