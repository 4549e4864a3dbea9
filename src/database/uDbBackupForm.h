#pragma once

#include "uDbAutoBackup.h"
#include "uDbBackupJobs.h"
#include "uDbConnectionConfig.h"
#include "uDbMaintenance.h"

#include <framework/uAppBackgroundWork.h>

#include <QDialog>
#include <QString>

#include <atomic>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TAppStatusLabel;
class TAppGridView;
class TAppLayoutGroup;

using TDbReleaseFunc = std::function<bool()>;
using TDbBackupExecuteFunc =
    std::function<bool(const TDbConnectionParams &AParams, const TDbReleaseFunc &ARelease)>;

// The window in which an administrator makes a backup of a database, sees the backups made so
// far and restores the database from one of them, on SQL Server or SQLite. Every operation
// runs as background work with connections of its own; meanwhile the window shows a running
// bar and refuses to close, and a result that comes after the window is gone is dropped.
class TfrmDbBackup : public QDialog
{
    Q_OBJECT

public:
    using TWork =
        std::function<void(const TDbMaintenanceProgress &AProgress, TDbBackupJobOutput &AOutput)>;

    explicit TfrmDbBackup(QWidget *AParent = nullptr);
    ~TfrmDbBackup() override;

    // The window for the database; True when a restore succeeded in it.
    static bool Execute(const TDbConnectionParams &AParams, const TDbReleaseFunc &AReleaseDatabase);
    // The window for the running program: refused unless the logged-in user is an active
    // administrator; True when the program's connections were released (restored or not),
    // and then ARestart has been called.
    static bool ExecuteForProgram(const TDbConnectionParams &AParams, const QString &AUser,
                                  const TDbReleaseFunc &AReleaseDatabase,
                                  const std::function<void()> &ARestart,
                                  const TDbBackupExecuteFunc &AExecute);
    // Background operations started and not yet ended, over all backup windows.
    static int ActiveOperations() { return FActiveOperations.load(); }
    // Runs the prepared window modally (exec when empty); tests answer here instead.
    static inline std::function<int(TfrmDbBackup &AForm)> Exec;

    void SetReleaseDatabase(const TDbReleaseFunc &ARelease) { FReleaseDatabase = ARelease; }
    void LoadDatabase(const TDbConnectionParams &AParams);
    bool StartBackup();
    bool StartRestore();
    void RefreshHistory();
    void SelectHistory(int AIndex);
    void SetStatus(const QString &AText, TBackupStatusKind AKind);
    void RunInBackground(TBackupOperation AOperation, const QString &AText, TWork AWork);

    bool IsBusy() const { return FOperation != boNone; }
    bool IsRestored() const { return FRestored; }
    QString StatusText() const;
    TBackupStatusKind StatusKind() const;
    const TDbBackupList &History() const { return FHistory; }
    const TDbZipMode &ZipMode() const { return FZip; }

    // Asks the administrator what a restore stopped to ask (a question box by default).
    std::function<bool(const QString &AQuestion)> OnConfirm;

    // Esc and the close box: refused while an operation runs.
    void reject() override;

private:
    void BuildControls();
    void UpdateControls();
    void UpdateHint();
    void ShowHistory();
    void Finished(TBackupOperation AOperation, const TDbBackupJobOutput &AOutput);
    void RunRestore(const TDbRestoreRequest &ARequest);
    bool Usable() const;

    static inline std::atomic<int> FActiveOperations{0};

    TDbConnectionParams FParams;
    TDbBackupList FHistory;
    TBackupOperation FOperation = boNone;
    bool FRestored = false;
    TDbReleaseFunc FReleaseDatabase;
    TDbZipMode FZip;
    // The restore being asked about again after a question, with the answers so far.
    TDbRestoreRequest FPendingRestore;
    // The backup set of the row chosen in the list, while the file field still names its file.
    QString FSelectedFile;
    int FSelectedPosition = 0;
    TAppJobHandle FJob;

    TAppLayoutGroup *FRoot = nullptr;
    QLabel *FimgHeader = nullptr;
    QLabel *FlblTitle = nullptr;
    QLabel *FlblSubtitle = nullptr;
    QLineEdit *FedBackupDirectory = nullptr;
    QPushButton *FbtnPickDirectory = nullptr;
    QPushButton *FbtnBackup = nullptr;
    QLabel *FlblBackupHint = nullptr;
    TAppGridView *FgrdHistory = nullptr;
    QLineEdit *FedRestoreFile = nullptr;
    QPushButton *FbtnPickFile = nullptr;
    QCheckBox *FchkConfirmRestore = nullptr;
    QPushButton *FbtnRestore = nullptr;
    QPushButton *FbtnRefresh = nullptr;
    QProgressBar *FpbProgress = nullptr;
    TAppStatusLabel *FlblStatus = nullptr;
    QPushButton *FbtnClose = nullptr;
};
