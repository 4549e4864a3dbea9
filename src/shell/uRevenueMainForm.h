#pragma once

#include "uProgramSettingsForm.h"
#include "uRevenueApp.h"

#include <database/uDbBackupForm.h>
#include <users/uLoginForm.h>

#include <QDate>
#include <QMainWindow>
#include <QString>

#include <functional>

class QAction;
class QLabel;
class QMdiArea;
class QTimer;
class TAppRibbon;
class TAppRibbonGroup;
class TAppRibbonSettings;
class TAppMessagesNotifier;
class TAppUpdateNotice;
class TAppRibbonTab;
class TMenuPermissions;

using TRevenueLoginFunc = std::function<TLoginOutcome(TUser &AUser)>;
using TRevenuePasswordFunc = std::function<TLoginOutcome(const TUser &AUser)>;
using TRevenueCompanyFunc = std::function<bool(TRevenueSession &ASession)>;
using TRevenueConnectionsFunc = std::function<bool(const QString &AFileName)>;
using TRevenueSettingsFunc = std::function<bool(const TProgramSettingsOptions &AOptions)>;
// Makes the register window of the session's person; the window owns what it is given.
using TRevenueRegisterFactory =
    std::function<QWidget *(const TRevenueSession &ASession, bool AEditable)>;

// The program's main window: the ribbon, the function windows as tabs, the status bar with
// the user, the database, the version and the person keeping the register, and a welcome panel
// with today's revenue-limit text while no tab is open. It works on a copy of the session that
// shares the session's objects and changes only its user and person.
class TfrmRevenueMain : public QMainWindow
{
    Q_OBJECT

public:
    explicit TfrmRevenueMain(QWidget *AParent = nullptr);
    ~TfrmRevenueMain() override;

    void Initialize(const TRevenueSession &ASession);
    void UpdateUserInfo();
    void UpdateLimitInfo();
    QString CompanyText() const;
    QString AboutText() const;

    // The ribbon's commands. Each checks the user's right again when it runs: hiding a button
    // is only the look of the window.
    void ShowRegister();
    void ShowUsers();
    void ShowBackup();
    // Closes every tab and releases the session's connections for a restore.
    bool ReleaseDatabase();
    bool ChangeCompany();
    void SwitchUser();
    void ChangePassword();
    void ShowConnections();
    void ShowSettings();
    void ShowAbout();
    // False (with a message under the title) when a tab refused to close.
    bool CloseAllWindows(const QString &ATitle);
    // Refreshes the limit text when the day has changed since it was computed.
    void CheckDateChange();

    const TRevenueSession &Session() const { return FSession; }
    TMenuPermissions *MenuPermissions() const { return FMenuPermissions; }
    TAppRibbon *Ribbon() const { return FRibbon; }
    TAppRibbonSettings *RibbonSettings() const { return FRibbonSettings; }
    QAction *RegisterButton() const { return FRegisterButton; }
    QAction *CompanyButton() const { return FCompanyButton; }
    QAction *PasswordButton() const { return FPasswordButton; }
    QAction *LogoutButton() const { return FLogoutButton; }
    QAction *ExitButton() const { return FExitButton; }
    QAction *UsersButton() const { return FUsersButton; }
    QAction *ConnectionsButton() const { return FConnectionsButton; }
    QAction *BackupButton() const { return FBackupButton; }
    TAppMessagesNotifier *Messages() const { return FMessages; }
    bool AutoBackupDone() const { return FAutoBackupDone; }
    QAction *SettingsButton() const { return FSettingsButton; }
    QAction *AboutButton() const { return FAboutButton; }
    QString PanelText(int AIndex) const;
    QString UserPanelText() const { return PanelText(0); }
    QString DatabasePanelText() const { return PanelText(1); }
    QString VersionPanelText() const { return PanelText(2); }
    QString CompanyPanelText() const { return PanelText(3); }
    QString WelcomeText() const;
    QString UserText() const;
    QString DatabaseText() const;
    QString HintText() const;
    QString LimitText() const;
    QLabel *LimitLabel() const { return FLimitLabel; }
    QWidget *WelcomePanel() const { return FWelcome; }
    QMdiArea *MdiArea() const { return FMdiArea; }
    QTimer *DateTimer() const { return FtmrDate; }

    // The dialogs and the program control the commands use; a caller may replace them.
    TRevenueLoginFunc ExecuteLogin;
    TRevenuePasswordFunc ExecuteChangePassword;
    TRevenueCompanyFunc ExecuteSelectCompany;
    TRevenueConnectionsFunc ExecuteConnections;
    TRevenueSettingsFunc ExecuteSettings;
    TDbBackupExecuteFunc ExecuteBackup;
    std::function<void()> TerminateProgram;
    std::function<void()> RestartProgram;
    TRevenueRegisterFactory RegisterWindowFactory;

    // The one update check of the run, made when the window is first shown after a login.
    TAppUpdateNotice *UpdateNotice() const { return FUpdateNotice; }

protected:
    void closeEvent(QCloseEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;

private:
    void BuildRibbon();
    void BuildStatusBar();
    void BuildWelcome();
    QLabel *AddWelcomeLabel(QWidget *AParent, const QString &AName);
    void BindPermissions();
    void ThemeChanged();
    void StartMessages();
    void WindowsChanged();
    bool RequireRight(bool AAllowed, const QString &ATitle);
    // The logged-in user is an active administrator, as the account is stored now.
    bool IsAdministrator(const QString &AAction) const;
    void SetLabelColor(QLabel *ALabel, const QColor &AColor);

    TRevenueSession FSession;
    TMenuPermissions *FMenuPermissions = nullptr;
    TAppMessagesNotifier *FMessages = nullptr;
    TAppUpdateNotice *FUpdateNotice = nullptr;
    TAppRibbon *FRibbon = nullptr;
    TAppRibbonSettings *FRibbonSettings = nullptr;
    QMdiArea *FMdiArea = nullptr;
    QWidget *FWelcome = nullptr;
    QLabel *FLogo = nullptr;
    QLabel *FWelcomeLabel = nullptr;
    QLabel *FUserLabel = nullptr;
    QLabel *FDatabaseLabel = nullptr;
    QLabel *FLimitLabel = nullptr;
    QLabel *FHintLabel = nullptr;
    TAppRibbonTab *FHomeTab = nullptr;
    TAppRibbonTab *FAdminTab = nullptr;
    TAppRibbonTab *FHelpTab = nullptr;
    TAppRibbonGroup *FRegisterBar = nullptr;
    TAppRibbonGroup *FSessionBar = nullptr;
    TAppRibbonGroup *FAdminBar = nullptr;
    TAppRibbonGroup *FHelpBar = nullptr;
    QAction *FRegisterButton = nullptr;
    QAction *FCompanyButton = nullptr;
    QAction *FPasswordButton = nullptr;
    QAction *FLogoutButton = nullptr;
    QAction *FExitButton = nullptr;
    QAction *FUsersButton = nullptr;
    QAction *FConnectionsButton = nullptr;
    QAction *FBackupButton = nullptr;
    QAction *FSettingsButton = nullptr;
    QAction *FAboutButton = nullptr;
    QTimer *FtmrDate = nullptr;
    QDate FLimitDate;
    bool FLimitWarning = false;
    bool FAutoBackupDone = false;
    bool FClosed = false;
};
