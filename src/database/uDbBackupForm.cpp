/*
 * Runs a modal window that backs up a SQL Server or SQLite database and restores it from a chosen
 * backup. LoadDatabase, StartBackup, StartRestore and RefreshHistory check the input on the
 * window's side, then hand a piece of work to RunInBackground, which runs it as a job, reads the
 * backup history after it and delivers one output to Finished. Finished updates the fields, list
 * and status, and may start the restore again with one more permission when the job came back with
 * a question. ExecuteForProgram wraps the window for the running program: it checks the
 * administrator right first and restarts the program once its database connections have been
 * released.
 */
#include "uDbBackupForm.h"

#include "uDbFileBackup.h"
#include "uDbZipBackup.h"

#include <framework/uAppDialog.h>
#include <framework/uAppFolderPick.h>
#include <framework/uAppFormFit.h>
#include <framework/uAppGrid.h>
#include <framework/uAppGridColumns.h>
#include <framework/uAppGuard.h>
#include <framework/uAppIcons.h>
#include <framework/uAppLayout.h>
#include <framework/uAppScale.h>
#include <framework/uAppStatusLabel.h>
#include <framework/uAppTheme.h>
#include <framework/uAppWindowHeader.h>
#include <framework/uFormat.h>
#include <framework/uLogger.h>
#include <framework/uStringUtils.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Design sizes at 100 %.
constexpr int ClientWidth = 820;
constexpr int ClientHeight = 600;
constexpr int MinWidth = 700;
constexpr int MinHeight = 520;
constexpr int ButtonHeight = 32;
constexpr int HistoryHeight = 200;

const QString Caption = QStringLiteral("Kopia bazy danych");

// The values index the grid's columns in creation order, so BuildControls must add date, file and
// size in this order; ShowHistory and the caption changes rely on it.
enum THistoryColumn { hcDate, hcFile, hcSize };

QPushButton *NewButton(const QString &AText, const QString &AName, TAppIcon AIcon)
{
    auto *button = new QPushButton(AText);
    button->setObjectName(AName);
    // In a QDialog push buttons are auto-default, so Enter pressed in a path field could click one
    // of them; this prevents a backup or restore from starting that way.
    button->setAutoDefault(false);
    button->setMinimumHeight(ButtonHeight);
    TAppIcons::LoadGlyph(button, AIcon, 16);
    return button;
}

// Also used for the server name, so an empty server in the subtitle reads the same as an empty
// database.
QString DatabaseText(const QString &ADatabase)
{
    return ADatabase.isEmpty() ? QStringLiteral("(nie wybrano)") : ADatabase;
}

} // namespace

// The order matters: the grid must exist before its signal is connected, and scaling comes last
// because BuildControls sets its sizes for 100 %.
TfrmDbBackup::TfrmDbBackup(QWidget *AParent)
    : QDialog(AParent)
{
    TAppTheme::Initialize();
    // The default asks in a dialog. Finished treats an empty OnConfirm as a refusal, so clearing
    // it cancels any restore that needs an answer.
    OnConfirm = [](const QString &AQuestion) {
        return TAppDialog::Confirm(AQuestion, Caption, false);
    };
    BuildControls();
    connect(FgrdHistory, &TAppGridView::FocusedRecordChanged, this, [this](int, int ARecord) {
        // The record number is used directly as an index into FHistory, so a number such as -1 for
        // no focus must be turned away here.
        if (ARecord >= 0 && ARecord < FHistory.size()) {
            FedRestoreFile->setText(FHistory.at(ARecord).FileName);
            FSelectedFile = FHistory.at(ARecord).FileName;
            // One backup file can hold several backups, so the position is remembered together
            // with the file name. StartRestore uses it only while the file field still names that
            // same file.
            FSelectedPosition = FHistory.at(ARecord).Position;
        }
    });
    UpdateControls();
    TAppScale::ApplyTo(this);
}

TfrmDbBackup::~TfrmDbBackup() = default;

// Creates the controls and connects their signals last, so setting up the check box and the file
// field cannot call UpdateControls before the controls it touches exist.
void TfrmDbBackup::BuildControls()
{
    setObjectName(QStringLiteral("frmDbBackup"));
    setWindowTitle(QStringLiteral("Kopia i odtworzenie bazy danych"));
    resize(ClientWidth, ClientHeight);
    setMinimumSize(MinWidth, MinHeight);

    QScrollArea *main = TAppFormFit::CreateMainLayout(this);
    auto *content = new QVBoxLayout(main->widget());
    content->setContentsMargins(0, 0, 0, 0);
    FRoot = new TAppLayoutGroup(nullptr, ldVertical);
    FRoot->setObjectName(QStringLiteral("lcMainGroup_Root"));
    FRoot->ElementLayout()->setContentsMargins(12, 12, 12, 12);
    content->addWidget(FRoot);
    FRoot->setVisible(true);

    auto *headerPanel = new QWidget;
    headerPanel->setObjectName(QStringLiteral("pnlHeader"));
    TAppWindowHeaderOptions options;
    options.Picture = TAppWindowHeader::IconPicture(aiDatabase, this);
    options.PictureAlignment = Qt::AlignVCenter;
    options.Title = QStringLiteral("Kopia i odtworzenie bazy danych");
    options.TitlePointSize = 16;
    options.TextSpacing = 6;
    const TAppWindowHeader header = TAppWindowHeader::Build(headerPanel, options);
    FimgHeader = header.Picture;
    FlblTitle = header.Title;
    FlblSubtitle = header.Text;
    header.Layout->setAlignment(header.Texts, Qt::AlignVCenter);
    headerPanel->setLayout(header.Layout);
    FRoot->AddItem(headerPanel, QString(), ahClient);

    TAppLayoutGroup *backup = FRoot->AddGroup(QStringLiteral("Kopia bazy"), ldHorizontal);
    backup->setObjectName(QStringLiteral("grpBackup"));
    FedBackupDirectory = new QLineEdit;
    FedBackupDirectory->setObjectName(QStringLiteral("edBackupDirectory"));
    TAppLayoutItem *directoryItem =
        backup->AddItem(FedBackupDirectory, QStringLiteral("Katalog kopii:"), ahClient, avCenter);
    FbtnPickDirectory = TAppFolderPick::AddPickButton(directoryItem, FedBackupDirectory,
                                                      QStringLiteral("Katalog kopii"), QString());
    FbtnPickDirectory->setObjectName(QStringLiteral("btnPickDirectory"));
    FbtnBackup = NewButton(QStringLiteral("Utwórz kopię"), QStringLiteral("btnBackup"), aiSave);
    backup->AddItem(FbtnBackup, QString(), ahRight, avCenter);
    FlblBackupHint = new QLabel;
    FlblBackupHint->setObjectName(QStringLiteral("lblBackupHint"));
    FlblBackupHint->setWordWrap(true);
    // The hint contains folder paths, which must be shown literally and not be taken for rich
    // text.
    FlblBackupHint->setTextFormat(Qt::PlainText);
    FRoot->AddItem(FlblBackupHint, QString(), ahClient);

    TAppLayoutGroup *restore =
        FRoot->AddGroup(QStringLiteral("Odtworzenie bazy z kopii"), ldVertical);
    restore->setObjectName(QStringLiteral("grpRestore"));
    restore->SetAlignVert(avClient);
    FgrdHistory = new TAppGridView;
    FgrdHistory->setObjectName(QStringLiteral("grdHistory"));
    FgrdHistory->setMinimumHeight(HistoryHeight);
    GridSetup(FgrdHistory);
    FgrdHistory->SetAllowGrouping(false);
    FgrdHistory->SetShowGroupByBox(false);
    FgrdHistory->SetIncrementalSearch(false);
    FgrdHistory->SetColumnAutoWidth(true);
    FgrdHistory->SetEmptyText(QStringLiteral("Brak kopii tej bazy w historii serwera."));
    GridAddColumn(FgrdHistory, QStringLiteral("Data kopii"), TAppGridValueType::DateTime, 130,
                  false);
    GridAddColumn(FgrdHistory, QStringLiteral("Plik kopii (na serwerze)"),
                  TAppGridValueType::String, 520, false);
    TAppGridColumn *size =
        GridAddColumn(FgrdHistory, QStringLiteral("Rozmiar"), TAppGridValueType::String, 90, false);
    size->SetAlignment(Qt::AlignRight | Qt::AlignVCenter);
    restore->AddItem(FgrdHistory, QString(), ahClient, avClient);
    TAppLayoutGroup *fileRow = restore->AddGroup(QString(), ldHorizontal, false);
    FedRestoreFile = new QLineEdit;
    FedRestoreFile->setObjectName(QStringLiteral("edRestoreFile"));
    TAppLayoutItem *fileItem =
        fileRow->AddItem(FedRestoreFile, QStringLiteral("Plik kopii:"), ahClient, avCenter);
    FbtnPickFile = TAppFolderPick::AddPickButton(
        fileItem, FedRestoreFile, QStringLiteral("Plik kopii do odtworzenia"),
        QStringLiteral("Kopie bazy danych (*.bak; *.zip)|*.bak;*.zip|Wszystkie pliki (*.*)|*.*"));
    FbtnPickFile->setObjectName(QStringLiteral("btnPickFile"));
    FchkConfirmRestore = new QCheckBox(QStringLiteral(
        "Rozumiem, że bieżące dane zostaną zastąpione. Przed odtworzeniem program wykona nową kopię bieżącej bazy."));
    FchkConfirmRestore->setObjectName(QStringLiteral("chkConfirmRestore"));
    restore->AddItem(FchkConfirmRestore, QString(), ahLeft);
    TAppLayoutGroup *restoreButtons = restore->AddGroup(QString(), ldHorizontal, false);
    FbtnRestore =
        NewButton(QStringLiteral("Odtwórz bazę"), QStringLiteral("btnRestore"), aiDownload);
    restoreButtons->AddItem(FbtnRestore, QString(), ahLeft, avCenter);
    FbtnRefresh =
        NewButton(QStringLiteral("Odśwież listę"), QStringLiteral("btnRefresh"), aiSearch);
    restoreButtons->AddItem(FbtnRefresh, QString(), ahLeft, avCenter);

    FpbProgress = new QProgressBar;
    FpbProgress->setObjectName(QStringLiteral("pbProgress"));
    // A range of 0 to 0 makes the bar a moving busy indicator, as the jobs report texts and no
    // percentage. UpdateControls shows it only while an operation runs.
    FpbProgress->setRange(0, 0);
    FpbProgress->setTextVisible(false);
    FRoot->AddItem(FpbProgress, QString(), ahClient);

    TAppLayoutGroup *footer = FRoot->AddGroup(QString(), ldHorizontal, false);
    footer->setObjectName(QStringLiteral("grpFooter"));
    FlblStatus = new TAppStatusLabel;
    footer->AddItem(FlblStatus, QString(), ahClient, avCenter);
    FbtnClose = NewButton(QStringLiteral("Zamknij"), QStringLiteral("btnClose"), aiCancel);
    footer->AddItem(FbtnClose, QString(), ahRight, avCenter);

    // The clicks run inside GuardSlot with this handler, so an error raised while an operation is
    // being prepared ends up in the status line instead of leaving the Qt slot.
    const auto onError = [this](const QString &AText) { SetStatus(AText, bskError); };
    connect(FbtnBackup, &QPushButton::clicked, this,
            [this, onError] { GuardSlot(onError, [this] { StartBackup(); }); });
    connect(FbtnRestore, &QPushButton::clicked, this,
            [this, onError] { GuardSlot(onError, [this] { StartRestore(); }); });
    connect(FbtnRefresh, &QPushButton::clicked, this,
            [this, onError] { GuardSlot(onError, [this] { RefreshHistory(); }); });
    connect(FbtnClose, &QPushButton::clicked, this, [this] { reject(); });
    connect(FchkConfirmRestore, &QCheckBox::toggled, this, [this] { UpdateControls(); });
    connect(FedRestoreFile, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
}

// The result comes from FRestored and not from the dialog's return code, because the user leaves
// through the close button after a successful restore too. The release function must be set before
// the window runs, since StartRestore asks for it.
bool TfrmDbBackup::Execute(const TDbConnectionParams &AParams,
                           const TDbReleaseFunc &AReleaseDatabase)
{
    TAppTheme::Initialize();
    TfrmDbBackup form;
    form.SetReleaseDatabase(AReleaseDatabase);
    form.LoadDatabase(AParams);
    if (Exec)
        Exec(form);
    else
        form.exec();
    return form.FRestored;
}

// Returns True when the program has to reconnect, which covers more than a successful restore. If
// the connections were released and the restore then failed or was cancelled, the user gets a
// different message, but the restart and the True result are the same.
bool TfrmDbBackup::ExecuteForProgram(const TDbConnectionParams &AParams, const QString &AUser,
                                     const TDbReleaseFunc &AReleaseDatabase,
                                     const std::function<void()> &ARestart,
                                     const TDbBackupExecuteFunc &AExecute)
{
    // The restore replaces the database for every user of it: the right is asked for now,
    // not taken from whatever was true when the command was shown.
    if (!IsBackupAdministrator()) {
        TLogger::WarningFmt(
            QStringLiteral(
                "Odmowa kopii i odtworzenia bazy danych: użytkownik %s nie jest aktywnym administratorem."),
            {AUser});
        TAppDialog::Error(
            QStringLiteral(
                "Kopię i odtworzenie bazy danych może wykonać tylko aktywny administrator programu."),
            Caption);
        return false;
    }
    bool released = false;
    // Wraps the caller's release function to remember whether it ever succeeded. The lambda holds
    // references to locals of this method, so AExecute must not keep it beyond its own call.
    const TDbReleaseFunc release = [&AReleaseDatabase, &released] {
        if (!AReleaseDatabase)
            return true;
        const bool answer = AReleaseDatabase();
        // Once set, it stays set: if a first attempt released the connections and a second release
        // is refused, the program still needs the restart.
        released = released || answer;
        return answer;
    };
    const bool restored = AExecute ? AExecute(AParams, release) : Execute(AParams, release);
    if (restored) {
        TLogger::InfoFmt(QStringLiteral("Użytkownik %s odtworzył bazę danych z kopii."), {AUser});
        TAppDialog::Information(
            QStringLiteral(
                "Odtworzono bazę danych z kopii. Program uruchomi się ponownie i połączy się z odtworzoną bazą."),
            Caption);
    } else if (released) {
        TAppDialog::Information(
            QStringLiteral(
                "Nie odtworzono bazy danych - połączenia z bazą zostały zamknięte. Program uruchomi się ponownie i połączy się z bieżącą bazą."),
            Caption);
    }
    // Runs after the message has been dismissed, so the user learns why the program restarts
    // before it does.
    if ((restored || released) && ARestart)
        ARestart();
    return restored || released;
}

bool TfrmDbBackup::Usable() const
{
    return TDbBackupJobs::IsUsable(FParams);
}

// Sets the folder hint and the file column's caption for SQL Server according to FZip. For another
// provider it changes nothing; LoadDatabase writes the SQLite texts itself.
void TfrmDbBackup::UpdateHint()
{
    if (!TDbBackupJobs::IsSqlServer(FParams))
        return;
    TAppGridColumn *file = FgrdHistory->ColumnsByCreation().at(hcFile);
    if (FZip.Active) {
        FlblBackupHint->setText(
            QStringLiteral(
                "Katalog na tym komputerze z SQL Server albo na dysku sieciowym (puste pole - ")
            + TDbZipBackup::DefaultDirectory()
            + QStringLiteral("). Kopia w pliku ZIP jest sprawdzana po wykonaniu."));
        file->SetCaption(QStringLiteral("Plik kopii"));
    } else {
        FlblBackupHint->setText(QStringLiteral(
            "Katalog na komputerze z SQL Server (serwer zapisuje plik kopii); dysk sieciowy tego komputera - kopia ZIP zapisywana przez program, gdy SQL Server jest na tym komputerze. Kopia jest sprawdzana po wykonaniu."));
        file->SetCaption(QStringLiteral("Plik kopii (na serwerze)"));
    }
}

// Resets the window for a database and starts the first read. A provider other than SQL Server and
// SQLite, or a blank database name, ends with an error status and no job; UpdateControls is then
// called here because Finished will not run.
void TfrmDbBackup::LoadDatabase(const TDbConnectionParams &AParams)
{
    FParams = AParams;
    // The mode of a previously loaded database must not carry over. Until the load job returns its
    // own, the hint is shown for the default mode.
    FZip = TDbZipMode();
    UpdateHint();
    FHistory.clear();
    ShowHistory();
    FedRestoreFile->clear();
    FchkConfirmRestore->setChecked(false);
    const QString database = DatabaseText(AParams.Database);
    if (TDbBackupJobs::IsSqlite(AParams)) {
        FlblSubtitle->setText(QStringLiteral("Baza ") + database);
        FlblBackupHint->setText(QStringLiteral(
            "Katalog na tym komputerze (puste pole - katalog Kopie obok pliku bazy). Kopia - spójny obraz bazy w pliku ZIP - jest sprawdzana po wykonaniu."));
        FgrdHistory->ColumnsByCreation().at(hcFile)->SetCaption(QStringLiteral("Plik kopii"));
        FgrdHistory->SetEmptyText(QStringLiteral("Brak kopii tej bazy w katalogu kopii."));
        // Only a blank field is filled, so a folder that was already entered survives loading
        // another database.
        if (TStringUtils::Trim(FedBackupDirectory->text()).isEmpty() && !AParams.Database.isEmpty())
            FedBackupDirectory->setText(TDbFileBackup::DefaultDirectory(AParams.Database));
    } else {
        FlblSubtitle->setText(Format(QStringLiteral("Baza %s na serwerze %s"),
                                     {database, DatabaseText(AParams.Server)}));
    }
    if (!TDbBackupJobs::IsSqlite(AParams) && !TDbBackupJobs::IsSqlServer(AParams)) {
        SetStatus(
            Format(
                QStringLiteral(
                    "Kopia i odtworzenie są dostępne tylko dla bazy SQL Server i SQLite (wybrano: %s)."),
                {AParams.Provider}),
            bskError);
        UpdateControls();
        return;
    }
    if (TStringUtils::Trim(AParams.Database).isEmpty()) {
        SetStatus(
            QStringLiteral("Wybierz bazę danych w połączeniu, aby wykonać kopię lub odtworzenie."),
            bskError);
        UpdateControls();
        return;
    }
    // The work itself only sets the closing status text. The reading that the progress text
    // announces is done by ReadHistory, which RunInBackground calls after each work.
    RunInBackground(
        boLoad, QStringLiteral("Odczyt katalogu kopii i historii kopii..."),
        [](const TDbMaintenanceProgress &, TDbBackupJobOutput &AOutput) {
            AOutput.Status = {
                bskInfo,
                QStringLiteral("Utwórz kopię albo wybierz kopię z listy, aby odtworzyć bazę.")};
        });
}

// The one route by which this window starts a job. The work runs first and the history is read
// after it, so a backup just made can appear in the list. Callers make sure that no other
// operation is running.
void TfrmDbBackup::RunInBackground(TBackupOperation AOperation, const QString &AText, TWork AWork)
{
    // Recorded before UpdateControls, so that the controls are already locked when the job starts.
    FOperation = AOperation;
    UpdateControls();
    SetStatus(AText, bskInfo);

    // Everything the job needs from the window is copied here, because widgets may be read only on
    // the GUI thread.
    TDbBackupJobInput input;
    input.Operation = AOperation;
    input.Params = FParams;
    input.IsSqlite = TDbBackupJobs::IsSqlite(FParams);
    input.SqliteFolder =
        TDbFileBackup::BackupDirectory(FedBackupDirectory->text(), FParams.Database);
    input.Zip = FZip;
    const QString folder = TStringUtils::Trim(FedBackupDirectory->text());
    // A blank folder field falls back to the directory held in the ZIP mode, so the history can be
    // read before the user has entered anything.
    input.ZipFolder = folder.isEmpty() ? FZip.Directory : folder;

    // Raised before the job starts, so a running job is counted from the beginning. The job lowers
    // it at its end, also after an exception caught below.
    ++FActiveOperations;
    FJob = TAppBackgroundWork::Run(
        this,
        [this, input, work = std::move(AWork)](const TAppJob &AJob) {
            TDbBackupJobOutput output;
            try {
                // The window is touched only by the calls posted back, which run only while
                // it lives.
                const TDbMaintenanceProgress progress = [this, &AJob](const QString &AProgress) {
                    AJob.Post([this, AProgress] { SetStatus(AProgress, bskInfo); });
                };
                work(progress, output);
                // Skipped when the work throws; the output then carries the error text to
                // Finished.
                TDbBackupJobs::ReadHistory(input, output);
            } catch (const std::exception &e) {
                output.Status = {bskError, QString::fromUtf8(e.what())};
                // The program's own exceptions carry their text as a QString, which is preferred
                // to the bytes from what().
                if (const auto *error = dynamic_cast<const EAppError *>(&e))
                    output.Status.Text = error->Message();
            }
            --FActiveOperations;
            return output;
        },
        [this, AOperation](const TAppJobResult<TDbBackupJobOutput> &AResult) {
            TDbBackupJobOutput output = AResult.Value;
            // Covers a failure reported by the job runner itself, when no usable output was
            // returned; the error replaces whatever status the default value holds.
            if (AResult.Failed)
                output.Status = {bskError, AResult.Error};
            GuardSlot([this](const QString &AText) { SetStatus(AText, bskError); },
                      [&] { Finished(AOperation, output); });
        });
}

// Takes over a job's output on the window's side. The operation is cleared first, so that
// UpdateControls unlocks the window and a repeated restore can start from here.
void TfrmDbBackup::Finished(TBackupOperation AOperation, const TDbBackupJobOutput &AOutput)
{
    FOperation = boNone;
    // Only a load brings a ZIP mode, and RefreshHistory runs as a load too, so refreshing the list
    // also renews the mode and the hint.
    if (AOperation == boLoad && TDbBackupJobs::IsSqlServer(FParams)) {
        FZip = AOutput.Zip;
        UpdateHint();
    }
    // The folder found by the job is only a suggestion and never replaces one already in the
    // field.
    if (!AOutput.DirectoryFound.isEmpty()
        && TStringUtils::Trim(FedBackupDirectory->text()).isEmpty())
        FedBackupDirectory->setText(AOutput.DirectoryFound);
    // When the history could not be read, the previous list stays instead of being emptied.
    if (AOutput.HistoryRead) {
        FHistory = AOutput.History;
        ShowHistory();
    }
    // FRestored makes Execute report the restore. The confirmation is cleared so that another
    // restore needs a fresh tick.
    if (AOperation == boRestore && AOutput.Status.Kind == bskSuccess) {
        FRestored = true;
        FchkConfirmRestore->setChecked(false);
    }
    SetStatus(AOutput.Status.Text, AOutput.Status.Kind);
    UpdateControls();
    if (AOperation != boRestore || AOutput.Question == TDbRestoreQuestion::None)
        return;
    // The restore stopped before it changed anything, to ask.
    if (!OnConfirm || !OnConfirm(AOutput.Status.Text)) {
        SetStatus(QStringLiteral("Odtworzenie anulowane - dane bez zmian."), bskWarning);
        return;
    }
    // Each agreed question adds one permission to the stored request, and the whole restore runs
    // again. For example, a first run asks about another database and a second about open
    // sessions: the third run carries both AllowOtherDatabase and EndSessions, so neither is asked
    // again for lack of the flag.
    switch (AOutput.Question) {
    case TDbRestoreQuestion::OtherDatabase:
        FPendingRestore.Options.AllowOtherDatabase = true;
        break;
    case TDbRestoreQuestion::EndSessions:
        FPendingRestore.Options.EndSessions = true;
        break;
    case TDbRestoreQuestion::SkipSafetyBackup:
        FPendingRestore.Options.SkipSafetyBackup = true;
        break;
    case TDbRestoreQuestion::None:
        break;
    }
    // Goes straight to RunRestore and not through StartRestore: the connections are already
    // released and the request must keep the permissions collected so far.
    RunRestore(FPendingRestore);
}

// Fills the grid from FHistory row by row, so that a row number is also the index in FHistory,
// then brings the focus in line with the file field.
void TfrmDbBackup::ShowHistory()
{
    FgrdHistory->BeginUpdate();
    GridSetRowCount(FgrdHistory, static_cast<int>(FHistory.size()));
    for (int row = 0; row < FHistory.size(); ++row) {
        const TDbBackupInfo &info = FHistory.at(row);
        GridSetDate(FgrdHistory, row, hcDate, info.FinishedAt);
        GridSetValue(FgrdHistory, row, hcFile, info.FileName);
        GridSetValue(FgrdHistory, row, hcSize, TDbBackupJobs::SizeText(info.SizeBytes));
    }
    FgrdHistory->EndUpdate();
    // A list read again keeps the number of its focused row, which may now hold another
    // backup (a new one comes first): the list shows the backup the file field names, or none.
    const QString file = TStringUtils::Trim(FedRestoreFile->text());
    int match = -1;
    // The first match wins, but a file picked from the list must also match in position. With
    // a.bak at position 2 in row 0 and position 1 in row 1, a remembered a.bak at position 1 gives
    // row 1, while a name typed by hand takes the first row with that file.
    for (int row = 0; row < FHistory.size() && match < 0; ++row) {
        const TDbBackupInfo &info = FHistory.at(row);
        if (!file.isEmpty() && info.FileName == file
            && (file != FSelectedFile || info.Position == FSelectedPosition))
            match = row;
    }
    if (match >= 0)
        FgrdHistory->FocusRecord(match);
    else
        FgrdHistory->ClearFocus();
}

// Returns True when the job was started, not when the backup succeeded; the outcome arrives later
// through Finished. Each refusal except the busy one leaves a reason in the status line.
bool TfrmDbBackup::StartBackup()
{
    if (IsBusy())
        return false;
    if (!Usable()) {
        SetStatus(
            QStringLiteral("Kopia jest dostępna tylko dla wybranej bazy SQL Server lub SQLite."),
            bskError);
        return false;
    }
    const QString folder = TStringUtils::Trim(FedBackupDirectory->text());
    if (folder.isEmpty()) {
        SetStatus(TDbBackupJobs::IsSqlite(FParams)
                      ? QStringLiteral("Podaj katalog kopii.")
                      : QStringLiteral("Podaj katalog kopii na komputerze z SQL Server."),
                  bskError);
        return false;
    }
    const QString folderError = TDbBackupJobs::BackupFolderError(FParams, folder, FZip);
    if (!folderError.isEmpty()) {
        SetStatus(folderError, bskError);
        return false;
    }
    // The target, including the time used for it, is settled before the job starts, and the job
    // gets copies, so later changes in the window cannot redirect a running backup.
    const TDbBackupTarget target =
        TDbBackupJobs::BackupTarget(FParams, folder, FZip, TDbMaintenance::Now());
    const TDbConnectionParams params = FParams;
    RunInBackground(boBackup,
                    Format(QStringLiteral("Tworzenie kopii bazy %s..."), {FParams.Database}),
                    [params, target](const TDbMaintenanceProgress &, TDbBackupJobOutput &AOutput) {
                        AOutput.Status = TDbBackupJobs::Backup(params, target);
                    });
    return true;
}

// Checks everything that can be checked cheaply before it asks the program to release its
// connections, as that step makes ExecuteForProgram restart the program whatever happens
// afterwards. True means only that the restore was started.
bool TfrmDbBackup::StartRestore()
{
    if (IsBusy())
        return false;
    const QString file = TStringUtils::Trim(FedRestoreFile->text());
    if (file.isEmpty()) {
        SetStatus(QStringLiteral("Wybierz kopię z listy albo wpisz ścieżkę pliku kopii")
                      + (TDbBackupJobs::IsSqlite(FParams) ? QStringLiteral(".")
                                                          : QStringLiteral(" na serwerze.")),
                  bskError);
        return false;
    }
    if (!FchkConfirmRestore->isChecked()) {
        SetStatus(QStringLiteral("Zaznacz potwierdzenie - odtworzenie zastąpi bieżące dane."),
                  bskError);
        return false;
    }
    TDbRestoreRequest request =
        TDbBackupJobs::RestoreRequest(FParams, file, FedBackupDirectory->text(), FZip);
    // Refused before the program lets go of its connections for nothing.
    const QString folderError = TDbBackupJobs::SafetyFolderError(FParams, request);
    if (!folderError.isEmpty()) {
        SetStatus(folderError, bskError);
        return false;
    }
    if (FReleaseDatabase && !FReleaseDatabase()) {
        SetStatus(QStringLiteral("Odtworzenie anulowane - program nie zamknął połączeń z bazą."),
                  bskWarning);
        return false;
    }
    // The remembered position belongs to the file picked from the list. After picking a.bak at
    // position 3 the request carries 3; if the field is then changed to b.bak, it carries 0.
    request.Options.Position = file == FSelectedFile ? FSelectedPosition : 0;
    // Kept because the job may come back with a question, and Finished then extends this same
    // request.
    FPendingRestore = request;
    RunRestore(FPendingRestore);
    return true;
}

// Starts one attempt with the given request. It is called for the first attempt and again after
// each confirmed question, so it must not depend on the fields of the window.
void TfrmDbBackup::RunRestore(const TDbRestoreRequest &ARequest)
{
    const TDbConnectionParams params = FParams;
    RunInBackground(
        boRestore,
        QStringLiteral("Odtwarzanie bazy - najpierw kopia bezpieczeństwa bieżącej bazy..."),
        [params, ARequest](const TDbMaintenanceProgress &AProgress, TDbBackupJobOutput &AOutput) {
            const TDbRestoreResult result = TDbBackupJobs::Restore(params, ARequest, AProgress);
            AOutput.Status = {result.Success ? bskSuccess : bskError, result.Message};
            AOutput.Question = result.Question;
            // A question is not an error: the kind becomes a warning, and the message doubles as
            // the question text that Finished passes to OnConfirm.
            if (result.Question != TDbRestoreQuestion::None)
                AOutput.Status.Kind = bskWarning;
        });
}

// Does nothing, without a message, while an operation runs or when the database is not usable. The
// list itself comes from the history read that follows every work.
void TfrmDbBackup::RefreshHistory()
{
    if (IsBusy() || !Usable())
        return;
    RunInBackground(boLoad, QStringLiteral("Odczyt historii kopii..."),
                    [](const TDbMaintenanceProgress &, TDbBackupJobOutput &AOutput) {
                        AOutput.Status = {bskInfo, QStringLiteral("Odczytano historię kopii.")};
                    });
}

// Picks a backup from code as a click in the list does. The file and position are set here as
// well, so the choice does not depend on the grid reporting a focus change, which it need not do
// for a row already focused. An index outside the list is ignored.
void TfrmDbBackup::SelectHistory(int AIndex)
{
    if (AIndex < 0 || AIndex >= FHistory.size())
        return;
    FgrdHistory->FocusRecord(AIndex);
    FedRestoreFile->setText(FHistory.at(AIndex).FileName);
    FSelectedFile = FHistory.at(AIndex).FileName;
    FSelectedPosition = FHistory.at(AIndex).Position;
}

// Touches a label, so it belongs on the GUI thread; the running job reaches it only through calls
// posted back to the window.
void TfrmDbBackup::SetStatus(const QString &AText, TBackupStatusKind AKind)
{
    FlblStatus->SetStatus(AText, AKind);
}

TBackupStatusKind TfrmDbBackup::StatusKind() const
{
    return FlblStatus->Kind();
}

QString TfrmDbBackup::StatusText() const
{
    return FlblStatus->text();
}

// Derives the state of the controls afresh from the database, the running operation, the check box
// and the file field, so it can be called after any change and in any order.
void TfrmDbBackup::UpdateControls()
{
    const bool enabled = Usable() && !IsBusy();
    for (QWidget *control :
         std::initializer_list<QWidget *>{FedBackupDirectory, FbtnBackup, FbtnRefresh, FgrdHistory,
                                          FedRestoreFile, FchkConfirmRestore})
        TAppLayout::SetEnabled(control, enabled);
    // Restoring needs more than the other controls: the confirmation must be ticked and a file
    // named. StartRestore checks both again, as it can be called without the button.
    TAppLayout::SetEnabled(FbtnRestore,
                           enabled && FchkConfirmRestore->isChecked()
                               && !TStringUtils::Trim(FedRestoreFile->text()).isEmpty());
    // Depends only on a running operation, so the window can still be left when the database is
    // not usable.
    FbtnClose->setEnabled(!IsBusy());
    TAppLayout::SetVisible(FpbProgress, IsBusy());
}

// Escape, the title bar's close button and the close button of the window all end here. Closing is
// refused during an operation, because Execute keeps the form on its stack and would destroy it
// while the job still uses it.
void TfrmDbBackup::reject()
{
    if (IsBusy()) {
        SetStatus(QStringLiteral("Trwa operacja na bazie danych - poczekaj na jej zakończenie."),
                  bskWarning);
        return;
    }
    QDialog::reject();
}
