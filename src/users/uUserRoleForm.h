#pragma once

#include "uUser.h"
#include "uUserRoleEditor.h"

#include <framework/uAppCodeForm.h>

#include <QString>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TAppGridView;
class TUserRepository;

// Edits one function's permissions of a role: the function, the set by reference and the
// role's name; true when the set was changed and confirmed.
using TRolePermissionEditor = std::function<bool(
    const TAppFunction &AFunction, TUserPermissions &APermissions, const QString &ARoleName)>;

// The editor of one role: its name, description, the active flag and its permissions per
// program function. Without the edit right it only shows the role. Nothing is written before
// "Zapisz", which closes the window after a successful save.
class TfrmUserRole : public TAppCodeForm
{
    Q_OBJECT

public:
    TfrmUserRole(QWidget *AOwner, TUserRepository *ARepository, const TUserRole &ARole,
                 bool ACanEdit, const TUser &ACurrentUser);

    // True when the role was saved, ARole then holding the stored role.
    static bool Execute(TUserRepository *ARepository, TUserRole &ARole, bool ACanEdit,
                        const TUser &ACurrentUser);
    // Runs a prepared window modally and returns its result (exec when empty). Tests drive the
    // window here instead of in a real modal loop.
    static inline std::function<int(TfrmUserRole &AForm)> Exec;

    const TUserRole &Role() const { return FEditor.Role(); }
    bool WasSaved() const { return FEditor.WasSaved(); }
    TUserRole EditedRole() const;
    TUserPermissions GridPermissions(const QString &AFunctionCode) const;
    // An empty code edits the function of the focused row.
    bool EditPermission(const QString &AFunctionCode = QString());
    QString FocusedFunctionCode() const;
    void GrantAll();
    void GrantViewOnly();
    void ClearPermissions();
    bool Save();

    QLineEdit *NameEdit() const { return FName; }
    QPlainTextEdit *DescriptionEdit() const { return FDescription; }
    QCheckBox *ActiveCheck() const { return FActive; }
    TAppGridView *View() const { return FView; }
    QPushButton *EditButton() const { return FEditButton; }
    QPushButton *AllButton() const { return FAllButton; }
    QPushButton *ViewOnlyButton() const { return FViewOnlyButton; }
    QPushButton *ClearButton() const { return FClearButton; }
    QPushButton *SaveButton() const { return FSaveButton; }
    QString UsersText() const;
    TRolePermissionEditor PermissionEditor;

    QWidget *InitialFocusControl() const override;

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    void FillGrid();
    void WriteRow(int ARow);
    void UpdateButtons();
    int FocusedRow() const;

    TUserRoleEditor FEditor;
    QLineEdit *FName = nullptr;
    QPlainTextEdit *FDescription = nullptr;
    QCheckBox *FActive = nullptr;
    TAppGridView *FView = nullptr;
    int FFirstPermissionColumn = 0;
    QPushButton *FEditButton = nullptr;
    QPushButton *FAllButton = nullptr;
    QPushButton *FViewOnlyButton = nullptr;
    QPushButton *FClearButton = nullptr;
    QPushButton *FSaveButton = nullptr;
    QLabel *FUsers = nullptr;
};
