/*
 * Shows and saves the program's settings in one tabbed window: appearance and idle closing,
 * database backups, the program's mail account and the server token. The constructor builds all
 * pages but hides those that need a database; Initialize must then run to store the options,
 * decide which pages appear and load their values. Controls hold the edited state, and
 * BackupSettings and MailSettings turn it into records shared by checking, saving, the test mail
 * and the immediate backup. Save validates first, then runs a list of steps and stops at the first
 * failure. Stored secrets are not put back into the fields; an empty field stands for the stored
 * value.
 */
#include "uProgramSettingsForm.h"

#include "uAppCurrentUser.h"
#include "uAppServerConfig.h"

#include <database/uDbAutoBackupForm.h>
#include <database/uDbFileBackup.h>
#include <database/uDbZipBackup.h>
#include <database/uProgramParameters.h>
#include <framework/uAppExitGuard.h>
#include <framework/uAppFolderPick.h>
#include <framework/uAppGuard.h>
#include <framework/uAppScale.h>
#include <framework/uAppWaitCursor.h>
#include <framework/uAppWindows.h>
#include <framework/uDateUtils.h>
#include <framework/uFormat.h>
#include <framework/uLogger.h>
#include <framework/uStringUtils.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

namespace {

constexpr int ClientWidth = 560;
// Used in the tooltip text only; changing it does not change how long the warning lasts.
constexpr int IdleWarningSeconds = 60;
// 1440 minutes are 24 hours.
constexpr int MaxIdleMinutes = 1440;
constexpr int MailFieldWidth = 260;
constexpr int MailHostLength = 200;
constexpr int MailUserLength = 200;
constexpr int MailFromLength = 254;
constexpr int MailFromNameLength = 100;
// Shown when the stored account has no valid port, that is one below 1.
constexpr int DefaultMailPort = 465;

// The range also limits values set from code: a number above the maximum is cut to it.
QSpinBox *NewSpin(int AMinimum, int AMaximum)
{
    auto *spin = new QSpinBox;
    spin->setRange(AMinimum, AMaximum);
    return spin;
}

// Host names do not depend on letter case, so " Mail" and "mail" are the same server. Two empty
// names match too.
bool SameHost(const QString &A, const QString &B)
{
    return TStringUtils::Trim(A).compare(TStringUtils::Trim(B), Qt::CaseInsensitive) == 0;
}

} // namespace

// Leaves the window usable without a database: just the appearance page shows until Initialize
// reveals the others. The pages appear as tabs in the order in which they are added here.
TfrmProgramSettings::TfrmProgramSettings(QWidget *AOwner)
    : TAppCodeForm(AOwner, QStringLiteral("Parametry programu"), TAppWindows::ApplicationTitle())
{
    setObjectName(QStringLiteral("frmProgramSettings"));
    setWindowTitle(QStringLiteral("Parametry programu"));
    resize(ClientWidth, height());
    // The real backup window is the default. BackupNow goes through this member, so it can be
    // replaced without changing the form.
    RunBackup = [](const TDbConnectionParams &AParams, const TDbAutoBackupSettings &ASettings) {
        return TfrmDbAutoBackup::Execute(AParams, ASettings);
    };

    FPages = AddGroup(Body(), QString(), ldTabbed);
    FPages->setObjectName(QStringLiteral("pgSettings"));
    FgrpAppearance = AddGroup(FPages, QStringLiteral("Wygląd"), ldVertical);
    FgrpAppearance->setObjectName(QStringLiteral("grpAppearance"));
    FgrpBackup = AddGroup(FPages, QStringLiteral("Kopie bazy danych"), ldVertical);
    FgrpBackup->setObjectName(QStringLiteral("grpBackup"));
    BuildAppearance(FgrpAppearance);
    BuildBackup(FgrpBackup);
    FMailGroup = AddGroup(FPages, QStringLiteral("Poczta e-mail"), ldVertical);
    FMailGroup->setObjectName(QStringLiteral("grpMail"));
    BuildMail(FMailGroup);
    FServerGroup = AddGroup(FPages, QStringLiteral("Serwer QVR"), ldVertical);
    FServerGroup->setObjectName(QStringLiteral("grpServer"));
    BuildServer(FServerGroup);

    FbtnSave = AddFooterButton(
        QStringLiteral("Zapisz"), aiSave,
        [this] {
            // The button carries mrOk, which would close the window. After a failed save the
            // result is reset to mrNone, so the window stays open with the error and the typed
            // values.
            if (!Save())
                SetModalResult(mrNone);
        },
        mrOk);
    FbtnSave->setObjectName(QStringLiteral("btnSave"));
    FbtnSave->setDefault(true);
    QPushButton *cancel = AddFooterButton(QStringLiteral("Anuluj"), aiCancel, nullptr, mrCancel);
    cancel->setObjectName(QStringLiteral("btnCancel"));

    // Gives the backup controls valid values from the start, also when Initialize never loads that
    // page.
    PutBackupSettings(TDbAutoBackup::DefaultSettings());
    ShowPage(FgrpBackup, false);
    ShowPage(FMailGroup, false);
    ShowPage(FServerGroup, false);
    SetStatus(QString());
    FitHeight();
    TAppScale::ApplyTo(this);
}

TfrmProgramSettings::~TfrmProgramSettings() = default;

// The values here come from the running program, not from the options, so this page needs no
// loading in Initialize.
void TfrmProgramSettings::BuildAppearance(TAppLayoutGroup *APage)
{
    TAppLayoutGroup *row = AddPanel(APage, ldHorizontal);
    FcbScale = AddCombo(row, QStringLiteral("Wielkość okien:"), QStringList(), 100);
    FcbScale->setObjectName(QStringLiteral("cbScale"));
    TAppScale::FillItems(FcbScale);
    // The list position and the scale are linked by TAppScale: IndexOf here and the Scales array
    // in SelectedScale must agree on the order.
    FcbScale->setCurrentIndex(TAppScale::IndexOf(TAppScale::Current()));
    FcbScale->setToolTip(QStringLiteral("Wielkość okien programu: 100%, 125% lub 150%"));
    FThemeCombo = AddCombo(row, QStringLiteral("Motyw:"), QStringList(), 130);
    FThemeCombo->setObjectName(QStringLiteral("cbTheme"));
    TAppTheme::FillModes(FThemeCombo);
    // The number of the theme mode is used as the list position, and SelectedTheme casts it back.
    // The modes must therefore be numbered from 0 in the order in which FillModes adds them.
    FThemeCombo->setCurrentIndex(static_cast<int>(TAppTheme::Mode()));
    FThemeCombo->setToolTip(QStringLiteral(
        "Wygląd programu: jak w Windows, jasny lub ciemny - zapamiętany na tym komputerze"));
    FlblScaleHint = AddLabel(
        APage,
        QStringLiteral(
            "Wielkość okien jest zapamiętywana przy zalogowanym użytkowniku i działa od razu po zapisie."),
        true);
    FlblScaleHint->setObjectName(QStringLiteral("lblScaleHint"));

    // 0 is a valid choice and means that the program does not close by itself.
    FIdleSpin = NewSpin(0, MaxIdleMinutes);
    FIdleSpin->setObjectName(QStringLiteral("seIdleMinutes"));
    FIdleSpin->setFixedWidth(TAppScale::Scaled(80, 100));
    FIdleSpin->setValue(TAppExitGuard::IdleMinutes());
    FIdleSpin->setToolTip(
        QStringLiteral(
            "Bez klawiatury i myszy przez tyle minut program pokaże ostrzeżenie i zamknie się po ")
        + QString::number(IdleWarningSeconds)
        + QStringLiteral(" s („Nie zamykaj” przerywa). 0 - program nie zamyka się sam. ")
        + QStringLiteral("Ustawienie na tym komputerze, dla wszystkich programów QVR."));
    AddItem(APage, FIdleSpin, QStringLiteral("Zamykaj program po bezczynności (min, 0 - nie):"),
            ahLeft);
}

void TfrmProgramSettings::BuildBackup(TAppLayoutGroup *APage)
{
    FchkBackupEnabled =
        AddCheck(APage, QStringLiteral("Automatyczna kopia bazy danych przy zamykaniu programu"));
    FchkBackupEnabled->setObjectName(QStringLiteral("chkBackupEnabled"));
    // While PutBackupSettings fills the controls, the signal is ignored, because the other
    // controls may not have their values yet; LoadBackup calls UpdateBackupEnabling once at the
    // end.
    connect(FchkBackupEnabled, &QCheckBox::toggled, this, [this] {
        if (!FFilling)
            UpdateBackupEnabling();
    });

    QStringList frequencies;
    // This order must match the numbers of TDbBackupFrequency, since PutBackupSettings and
    // BackupSettings cast between the value and the list position. A new frequency in the middle
    // of one but not the other would save the wrong choice.
    for (const TDbBackupFrequency frequency : {bfEveryClose, bfDaily, bfWeekly})
        frequencies << TDbAutoBackup::FrequencyText(frequency);
    FcbBackupFrequency = AddCombo(APage, QStringLiteral("Częstotliwość:"), frequencies, 300);
    FcbBackupFrequency->setObjectName(QStringLiteral("cbBackupFrequency"));
    FcbBackupFrequency->setToolTip(
        QStringLiteral("Jak często wykonywać kopię - zawsze przy zamykaniu programu"));

    FedBackupDirectory =
        AddText(APage, QStringLiteral("Katalog kopii:"), TDbAutoBackup::MaxDirectoryLength, 300);
    FedBackupDirectory->setObjectName(QStringLiteral("edBackupDirectory"));
    FedBackupDirectory->setToolTip(QStringLiteral(
        "Katalog na komputerze z SQL Server, np. D:\\Kopie, albo dysk sieciowy (np. Q:\\Kopie - kopia ZIP przez program); puste - katalog kopii serwera"));
    TAppFolderPick::AddPickButton(TAppLayoutItem::Of(FedBackupDirectory), FedBackupDirectory,
                                  QStringLiteral("Katalog kopii bazy danych"), QString());

    // Initialize hides this box for a provider that TDbFileBackup handles, and BackupSettings then
    // reports false whatever the box holds.
    FchkBackupZip = AddCheck(
        APage, QStringLiteral("Kopia SQL Server w pliku ZIP (SQL Server na tym komputerze)"));
    FchkBackupZip->setObjectName(QStringLiteral("chkBackupZip"));
    FchkBackupZip->setToolTip(QStringLiteral(
        "Program pakuje kopię SQL Server do pliku ZIP (kilka razy mniejszy) - tylko gdy SQL Server działa na tym komputerze; puste pole katalogu - %ProgramData%\\QVR Software\\Kopie"));

    FseBackupKeepCount = NewSpin(0, TDbAutoBackup::MaxKeepCount);
    FseBackupKeepCount->setObjectName(QStringLiteral("seBackupKeepCount"));
    FseBackupKeepCount->setToolTip(QStringLiteral(
        "Ile najnowszych kopii automatycznych zachować; 0 - nie usuwać starych kopii"));
    AddItem(APage, FseBackupKeepCount, QStringLiteral("Zachowaj kopii automatycznych:"), ahLeft);
    FseBackupReminderDays = NewSpin(0, TDbAutoBackup::MaxReminderDays);
    FseBackupReminderDays->setObjectName(QStringLiteral("seBackupReminderDays"));
    FseBackupReminderDays->setToolTip(QStringLiteral(
        "Przypomnienie po zalogowaniu, gdy ostatnia kopia jest starsza; 0 - bez przypomnienia"));
    AddItem(APage, FseBackupReminderDays, QStringLiteral("Przypomnij po dniach bez kopii:"),
            ahLeft);

    // Stays empty here; LoadBackup writes the text, which depends on the provider and on the
    // user's rights.
    FlblBackupHint = AddLabel(APage, QString(), true);
    FlblBackupHint->setObjectName(QStringLiteral("lblBackupHint"));
    TAppLayoutGroup *row = AddPanel(APage, ldHorizontal);
    FlblBackupLast = AddLabel(row, QString(), true);
    FlblBackupLast->setObjectName(QStringLiteral("lblBackupLast"));
    FbtnBackupNow = AddButton(
        row, QStringLiteral("Wykonaj kopię teraz"), aiDatabase, [this] { BackupNow(); }, 0);
    FbtnBackupNow->setObjectName(QStringLiteral("btnBackupNow"));
}

// Builds the controls without values. LoadMail fills them and disables them for a user who is not
// an administrator.
void TfrmProgramSettings::BuildMail(TAppLayoutGroup *APage)
{
    FMailHost = AddText(APage, QStringLiteral("Serwer SMTP:"), MailHostLength, MailFieldWidth);
    FMailHost->setObjectName(QStringLiteral("edMailHost"));
    TAppLayoutGroup *row = AddPanel(APage, ldHorizontal);
    // The valid TCP ports. As 0 cannot be shown, LoadMail replaces a missing port before setting
    // it.
    FMailPort = NewSpin(1, 65535);
    FMailPort->setObjectName(QStringLiteral("seMailPort"));
    FMailPort->setFixedWidth(TAppScale::Scaled(90, 100));
    AddItem(row, FMailPort, QStringLiteral("Port:"), ahLeft);
    FMailSsl = AddCheck(row, QStringLiteral("Połączenie szyfrowane (SSL/TLS)"));
    FMailSsl->setObjectName(QStringLiteral("chkMailSsl"));
    FMailSsl->setMinimumWidth(240);
    FMailUser = AddText(APage, QStringLiteral("Użytkownik:"), MailUserLength, MailFieldWidth);
    FMailUser->setObjectName(QStringLiteral("edMailUser"));
    FMailPassword = AddText(APage, QStringLiteral("Hasło:"), 0, MailFieldWidth);
    FMailPassword->setObjectName(QStringLiteral("edMailPassword"));
    FMailPassword->setEchoMode(QLineEdit::Password);
    FMailFrom = AddText(APage, QStringLiteral("Adres nadawcy:"), MailFromLength, MailFieldWidth);
    FMailFrom->setObjectName(QStringLiteral("edMailFrom"));
    FMailFromName =
        AddText(APage, QStringLiteral("Nazwa nadawcy:"), MailFromNameLength, MailFieldWidth);
    FMailFromName->setObjectName(QStringLiteral("edMailFromName"));
    // The test uses what is typed in the window, so an account can be tried before it is saved.
    FMailTestButton = AddButton(
        APage, QStringLiteral("Wyślij test"), aiMail, [this] { SendMailTest(); }, 120);
    FMailTestButton->setObjectName(QStringLiteral("btnMailTest"));
    FMailTestButton->setToolTip(
        QStringLiteral("Wiadomość testowa na adres nadawcy - sprawdzenie ustawień przed zapisem"));
    FMailHint = AddLabel(APage, QString(), true);
    FMailHint->setObjectName(QStringLiteral("lblMailHint"));
}

// The token is hidden while typed, and the hint below tells whether one is stored.
void TfrmProgramSettings::BuildServer(TAppLayoutGroup *APage)
{
    FServerToken = AddText(APage, QStringLiteral("Token dostępu:"),
                           TAppServerConfig::MaxAccessTokenLength, MailFieldWidth);
    FServerToken->setObjectName(QStringLiteral("edServerToken"));
    FServerToken->setEchoMode(QLineEdit::Password);
    FServerHint = AddLabel(APage, QString(), true);
    FServerHint->setObjectName(QStringLiteral("lblServerHint"));
}

// Prepares the token page. It runs when the window opens and again after a new token has been
// saved, when it clears the typed text and updates the hint. FOptions.Parameters must be set.
void TfrmProgramSettings::LoadServer()
{
    QString error;
    // The token is read just to learn whether one exists; its value is dropped at once and does
    // not reach the field.
    const bool stored = !TAppServerConfig::LoadAccessToken(FOptions.Parameters, error).isEmpty();
    if (!error.isEmpty())
        SetStatus(error, true);
    // An empty field means "keep the stored token", because Save writes a token only when one was
    // typed.
    FServerToken->clear();
    SetControlEnabled(FServerToken, CurrentUserIsAdmin);
    QString hint = QStringLiteral(
        "Token dostępu otrzymany od QVR Software: z nim program pobiera wiadomości z serwera QVR i sprawdza, czy jest nowa wersja programu. Zapisany w bazie danych, działa dla wszystkich użytkowników.");
    // Without this sentence the empty field would look as if no token had been saved.
    if (stored)
        hint += QStringLiteral(" Token zapisany - wpisz go tylko, gdy chcesz go zmienić.");
    if (TAppServerConfig::BaseUrl().isEmpty())
        hint += QStringLiteral(" Ten program nie ma ustawionego adresu serwera QVR, więc niczego "
                               "nie pobiera.");
    if (!CurrentUserIsAdmin)
        hint += QStringLiteral(" Token zmienia administrator programu.");
    FServerHint->setText(hint);
}

// Shows the window modally and tells whether the settings were saved. The answer comes from
// WasSaved, not from the dialog's result.
bool TfrmProgramSettings::Execute(const TProgramSettingsOptions &AOptions)
{
    TAppTheme::Initialize();
    TfrmProgramSettings form;
    form.Initialize(AOptions);
    // A function set in Exec takes over showing the form, so the window can be driven without
    // waiting for a user. The form lives on the stack and must not be kept after the call.
    if (Exec)
        Exec(form);
    else
        form.exec();
    return form.WasSaved();
}

QTabWidget *TfrmProgramSettings::Pages() const
{
    return FPages->Tabs();
}

void TfrmProgramSettings::ShowPage(TAppLayoutGroup *APage, bool AVisible)
{
    TAppLayout::SetVisible(APage, AVisible);
}

// Brings the user to the field that an error is about. A hidden or disabled control is left alone
// without any message, so callers set the status text themselves.
void TfrmProgramSettings::FocusOnPage(QWidget *AControl)
{
    if (!TAppLayout::IsShownInLayout(AControl) || !AControl->isEnabled())
        return;
    // A control on a page behind another tab cannot take the focus until its page is shown.
    QTabWidget *tabs = Pages();
    // The page is found by asking which tab contains the control, so the code does not depend on
    // tab numbers, which could shift when pages are hidden.
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->widget(i)->isAncestorOf(AControl))
            tabs->setCurrentIndex(i);
    FocusControl(AControl);
}

void TfrmProgramSettings::FitHeight()
{
    FitToContent();
}

// Applies the options to a freshly built form. The options are copied, but the parameters and the
// connection behind them are used through a pointer and must outlive the window.
void TfrmProgramSettings::Initialize(const TProgramSettingsOptions &AOptions)
{
    FOptions = AOptions;
    // Backups need both the stored parameters and a provider that supports them; if either is
    // missing, the page is hidden and Save skips its part.
    FBackupShown = FOptions.Parameters
                   && TDbAutoBackup::IsSupportedProvider(FOptions.ConnectionParams.Provider);
    // A file-based database has its own kind of backup, so the ZIP choice is offered only for the
    // remaining supported providers.
    FZipShown =
        FBackupShown && !TDbFileBackup::IsSupportedProvider(FOptions.ConnectionParams.Provider);
    // One flag serves the mail page and the server page, since both need just the database
    // parameters.
    FMailShown = FOptions.Parameters != nullptr;
    ShowPage(FgrpBackup, FBackupShown);
    SetControlVisible(FchkBackupZip, FZipShown);
    ShowPage(FMailGroup, FMailShown);
    ShowPage(FServerGroup, FMailShown);
    if (FMailShown) {
        LoadMail();
        LoadServer();
    }
    // The first call fits the window before the backup page is loaded; the second follows because
    // LoadBackup writes hint texts whose length depends on the provider.
    FitHeight();
    if (FBackupShown)
        LoadBackup();
    FitHeight();
}

// Reads the account and keeps it in FMailStored, which later decides whether the stored password
// may be reused and whether the sender still gets a copy.
void TfrmProgramSettings::LoadMail()
{
    QString error;
    // The 0 stands where a company's number would go and selects the program's own account; Save
    // passes the same 0.
    FMailStored = TMailSettingsStore::Load(FOptions.Parameters, 0, error);
    if (!error.isEmpty())
        SetStatus(error, true);
    FMailStoredPassword = FMailStored.Password;
    FMailHost->setText(FMailStored.Host);
    // A stored port of 0 becomes 465, while 587 is shown as it is.
    FMailPort->setValue(FMailStored.Port < 1 ? DefaultMailPort : FMailStored.Port);
    FMailSsl->setChecked(FMailStored.UseSsl);
    FMailUser->setText(FMailStored.UserName);
    // The field stays empty even when a password is stored. MailSettings puts the stored one back
    // if the server and login are unchanged.
    FMailPassword->clear();
    FMailFrom->setText(FMailStored.FromAddress);
    // A missing sender name is filled with the program's title, which is then saved like a typed
    // one.
    FMailFromName->setText(FMailStored.FromName.isEmpty() ? TAppWindows::ApplicationTitle()
                                                          : FMailStored.FromName);
    // The casts give the list one element type, because the controls belong to different classes.
    // The test button is included, so a user without rights cannot send from the account.
    for (QWidget *control :
         {static_cast<QWidget *>(FMailHost), static_cast<QWidget *>(FMailPort),
          static_cast<QWidget *>(FMailSsl), static_cast<QWidget *>(FMailUser),
          static_cast<QWidget *>(FMailPassword), static_cast<QWidget *>(FMailFrom),
          static_cast<QWidget *>(FMailFromName), static_cast<QWidget *>(FMailTestButton)})
        SetControlEnabled(control, CurrentUserIsAdmin);
    QString hint = QStringLiteral(
        "Z tego konta program wysyła kody „Nie pamiętam hasła” z okna logowania (na adres e-mail użytkownika). Bez konta - poczta firmy zapisana przez administratora. Pusty serwer - konto wyłączone.");
    if (!FMailStoredPassword.isEmpty())
        hint += QStringLiteral(" Hasło zapisane - wpisz je tylko, gdy chcesz je zmienić.");
    if (!CurrentUserIsAdmin)
        hint += QStringLiteral(" Konto zmienia administrator programu.");
    FMailHint->setText(hint);
}

// The order matters: the controls are filled first, because the enabling depends on the checkbox
// and the date of the last backup depends on the directory field.
void TfrmProgramSettings::LoadBackup()
{
    TDbAutoBackupSettings settings = TDbAutoBackup::DefaultSettings();
    // A failed read does not close the window: the default settings are shown together with the
    // error. They reach the database only if the user saves.
    try {
        settings = TDbAutoBackup::LoadSettings(*FOptions.Parameters);
    } catch (const std::exception &e) {
        SetStatus(QStringLiteral("Nie można odczytać ustawień kopii bazy danych: ")
                      + TAppGuard::ErrorText(e),
                  true);
    }
    PutBackupSettings(settings);
    QString hint = QStringLiteral("Kopia wykonuje się przy zamykaniu programu. ");
    // The directory means a different computer in each case: this one for a file-based database,
    // the server's for SQL Server. The hint also names the directory used when the field is empty.
    if (TDbFileBackup::IsSupportedProvider(FOptions.ConnectionParams.Provider))
        hint += Format(QStringLiteral("Katalog kopii jest na tym komputerze (puste pole - %s)."),
                       {TDbFileBackup::DefaultDirectory(FOptions.ConnectionParams.Database)});
    else
        hint +=
            QStringLiteral(
                "Katalog kopii jest na komputerze z SQL Server (puste pole - katalog kopii serwera, a z kopią w pliku ZIP - ")
            + TDbZipBackup::DefaultDirectory()
            + QStringLiteral(
                "); dysk sieciowy tego komputera (np. Q:) - kopia ZIP zapisywana przez program.");
    hint += QStringLiteral(" Usuwane są tylko najstarsze kopie automatyczne.");
    if (!FOptions.CanEditBackup)
        hint += QStringLiteral(" Ustawienia kopii zmienia administrator programu.");
    FlblBackupHint->setText(hint);
    // Needed here because the checkbox signal was ignored while the controls were being filled.
    UpdateBackupEnabling();
    RefreshLastBackup();
}

// Writes a whole record into the controls. FFilling is set for the duration, so that ticking the
// box does not start UpdateBackupEnabling halfway through.
void TfrmProgramSettings::PutBackupSettings(const TDbAutoBackupSettings &ASettings)
{
    FFilling = true;
    FchkBackupEnabled->setChecked(ASettings.Enabled);
    FcbBackupFrequency->setCurrentIndex(static_cast<int>(ASettings.Frequency));
    FedBackupDirectory->setText(ASettings.Directory);
    FchkBackupZip->setChecked(ASettings.Zip);
    FseBackupKeepCount->setValue(ASettings.KeepCount);
    FseBackupReminderDays->setValue(ASettings.ReminderDays);
    FFilling = false;
}

// Applies two conditions. Editing needs the right to change backups; the frequency and the number
// of kept copies also need automatic backups to be on. The directory and the ZIP choice stay open
// without them, because a backup started by hand uses both.
void TfrmProgramSettings::UpdateBackupEnabling()
{
    const bool canEdit = FOptions.CanEditBackup;
    const bool enabled = canEdit && FchkBackupEnabled->isChecked();
    SetControlEnabled(FchkBackupEnabled, canEdit);
    SetControlEnabled(FedBackupDirectory, canEdit);
    SetControlEnabled(FchkBackupZip, canEdit);
    SetControlEnabled(FseBackupReminderDays, canEdit);
    SetControlEnabled(FcbBackupFrequency, enabled);
    SetControlEnabled(FseBackupKeepCount, enabled);
    // A user without the right does not see the button at all, and BackupNow checks the right
    // again.
    SetControlVisible(FbtnBackupNow, canEdit);
}

// Uses the directory as typed, not as stored, so the date shown matches the place where the next
// manual backup would go. A failed read replaces the date with the error and leaves the status
// line alone.
void TfrmProgramSettings::RefreshLastBackup()
{
    if (!FBackupShown)
        return;
    QDateTime last;
    QString error;
    // Filled by LastBackupTime and passed on to LastBackupText, which words the result relative to
    // the current time.
    QDateTime future;
    if (TDbAutoBackup::LastBackupTime(FOptions.ConnectionParams, last, error,
                                      TStringUtils::Trim(FedBackupDirectory->text()), &future))
        FlblBackupLast->setText(TDbAutoBackup::LastBackupText(last, TDateUtils::Now(), future));
    else
        FlblBackupLast->setText(QStringLiteral("Nie można odczytać daty ostatniej kopii: ")
                                + error);
}

// Without a valid selection the current scale is returned, so saving would change nothing. Save
// refuses an empty selection before it gets here.
int TfrmProgramSettings::SelectedScale() const
{
    const int index = FcbScale->currentIndex();
    if (index < 0 || index >= static_cast<int>(TAppScale::Scales.size()))
        return TAppScale::Current();
    return TAppScale::Scales[static_cast<size_t>(index)];
}

// The reverse of the cast in BuildAppearance. With no selection (-1) the current mode is returned
// and Save adds no theme step.
TAppThemeMode TfrmProgramSettings::SelectedTheme() const
{
    const int index = FThemeCombo->currentIndex();
    if (index < 0 || index >= FThemeCombo->count())
        return TAppTheme::Mode();
    return static_cast<TAppThemeMode>(index);
}

// Gathers the controls into a record without checking it; callers run CheckBackupSettings first
// where the values matter.
TDbAutoBackupSettings TfrmProgramSettings::BackupSettings() const
{
    TDbAutoBackupSettings settings;
    settings.Enabled = FchkBackupEnabled->isChecked();
    // An empty selection gives -1, which max turns into 0, the first frequency, rather than an
    // invalid enum value.
    settings.Frequency =
        static_cast<TDbBackupFrequency>(std::max(0, FcbBackupFrequency->currentIndex()));
    settings.Directory = TStringUtils::Trim(FedBackupDirectory->text());
    settings.KeepCount = FseBackupKeepCount->value();
    settings.ReminderDays = FseBackupReminderDays->value();
    // A hidden box may still be ticked from a stored record; FZipShown keeps that tick from having
    // an effect.
    settings.Zip = FZipShown && FchkBackupZip->isChecked();
    return settings;
}

// The host is compared without regard to letter case, the login exactly, since some servers tell
// "Office" from "office". Spaces at the ends are ignored in both.
bool TfrmProgramSettings::UsesStoredPassword() const
{
    // A password saved for one server is never handed to a server or login just typed:
    // whoever types a new server must type its password too.
    return SameHost(FMailHost->text(), FMailStored.Host)
           && TStringUtils::Trim(FMailUser->text()) == TStringUtils::Trim(FMailStored.UserName);
}

// The single source for checking, saving and testing the account, so all three see the same
// values.
TMailSettings TfrmProgramSettings::MailSettings() const
{
    TMailSettings settings;
    settings.Host = TStringUtils::Trim(FMailHost->text());
    settings.Port = FMailPort->value();
    settings.UseSsl = FMailSsl->isChecked();
    settings.UserName = TStringUtils::Trim(FMailUser->text());
    // There are three cases. A typed password wins; an empty field takes the stored one if
    // UsesStoredPassword agrees; otherwise the password stays empty and validation can object. The
    // typed text is not trimmed, because a space may belong to the password.
    if (!FMailPassword->text().isEmpty())
        settings.Password = FMailPassword->text();
    else if (UsesStoredPassword())
        settings.Password = FMailStoredPassword;
    settings.FromAddress = TStringUtils::Trim(FMailFrom->text());
    settings.FromName = TStringUtils::Trim(FMailFromName->text());
    // The window does not show the copy to the sender: a new account gets none, an account
    // stored before keeps what it had.
    settings.CopyToSelf = !TStringUtils::Trim(FMailStored.Host).isEmpty() && FMailStored.CopyToSelf;
    // Records the rights of the person using the window now, not those stored with the account
    // before.
    settings.SavedByAdmin = CurrentUserIsAdmin;
    return settings;
}

// Checks the backup values and, on failure, shows the message and moves to the field it concerns.
// Nothing is saved here.
bool TfrmProgramSettings::CheckBackupSettings()
{
    QString message;
    if (TDbAutoBackup::ValidateSettings(BackupSettings(), FOptions.ConnectionParams.Provider,
                                        message))
        return true;
    // The field is recognised by the first word of the Polish message, with the reminder as the
    // fallback. Rewording the messages in ValidateSettings would send the focus to the wrong field
    // without any error.
    QWidget *control = FseBackupReminderDays;
    if (message.startsWith(QStringLiteral("Katalog")))
        control = FedBackupDirectory;
    else if (message.startsWith(QStringLiteral("Liczba")))
        control = FseBackupKeepCount;
    SetStatus(message, true);
    FocusOnPage(control);
    return false;
}

bool TfrmProgramSettings::CheckMailSettings()
{
    const TMailSettings settings = MailSettings();
    // An empty server switches the account off, so the other fields need not be valid.
    if (settings.Host.isEmpty())
        return true;
    const QString message = ValidateMailSettings(settings);
    if (message.isEmpty())
        return true;
    QWidget *control = FMailHost;
    // The first word found decides. A message that mentions both the password and the sender leads
    // to the password field, so the order of these tests matters. The server field is the
    // fallback.
    if (message.contains(QStringLiteral("hasło")))
        control = FMailPassword;
    else if (message.contains(QStringLiteral("nadawcy")))
        control = FMailFrom;
    else if (message.contains(QStringLiteral("port")))
        control = FMailPort;
    SetStatus(message, true);
    FocusOnPage(control);
    return false;
}

// Returns true only when all steps have succeeded. Everything is validated before the first write,
// so a wrong field leaves all settings as they were.
bool TfrmProgramSettings::Save()
{
    if (FcbScale->currentIndex() < 0) {
        ShowError(QStringLiteral("Wybierz wielkość okien."), FcbScale);
        return false;
    }
    // Pages that are hidden or that the user may not edit are neither checked nor saved; their old
    // values cannot block a change of appearance.
    const bool saveBackup = FBackupShown && FOptions.CanEditBackup;
    if (saveBackup && !CheckBackupSettings())
        return false;
    const bool saveMail = FMailShown && CurrentUserIsAdmin;
    if (saveMail && !CheckMailSettings())
        return false;
    // Rights may have been withdrawn while the window was open, so they are asked for again just
    // before writing. The check is skipped when no function was given or when just the settings of
    // this computer or user are being saved.
    if ((saveBackup || saveMail) && FOptions.StillAdministrator && !FOptions.StillAdministrator()) {
        ShowError(QStringLiteral("Nie masz już uprawnień administratora - nie zapisano ustawień."),
                  nullptr);
        return false;
    }

    // Each step names what stays unsaved when it or a step before it fails.
    struct TSaveStep
    {
        // The names are in the Polish genitive, because they complete the sentence "Nie zapisano:
        // ...".
        QStringList Names;
        std::function<void()> Run;
    };
    QList<TSaveStep> steps;
    // A token is replaced only by one typed: the field is never filled with the stored one.
    const QString token = TStringUtils::Trim(FServerToken->text());
    // Built on saveMail, so the token needs the same administrator rights and is written in the
    // same transaction.
    const bool saveToken = saveMail && !token.isEmpty();
    if (saveBackup || saveMail) {
        QStringList names;
        if (saveBackup)
            names << QStringLiteral("ustawień kopii bazy danych");
        if (saveMail)
            names << QStringLiteral("konta e-mail programu");
        if (saveToken)
            names << QStringLiteral("tokenu serwera QVR");
        // The flags and the token are copied into the lambda, while the mail and backup values are
        // read from the controls when it runs, later in this same call.
        steps.append({names, [this, saveBackup, saveMail, saveToken, token] {
                          // All live in the database: saved together or not at all.
                          const TMailSettings mail = MailSettings();
                          // An exception before Commit leaves the block with the transaction not
                          // committed.
                          TDbTransaction transaction(FOptions.Parameters->Connection());
                          if (saveBackup)
                              TDbAutoBackup::SaveSettings(*FOptions.Parameters, BackupSettings());
                          if (saveMail)
                              TMailSettingsStore::Save(FOptions.Parameters, 0, mail);
                          if (saveToken)
                              TAppServerConfig::SaveAccessToken(*FOptions.Parameters, token);
                          transaction.Commit();
                          // The remembered account changes only after the commit. If it changed
                          // earlier, a failed save would leave UsesStoredPassword comparing with
                          // an account that is not in the database.
                          if (saveMail) {
                              FMailStored = mail;
                              FMailStoredPassword = mail.Password;
                              FMailPassword->clear();
                          }
                          // Empties the token field and adds the note about a stored token to the
                          // hint.
                          if (saveToken)
                              LoadServer();
                      }});
    }
    // Read before any step runs. This step is added even when the scale is unchanged, unlike the
    // theme and the idle time, which are compared with the current values first.
    const int scale = SelectedScale();
    steps.append(
        {{QStringLiteral("wielkości okien")}, [scale] { TAppScale::SetScale(scale, true); }});
    const TAppThemeMode mode = SelectedTheme();
    if (mode != TAppTheme::Mode())
        steps.append({{QStringLiteral("motywu")}, [mode] { TAppTheme::SetMode(mode, true); }});
    // Compared with the live value, so an untouched field causes no write.
    const int idleMinutes = FIdleSpin->value();
    if (idleMinutes != TAppExitGuard::IdleMinutes())
        steps.append({{QStringLiteral("zamykania po bezczynności")},
                      [idleMinutes] { TAppExitGuard::SetIdleMinutes(idleMinutes); }});

    // Steps run in order and the first failure stops the rest; those already done stay done. If
    // the theme fails as the third of four steps, the message names the theme and the idle
    // closing, while the database settings and the scale remain saved.
    for (int i = 0; i < steps.size(); ++i) {
        try {
            steps[i].Run();
        } catch (const std::exception &e) {
            QStringList unsaved;
            // Starts at i, not i + 1, because the step that failed is unsaved too.
            for (int j = i; j < steps.size(); ++j)
                unsaved << steps[j].Names;
            SetStatus(QStringLiteral("Nie udało się zapisać parametrów: ") + TAppGuard::ErrorText(e)
                          + QStringLiteral(" Nie zapisano: ") + unsaved.join(QStringLiteral(", "))
                          + QStringLiteral("."),
                      true);
            return false;
        }
    }
    // Comes after the last step, because the summary reads the values now in force.
    SetStatus(SummaryText(), false);
    FSaved = true;
    return true;
}

// Takes the scale, theme and idle time from the running program rather than from the controls, so
// it reports what was really applied. An idle time below 1 is worded as closing by the user alone.
QString TfrmProgramSettings::SummaryText() const
{
    const int minutes = TAppExitGuard::IdleMinutes();
    return Format(
        QStringLiteral("Zapisano. Wielkość okien: %s, motyw: %s, zamykanie programu: %s."),
        {TAppScale::ScaleText(TAppScale::Current()), TAppTheme::ModeCaption(TAppTheme::Mode()),
         minutes < 1 ? QStringLiteral("tylko przez użytkownika")
                     : Format(QStringLiteral("po %d min bezczynności"), {minutes})});
}

// Sends a message to the sender's own address with the settings on screen and saves nothing. The
// result is true only if the mail server accepted the message.
bool TfrmProgramSettings::SendMailTest()
{
    if (!FMailShown || !CurrentUserIsAdmin)
        return false;
    const TMailSettings settings = MailSettings();
    // Unlike CheckMailSettings, this makes no exception for an empty server: an account that is
    // switched off cannot be tested.
    const QString problem = ValidateMailSettings(settings);
    if (!problem.isEmpty()) {
        SetStatus(problem, true);
        return false;
    }
    const QString title = TAppWindows::ApplicationTitle();
    TMailMessage message;
    message.ToAddress = settings.FromAddress;
    message.Subject = QStringLiteral("Test poczty - ") + title;
    message.Body = QStringLiteral("Wiadomość testowa z programu ") + title
                   + QStringLiteral(" - ustawienia konta e-mail programu ")
                   + QStringLiteral("(kody resetu hasła) działają.") + QStringLiteral("\r\n\r\n")
                   + QStringLiteral("Serwer: ") + settings.Host + QStringLiteral(", port ")
                   + QString::number(settings.Port)
                   + (settings.UseSsl ? QStringLiteral(", połączenie szyfrowane.")
                                      : QStringLiteral(", bez szyfrowania."));
    // EMailError alone is handled here, as the sender's way of reporting a failed session; other
    // exceptions pass to the caller.
    try {
        // Lives inside the try block, so the normal cursor is back before either result is shown.
        const TAppWaitCursor wait;
        NewMailSender()->Send(settings, message);
    } catch (const EMailError &e) {
        SetStatus(e.Message(), true);
        TLogger::WarningFmt(QStringLiteral("Konto e-mail programu: test nieudany - %s"),
                            {e.Message()});
        return false;
    }
    // For an unencrypted account, success also carries a warning that the password and the text
    // travelled in the clear.
    SetStatus(Format(QStringLiteral("Wysłano wiadomość testową na adres %s - sprawdź skrzynkę."),
                     {settings.FromAddress})
                  + (settings.UseSsl ? QStringLiteral(" Połączenie było szyfrowane.")
                                     : QStringLiteral(" Połączenie nie było szyfrowane: hasło i "
                                                      "treść szły otwartym tekstem.")),
              false);
    // The log gets the server and port, but not the login or password.
    TLogger::InfoFmt(QStringLiteral("Konto e-mail programu: wysłano wiadomość testową (%s:%d)."),
                     {settings.Host, settings.Port});
    return true;
}

// Runs a backup with the values on screen, even unsaved ones. The rights and values are checked
// first, so calling it without the button is also covered.
void TfrmProgramSettings::BackupNow()
{
    if (!FBackupShown || !FOptions.CanEditBackup || !CheckBackupSettings())
        return;
    // With RunBackup empty, a default result is used instead of calling an empty function, which
    // would throw.
    const TDbAutoBackupResult result =
        RunBackup ? RunBackup(FOptions.ConnectionParams, BackupSettings()) : TDbAutoBackupResult();
    SetStatus(result.Message, !result.Success);
    // Done after a failure as well, so the date shown reflects what is actually there.
    RefreshLastBackup();
}

// The scale list is on the first page, which is visible to all users.
QWidget *TfrmProgramSettings::InitialFocusControl() const
{
    return FcbScale;
}

// The theme can change while the window is open, for instance through the step in Save. The list
// then follows the mode in force, so a later Save does not mistake the old selection for a new
// choice.
void TfrmProgramSettings::ThemeChanged()
{
    TAppCodeForm::ThemeChanged();
    FThemeCombo->setCurrentIndex(static_cast<int>(TAppTheme::Mode()));
}
