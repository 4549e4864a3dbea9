#include "uAppFormFit.h"
#include "uAppIcons.h"
#include "uAppScale.h"
#include "uAppTheme.h"
#include "uAppWindowState.h"

void TAppTheme::Initialize()
{
    TAppIcons::EnsureResources();
    TAppScale::Initialize();
    TAppFormFit::Initialize();
    TAppWindowState::Initialize();
    StartAppearance();
}
