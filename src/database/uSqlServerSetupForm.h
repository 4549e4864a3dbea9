#pragma once

#include "uDbConnectionConfig.h"
#include "uSqlServerSetup.h"

#include <framework/uAppBackgroundWork.h>
#include <framework/uAppStatusKind.h>

#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TAppStatusLabel;

using TSetupStatusKind = TAppStatusKind;
inline constexpr TSetupStatusKind sskInfo = TAppStatusKind::Info;
inline constexpr TSetupStatusKind sskSuccess = TAppStatusKind::Success;
inline constexpr TSetupStatusKind sskWarning = TAppStatusKind::Warning;
inline constexpr TSetupStatusKind sskError = TAppStatusKind::Error;

// The window in which the user installs the program's SQL Server Express instance on this
// computer, or proves the "sa" password of an instance that is installed already, and gets
// the connection parameters of the instance. The installation runs on a thread of its own;
// the window only shows its progress.
class TfrmSqlServerSetup : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmSqlServerSetup(QWidget *AParent = nullptr);
    ~TfrmSqlServerSetup() override;

    // Shows the window modally; True when an instance was installed or an installed one
    // accepted the password. AMessage is the last outcome, empty when nothing was attempted.
    static bool Execute(TDbConnectionParams &AParams, QString &AMessage,
                        QWidget *AParent = nullptr);
    // Runs the prepared window modally (exec when empty); tests answer here instead.
    static inline std::function<int(TfrmSqlServerSetup &AForm)> Exec;

    void SetInstanceName(const QString &AInstanceName);
    void RefreshState();
    bool ValidateInput();
    void Confirm();
    void SetStatus(const QString &AText, TSetupStatusKind AKind);
    QString StatusText() const;
    TSetupStatusKind StatusKind() const;

    bool IsInstalled() const { return FInstalled; }
    bool IsInstalling() const { return FInstalling; }
    const TSqlServerSetupOptions &Options() const { return FOptions; }
    const TDbConnectionParams &ConnectionParams() const { return FConnectionParams; }
    const QString &ResultMessage() const { return FResultMessage; }

    // Asks for the package file, starting at the given path; empty when nothing was chosen.
    std::function<QString(const QString &AStart)> OnChooseSetupFile;

    // Esc and the close box: refused while the installation runs.
    void reject() override;

private:
    void BuildControls();
    void UpdateSourceHint();
    void UpdateControls();
    void ThemeChanged();
    void FocusEdit(QLineEdit *AEdit);
    bool UseInstalledInstance();
    void StartInstall();
    void InstallProgress(const QString &AText, int APercent, bool ACanCancel);
    void InstallFinished(const TSqlServerSetupResult &AResult);
    void CloseClicked();
    bool CanClose();
    void BrowseSetupClicked();
    void ShowPasswordChanged();
    void ShowError(const QString &AText);

    TSqlServerSetupOptions FOptions;
    bool FInstalled = false;
    bool FInstalling = false;
    bool FCanCancel = false;
    TAppJobHandle FInstallation;
    TDbConnectionParams FConnectionParams;
    QString FResultMessage;

    QLabel *FimgHeader = nullptr;
    QLabel *FlblTitle = nullptr;
    QLabel *FlblSubtitle = nullptr;
    QLineEdit *FedInstance = nullptr;
    QLineEdit *FedServerName = nullptr;
    QLabel *FlblState = nullptr;
    QLineEdit *FedWindowsAdmin = nullptr;
    QLineEdit *FedPassword = nullptr;
    QLabel *FlblPasswordConfirm = nullptr;
    QLineEdit *FedPasswordConfirm = nullptr;
    QCheckBox *FcbShowPassword = nullptr;
    QLabel *FlblPasswordHint = nullptr;
    QGroupBox *FgrpInstaller = nullptr;
    QLineEdit *FedSetupFile = nullptr;
    QPushButton *FbtnBrowseSetup = nullptr;
    QLabel *FlblSourceHint = nullptr;
    QCheckBox *FcbFirewall = nullptr;
    QProgressBar *FpbProgress = nullptr;
    TAppStatusLabel *FlblStatus = nullptr;
    QPushButton *FbtnInstall = nullptr;
    QPushButton *FbtnClose = nullptr;
};
