/*
 * Lets the user either install the SQL Server Express instance or prove the sa password of one
 * that exists, and hands back connection parameters. RefreshState asks whether the instance exists
 * and stores the answer in FInstalled, which shapes the window and chooses the path that Confirm
 * takes after ValidateInput has copied the edits into FOptions. An existing instance is tested at
 * once on the UI thread, while an installation runs as a background job that posts progress and
 * its result back to the window. FInstalling and FCanCancel are shared by those callbacks, the
 * controls and the closing logic, so UpdateControls has to follow a change of either.
 */
#include "uSqlServerSetupForm.h"

#include "uDatabase.h"

#include <framework/uAppFormFit.h>
#include <framework/uAppGuard.h>
#include <framework/uAppIcons.h>
#include <framework/uAppScale.h>
#include <framework/uAppStatusLabel.h>
#include <framework/uAppTheme.h>
#include <framework/uAppWaitCursor.h>
#include <framework/uAppWindowHeader.h>
#include <framework/uFormat.h>
#include <framework/uLogger.h>
#include <framework/uStringUtils.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int ItemWidth = 260;

// Shown by both CloseClicked and CanClose; InstallProgress leaves it standing until the job ends.
const QString CancellingText = QStringLiteral("Przerywanie pobierania...");

// Changes only the WindowText role, which QLabel uses for its text. The colour then sits in the
// label's own palette, so it has to be set again after a theme change.
void SetTextColor(QLabel *ALabel, const QColor &AColor)
{
    QPalette palette = ALabel->palette();
    palette.setColor(QPalette::WindowText, AColor);
    ALabel->setPalette(palette);
}

// AParent owns the label, so callers may drop the pointer. Only the caption of the repeated
// password is kept, because RefreshState hides it together with its edit.
QLabel *Caption(const QString &AText, QWidget *ABuddy, QWidget *AParent)
{
    auto *label = new QLabel(AText, AParent);
    label->setBuddy(ABuddy);
    return label;
}

} // namespace

TfrmSqlServerSetup::TfrmSqlServerSetup(QWidget *AParent)
    : QDialog(AParent)
{
    TAppTheme::Initialize();
    FOptions = DefaultSetupOptions();
    FConnectionParams = TDbConnectionParams();
    // The controls must exist before the setText calls below and before RefreshState, which use
    // their pointers without checking them.
    BuildControls();
    TAppTheme::AddListener(this, &TfrmSqlServerSetup::ThemeChanged);
    FedWindowsAdmin->setText(FOptions.SysAdminAccount);
    FedSetupFile->setText(FOptions.SetupFile);
    FcbFirewall->setChecked(FOptions.OpenFirewall);
    // Default file chooser, held in a public member so that a caller can replace it. The path
    // already typed in serves as the starting point.
    OnChooseSetupFile = [this](const QString &AStart) {
        return QFileDialog::getOpenFileName(
            this, QStringLiteral("Wskaż pakiet SQL Server 2022 Express"), AStart,
            Format(QStringLiteral("Pakiet SQL Server 2022 Express (%s);;Programy (*.exe)"),
                   {SqlServerSetupPackageName}));
    };
    RefreshState();
    TAppScale::ApplyTo(this);
}

TfrmSqlServerSetup::~TfrmSqlServerSetup()
{
    // Takes back the registration made in the constructor, so that a later theme change does not
    // call into a destroyed window.
    TAppTheme::RemoveListener(this, &TfrmSqlServerSetup::ThemeChanged);
}

void TfrmSqlServerSetup::BuildControls()
{
    setObjectName(QStringLiteral("frmSqlServerSetup"));
    setWindowTitle(QStringLiteral("Instalacja SQL Server"));
    resize(680, 560);
    setMinimumSize(600, 520);

    QScrollArea *main = TAppFormFit::CreateMainLayout(this);
    QWidget *content = main->widget();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    TAppWindowHeaderOptions options;
    options.Picture = TAppWindowHeader::IconPicture(aiServer, this);
    options.Title = QStringLiteral("Instalacja SQL Server 2022 Express");
    options.TitlePointSize = 16;
    const TAppWindowHeader header = TAppWindowHeader::Build(content, options);
    FimgHeader = header.Picture;
    FlblTitle = header.Title;
    FlblSubtitle = header.Text;
    column->addLayout(header.Layout);

    auto *server = new QGroupBox(QStringLiteral("Serwer"), content);
    server->setObjectName(QStringLiteral("grpServer"));
    auto *serverGrid = new QGridLayout(server);
    FedInstance = new QLineEdit(server);
    FedInstance->setObjectName(QStringLiteral("edInstance"));
    FedServerName = new QLineEdit(server);
    FedServerName->setObjectName(QStringLiteral("edServerName"));
    // Both values are derived from FOptions.InstanceName and are only displayed, so they stay out
    // of the tab order. SetInstanceName is the way to change them.
    for (QLineEdit *edit : {FedInstance, FedServerName}) {
        edit->setReadOnly(true);
        edit->setFocusPolicy(Qt::NoFocus);
        edit->setFixedWidth(ItemWidth);
    }
    serverGrid->addWidget(Caption(QStringLiteral("Instancja:"), FedInstance, server), 0, 0);
    serverGrid->addWidget(FedInstance, 0, 1);
    serverGrid->addWidget(Caption(QStringLiteral("Nazwa serwera:"), FedServerName, server), 0, 2);
    serverGrid->addWidget(FedServerName, 0, 3);
    FlblState = new QLabel(server);
    FlblState->setObjectName(QStringLiteral("lblState"));
    serverGrid->addWidget(Caption(QStringLiteral("Stan:"), FlblState, server), 1, 0);
    serverGrid->addWidget(FlblState, 1, 1, 1, 3);
    // Column 4 holds no widget; it takes the spare width so that the fixed-width edits stay next
    // to their captions. Column 5 does the same in the administrators' grid.
    serverGrid->setColumnStretch(4, 1);
    column->addWidget(server);

    auto *admins = new QGroupBox(QStringLiteral("Administratorzy serwera"), content);
    admins->setObjectName(QStringLiteral("grpAdministrators"));
    auto *adminGrid = new QGridLayout(admins);
    FedWindowsAdmin = new QLineEdit(admins);
    FedWindowsAdmin->setObjectName(QStringLiteral("edWindowsAdmin"));
    FedWindowsAdmin->setReadOnly(true);
    adminGrid->addWidget(Caption(QStringLiteral("Konto Windows:"), FedWindowsAdmin, admins), 0, 0);
    adminGrid->addWidget(FedWindowsAdmin, 0, 1, 1, 4);
    FedPassword = new QLineEdit(admins);
    FedPassword->setObjectName(QStringLiteral("edPassword"));
    FedPasswordConfirm = new QLineEdit(admins);
    FedPasswordConfirm->setObjectName(QStringLiteral("edPasswordConfirm"));
    for (QLineEdit *edit : {FedPassword, FedPasswordConfirm}) {
        edit->setEchoMode(QLineEdit::Password);
        edit->setFixedWidth(ItemWidth);
    }
    adminGrid->addWidget(Caption(QStringLiteral("Hasło konta sa:"), FedPassword, admins), 1, 0);
    adminGrid->addWidget(FedPassword, 1, 1);
    FlblPasswordConfirm = Caption(QStringLiteral("Powtórz hasło:"), FedPasswordConfirm, admins);
    FlblPasswordConfirm->setObjectName(QStringLiteral("lblPasswordConfirm"));
    adminGrid->addWidget(FlblPasswordConfirm, 1, 2);
    adminGrid->addWidget(FedPasswordConfirm, 1, 3);
    FcbShowPassword = new QCheckBox(QStringLiteral("Pokaż hasło"), admins);
    FcbShowPassword->setObjectName(QStringLiteral("cbShowPassword"));
    adminGrid->addWidget(FcbShowPassword, 1, 4, Qt::AlignVCenter);
    FlblPasswordHint = new QLabel(
        QStringLiteral(
            "Co najmniej 8 znaków z 3 grup: wielkie litery, małe litery, cyfry, znaki specjalne."),
        admins);
    FlblPasswordHint->setObjectName(QStringLiteral("lblPasswordHint"));
    FlblPasswordHint->setWordWrap(true);
    adminGrid->addWidget(FlblPasswordHint, 2, 1, 1, 4);
    adminGrid->setColumnStretch(5, 1);
    column->addWidget(admins);

    FgrpInstaller = new QGroupBox(QStringLiteral("Instalator"), content);
    FgrpInstaller->setObjectName(QStringLiteral("grpInstaller"));
    auto *installerGrid = new QGridLayout(FgrpInstaller);
    FedSetupFile = new QLineEdit(FgrpInstaller);
    FedSetupFile->setObjectName(QStringLiteral("edSetupFile"));
    FbtnBrowseSetup = new QPushButton(FgrpInstaller);
    FbtnBrowseSetup->setObjectName(QStringLiteral("btnBrowseSetup"));
    FbtnBrowseSetup->setToolTip(QStringLiteral("Wskaż plik SQLEXPR_x64_ENU.exe"));
    // Buttons in a QDialog are auto-default, so a focused one would take over Enter. Switching
    // that off here and on the close button keeps Enter with FbtnInstall.
    FbtnBrowseSetup->setAutoDefault(false);
    TAppIcons::LoadGlyph(FbtnBrowseSetup, aiFolder, 16);
    installerGrid->addWidget(
        Caption(QStringLiteral("Plik instalacyjny:"), FedSetupFile, FgrpInstaller), 0, 0);
    installerGrid->addWidget(FedSetupFile, 0, 1);
    installerGrid->addWidget(FbtnBrowseSetup, 0, 2);
    FlblSourceHint = new QLabel(FgrpInstaller);
    FlblSourceHint->setObjectName(QStringLiteral("lblSourceHint"));
    FlblSourceHint->setWordWrap(true);
    installerGrid->addWidget(FlblSourceHint, 1, 1, 1, 2);
    FcbFirewall = new QCheckBox(
        QStringLiteral("Zezwól na połączenia z innych komputerów (zapora Windows)"), FgrpInstaller);
    FcbFirewall->setObjectName(QStringLiteral("cbFirewall"));
    installerGrid->addWidget(FcbFirewall, 2, 1, 1, 2);
    installerGrid->setColumnStretch(1, 1);
    column->addWidget(FgrpInstaller);

    FpbProgress = new QProgressBar(content);
    FpbProgress->setObjectName(QStringLiteral("pbProgress"));
    FpbProgress->setRange(0, 100);
    // UpdateControls shows the bar while FInstalling is set and hides it again afterwards.
    FpbProgress->hide();
    column->addWidget(FpbProgress);
    column->addStretch(1);

    auto *footer = new QHBoxLayout;
    FlblStatus = new TAppStatusLabel(content);
    footer->addWidget(FlblStatus, 1);
    FbtnInstall = new QPushButton(QStringLiteral("Instaluj"), content);
    FbtnInstall->setObjectName(QStringLiteral("btnInstall"));
    FbtnInstall->setFixedSize(120, 32);
    FbtnInstall->setDefault(true);
    TAppIcons::LoadGlyph(FbtnInstall, aiServer, 16);
    footer->addWidget(FbtnInstall);
    FbtnClose = new QPushButton(QStringLiteral("Zamknij"), content);
    FbtnClose->setObjectName(QStringLiteral("btnClose"));
    FbtnClose->setFixedSize(104, 32);
    FbtnClose->setAutoDefault(false);
    TAppIcons::LoadGlyph(FbtnClose, aiCancel, 16);
    footer->addWidget(FbtnClose);
    column->addLayout(footer);

    // Text that GuardSlot passes to this callback ends up in the status line as an error, so the
    // three click handlers need no reporting of their own.
    const auto onError = [this](const QString &AText) { ShowError(AText); };
    connect(FbtnInstall, &QPushButton::clicked, this,
            [this, onError] { GuardSlot(onError, [this] { Confirm(); }); });
    connect(FbtnClose, &QPushButton::clicked, this,
            [this, onError] { GuardSlot(onError, [this] { CloseClicked(); }); });
    connect(FbtnBrowseSetup, &QPushButton::clicked, this,
            [this, onError] { GuardSlot(onError, [this] { BrowseSetupClicked(); }); });
    connect(FcbShowPassword, &QCheckBox::toggled, this, [this] { ShowPasswordChanged(); });
    // textChanged also fires for setText, so the hint follows a path chosen by browsing as well as
    // one typed by hand.
    connect(FedSetupFile, &QLineEdit::textChanged, this, [this] { UpdateSourceHint(); });
}

// Both outputs are overwritten whatever the result, so test the return value before using AParams.
// A failed installation leaves its text in AMessage, whereas a failed login is reported only in
// the status line.
bool TfrmSqlServerSetup::Execute(TDbConnectionParams &AParams, QString &AMessage, QWidget *AParent)
{
    TAppTheme::Initialize();
    TfrmSqlServerSetup form(AParent);
    const int result = Exec ? Exec(form) : form.exec();
    AParams = form.FConnectionParams;
    AMessage = form.FResultMessage;
    return result == QDialog::Accepted;
}

// The name is not checked here; ValidateInput does that on confirmation. Call this only between
// installations, because the job works on its own copy of FOptions while InstallFinished builds
// the connection parameters from the member.
void TfrmSqlServerSetup::SetInstanceName(const QString &AInstanceName)
{
    FOptions.InstanceName = AInstanceName;
    RefreshState();
}

// Asks again whether the instance exists and rebuilds everything that depends on the answer. It
// runs at construction, after a name or theme change and when an installation ends, so the window
// can switch from installing to using an instance without being reopened.
void TfrmSqlServerSetup::RefreshState()
{
    FInstalled = IsInstanceInstalled(FOptions.InstanceName);
    FedInstance->setText(FOptions.InstanceName);
    FedServerName->setText(LocalServerName(FOptions.InstanceName));
    FlblSubtitle->setText(
        Format(QStringLiteral("Serwer bazy danych programu - instancja %s na tym komputerze"),
               {FOptions.InstanceName}));
    if (FInstalled) {
        FlblState->setText(QStringLiteral("zainstalowana - podaj hasło konta sa, aby jej użyć"));
        SetTextColor(FlblState, TAppTheme::SuccessColor());
        FbtnInstall->setText(QStringLiteral("Użyj instancji"));
    } else {
        FlblState->setText(QStringLiteral("nie zainstalowano"));
        SetTextColor(FlblState, TAppTheme::TextColor());
        FbtnInstall->setText(QStringLiteral("Instaluj"));
    }
    // An existing instance already has its sa password, so there is nothing to repeat or to
    // measure against the strength rules, and no package is needed. ValidateInput skips the same
    // checks in that case.
    FlblPasswordConfirm->setVisible(!FInstalled);
    FedPasswordConfirm->setVisible(!FInstalled);
    FlblPasswordHint->setVisible(!FInstalled);
    FgrpInstaller->setVisible(!FInstalled);
    UpdateSourceHint();
    UpdateControls();
}

// Trims the path just as ValidateInput does, so a field of blanks counts as empty and means a
// download. A directory fails isFile and is reported as not found.
void TfrmSqlServerSetup::UpdateSourceHint()
{
    const QString file = TStringUtils::Trim(FedSetupFile->text());
    if (file.isEmpty())
        FlblSourceHint->setText(QStringLiteral(
            "Brak pliku - instalator zostanie pobrany z serwera Microsoft (ok. 250 MB)."));
    else if (QFileInfo(file).isFile())
        FlblSourceHint->setText(QStringLiteral("Instalacja z pliku lokalnego - bez pobierania."));
    else
        FlblSourceHint->setText(QStringLiteral("Nie znaleziono wskazanego pliku."));
}

// Derives the control states from FInstalling and FCanCancel alone; which controls are visible for
// an installed instance is left to RefreshState, the progress bar excepted.
void TfrmSqlServerSetup::UpdateControls()
{
    const bool idle = !FInstalling;
    for (QWidget *control :
         std::initializer_list<QWidget *>{FedPassword, FedPasswordConfirm, FcbShowPassword,
                                          FedSetupFile, FbtnBrowseSetup, FcbFirewall, FbtnInstall})
        control->setEnabled(idle);
    // The button doubles as cancel. Idle it reads "Zamknij" and is enabled; during an installation
    // it reads "Przerwij" and is enabled only while the current step can be cancelled.
    FbtnClose->setEnabled(idle || FCanCancel);
    FbtnClose->setText(FInstalling ? QStringLiteral("Przerwij") : QStringLiteral("Zamknij"));
    FpbProgress->setVisible(FInstalling);
}

void TfrmSqlServerSetup::SetStatus(const QString &AText, TSetupStatusKind AKind)
{
    FlblStatus->SetStatus(AText, AKind);
}

TSetupStatusKind TfrmSqlServerSetup::StatusKind() const
{
    return FlblStatus->Kind();
}

QString TfrmSqlServerSetup::StatusText() const
{
    return FlblStatus->text();
}

void TfrmSqlServerSetup::ShowError(const QString &AText)
{
    SetStatus(AText, sskError);
}

void TfrmSqlServerSetup::ThemeChanged()
{
    // The state label keeps its colour in its own palette, so the new theme reaches it only when
    // the colour is set again. The call also repeats the check for the instance.
    RefreshState();
}

// Does nothing while the window is not shown or when the edit is disabled or hidden. isVisibleTo
// also covers an edit whose group box is hidden, such as the setup file for an installed instance.
void TfrmSqlServerSetup::FocusEdit(QLineEdit *AEdit)
{
    if (isVisible() && AEdit->isEnabled() && AEdit->isVisibleTo(this))
        AEdit->setFocus();
}

// Stops at the first failing check, reports it in the status line and, where a field is to blame,
// moves the focus there. FOptions is written only after the checks have passed, so a refused
// attempt leaves the earlier options intact.
bool TfrmSqlServerSetup::ValidateInput()
{
    QString error;
    if (!ValidateInstanceName(FOptions.InstanceName, error)) {
        SetStatus(error, sskError);
        return false;
    }
    // Taken as typed, without trimming, because blanks may be part of a password.
    const QString password = FedPassword->text();
    if (password.isEmpty()) {
        FocusEdit(FedPassword);
        SetStatus(QStringLiteral("Podaj hasło konta sa."), sskError);
        return false;
    }
    // Only the server can judge the password of an existing instance, so the strength rules are
    // not applied: it may have been set under different ones. SetupFile and OpenFirewall keep
    // their values, as nothing will be installed.
    if (FInstalled) {
        FOptions.SaPassword = password;
        return true;
    }
    if (!ValidateSaPassword(password, error)) {
        FocusEdit(FedPassword);
        SetStatus(error, sskError);
        return false;
    }
    if (FedPasswordConfirm->text() != password) {
        FocusEdit(FedPasswordConfirm);
        SetStatus(QStringLiteral("Powtórzone hasło różni się od hasła sa."), sskError);
        return false;
    }
    const QString setupFile = TStringUtils::Trim(FedSetupFile->text());
    // An empty path is valid and means that the package is downloaded; only a path that was given
    // has to lead to a file.
    if (!setupFile.isEmpty() && !QFileInfo(setupFile).isFile()) {
        FocusEdit(FedSetupFile);
        SetStatus(Format(QStringLiteral("Nie znaleziono pliku %s."), {setupFile}), sskError);
        return false;
    }
    if (!CheckOperatingSystem(error)) {
        SetStatus(error, sskError);
        return false;
    }
    FOptions.SetupFile = setupFile;
    FOptions.OpenFirewall = FcbFirewall->isChecked();
    FOptions.SaPassword = password;
    return true;
}

// The FInstalling test is needed besides the disabled button because this method is public. With
// an installed instance the window closes here after a successful login; after StartInstall it
// stays open and InstallFinished closes it.
void TfrmSqlServerSetup::Confirm()
{
    if (FInstalling || !ValidateInput())
        return;
    if (!FInstalled) {
        StartInstall();
        return;
    }
    if (UseInstalledInstance())
        accept();
}

// Opens a trial connection only to prove the password. FConnectionParams changes only on success,
// so a wrong password does not disturb an earlier result and the user can try again.
bool TfrmSqlServerSetup::UseInstalledInstance()
{
    const TDbConnectionParams params = InstanceConnectionParams(FOptions, QString());
    SetStatus(Format(QStringLiteral("Łączenie z serwerem %s..."), {params.Server}), sskInfo);
    bool connected = false;
    QString error;
    {
        // The block ends the wait cursor and the trial connection before the outcome is shown. The
        // error text has to be copied out while the database object still exists.
        const TAppWaitCursor cursor;
        TdmDatabase database;
        connected = database.Connect(params);
        error = database.LastError();
    }
    if (!connected) {
        FocusEdit(FedPassword);
        SetStatus(QStringLiteral("Nie można połączyć się z serwerem jako sa: ") + error, sskError);
        return false;
    }
    FConnectionParams = params;
    FResultMessage = Format(
        QStringLiteral("Połączenie z instancją %s (%s) działa - wybierz lub utwórz bazę danych."),
        {FOptions.InstanceName, params.Server});
    SetStatus(FResultMessage, sskSuccess);
    return true;
}

void TfrmSqlServerSetup::StartInstall()
{
    // Both flags are set before UpdateControls, which then locks the inputs and turns the close
    // button into cancel before the job starts.
    FInstalling = true;
    FCanCancel = true;
    // internalWinId gives 0 when no native window exists yet, whereas winId would force one to be
    // created.
    FOptions.ParentWindow = static_cast<quint64>(internalWinId());
    UpdateControls();
    // Equal limits of 0 make QProgressBar show a busy indicator, used until the job reports a
    // percentage.
    FpbProgress->setRange(0, 0);
    SetStatus(QStringLiteral("Przygotowanie instalacji..."), sskInfo);

    FInstallation = TAppBackgroundWork::Run(
        this,
        // The window is used only by the calls posted back, which run only while it lives.
        [this, options = FOptions](const TAppJob &AJob) {
            // Called by the installer on the job's thread, where widgets must not be touched, so
            // each report is posted to the window. The values are captured by copy because the
            // posted call runs later, when the installer's own arguments may be gone.
            const TSqlServerSetupProgress progress = [this, &AJob](const QString &AText,
                                                                   int APercent, bool ACanCancel) {
                AJob.Post([this, AText, APercent, ACanCancel] {
                    GuardSlot({}, [&] { InstallProgress(AText, APercent, ACanCancel); });
                });
            };
            // Cancelling from the window only raises a request; the installer learns of it through
            // this callback and has to stop by itself.
            return InstallSqlServerExpress(options, progress,
                                           [&AJob] { return AJob.IsCancelled(); });
        },
        [this](const TAppJobResult<TSqlServerSetupResult> &AResult) {
            // A failed job carries its reason in Error instead of Value, so the result is copied
            // and its message filled in from there. InstallFinished can then treat both outcomes
            // alike.
            TSqlServerSetupResult result = AResult.Value;
            if (AResult.Failed)
                result.Message =
                    QStringLiteral("Instalacja SQL Server nie powiodła się: ") + AResult.Error;
            GuardSlot({}, [&] { InstallFinished(result); });
        });
}

void TfrmSqlServerSetup::InstallProgress(const QString &AText, int APercent, bool ACanCancel)
{
    // A report that arrives after InstallFinished is dropped; it would otherwise replace the final
    // status and change FCanCancel.
    if (!FInstalling)
        return;
    // Each report says whether its step may be interrupted, so the cancel button can be enabled
    // and disabled several times during one installation.
    FCanCancel = ACanCancel;
    // A negative percentage means that the progress is unknown: -1 gives the busy indicator, while
    // 40 restores the 0 to 100 range and fills 40 percent of it.
    if (APercent < 0) {
        FpbProgress->setRange(0, 0);
    } else {
        FpbProgress->setRange(0, 100);
        FpbProgress->setValue(APercent);
    }
    // After a cancel request the text that says so stays until the thread has stopped.
    if (!FInstallation.IsCancelled())
        SetStatus(AText, sskInfo);
    UpdateControls();
}

void TfrmSqlServerSetup::InstallFinished(const TSqlServerSetupResult &AResult)
{
    // The flags are cleared before RefreshState, whose call to UpdateControls then unlocks the
    // inputs. The status is set last, so the final text is the one that remains.
    FInstalling = false;
    FCanCancel = false;
    FpbProgress->setRange(0, 100);
    FResultMessage = AResult.Message;
    RefreshState();
    // The window stays open so that the user can correct the input and try again. RefreshState has
    // already looked for the instance, so the next attempt follows what is really present.
    if (!AResult.Success) {
        SetStatus(AResult.Message, sskError);
        return;
    }
    FConnectionParams = InstanceConnectionParams(FOptions, QString());
    // A firewall rule that was asked for but not set is a warning only if this run did the
    // installing. With OpenFirewall set and FirewallConfigured clear, AlreadyInstalled false gives
    // a warning and true gives success, unless a restart is required.
    const bool warning =
        AResult.RebootRequired
        || (FOptions.OpenFirewall && !AResult.FirewallConfigured && !AResult.AlreadyInstalled);
    SetStatus(AResult.Message, warning ? sskWarning : sskSuccess);
    // A warning closes the window too; its text reaches the caller through FResultMessage. A
    // window that is not shown has no dialog to end, and its outcome is read through the
    // accessors.
    if (isVisible())
        accept();
}

// Idle, it closes the window directly. During an installation it only requests a cancel, and the
// window stays open until InstallFinished reports how the job ended.
void TfrmSqlServerSetup::CloseClicked()
{
    if (!FInstalling) {
        QDialog::reject();
        return;
    }
    if (FCanCancel) {
        FInstallation.Cancel();
        SetStatus(CancellingText, sskWarning);
    }
}

// Not a plain query: while the installation can be cancelled, asking also requests the cancel,
// just as the button does. The answer is still False then, because the job has yet to stop and
// report back.
bool TfrmSqlServerSetup::CanClose()
{
    if (!FInstalling)
        return true;
    if (FCanCancel) {
        FInstallation.Cancel();
        SetStatus(CancellingText, sskWarning);
    } else {
        SetStatus(QStringLiteral("Trwa instalacja SQL Server - poczekaj na jej zakończenie."),
                  sskWarning);
    }
    return false;
}

// QDialog sends both Esc and the close box through reject, so this one override guards both.
void TfrmSqlServerSetup::reject()
{
    if (CanClose())
        QDialog::reject();
}

void TfrmSqlServerSetup::BrowseSetupClicked()
{
    const QString current = TStringUtils::Trim(FedSetupFile->text());
    // An empty answer means that the choice was abandoned, or that no chooser is set, and the path
    // already entered is kept.
    const QString chosen = OnChooseSetupFile ? OnChooseSetupFile(current) : QString();
    if (!chosen.isEmpty())
        FedSetupFile->setText(chosen);
}

// Switches both edits together, so the password and its repetition are readable or masked at the
// same time.
void TfrmSqlServerSetup::ShowPasswordChanged()
{
    const QLineEdit::EchoMode mode =
        FcbShowPassword->isChecked() ? QLineEdit::Normal : QLineEdit::Password;
    FedPassword->setEchoMode(mode);
    FedPasswordConfirm->setEchoMode(mode);
}
