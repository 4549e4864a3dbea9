/*
 * Keeps the permissions of one user or role per function code and applies the same rule to every
 * change. Load comes first, since codes are looked up in the list of functions it stores. Tick and
 * the bulk methods all write through Set, which normalises the set and cuts it to what the
 * function offers.
 */
#include "uPermissionTable.h"

TUserPermissions OfferedPermissions(TUserPermissions ASet, TUserPermissions AAvailable)
{
    // The view is added before the cut, so a function that does not offer it does not end up with
    // it.
    return NormalizePermissionSet(ASet) & AAvailable;
}

TUserPermissions TickPermission(TUserPermissions ASet, TUserPermissions AAvailable,
                                TUserPermission APermission, bool AChecked)
{
    TUserPermissions set = ASet & AAvailable;
    if (!AAvailable.Contains(APermission))
        return set;
    if (AChecked)
        set.Include(APermission);
    else if (APermission == upView)
        set = TUserPermissions();
    else
        set.Exclude(APermission);
    // Normalising here is what ticks the view: another permission ticked on an empty set brings
    // upView along if offered.
    return OfferedPermissions(set, AAvailable);
}

void TPermissionTable::Load(const TAppFunctions &AFunctions,
                            const TFunctionPermissions &APermissions)
{
    FFunctions = AFunctions;
    // Loaded sets are normalised but not cut to the offer; Get does that on reading.
    FPermissions = NormalizeFunctionPermissions(APermissions);
}

int TPermissionTable::IndexOf(const QString &ACode) const
{
    return IndexOfAppFunction(FFunctions, ACode);
}

TUserPermissions TPermissionTable::Get(const QString &ACode) const
{
    const int index = IndexOf(ACode);
    if (index < 0)
        return {};
    return GetFunctionPermissions(FPermissions, ACode) & FFunctions.at(index).Available;
}

bool TPermissionTable::Set(const QString &ACode, TUserPermissions ASet)
{
    const int index = IndexOf(ACode);
    if (index < 0)
        return false;
    const TAppFunction &function = FFunctions.at(index);
    // Stored under the catalogue's own code, not the caller's text.
    SetFunctionPermissions(FPermissions, function.Code,
                           OfferedPermissions(ASet, function.Available));
    return true;
}

bool TPermissionTable::Tick(const QString &ACode, TUserPermission APermission, bool AChecked)
{
    const int index = IndexOf(ACode);
    if (index < 0 || !FFunctions.at(index).Available.Contains(APermission))
        return false;
    const TAppFunction &function = FFunctions.at(index);
    return Set(function.Code,
               TickPermission(Get(function.Code), function.Available, APermission, AChecked));
}

void TPermissionTable::GrantAll()
{
    for (const TAppFunction &function : std::as_const(FFunctions))
        Set(function.Code, function.Available);
}

void TPermissionTable::GrantViewOnly()
{
    // Set cuts this down to an empty set where the view is not offered.
    for (const TAppFunction &function : std::as_const(FFunctions))
        Set(function.Code, TUserPermissions{upView});
}

void TPermissionTable::Clear()
{
    for (const TAppFunction &function : std::as_const(FFunctions))
        Set(function.Code, {});
}
