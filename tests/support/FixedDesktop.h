#pragma once

#include <framework/uAppTheme.h>

// A desktop whose colour scheme never changes. Window tests put it in place of the desktop
// portal: they must not depend on the machine's own preference, and the portal's D-Bus thread
// would stand in the thread sanitizer's way.
class TFixedDesktop : public ISystemAppearance
{
public:
    explicit TFixedDesktop(bool ADark = false)
        : FDark(ADark)
    {}
    bool IsDark() const override { return FDark; }

private:
    bool FDark;
};
