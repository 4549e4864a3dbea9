#pragma once

#include "uUser.h"

#include <QString>

// The rule that ties the permission kinds together: "Podgląd" makes a function visible and
// every other permission needs it. Ticking another permission ticks the view as well,
// unticking the view clears the set; only what the function offers is ever kept.
TUserPermissions TickPermission(TUserPermissions ASet, TUserPermissions AAvailable,
                                TUserPermission APermission, bool AChecked);
// A set as a function can hold it: the view added to a set that is not empty, then cut down
// to what the function offers.
TUserPermissions OfferedPermissions(TUserPermissions ASet, TUserPermissions AAvailable);

// The own permissions of one user or role per function of the catalogue, as the permission
// grids of the user and role editors change them. Row i of a grid is function i.
class TPermissionTable
{
public:
    void Load(const TAppFunctions &AFunctions, const TFunctionPermissions &APermissions);

    const TAppFunctions &Functions() const { return FFunctions; }
    // Only functions with a set that is not empty.
    const TFunctionPermissions &Permissions() const { return FPermissions; }
    int IndexOf(const QString &ACode) const;

    // The set of a function as far as the function offers it; empty for a code outside the
    // catalogue.
    TUserPermissions Get(const QString &ACode) const;
    // Stores a set (normalised and cut to the offer); false for a code outside the catalogue.
    bool Set(const QString &ACode, TUserPermissions ASet);
    // One tick under the rule above; false when the function does not offer the permission.
    bool Tick(const QString &ACode, TUserPermission APermission, bool AChecked);
    void GrantAll();
    void GrantViewOnly();
    void Clear();

private:
    TAppFunctions FFunctions;
    TFunctionPermissions FPermissions;
};
