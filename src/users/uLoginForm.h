#pragma once

#include "uLoginAttempts.h"
#include "uUser.h"
#include "uUserRepository.h"

#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QWidget;
class TAppStatusLabel;

// loRefused: the database the login would read was refused (a damaged file, say); the caller
// that refused it says why.
enum TLoginOutcome { loPending, loSuccess, loCancelled, loLocked, loRefused };
enum TLoginStage { lsCredentials, lsChangePassword, lsFinished };

// What the login window calls; a callback that is not set switches its feature off.
using TAuthenticateFunc =
    std::function<TLoginResult(const QString &ALogin, const QString &APassword, TUser &AUser)>;
using TChangePasswordProc = std::function<void(int AUserId, const QString &ANewPassword)>;
using TSaveScaleProc = std::function<void(int AUserId, int AScale)>;
using TCheckUserFunc = std::function<bool(const TUser &AUser, QString &AMessage)>;
using TRememberedAuthenticateFunc = std::function<TLoginResult(TUser &AUser)>;
using TRememberUserProc = std::function<void(const TUser &AUser)>;
using TForgetUserProc = std::function<void()>;
using TResetPasswordFunc = std::function<bool(QString &ALogin)>;
using TDataReadyFunc = std::function<bool()>;

// The modal window in which a program user logs in (three attempts, then a five-second
// countdown and the end of the program), or, in its password-change mode, confirms the
// current password and sets a new one. It keeps no data of its own: the password check, the
// stores and the optional features reach it as callbacks set before it is shown.
class TfrmLogin : public QDialog
{
    Q_OBJECT

public:
    static constexpr int MaxAttempts = TLoginAttempts::MaxAttempts;
    static constexpr int CloseCountdownSeconds = TLoginAttempts::CloseCountdownSeconds;
    // The result of a window closed after the lock-out.
    static constexpr int AbortResult = 3;

    explicit TfrmLogin(QWidget *AParent = nullptr);
    ~TfrmLogin() override;

    // The modal login: loSuccess with the user, loCancelled (also when the window ends without
    // an outcome) or loLocked. AConfigure is called with the window before it is shown.
    static TLoginOutcome Execute(TUserRepository *ARepository, TUser &AUser,
                                 const QString &AProgramTitle,
                                 const std::function<void(TfrmLogin &AForm)> &AConfigure = {});
    static TLoginOutcome ExecuteChangePassword(TUserRepository *ARepository, const TUser &AUser,
                                               const QString &AProgramTitle);
    // Runs a prepared window modally and returns its result (exec when empty). Tests drive the
    // window here instead of in a real modal loop.
    static inline std::function<int(TfrmLogin &AForm)> Exec;
    // The countdown's tick; tests shorten it.
    static inline int CloseTickMs = 1000;

    // Raises EArgumentError without a repository.
    void UseRepository(TUserRepository *ARepository);
    void ShowStatus(const QString &AText, bool AIsError);
    bool TryLogin();
    bool TryChangePassword();
    void SetRemembered(const QString &ALogin, const QString &ADisplayName);
    bool TryRememberedLogin();
    void ForgetRemembered();
    bool TryResetPassword();
    // The buttons: "Zaloguj" (by stage), "Zapomnij", "Anuluj" or, after the lock-out,
    // "Zamknij".
    void LoginClicked();
    void ForgetClicked();
    void CancelClicked();
    void CountdownTick();

    TAuthenticateFunc AuthenticateFunc;
    TChangePasswordProc ChangePasswordProc;
    TSaveScaleProc SaveScaleProc;
    // Stores an accepted login (its moment) with the login's other writes; when it is not set,
    // AuthenticateFunc is taken to have stored it.
    std::function<void(const TUser &AUser)> StoreLoginProc;
    TCheckUserFunc CheckUserFunc;
    TForgetUserProc ForgetUserProc;
    // Waits, before the window first touches the data (a login, the remembered login, the
    // reset of a password, forgetting the remembered login), until the database may be used,
    // with the buttons disabled meanwhile; false ends the window with loRefused.
    TDataReadyFunc DataReadyFunc;
    // Lets the database's check begin at once, before the password's slow derivation, so that
    // the two run side by side; the login's answer still waits for DataReadyFunc.
    std::function<void()> BeginDataCheckProc;
    // Runs the writes of an accepted login (its moment and the log's line about it) as one
    // durable transaction; without it each goes to disk on its own.
    std::function<void(const std::function<void()> &AWrites)> WriteTogetherProc;

    const TResetPasswordFunc &ResetPasswordFunc() const { return FResetPasswordFunc; }
    void SetResetPasswordFunc(const TResetPasswordFunc &AFunc);
    const TRememberUserProc &RememberUserProc() const { return FRememberUserProc; }
    void SetRememberUserProc(const TRememberUserProc &AProc);
    const TRememberedAuthenticateFunc &RememberedAuthenticateFunc() const
    {
        return FRememberedAuthenticateFunc;
    }
    void SetRememberedAuthenticateFunc(const TRememberedAuthenticateFunc &AFunc);
    bool ChangePasswordMode() const { return FChangePasswordMode; }
    void SetChangePasswordMode(bool AValue);
    QString ProgramTitle() const;
    void SetProgramTitle(const QString &ATitle);
    QString InitialLogin() const;
    void SetInitialLogin(const QString &ALogin);

    bool ScaleChosen() const { return FScaleChosen; }
    int FailedAttempts() const { return FAttempts.Failed(); }
    int RemainingAttempts() const;
    TLoginStage Stage() const { return FStage; }
    TLoginOutcome Outcome() const { return FOutcome; }
    const TUser &User() const { return FUser; }
    bool StatusIsError() const;
    QString StatusText() const;
    int CloseCountdown() const { return FAttempts.CountdownLeft(); }
    const QString &RememberedName() const { return FRememberedName; }
    bool UsedRemembered() const { return FUsedRemembered; }
    // True while the one-place check of a login runs; the buttons are disabled meanwhile.
    bool IsBusy() const { return FBusy; }

    QWidget *RememberedGroup() const { return FRememberedGroup; }
    QPushButton *RememberedButton() const { return FRememberedButton; }
    QPushButton *ForgetButton() const { return FForgetButton; }
    QCheckBox *RememberCheck() const { return FRememberCheck; }
    // The check box and the reset button stand in their rows by themselves.
    QWidget *RememberCheckItem() const;
    QPushButton *ResetButton() const { return FResetButton; }
    QWidget *ResetItem() const;
    QComboBox *ThemeCombo() const { return FThemeCombo; }
    QWidget *ThemeItem() const { return FThemeItem; }
    QLineEdit *LoginEdit() const { return FedLogin; }
    QLineEdit *PasswordEdit() const { return FedPassword; }
    QLineEdit *NewPasswordEdit() const { return FedNewPassword; }
    QLineEdit *NewPasswordConfirmEdit() const { return FedNewPasswordConfirm; }
    QComboBox *ScaleCombo() const { return FcbScale; }
    QPushButton *LoginButton() const { return FbtnLogin; }
    QPushButton *CancelButton() const { return FbtnCancel; }
    QTimer *CloseTimer() const { return FtmrClose; }

    void done(int AResult) override;
    void reject() override;

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    void BuildControls();
    void ThemeChanged();
    void ScaleSelected(int AIndex);
    void ThemeSelected(int AIndex);
    void SelectCurrentTheme();
    void UpdateOptions();
    void EnterChangeStage();
    void LockOut();
    void Finish(TLoginOutcome AOutcome);
    void ApplyUserScale();
    void RememberUser();
    // Runs the one-place check with every button disabled, so that a second click during a
    // takeover wait cannot start a second login.
    bool CheckUser(const TUser &AUser, QString &AMessage);
    // True once the data may be used; after a refusal the window has ended.
    bool DataReady();
    // Runs ACall with every button disabled and the window busy.
    bool WhileBusy(const std::function<bool()> &ACall);
    void FocusCredentials();
    static bool Focus(QWidget *AControl);
    void Refit();

    QLabel *FimgLogo = nullptr;
    QLabel *FlblTitle = nullptr;
    QLabel *FlblSubtitle = nullptr;
    QGroupBox *FgrpCredentials = nullptr;
    QLineEdit *FedLogin = nullptr;
    QLineEdit *FedPassword = nullptr;
    QComboBox *FcbScale = nullptr;
    QGroupBox *FgrpChangePassword = nullptr;
    QLabel *FlblChangeInfo = nullptr;
    QLineEdit *FedNewPassword = nullptr;
    QLineEdit *FedNewPasswordConfirm = nullptr;
    TAppStatusLabel *FlblStatus = nullptr;
    QPushButton *FbtnLogin = nullptr;
    QPushButton *FbtnCancel = nullptr;
    QTimer *FtmrClose = nullptr;

    bool FScaleChosen = false;
    bool FLoadingScale = false;
    TLoginAttempts FAttempts;
    TLoginStage FStage = lsCredentials;
    TLoginOutcome FOutcome = loPending;
    TUser FUser;
    bool FChangePasswordMode = false;
    TRememberedAuthenticateFunc FRememberedAuthenticateFunc;
    TRememberUserProc FRememberUserProc;
    QString FRememberedLogin;
    QString FRememberedName;
    bool FUsedRemembered = false;
    QWidget *FRememberedGroup = nullptr;
    QPushButton *FRememberedButton = nullptr;
    QPushButton *FForgetButton = nullptr;
    QCheckBox *FRememberCheck = nullptr;
    TResetPasswordFunc FResetPasswordFunc;
    QWidget *FOptionsRow = nullptr;
    QPushButton *FResetButton = nullptr;
    QComboBox *FThemeCombo = nullptr;
    QWidget *FThemeItem = nullptr;
    bool FLoadingTheme = false;
    bool FBusy = false;
    bool FDataReady = false;
};
