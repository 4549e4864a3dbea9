/*
 * Makes one automatic database backup in a small dialog and decides when the program runs or
 * offers it: at close, as a choice in the close question, or after a reminder at start. These
 * entry points check the administrator, read the stored settings and the last backup date, then go
 * through RunWithWindow to Execute. The dialog starts its background job when it is shown,
 * receives progress texts posted back from it, and keeps the outcome in FResult, which Execute
 * returns once the dialog has closed. FBusy and FFinished decide what the dialog shows, whether it
 * may close and whether showing it starts a job.
 */
#include "uDbAutoBackupForm.h"

#include "uProgramParameters.h"

#include <framework/uAppDialog.h>
#include <framework/uAppFormFit.h>
#include <framework/uAppGuard.h>
#include <framework/uAppScale.h>
#include <framework/uAppStatusLabel.h>
#include <framework/uAppTheme.h>
#include <framework/uAppWindowHeader.h>
#include <framework/uFormat.h>
#include <framework/uLogger.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Design sizes at 100 %.
constexpr int ClientWidth = 520;
constexpr int ClientHeight = 250;

const QString Crlf = QStringLiteral("\r\n");
const QString AutoCaption = QStringLiteral("Automatyczna kopia bazy danych");

// An EAppError gives its message directly; any other exception offers only bytes, which are read
// as UTF-8 so that Polish letters survive.
QString ExceptionText(const std::exception &AError)
{
    if (const auto *error = dynamic_cast<const EAppError *>(&AError))
        return error->Message();
    return QString::fromUtf8(AError.what());
}

// The text begins with a space because callers append it straight to the result message: a count
// of 3 adds " Usunięto najstarsze kopie automatyczne: 3."
QString DeletedText(int ACount)
{
    return Format(QStringLiteral(" Usunięto najstarsze kopie automatyczne: %d."), {ACount});
}

} // namespace

// BuildControls must come before SetStatus and UpdateInfo, which write to the widgets it creates.
// Scaling comes last, when all the controls exist with their design sizes.
TfrmDbAutoBackup::TfrmDbAutoBackup(QWidget *AParent)
    : QDialog(AParent)
{
    TAppTheme::Initialize();
    FSettings = TDbAutoBackup::DefaultSettings();
    BuildControls();
    SetStatus(QString(), abkInfo);
    UpdateInfo();
    TAppScale::ApplyTo(this);
}

TfrmDbAutoBackup::~TfrmDbAutoBackup() = default;

void TfrmDbAutoBackup::BuildControls()
{
    setObjectName(QStringLiteral("frmDbAutoBackup"));
    setWindowTitle(QStringLiteral("Kopia bazy danych"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    resize(ClientWidth, ClientHeight);

    QScrollArea *main = TAppFormFit::CreateMainLayout(this);
    QWidget *content = main->widget();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    TAppWindowHeaderOptions options;
    options.Picture = TAppWindowHeader::IconPicture(aiDatabase, this);
    options.Title = QStringLiteral("Kopia bazy danych");
    const TAppWindowHeader header = TAppWindowHeader::Build(content, options);
    FimgHeader = header.Picture;
    FlblTitle = header.Title;
    FlblSubtitle = header.Text;
    column->addLayout(header.Layout);

    FlblInfo = new QLabel(content);
    FlblInfo->setObjectName(QStringLiteral("lblInfo"));
    FlblInfo->setWordWrap(true);
    FlblInfo->setTextFormat(Qt::PlainText);
    column->addWidget(FlblInfo);
    FpbProgress = new QProgressBar(content);
    FpbProgress->setObjectName(QStringLiteral("pbProgress"));
    // An empty range turns the bar into a busy indicator, since the backup reports texts and not a
    // percentage.
    FpbProgress->setRange(0, 0);
    FpbProgress->setTextVisible(false);
    column->addWidget(FpbProgress);
    FlblStatus = new TAppStatusLabel(content);
    FlblStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The status label takes the spare height, so a long message has room and the button stays at
    // the bottom.
    column->addWidget(FlblStatus, 1);

    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    FbtnClose = new QPushButton(QStringLiteral("Zamknij"), content);
    FbtnClose->setObjectName(QStringLiteral("btnClose"));
    FbtnClose->setMinimumSize(110, 32);
    FbtnClose->setDefault(true);
    TAppIcons::LoadGlyph(FbtnClose, aiOk, 16);
    footer->addWidget(FbtnClose);
    column->addLayout(footer);

    FtmrClose = new QTimer(this);
    FtmrClose->setObjectName(QStringLiteral("tmrClose"));
    FtmrClose->setSingleShot(true);
    connect(FtmrClose, &QTimer::timeout, this, [this] {
        FtmrClose->stop();
        accept();
    });
    // The button goes through reject(), as Esc and the title bar's close button do in a QDialog,
    // so one busy check covers every way the user can close the window.
    connect(FbtnClose, &QPushButton::clicked, this, [this] { reject(); });
}

// Blocks until the window closes. The outcome is taken from FResult and not from the dialog code,
// which is Accepted even after a failed backup. If no job ever finished, the result is the default
// one, with Success false.
TDbAutoBackupResult TfrmDbAutoBackup::Execute(const TDbConnectionParams &AParams,
                                              const TDbAutoBackupSettings &ASettings)
{
    TAppTheme::Initialize();
    TfrmDbAutoBackup form;
    form.Prepare(AParams, ASettings);
    if (Exec)
        Exec(form);
    else
        form.exec();
    return form.FResult;
}

void TfrmDbAutoBackup::Prepare(const TDbConnectionParams &AParams,
                               const TDbAutoBackupSettings &ASettings)
{
    FParams = AParams;
    FSettings = ASettings;
    // With no server name the subtitle names the database alone.
    FlblSubtitle->setText(
        AParams.Server.isEmpty()
            ? QStringLiteral("Baza ") + AParams.Database
            : Format(QStringLiteral("Baza %s na serwerze %s"), {AParams.Database, AParams.Server}));
}

void TfrmDbAutoBackup::showEvent(QShowEvent *AEvent)
{
    QDialog::showEvent(AEvent);
    // A window can be shown more than once, for example after being minimised. The two flags keep
    // a later show from starting a second backup.
    if (!FBusy && !FFinished)
        Start();
}

// Only a running job blocks a new start; a finished one does not, and its result is cleared here.
// FBusy is set before UpdateInfo, which reads it to disable the close button and show the bar.
void TfrmDbAutoBackup::Start()
{
    if (FBusy)
        return;
    FBusy = true;
    FFinished = false;
    FResult = TDbAutoBackupResult();
    UpdateInfo();
    SetStatus(QStringLiteral("Rozpoczęto kopię bazy danych..."), abkInfo);
    // The job works on its own copies of the parameters and settings, so it reads no fields of the
    // window while it runs.
    FJob = TAppBackgroundWork::Run(
        this,
        [this, params = FParams, settings = FSettings](const TAppJob &AJob) {
            // The window is touched only by the calls posted back, which run only while it
            // lives.
            const TDbMaintenanceProgress progress = [this, &AJob](const QString &AText) {
                // The text is captured by value because the posted call may run after the progress
                // call has returned.
                AJob.Post([this, AText] { SetStatus(AText, abkInfo); });
            };
            return TDbAutoBackup::Run(params, settings, progress);
        },
        [this](const TAppJobResult<TDbAutoBackupResult> &AResult) {
            TDbAutoBackupResult outcome = AResult.Value;
            // A job that ended with an error is turned into an ordinary unsuccessful result, so
            // Finish has one path for both kinds of failure.
            if (AResult.Failed) {
                outcome = TDbAutoBackupResult();
                outcome.Message = AResult.Error;
            }
            GuardSlot([this](const QString &AText) { SetStatus(AText, abkError); },
                      [&] { Finish(outcome); });
        });
}

// The flags and FResult are set before UpdateInfo, which chooses its text from all three and
// enables the close button again.
void TfrmDbAutoBackup::Finish(const TDbAutoBackupResult &AOutcome)
{
    FBusy = false;
    FFinished = true;
    FResult = AOutcome;
    UpdateInfo();
    if (!AOutcome.Success) {
        SetStatus(AOutcome.Message, abkError);
        return;
    }
    // A backup made with a warning leaves the window open until the user closes it, so the warning
    // can be read.
    if (!AOutcome.Warning.isEmpty()) {
        SetStatus(AOutcome.Message + QLatin1Char(' ') + AOutcome.Warning, abkWarning);
        return;
    }
    SetStatus(AOutcome.Message
                  + (AOutcome.DeletedCount > 0 ? DeletedText(AOutcome.DeletedCount) : QString()),
              abkSuccess);
    // Only a success without a warning closes the window by itself, and only while it is visible
    // and modal, as it is under exec().
    if (isVisible() && isModal())
        FtmrClose->start(CloseDelayMs);
}

// Derives the bar, the button and the text from FBusy, FFinished and FResult, so it has to be
// called after any of them changes.
void TfrmDbAutoBackup::UpdateInfo()
{
    FpbProgress->setVisible(FBusy);
    FbtnClose->setEnabled(!FBusy);
    if (FBusy)
        FlblInfo->setText(QStringLiteral(
            "Trwa kopia bazy danych. Nie wyłączaj komputera - po zakończeniu okno zamknie się samo."));
    else if (FFinished && FResult.Success)
        FlblInfo->setText(QStringLiteral("Kopia bazy danych zakończona."));
    else if (FFinished)
        FlblInfo->setText(QStringLiteral(
            "Nie wykonano kopii bazy danych. Sprawdź komunikat poniżej i ustawienia kopii w parametrach programu."));
    else
        FlblInfo->setText(QStringLiteral("Kopia bazy danych."));
}

void TfrmDbAutoBackup::SetStatus(const QString &AText, TAutoBackupStatusKind AKind)
{
    FlblStatus->SetStatus(AText, AKind);
}

TAutoBackupStatusKind TfrmDbAutoBackup::StatusKind() const
{
    return FlblStatus->Kind();
}

QString TfrmDbAutoBackup::StatusText() const
{
    return FlblStatus->text();
}

QString TfrmDbAutoBackup::InfoText() const
{
    return FlblInfo->text();
}

// While the backup runs the window stays open and only the status changes; the next progress text
// replaces this warning. Afterwards the timer is stopped first, so that it cannot accept the
// dialog a second time.
void TfrmDbAutoBackup::reject()
{
    if (FBusy) {
        SetStatus(QStringLiteral("Trwa kopia bazy danych - poczekaj na jej zakończenie."),
                  abkWarning);
        return;
    }
    // The close button is the window's only answer, and it says OK.
    FtmrClose->stop();
    accept();
}

// ACaption is used only for a failure; a success is logged with its own message. The warning gets
// a separate entry in both cases.
void TDbAutoBackupUI::LogResult(const TDbAutoBackupResult &AResult, const QString &ACaption)
{
    if (!AResult.Success)
        TLogger::Error(ACaption + QStringLiteral(" nieudana: ") + AResult.Message);
    else
        TLogger::Info(
            AResult.Message
            + (AResult.DeletedCount >= 1 ? DeletedText(AResult.DeletedCount) : QString()));
    if (!AResult.Warning.isEmpty())
        TLogger::Warning(AResult.Warning);
}

// The return value says whether the settings could be read, not whether a backup is due; ADue
// tells that. On False the settings are the disabled ones set at the top, because an exception
// from LoadSettings comes before the assignment.
bool TDbAutoBackupUI::ReadSettingsAndDue(const TDbConnectionParams &AParams,
                                         TProgramParameters *AParameters,
                                         TDbAutoBackupSettings &ASettings, bool &ADue)
{
    ASettings = TDbAutoBackupSettings();
    ASettings.Enabled = false;
    ASettings.Frequency = bfEveryClose;
    ASettings.KeepCount = 0;
    ASettings.ReminderDays = 0;
    ADue = false;
    if (!TDbAutoBackup::IsSupportedProvider(AParams.Provider) || !AParameters)
        return false;
    try {
        ASettings = TDbAutoBackup::LoadSettings(*AParameters);
    } catch (const std::exception &e) {
        TLogger::Error(
            QStringLiteral("Automatyczna kopia bazy danych: nie można odczytać ustawień: ")
            + ExceptionText(e));
        return false;
    }
    // Disabled settings still count as read, with ADue false and no search for the last backup.
    // This lets CloseOption offer a backup on request.
    if (!ASettings.Enabled)
        return true;
    QDateTime last;
    QString error;
    // A failed search is logged and continues with a null date, the same value that LastBackupTime
    // gives when there is no backup.
    if (!TDbAutoBackup::LastBackupTime(AParams, last, error, ASettings.Directory)) {
        TLogger::Warning(QStringLiteral("Automatyczna kopia bazy danych: ") + error);
        last = QDateTime();
    }
    ADue = IsAutoBackupDue(ASettings, last, TDbMaintenance::Now());
    return true;
}

// When the hook is set it replaces the whole window, and its result is handled like that of a real
// run.
TDbAutoBackupResult TDbAutoBackupUI::RunWithWindow(const TDbConnectionParams &AParams,
                                                   const TDbAutoBackupSettings &ASettings)
{
    return RunWithWindowHook ? RunWithWindowHook(AParams, ASettings)
                             : TfrmDbAutoBackup::Execute(AParams, ASettings);
}

// True means that a backup was made. False covers a close without permission, a user who is not an
// administrator, unreadable settings, a backup not due and a failed run alike, so the caller
// cannot tell them apart.
bool TDbAutoBackupUI::BackupAtClose(const TDbConnectionParams &AParams,
                                    TProgramParameters *AParameters, bool AAllowed)
{
    if (!AAllowed || !IsBackupAdministrator())
        return false;
    TDbAutoBackupSettings settings;
    bool due = false;
    if (!ReadSettingsAndDue(AParams, AParameters, settings, due) || !due)
        return false;
    const TDbAutoBackupResult outcome = RunWithWindow(AParams, settings);
    LogResult(outcome, AutoCaption);
    return outcome.Success;
}

// True means that the program may close: the backup succeeded, or the user agreed to close without
// it. The administrator check is repeated here because the action runs later than the check in
// CloseOption.
bool TDbAutoBackupUI::CloseAction(const TDbConnectionParams &AParams,
                                  TProgramParameters *AParameters)
{
    if (!IsBackupAdministrator())
        return false;
    TDbAutoBackupSettings settings;
    bool due = false;
    // The user has asked for this backup, so unreadable settings are replaced by the defaults
    // instead of cancelling it. Enabled being false does not stop the run.
    if (!ReadSettingsAndDue(AParams, AParameters, settings, due)) {
        settings = TDbAutoBackup::DefaultSettings();
        settings.Enabled = false;
    }
    const TDbAutoBackupResult outcome = RunWithWindow(AParams, settings);
    LogResult(outcome, QStringLiteral("Kopia bazy danych przy zamykaniu programu"));
    if (outcome.Success)
        return true;
    return TAppDialog::Confirm(
        outcome.Message + Crlf + Crlf + QStringLiteral("Zamknąć program bez kopii bazy?"),
        QStringLiteral("Kopia bazy danych"), false, QStringLiteral("Zamknij bez kopii"));
}

// The checks run when the returned function is called, not when it is created, so they see the
// state at that moment. The action is cleared first, and a refusal therefore leaves none behind.
TDbCloseOptionFunc TDbAutoBackupUI::CloseOption(const TDbCloseBackupContextFunc &AContext)
{
    return [AContext](QString &ACaption, TExitGuardAction &AAction) {
        ACaption = QStringLiteral("Utwórz kopię bazy i zamknij");
        AAction = nullptr;
        TDbConnectionParams params;
        TProgramParameters *parameters = nullptr;
        if (!AContext || !AContext(params, parameters) || !IsBackupAdministrator())
            return false;
        TDbAutoBackupSettings settings;
        bool due = false;
        // A due backup hides the option, because BackupAtClose handles that case; offering it too
        // could make two backups in one close.
        if (!ReadSettingsAndDue(params, parameters, settings, due) || due)
            return false;
        // The store belongs to the running program and outlives the close question.
        AAction = [params, parameters] { return CloseAction(params, parameters); };
        return true;
    };
}

// True means that the reminder was shown, whatever the answer and however the backup ended.
// Enabled is not tested here.
bool TDbAutoBackupUI::RemindAtStart(const TDbConnectionParams &AParams,
                                    TProgramParameters *AParameters)
{
    if (!TDbAutoBackup::IsSupportedProvider(AParams.Provider) || !AParameters
        || !IsBackupAdministrator())
        return false;
    TDbAutoBackupSettings settings;
    try {
        settings = TDbAutoBackup::LoadSettings(*AParameters);
    } catch (const std::exception &e) {
        TLogger::Error(
            QStringLiteral("Przypomnienie o kopii bazy danych: nie można odczytać ustawień: ")
            + ExceptionText(e));
        return false;
    }
    QDateTime last;
    QDateTime future;
    QString error;
    // Without a known date the reminder is skipped, unlike in ReadSettingsAndDue, since its text
    // would have to state when the last backup was made.
    if (!TDbAutoBackup::LastBackupTime(AParams, last, error, settings.Directory, &future)) {
        TLogger::Warning(QStringLiteral("Przypomnienie o kopii bazy danych: ") + error);
        return false;
    }
    // One reading of the clock serves both the due test and the sentence in the dialog, so the two
    // agree.
    const QDateTime now = TDbMaintenance::Now();
    if (!IsBackupReminderDue(settings, last, now))
        return false;
    TAppDialogOptions options;
    options.Kind = dkWarning;
    options.Title = QStringLiteral("Kopia bazy danych");
    options.Message =
        TDbAutoBackup::LastBackupText(last, now, future) + Crlf + Crlf
        + QStringLiteral(
            "Regularna kopia chroni dane przed utratą (awaria dysku, błąd, wirus). Czy wykonać kopię teraz?");
    options.Buttons = {dbYes, dbNo};
    options.DefaultButton = dbYes;
    options.Captions[dbYes] = QStringLiteral("Wykonaj kopię teraz");
    options.Captions[dbNo] = QStringLiteral("Później");
    // Any result other than Yes is logged as a postponed backup.
    if (TAppDialog::Show(options) == TAppDialog::ButtonResult(dbYes)) {
        const TDbAutoBackupResult outcome = RunWithWindow(AParams, settings);
        LogResult(outcome, AutoCaption);
    } else {
        TLogger::Info(QStringLiteral("Przypomnienie o kopii bazy danych - kopia odłożona."));
    }
    return true;
}
