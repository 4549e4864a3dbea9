#pragma once

#include "uUser.h"

#include <framework/uAppCodeForm.h>

#include <QString>

#include <functional>

class QPushButton;
class TAppGridSearch;
class TAppGridView;
class TUserRepository;
class TUserSessionLock;

// Adds or changes a user; true when the user was saved, the record then holding the stored
// user.
using TUserEditorFunc = std::function<bool(TUser &AUser)>;
using TConfirmFunc = std::function<bool(const QString &AMessage)>;

// The administrator's list of the program's users: adding, changing and deleting them through
// the user editor, the roles window and, when the program holds a session lock, the logged-in
// users window. Only an active administrator sees anything; the check is made again before
// every change.
class TfrmUsers : public TAppCodeForm
{
    Q_OBJECT

public:
    explicit TfrmUsers(QWidget *AOwner = nullptr);

    // The window of the ribbon's "Użytkownicy", prepared as the main window needs it: the
    // repository and the logged-in user, every company of the program, and the logged-in
    // users command when the program holds a session lock. A failure frees the window and
    // passes the exception on.
    static TfrmUsers *CreateForProgram(TUserRepository *ARepository, const TUser &ACurrentUser,
                                       const TUserCompanyInfos &ACompanies, TUserSessionLock *ALock,
                                       QWidget *AOwner = nullptr);
    // The same window shown modally.
    static void Execute(TUserRepository *ARepository, const TUser &ACurrentUser);
    // Runs a prepared window modally and returns its result (exec when empty). Tests drive the
    // window here instead of in a real modal loop.
    static inline std::function<int(TfrmUsers &AForm)> Exec;

    void Initialize(TUserRepository *ARepository, const TUser &ACurrentUser);
    bool CanManage() const;
    void LoadUsers(int ASelectId);
    bool SelectUser(int AId);
    int SelectedUserId() const;
    bool AddUser();
    bool EditUser();
    bool DeleteUser();
    bool EditRoles();
    bool ShowSessions();

    const TUsers &Users() const { return FUsers; }
    const TUserCompanyInfos &Companies() const { return FCompanies; }
    void SetCompanies(const TUserCompanyInfos &ACompanies);
    const std::function<void()> &SessionsEditor() const { return FSessionsEditor; }
    void SetSessionsEditor(const std::function<void()> &AEditor);
    TUserEditorFunc Editor;
    TConfirmFunc Confirm;
    std::function<void()> RolesEditor;

    TAppGridView *View() const { return FtvUsers; }
    TAppGridSearch *Search() const { return FGridSearch; }
    QPushButton *AddButton() const { return FbtnAdd; }
    QPushButton *EditButton() const { return FbtnEdit; }
    QPushButton *DeleteButton() const { return FbtnDelete; }
    QPushButton *RolesButton() const { return FRolesButton; }
    QPushButton *SessionsButton() const { return FSessionsButton; }
    QPushButton *CloseButton() const { return FbtnClose; }

    // The list: the arrows choose a user and Enter edits.
    QWidget *InitialFocusControl() const override;

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    bool Recheck(const QString &AAction);
    void FillGrid();
    void UpdateCommands();
    int SelectedIndex() const;
    void Guarded(const std::function<void()> &ABody);

    TUserRepository *FRepository = nullptr;
    TUser FCurrentUser;
    bool FCanManage = false;
    TUsers FUsers;
    TUserRoles FRoles;
    TUserCompanyInfos FCompanies;
    std::function<void()> FSessionsEditor;

    TAppGridView *FtvUsers = nullptr;
    TAppGridSearch *FGridSearch = nullptr;
    QPushButton *FbtnAdd = nullptr;
    QPushButton *FbtnEdit = nullptr;
    QPushButton *FbtnDelete = nullptr;
    QPushButton *FRolesButton = nullptr;
    QPushButton *FSessionsButton = nullptr;
    QPushButton *FbtnClose = nullptr;
};
