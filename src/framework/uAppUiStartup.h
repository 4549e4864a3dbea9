#pragma once

#include <functional>

// The places in the start of the UI framework, in the order the modules start. The grid aids
// (label copy, grid grouping with sums, layouts, header menus and search combos, mouse-wheel
// routing) take their places when they are built: grid grouping assigns
// TAppScale::OnFormShowing in its start, before the fit and the window state are started.
enum TAppUiStartStep {
    ssWindowScale,
    ssLabelCopy,
    ssGridGrouping,
    ssMouseWheel,
    ssFormFit,
    ssWindowState,
    ssExitGuard
};

class TAppUiStartup
{
public:
    // Puts a module's start in its place (an empty function leaves the place empty). Each
    // start must do nothing when it has run already: every call of TAppTheme::Initialize
    // runs them all again.
    static void SetStep(TAppUiStartStep AStep, std::function<void()> AStart);
    static bool HasStep(TAppUiStartStep AStep);
    static void RunSteps();
};
