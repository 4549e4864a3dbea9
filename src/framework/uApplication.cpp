#include "uApplication.h"

#include "uAppGuard.h"

#include <platform/uPlatform.h>

namespace {

// Runs before the Qt application object starts any thread of its own.
int &PreparedProcess(int &AArgc)
{
    TPlatform::KeepLocalTimeZone();
    return AArgc;
}

} // namespace

TApplication::TApplication(int &AArgc, char **AArgv)
    : QApplication(PreparedProcess(AArgc), AArgv)
{}

bool TApplication::notify(QObject *AReceiver, QEvent *AEvent)
{
    try {
        return QApplication::notify(AReceiver, AEvent);
    } catch (...) {
        TAppGuard::HandleUnhandled(std::current_exception());
        return false;
    }
}
