#include "uAppIcons.h"
#include "uAppScale.h"
#include "uAppTheme.h"

void TAppTheme::Initialize()
{
    TAppIcons::EnsureResources();
    TAppScale::Initialize();
    StartAppearance();
}
