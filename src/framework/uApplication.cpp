#include "uApplication.h"

#include "uAppGuard.h"
#include "uAppSettings.h"

#include <platform/uDataProtection.h>
#include <platform/uPlatform.h>

#include <QDBusConnection>
#include <QFontDatabase>
#include <QWidget>

namespace {

QStringList &StartArgumentStore()
{
    static QStringList arguments;
    return arguments;
}

// Runs before the Qt application object starts any thread of its own, and before it removes
// the options it handles from the arguments.
int &PreparedProcess(int &AArgc, char **AArgv)
{
    TPlatform::KeepLocalTimeZone();
    QStringList &arguments = StartArgumentStore();
    arguments.clear();
    for (int i = 1; i < AArgc; ++i)
        arguments.append(QString::fromLocal8Bit(AArgv[i]));
    return AArgc;
}

} // namespace

TApplication::TApplication(int &AArgc, char **AArgv)
    : QApplication(PreparedProcess(AArgc, AArgv), AArgv)
{}

TApplication::~TApplication()
{
    // The font database belongs to the windowing system's connection, which goes with the
    // base class.
    if (FFontReader.joinable())
        FFontReader.join();
    if (FCipherReader.joinable())
        FCipherReader.join();
}

void TApplication::PrepareLibraries()
{
    if (FFontReader.joinable())
        return;
    // The appearance asks the desktop over the session bus. Without a session bus the bus
    // library forks the process to look for a launcher of one: done before the readers start,
    // the fork copies a process with no other thread of its own at work, and the pages they
    // write are not write-protected by it, to fault once more each.
    QDBusConnection::sessionBus();
    // The font database is safe to use from any thread; a window that needs it first waits
    // for this reading instead of doing its own.
    FFontReader = std::thread([] { QFontDatabase::families(); });
    // The library's loading of its ciphers is safe beside their use; on the main thread it
    // was a quarter of the work before the login window.
    FCipherReader = std::thread([] { TDataProtection::Prepare(); });
}

bool TApplication::notify(QObject *AReceiver, QEvent *AEvent)
{
    try {
        // A window that closes stores its place, its splitters and its lists from several
        // handlers of its hide; they reach the settings file in one write.
        if (AEvent->type() == QEvent::Hide && AReceiver->isWidgetType()
            && static_cast<QWidget *>(AReceiver)->isWindow()) {
            TAppSettingsBatch batch;
            return QApplication::notify(AReceiver, AEvent);
        }
        return QApplication::notify(AReceiver, AEvent);
    } catch (...) {
        TAppGuard::HandleUnhandled(std::current_exception());
        return false;
    }
}

QStringList TApplication::StartArguments()
{
    return StartArgumentStore();
}
