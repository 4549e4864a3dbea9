#pragma once

#include "uUser.h"
#include "uUserEditor.h"

#include <framework/uAppCodeForm.h>

#include <QString>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TAppGridView;
class TAppLayoutGroup;
class TUserRepository;

// Edits one function's permissions of a user: the function, the set by reference and the
// user's login; true when the set was changed and confirmed.
using TUserPermissionEditor = std::function<bool(
    const TAppFunction &AFunction, TUserPermissions &APermissions, const QString &AUserName)>;

// The editor of one program user: login and password, name and e-mail, the account flags and
// notes, the own permissions per program function, the roles held everywhere and the
// companies the user may open with the roles held inside each. It checks the whole record,
// asks before saving an account that would see no function, saves through the repository and
// closes after a successful save. Nothing reaches the database before "Zapisz".
class TfrmUser : public TAppCodeForm
{
    Q_OBJECT

public:
    explicit TfrmUser(QWidget *AOwner = nullptr);

    // True after a save, AUser then holding the stored record; otherwise it is left as it was.
    // AConfigure gets the window before the record is loaded (the users window sets the
    // logged-in user and the companies there).
    static bool Execute(TUser &AUser, TUserRepository *ARepository,
                        const std::function<void(TfrmUser &AForm)> &AConfigure = {});
    // Runs a prepared window modally and returns its result (exec when empty). Tests drive the
    // window here instead of in a real modal loop.
    static inline std::function<int(TfrmUser &AForm)> Exec;

    void LoadUser(const TUser &AUser);
    // The record as the controls describe it; the typed password is hashed here.
    TUser User();
    TUserRepository *Repository() const { return FEditor.Repository(); }
    void SetRepository(TUserRepository *ARepository) { FEditor.SetRepository(ARepository); }
    int CurrentUserId() const { return FEditor.CurrentUserId(); }
    void SetCurrentUserId(int AId);

    TUserPermissions GridPermissions(const QString &AFunctionCode) const;
    void SetPermission(const QString &AFunctionCode, TUserPermission APermission, bool AChecked);
    // An empty code edits the function of the focused row.
    bool EditPermission(const QString &AFunctionCode = QString());
    QString FocusedFunctionCode() const;
    void GrantAll();
    void GrantViewOnly();
    void ClearPermissions();
    bool Validate();
    bool Save();

    // The "Role" and "Firmy" tabs.
    const TUserRoles &Roles() const { return FEditor.Roles(); }
    void SetRoles(const TUserRoles &ARoles);
    const TUserRoleIds &RoleIds() const { return FEditor.RoleIds(); }
    void SetRoleAssigned(int ARoleId, bool AAssigned);
    TUserPermissions RolePermissions(const QString &AFunctionCode) const;
    const TUserCompanyInfos &Companies() const { return FEditor.Companies(); }
    void SetCompanies(const TUserCompanyInfos &ACompanies);
    bool AllCompanies() const { return FEditor.AllCompanies(); }
    void SetAllCompanies(bool AValue);
    TUserRoleIds CompanyIds() const { return FEditor.CompanyIds(); }
    const TUserCompanyRoles &CompanyRoles() const { return FEditor.CompanyRoles(); }
    void SetCompanyAccess(int ACompanyId, bool AAccess);
    bool HasCompanyAccess(int ACompanyId) const { return FEditor.HasCompanyAccess(ACompanyId); }
    bool ToggleFocusedCompany();
    void SetCompanyRole(int ACompanyId, int ARoleId, bool AAssigned);
    int FocusedCompanyId() const;
    void FocusCompany(int ACompanyId);

    // Asks a yes/no question (the account without permissions); the program's question box by
    // default.
    std::function<bool(const QString &AQuestion)> Confirm;
    // Nothing set: the function permission dialog.
    TUserPermissionEditor PermissionEditor;
    // How many password hashes the window computed.
    int HashCount() const { return FEditor.HashCount(); }

    QLineEdit *LoginEdit() const { return FedLogin; }
    QLineEdit *PasswordEdit() const { return FedPassword; }
    QLineEdit *PasswordConfirmEdit() const { return FedPasswordConfirm; }
    QLabel *PasswordHint() const { return FlblPasswordHint; }
    QLineEdit *FullNameEdit() const { return FedFullName; }
    QLineEdit *EmailEdit() const { return FedEmail; }
    QCheckBox *ActiveCheck() const { return FchkActive; }
    QCheckBox *AdminCheck() const { return FchkAdmin; }
    QCheckBox *MustChangePasswordCheck() const { return FchkMustChangePassword; }
    QLabel *CreatedLabel() const { return FlblCreated; }
    QLabel *ModifiedLabel() const { return FlblModified; }
    QLabel *LastLoginLabel() const { return FlblLastLogin; }
    QPlainTextEdit *NotesEdit() const { return FmmNotes; }
    QTabWidget *Tabs() const;
    QWidget *DataTab() const;
    QWidget *PermissionsTab() const;
    TAppLayoutGroup *RolesTab() const { return FRolesTab; }
    TAppLayoutGroup *CompaniesTab() const { return FCompaniesTab; }
    TAppGridView *PermissionsView() const { return FtvPermissions; }
    QPushButton *PermissionEditButton() const { return FbtnPermissionEdit; }
    QPushButton *GrantAllButton() const { return FbtnGrantAll; }
    QPushButton *GrantViewButton() const { return FbtnGrantView; }
    QPushButton *ClearPermissionsButton() const { return FbtnClearPermissions; }
    QLabel *PermissionsHint() const { return FlblPermissionsHint; }
    TAppGridView *RolesView() const { return FRolesView; }
    QLabel *RolesHint() const { return FRolesHint; }
    QCheckBox *AllCompaniesCheck() const { return FAllCompaniesCheck; }
    TAppGridView *CompaniesView() const { return FCompaniesView; }
    QPushButton *CompanyAccessButton() const { return FCompanyAccessButton; }
    QLabel *CompanyRolesLabel() const { return FCompanyRolesLabel; }
    TAppGridView *CompanyRolesView() const { return FCompanyRolesView; }
    QLabel *CompaniesHint() const { return FCompaniesHint; }
    QPushButton *SaveButton() const { return FbtnSave; }

    QWidget *InitialFocusControl() const override;

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    void BuildDataTab(TAppLayoutGroup *APage);
    void BuildPermissionsTab(TAppLayoutGroup *APage);
    void CreateRolesTab(TAppLayoutGroup *ATabs);
    void CreateCompaniesTab(TAppLayoutGroup *ATabs);
    void EditorChange(QObject *ASender);
    void ReadFields();
    void ShowEditors();
    void ShowHeader();
    void ShowInformation();
    void ShowOwnAccountProtection();
    void ShowPermissions();
    void WritePermissionRow(int ARow);
    void UpdatePermissionButtons();
    int FocusedFunctionRow() const;
    void ShowRoles();
    void ShowCompanies();
    void ShowCompanyRoles();
    void FocusField(TUserField AField);
    void ClearError();
    void ShowFailure(const QString &AText);
    void ShowSaveRight();
    void Guarded(const std::function<void()> &ABody);

    TUserEditor FEditor;
    bool FUpdating = false;

    TAppLayoutGroup *FTabs = nullptr;
    TAppLayoutGroup *FDataTab = nullptr;
    TAppLayoutGroup *FPermissionsTab = nullptr;
    TAppLayoutGroup *FRolesTab = nullptr;
    TAppLayoutGroup *FCompaniesTab = nullptr;
    QLineEdit *FedLogin = nullptr;
    QLineEdit *FedPassword = nullptr;
    QLineEdit *FedPasswordConfirm = nullptr;
    QLabel *FlblPasswordHint = nullptr;
    QLineEdit *FedFullName = nullptr;
    QLineEdit *FedEmail = nullptr;
    QCheckBox *FchkActive = nullptr;
    QCheckBox *FchkAdmin = nullptr;
    QCheckBox *FchkMustChangePassword = nullptr;
    QLabel *FlblCreated = nullptr;
    QLabel *FlblModified = nullptr;
    QLabel *FlblLastLogin = nullptr;
    QPlainTextEdit *FmmNotes = nullptr;
    TAppGridView *FtvPermissions = nullptr;
    int FFirstPermissionColumn = 0;
    QPushButton *FbtnPermissionEdit = nullptr;
    QPushButton *FbtnGrantAll = nullptr;
    QPushButton *FbtnGrantView = nullptr;
    QPushButton *FbtnClearPermissions = nullptr;
    QLabel *FlblPermissionsHint = nullptr;
    TAppGridView *FRolesView = nullptr;
    QLabel *FRolesHint = nullptr;
    QCheckBox *FAllCompaniesCheck = nullptr;
    TAppGridView *FCompaniesView = nullptr;
    QPushButton *FCompanyAccessButton = nullptr;
    QLabel *FCompanyRolesLabel = nullptr;
    TAppGridView *FCompanyRolesView = nullptr;
    QLabel *FCompaniesHint = nullptr;
    QPushButton *FbtnSave = nullptr;
};
