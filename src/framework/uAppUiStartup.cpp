/*
 * Holds the framework's start steps in a table and runs them in order before the appearance
 * starts. Each Initialize call runs the steps again; only StartAppearance stops itself after the
 * first time.
 */
#include "uAppUiStartup.h"

#include "uAppExitGuard.h"
#include "uAppFormFit.h"
#include "uAppGridGrouping.h"
#include "uAppIcons.h"
#include "uAppLabelCopy.h"
#include "uAppMouseWheel.h"
#include "uAppScale.h"
#include "uAppTheme.h"
#include "uAppWindowState.h"
#include "uAppWindows.h"

#include <array>

namespace {

constexpr int StepCount = ssExitGuard + 1;

std::array<std::function<void()>, StepCount> &Steps()
{
    // An entry's position is its TAppUiStartStep value, so the order must follow that enum, with
    // ssExitGuard last.
    static std::array<std::function<void()>, StepCount> steps = {
        &TAppScale::Initialize,
        &TAppLabelCopy::Initialize,
        &TAppGridGrouping::Initialize,
        &TAppMouseWheel::Initialize,
        &TAppFormFit::Initialize,
        &TAppWindowState::Initialize,
        [] {
            if (TAppWindows::IsGuiProcess())
                TAppExitGuard::Initialize();
        },
    };
    return steps;
}

} // namespace

void TAppUiStartup::SetStep(TAppUiStartStep AStep, std::function<void()> AStart)
{
    Steps().at(AStep) = std::move(AStart);
}

bool TAppUiStartup::HasStep(TAppUiStartStep AStep)
{
    return bool(Steps().at(AStep));
}

void TAppUiStartup::RunSteps()
{
    // Running from a copy lets a step call SetStep without replacing the function being executed.
    const auto steps = Steps();
    for (const auto &step : steps) {
        if (step)
            step();
    }
}

void TAppTheme::Initialize()
{
    TAppIcons::EnsureResources();
    TAppUiStartup::RunSteps();
    StartAppearance();
}
