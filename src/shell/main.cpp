#include "uAppStartup.h"
#include "uRevenueApp.h"
#include "uRevenueMainForm.h"

#include <framework/uAppGuard.h>
#include <framework/uAppWindows.h>

#include <memory>

namespace {

// The one session record of the run; the start fills it and the end releases it.
TRevenueSession Session;

int Run()
{
    if (!TRevenueApp::Start(Session) || TAppStartup::IsTerminating())
        return TRevenueApp::StartFailed ? 1 : 0;
    auto main = std::make_unique<TfrmRevenueMain>();
    TAppWindows::SetMainWindow(main.get());
    main->Initialize(Session);
    main->showMaximized();
    const int code = QApplication::exec();
    TAppWindows::SetMainWindow(nullptr);
    main.reset();
    return code;
}

} // namespace

int main(int argc, char *argv[])
{
    TApplication app(argc, argv);
    TRevenueApp::PrepareApplication();

    TRevenueApp::ClearSession(Session);
    int code = 0;
    try {
        code = Run();
    } catch (...) {
        TAppGuard::HandleUnhandled(std::current_exception());
        code = 1;
    }
    TRevenueApp::ReleaseSession(Session);
    TRevenueApp::RestartIfRequested();
    return code;
}
