#include "uApplication.h"

#include "uAppGuard.h"

TApplication::TApplication(int &AArgc, char **AArgv)
    : QApplication(AArgc, AArgv)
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
