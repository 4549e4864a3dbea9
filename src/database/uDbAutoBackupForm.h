#pragma once

#include "uDbAutoBackup.h"
#include "uDbConnectionConfig.h"

#include <framework/uAppBackgroundWork.h>
#include <framework/uAppExitGuard.h>
#include <framework/uAppStatusKind.h>

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class TAppStatusLabel;
class TProgramParameters;

using TAutoBackupStatusKind = TAppStatusKind;
inline constexpr TAutoBackupStatusKind abkInfo = TAppStatusKind::Info;
inline constexpr TAutoBackupStatusKind abkSuccess = TAppStatusKind::Success;
inline constexpr TAutoBackupStatusKind abkWarning = TAppStatusKind::Warning;
inline constexpr TAutoBackupStatusKind abkError = TAppStatusKind::Error;

// Gives the exit guard's close option the running program's connection parameters and
// parameter store; False while no option may be offered (the backup at close has run, nobody
// or no administrator is logged in).
using TDbCloseBackupContextFunc =
    std::function<bool(TDbConnectionParams &AParams, TProgramParameters *&AParameters)>;
// The shape of ExitGuardExtraAction.
using TDbCloseOptionFunc = std::function<bool(QString &ACaption, TExitGuardAction &AAction)>;

// A small modal window that runs one automatic backup as background work, shows its progress
// and outcome, refuses to close while it runs and closes itself shortly after a clean
// success.
class TfrmDbAutoBackup : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmDbAutoBackup(QWidget *AParent = nullptr);
    ~TfrmDbAutoBackup() override;

    // Shows the window modally; the backup starts when it is shown.
    static TDbAutoBackupResult Execute(const TDbConnectionParams &AParams,
                                       const TDbAutoBackupSettings &ASettings);
    // Runs the prepared window modally (exec when empty); tests answer here instead.
    static inline std::function<int(TfrmDbAutoBackup &AForm)> Exec;
    // How long a clean success stays on the screen.
    static inline int CloseDelayMs = 1500;

    void Prepare(const TDbConnectionParams &AParams, const TDbAutoBackupSettings &ASettings);
    void Start();
    void SetStatus(const QString &AText, TAutoBackupStatusKind AKind);

    bool IsBusy() const { return FBusy; }
    bool IsFinished() const { return FFinished; }
    const TDbAutoBackupResult &BackupResult() const { return FResult; }
    QString StatusText() const;
    TAutoBackupStatusKind StatusKind() const;
    QString InfoText() const;
    QTimer *CloseTimer() const { return FtmrClose; }

    void reject() override;

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    void BuildControls();
    void UpdateInfo();
    void Finish(const TDbAutoBackupResult &AOutcome);

    TDbConnectionParams FParams;
    TDbAutoBackupSettings FSettings;
    TDbAutoBackupResult FResult;
    bool FBusy = false;
    bool FFinished = false;
    TAppJobHandle FJob;

    QLabel *FimgHeader = nullptr;
    QLabel *FlblTitle = nullptr;
    QLabel *FlblSubtitle = nullptr;
    QLabel *FlblInfo = nullptr;
    QProgressBar *FpbProgress = nullptr;
    TAppStatusLabel *FlblStatus = nullptr;
    QPushButton *FbtnClose = nullptr;
    QTimer *FtmrClose = nullptr;
};

// The three hooks of the automatic backup that the shell calls: the backup at close, the
// close question's option "Utwórz kopię bazy i zamknij" and the reminder at start. Each asks
// when it runs whether the logged-in user is an active administrator, and refuses otherwise.
class TDbAutoBackupUI
{
public:
    // Runs the due automatic backup in its window; True when a backup was made.
    static bool BackupAtClose(const TDbConnectionParams &AParams, TProgramParameters *AParameters,
                              bool AAllowed);
    // The function the exit guard calls for its close question (ExitGuardExtraAction).
    static TDbCloseOptionFunc CloseOption(const TDbCloseBackupContextFunc &AContext);
    // Shows the reminder when it is due; True when it was shown.
    static bool RemindAtStart(const TDbConnectionParams &AParams, TProgramParameters *AParameters);

    // The backup in its window (TfrmDbAutoBackup::Execute when empty); tests answer here.
    static inline std::function<TDbAutoBackupResult(const TDbConnectionParams &,
                                                    const TDbAutoBackupSettings &)>
        RunWithWindowHook;

    static bool ReadSettingsAndDue(const TDbConnectionParams &AParams,
                                   TProgramParameters *AParameters,
                                   TDbAutoBackupSettings &ASettings, bool &ADue);
    static TDbAutoBackupResult RunWithWindow(const TDbConnectionParams &AParams,
                                             const TDbAutoBackupSettings &ASettings);
    static void LogResult(const TDbAutoBackupResult &AResult, const QString &ACaption);
    static bool CloseAction(const TDbConnectionParams &AParams, TProgramParameters *AParameters);
};
