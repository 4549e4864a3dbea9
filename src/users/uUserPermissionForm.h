#pragma once

#include "uUser.h"

#include <framework/uAppCodeForm.h>

#include <QString>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

// The permissions of one user or one role for one program function. Only what the function
// offers can be ticked, and the view goes with every other permission. Nothing is saved here:
// the caller stores the confirmed set with its user or role.
class TfrmUserPermission : public TAppCodeForm
{
    Q_OBJECT

public:
    explicit TfrmUserPermission(QWidget *AOwner = nullptr);

    // True after "Zatwierdź", APermissions then holding the chosen set; otherwise it is left
    // as it was. AUserName is the user's login or the role's name.
    static bool Execute(const TAppFunction &AFunction, TUserPermissions &APermissions,
                        const QString &AUserName, bool AForRole);
    // Runs a prepared window modally and returns its result (exec when empty). Tests drive the
    // window here instead of in a real modal loop.
    static inline std::function<int(TfrmUserPermission &AForm)> Exec;

    void LoadPermissions(const TAppFunction &AFunction, TUserPermissions APermissions,
                         const QString &AUserName, bool AForRole);
    void SetPermission(TUserPermission APermission, bool AChecked);

    TUserPermissions Permissions() const { return FPermissions; }
    const TAppFunction &AppFunction() const { return FFunction; }
    QCheckBox *CheckBox(TUserPermission APermission) const;
    QPushButton *AllButton() const { return FbtnAll; }
    QPushButton *NoneButton() const { return FbtnNone; }
    QPushButton *OkButton() const { return FbtnOk; }
    QLabel *HintLabel() const { return FlblHint; }

    // The first permission the function offers.
    QWidget *InitialFocusControl() const override;

private:
    void Refresh();

    TAppFunction FFunction;
    TUserPermissions FPermissions;
    bool FUpdating = false;
    QCheckBox *FChecks[UserPermissionCount] = {};
    QPushButton *FbtnAll = nullptr;
    QPushButton *FbtnNone = nullptr;
    QPushButton *FbtnOk = nullptr;
    QLabel *FlblHint = nullptr;
};
