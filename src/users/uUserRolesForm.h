#pragma once

#include "uUser.h"

#include <framework/uAppCodeForm.h>

#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class TAppGridView;
class TUserRepository;

// Adds or changes a role; true when it was saved, the record then holding the stored role.
using TUserRoleEditorFunc = std::function<bool(TUserRole &ARole)>;
using TUserRoleConfirmFunc = std::function<bool(const QString &AMessage)>;

// The administrator's list of roles, the named sets of permissions given to users, with
// adding, changing and deleting. Anybody who is not an active administrator sees an empty
// list; the check is made again before every change.
class TfrmUserRoles : public TAppCodeForm
{
    Q_OBJECT

public:
    TfrmUserRoles(QWidget *AOwner, TUserRepository *ARepository, const TUser &ACurrentUser);

    static void Execute(TUserRepository *ARepository, const TUser &ACurrentUser);
    // Runs a prepared window modally and returns its result (exec when empty). Tests drive the
    // window here instead of in a real modal loop.
    static inline std::function<int(TfrmUserRoles &AForm)> Exec;

    bool CanManage() const { return FCanManage; }
    // ASelectId 0 keeps the focused role.
    void LoadRoles(int ASelectId);
    // The position in Roles of the focused role; -1 without one.
    int SelectedIndex() const;
    bool SelectRole(int AId);
    bool AddRole();
    bool EditRole();
    bool DeleteRole();

    const TUserRoles &Roles() const { return FRoles; }
    TAppGridView *View() const { return FView; }
    QPushButton *AddButton() const { return FAddButton; }
    QPushButton *EditButton() const { return FEditButton; }
    QPushButton *DeleteButton() const { return FDeleteButton; }
    QString SummaryText() const;
    TUserRoleEditorFunc Editor;
    TUserRoleConfirmFunc Confirm;

    // The list: the arrows choose a role and Enter edits.
    QWidget *InitialFocusControl() const override;

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    bool Recheck(const QString &AAction);
    void UpdateButtons();
    void Guarded(const std::function<void()> &ABody);

    TUserRepository *FRepository = nullptr;
    TUser FCurrentUser;
    bool FCanManage = false;
    TUserRoles FRoles;
    TAppGridView *FView = nullptr;
    QPushButton *FAddButton = nullptr;
    QPushButton *FEditButton = nullptr;
    QPushButton *FDeleteButton = nullptr;
    QLabel *FSummary = nullptr;
};
