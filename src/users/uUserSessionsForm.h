#pragma once

#include "uUser.h"
#include "uUserSessionLock.h"

#include <framework/uAppCodeForm.h>

#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;
class TAppGridView;
class TUserRepository;

// Who works in the program right now, on which computer and since when, refreshed every five
// seconds; an administrator can ask another user's program to log out. The list comes from
// the run's session lock. Only an active administrator sees it, and the check is made again
// before every logout.
class TfrmUserSessions : public TAppCodeForm
{
    Q_OBJECT

public:
    static constexpr int RefreshMs = 5000;

    // ARepository, when given, is asked before every logout whether the logged-in account is
    // still an active administrator.
    TfrmUserSessions(QWidget *AOwner, TUserSessionLock *ALock, const TUser &ACurrentUser,
                     TUserRepository *ARepository = nullptr);

    static void Execute(TUserSessionLock *ALock, const TUser &ACurrentUser,
                        TUserRepository *ARepository = nullptr);
    // Runs a prepared window modally and returns its result (exec when empty). Tests drive the
    // window here instead of in a real modal loop.
    static inline std::function<int(TfrmUserSessions &AForm)> Exec;

    bool CanManage() const { return FCanManage; }
    void LoadSessions();
    // The index in Sessions of the focused row; -1 without one.
    int SelectedIndex() const;
    bool SelectUser(int AUserId);
    bool LogoutSelected();

    const TUserSessionEntries &Sessions() const { return FSessions; }
    TAppGridView *View() const { return FView; }
    QPushButton *RefreshButton() const { return FRefreshButton; }
    QPushButton *LogoutButton() const { return FLogoutButton; }
    QTimer *Timer() const { return FTimer; }
    QString SummaryText() const;
    // Asks the administrator to confirm a logout; the program's question box by default.
    std::function<bool(const QString &AQuestion)> Confirm;

    // The list: the arrows choose a session.
    QWidget *InitialFocusControl() const override;

private:
    void UpdateButtons();
    void ShowFailure(const QString &AText);

    TUserSessionLock *FLock = nullptr;
    TUser FCurrentUser;
    TUserRepository *FRepository = nullptr;
    bool FCanManage = false;
    TUserSessionEntries FSessions;
    TAppGridView *FView = nullptr;
    QPushButton *FRefreshButton = nullptr;
    QPushButton *FLogoutButton = nullptr;
    QLabel *FSummary = nullptr;
    QTimer *FTimer = nullptr;
};
