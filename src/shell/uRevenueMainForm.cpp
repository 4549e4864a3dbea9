/*
 * Builds and runs the program's main window: a ribbon on top, a status bar below, and between them
 * either a welcome panel or the open tabs. The window works on FSession, its own copy of the
 * session record, empty until Initialize hands over the real one; UpdateUserInfo then redraws the
 * texts and permissions from it, and does so again after a change of user or person. Ribbon
 * buttons lead to the Show and Change methods, which check rights first and reach most dialogs
 * through replaceable function members. Hooks outside the window point back at it, so the
 * constructor sets them and the destructor clears them. Closing runs the automatic backup at most
 * once, frees the tabs and then ends the event loop.
 */
#include "uRevenueMainForm.h"

#include "uAppMdi.h"
#include "uAppMessagesForm.h"
#include "uAppRibbon.h"
#include "uAppRibbonSettings.h"
#include "uAppStartup.h"
#include "uAppStatusBar.h"
#include "uAppUpdateNotice.h"

#include <database/uDatabase.h>
#include <database/uDbAutoBackupForm.h>
#include <framework/uAppDateText.h>
#include <framework/uAppDialog.h>
#include <framework/uAppExitGuard.h>
#include <framework/uAppFormHeader.h>
#include <framework/uAppGuard.h>
#include <framework/uAppLogo.h>
#include <framework/uAppPlainText.h>
#include <framework/uAppScale.h>
#include <framework/uAppTheme.h>
#include <framework/uDateUtils.h>
#include <framework/uFormat.h>
#include <framework/uLogger.h>
#include <register/uRevenueRegister.h>
#include <register/uRevenueRegisterForm.h>
#include <register/uRevenueRegisterRepository.h>
#include <users/uMenuPermissions.h>
#include <users/uUserAdministration.h>
#include <users/uUserRepository.h>
#include <users/uUserSessionLock.h>
#include <users/uUsersForm.h>

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QStatusBar>
#include <QTimer>

namespace {

const QString Crlf = QStringLiteral("\r\n");
const QString RegisterTitle = QStringLiteral("Kolvarina sprzedaży");
// One minute: a new day is noticed at most about a minute after midnight while the event loop
// runs.
constexpr int DateCheckIntervalMs = 60000;

// An empty version becomes a dash, so the status bar, the tooltip and the About text need no check
// of their own.
QString VersionText()
{
    const QString version = TAppStartup::ProgramVersion();
    return version.isEmpty() ? QStringLiteral("-") : version;
}

} // namespace

// The order matters. The permissions object comes before the ribbon whose buttons are bound to it,
// BindPermissions needs those buttons, and UpdateUserInfo writes to the ribbon, the status bar and
// the welcome labels, so it runs after all three are built. At this point the session is cleared,
// and the window shows its logged-out texts.
TfrmRevenueMain::TfrmRevenueMain(QWidget *AParent)
    : QMainWindow(AParent)
{
    setObjectName(QStringLiteral("frmRevenueMain"));
    TRevenueApp::ClearSession(FSession);
    TAppTheme::Initialize();
    TAppTheme::AddListener(this, &TfrmRevenueMain::ThemeChanged);
    FMenuPermissions = new TMenuPermissions(this);
    FMenuPermissions->setObjectName(QStringLiteral("MenuPermissions"));

    // The session is read when the function is called, not here, where it is still empty. The same
    // holds for the password change below. As these are plain members, a caller can put another
    // function in place of a dialog.
    ExecuteLogin = [this](TUser &AUser) {
        return TAppStartup::LoginDialog(FSession.Users.get(), FSession.Database.get(),
                                        TRevenueApp::ProgramTitle(), TRevenueApp::ProgramKey(),
                                        FSession.UserLock.get(), false, AUser);
    };
    ExecuteChangePassword = [this](const TUser &AUser) {
        return TfrmLogin::ExecuteChangePassword(FSession.Users.get(), AUser,
                                                TRevenueApp::ProgramTitle());
    };
    ExecuteSelectCompany = [](TRevenueSession &ASession) {
        return TRevenueApp::SelectCompany(ASession, true);
    };
    ExecuteConnections = [](const QString &AFileName) {
        return TAppStartup::ConnectionWindow(AFileName);
    };
    ExecuteSettings = [](const TProgramSettingsOptions &AOptions) {
        return TfrmProgramSettings::Execute(AOptions);
    };
    // Works only on the session passed in and captures nothing, so a copy of this function can be
    // kept by a tab without tying it to this window.
    RegisterWindowFactory = [](const TRevenueSession &ASession, bool AEditable) -> QWidget * {
        return TfrmRevenueRegister::CreateForUser(TRevenueApp::NewRegisterRepository(ASession),
                                                  ASession.Company, ASession.User, AEditable,
                                                  nullptr, ASession.Users.get());
    };
    ExecuteBackup = [](const TDbConnectionParams &AParams, const TDbReleaseFunc &ARelease) {
        return TfrmDbBackup::Execute(AParams, ARelease);
    };
    TerminateProgram = [] { TAppStartup::Terminate(); };
    // The flag is raised before the close, because it is read only after the event loop has ended
    // and the session is released.
    RestartProgram = [this] {
        TRevenueApp::RestartRequested = true;
        TAppExitGuard::CloseWithoutQuestion(this);
    };

    setWindowTitle(TRevenueApp::ProgramTitle());
    resize(1100, 680);
    setMinimumSize(800, 480);
    BuildRibbon();
    BuildStatusBar();
    BuildWelcome();
    BindPermissions();
    // The version does not change during a run, so panel 2 is written only here. It must come
    // before UpdateUserInfo, which fills panels 0, 1 and 3 and then builds the tooltips of all
    // panels from their texts.
    TAppStatusBar::Panel(statusBar(), 2)->setText(QStringLiteral("Wersja ") + VersionText());
    UpdateUserInfo();

    FtmrDate = new QTimer(this);
    FtmrDate->setObjectName(QStringLiteral("tmrData"));
    FtmrDate->setInterval(DateCheckIntervalMs);
    // The window is the context object of the connection, so Qt drops the connection when the
    // window is destroyed.
    connect(FtmrDate, &QTimer::timeout, this,
            [this] { GuardSlot({}, [this] { CheckDateChange(); }); });
    FtmrDate->start();

    // A backup or restore for the running program asks about this window's user, who changes
    // with a user switch.
    DbBackupAdministratorCheck = [this] { return TRevenueApp::IsActiveAdministrator(FSession); };
    DbDatabaseHolders = &TUserSessionLock::DatabaseHolders;
    // The function fills in the connection and the parameters on each call, and its result tells
    // whether a backup at exit applies: none has been run or ruled out yet, somebody is logged in,
    // and that user is an administrator.
    ExitGuardExtraAction = TDbAutoBackupUI::CloseOption(
        [this](TDbConnectionParams &AParams, TProgramParameters *&AParameters) {
            AParams = FSession.ConnectionParams;
            AParameters = FSession.Parameters.get();
            return !FAutoBackupDone && TRevenueApp::IsLoggedIn(FSession) && FSession.User.IsAdmin;
        });
    // Comes after BuildWelcome, since a change of tabs calls WindowsChanged, which uses the MDI
    // area and the welcome panel.
    TAppMdi::Initialize(this);
    TAppMdi::OnChanged = [this] { WindowsChanged(); };
    TAppScale::ApplyTo(this);
}

// The hooks that capture this window go first, so that nothing called during the teardown reaches
// a half-destroyed object.
TfrmRevenueMain::~TfrmRevenueMain()
{
    ExitGuardExtraAction = nullptr;
    DbBackupAdministratorCheck = nullptr;
    DbDatabaseHolders = nullptr;
    // Cleared before FreeAll: otherwise freeing the tabs could call WindowsChanged, which would
    // show the welcome panel and read the register for a window that is going away.
    TAppMdi::OnChanged = nullptr;
    TAppMdi::FreeAll();
    TAppMdi::Finalize();
    TAppTheme::RemoveListener(this, &TfrmRevenueMain::ThemeChanged);
    TAppFormHeader::SetCompanyText(QString());
    // After a cancelled login the user is empty, so the log gets no exit line with a blank name;
    // SwitchUser has already written the reason.
    if (FSession.User.Id != 0)
        TLogger::InfoFmt(QStringLiteral("Zamknięto program (użytkownik %s)."),
                         {FSession.User.Login});
}

void TfrmRevenueMain::BuildRibbon()
{
    FRibbon = new TAppRibbon(this);
    // The ribbon takes the place of the menu bar, and the main window owns it from here on.
    setMenuWidget(FRibbon);

    FHomeTab = FRibbon->AddTab(QStringLiteral("Start"));
    FRegisterBar = FHomeTab->AddGroup(QStringLiteral("Kolvarina"));
    FRegisterButton = FRibbon->AddButton(
        FRegisterBar, RegisterTitle,
        QStringLiteral(
            "Uproszczona kolvarina sprzedaży: wpisy, kwoty narastająco, limit przychodu działalności nierejestrowanej, wydruk ewidencji i zestawienie roczne"),
        aiBilling, [this] { ShowRegister(); });
    FSessionBar = FHomeTab->AddGroup(QStringLiteral("Sesja"));
    FCompanyButton = FRibbon->AddButton(
        FSessionBar, QStringLiteral("Osoba"),
        QStringLiteral("Zmiana osoby prowadzącej ewidencję (zamyka otwarte okna)"), aiUser,
        [this] { ChangeCompany(); });
    FPasswordButton = FRibbon->AddButton(FSessionBar, QStringLiteral("Zmień hasło"),
                                         QStringLiteral("Zmiana hasła zalogowanego użytkownika"),
                                         aiPassword, [this] { ChangePassword(); });
    FLogoutButton = FRibbon->AddButton(FSessionBar, QStringLiteral("Wyloguj"),
                                       QStringLiteral("Wylogowanie i logowanie innego użytkownika"),
                                       aiLogout, [this] { SwitchUser(); });
    // Takes the same way out as the window's own close button, so closeEvent runs for both.
    FExitButton =
        FRibbon->AddButton(FSessionBar, QStringLiteral("Zakończ"),
                           QStringLiteral("Zamknięcie programu"), aiExit, [this] { close(); });

    FAdminTab = FRibbon->AddTab(QStringLiteral("Administracja"));
    FAdminBar = FAdminTab->AddGroup(QStringLiteral("Administracja"));
    FUsersButton = FRibbon->AddButton(
        FAdminBar, QStringLiteral("Użytkownicy"),
        QStringLiteral("Użytkownicy, role i uprawnienia; zalogowani użytkownicy"), aiUsers,
        [this] { ShowUsers(); });
    FConnectionsButton = FRibbon->AddButton(
        FAdminBar, QStringLiteral("Połączenia z bazą"),
        QStringLiteral("Ustawienia połączenia z bazą danych (od następnego uruchomienia)"),
        aiDatabase, [this] { ShowConnections(); });
    FBackupButton = FRibbon->AddButton(
        FAdminBar, QStringLiteral("Kopia bazy"),
        QStringLiteral(
            "Kopia bazy danych i odtworzenie bazy z kopii (po odtworzeniu program uruchamia się ponownie)"),
        aiSave, [this] { ShowBackup(); });
    FSettingsButton = FRibbon->AddButton(FAdminBar, QStringLiteral("Ustawienia"),
                                         QStringLiteral("Ustawienia programu: kopie bazy danych"),
                                         aiSettings, [this] { ShowSettings(); });

    FHelpTab = FRibbon->AddTab(QStringLiteral("Pomoc"));
    FHelpBar = FHelpTab->AddGroup(QStringLiteral("Pomoc"));
    FAboutButton = FRibbon->AddButton(FHelpBar, QStringLiteral("O programie"), QString(), aiInfo,
                                      [this] { ShowAbout(); });
    FMessages = TAppMessagesNotifier::Attach(FRibbon, FHelpBar);

    FRibbonSettings = TAppRibbonSettings::Attach(FRibbon, FHelpTab);
    // Only changes whose text begins with "Wygląd" go to the log; other ribbon settings pass
    // silently.
    FRibbonSettings->OnChanged = [](const QString &AText) {
        if (AText.startsWith(QStringLiteral("Wygląd")))
            TLogger::InfoFmt(QStringLiteral("Zmieniono wygląd programu (%s)."), {AText});
    };
    FRibbon->SetActiveTab(FHomeTab);
}

// The panels must exist before the constructor and UpdateUserInfo write to them.
void TfrmRevenueMain::BuildStatusBar()
{
    TAppStatusBar::EnsurePanels(statusBar());
    statusBar()->setSizeGripEnabled(true);
}

// Plain text is forced because the labels show user, person and database names: a name such as
// "<b>A</b>" appears as typed instead of being taken for markup by Qt's automatic detection.
QLabel *TfrmRevenueMain::AddWelcomeLabel(QWidget *AParent, const QString &AName)
{
    auto *label = new QLabel(AParent);
    label->setObjectName(AName);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The stretches on both sides of the row and above and below it keep the logo and texts in the
// middle at every window size. The labels start empty and get their texts from UpdateUserInfo.
void TfrmRevenueMain::BuildWelcome()
{
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("pnlClient"));
    auto *centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);

    FWelcome = new QWidget(central);
    FWelcome->setObjectName(QStringLiteral("pnlWelcome"));
    auto *outer = new QVBoxLayout(FWelcome);
    outer->addStretch(1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    FLogo = new QLabel(FWelcome);
    FLogo->setObjectName(QStringLiteral("imgWelcomeLogo"));
    FLogo->setFixedSize(96, 96);
    FLogo->setScaledContents(true);
    // The logo is decoration: a failure to make it is logged and leaves an empty 96 by 96 space,
    // and the window still opens. Only EAppError is handled here; other exceptions go on to the
    // caller.
    try {
        FLogo->setPixmap(TAppLogo::CreateImage());
    } catch (const EAppError &e) {
        TLogger::Warning(e.Message());
    }
    row->addWidget(FLogo, 0, Qt::AlignVCenter);
    row->addSpacing(16);
    auto *texts = new QVBoxLayout;
    FWelcomeLabel = AddWelcomeLabel(FWelcome, QStringLiteral("lblWelcome"));
    QFont big = FWelcomeLabel->font();
    big.setPointSize(20);
    big.setBold(true);
    FWelcomeLabel->setFont(big);
    FUserLabel = AddWelcomeLabel(FWelcome, QStringLiteral("lblUser"));
    FDatabaseLabel = AddWelcomeLabel(FWelcome, QStringLiteral("lblDatabase"));
    FLimitLabel = AddWelcomeLabel(FWelcome, QStringLiteral("lblLimit"));
    FHintLabel = AddWelcomeLabel(FWelcome, QStringLiteral("lblHint"));
    // The lines below the greeting wrap, so that a long limit warning or database name stays
    // inside the window at every scale.
    for (QLabel *label : {FUserLabel, FDatabaseLabel, FLimitLabel, FHintLabel})
        label->setWordWrap(true);
    for (QLabel *label : {FWelcomeLabel, FUserLabel, FDatabaseLabel, FLimitLabel, FHintLabel})
        texts->addWidget(label);
    row->addLayout(texts);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    centralLayout->addWidget(FWelcome, 1);

    // The MDI area shares the layout with the welcome panel, and WindowsChanged shows one or the
    // other. It starts hidden because no tab is open yet.
    FMdiArea = new QMdiArea(central);
    FMdiArea->setObjectName(QStringLiteral("mdiClient"));
    FMdiArea->hide();
    centralLayout->addWidget(FMdiArea, 1);
    setCentralWidget(central);
}

// Only records the rules: the register needs the view right, the administration buttons need an
// administrator. They are applied to a user by Apply at the end of UpdateUserInfo. The Show
// methods check rights again themselves, so a button left enabled is not enough to open a
// function.
void TfrmRevenueMain::BindPermissions()
{
    FMenuPermissions->Bind(FRegisterButton, TRevenueApp::FunctionCode(), upView);
    FMenuPermissions->BindAdminOnly(FUsersButton);
    FMenuPermissions->BindAdminOnly(FConnectionsButton);
    FMenuPermissions->BindAdminOnly(FBackupButton);
    FMenuPermissions->BindAdminOnly(FSettingsButton);
    FMenuPermissions->AddContainer(FRegisterBar);
    FMenuPermissions->AddContainer(FAdminBar);
    FMenuPermissions->AddContainer(FAdminTab);
}

// Call it before the window is shown: showEvent starts the update check only with a user already
// in the session. The copy shares the database, repositories and lock with the program-wide
// record, while a later change of User or Company here stays in this window.
void TfrmRevenueMain::Initialize(const TRevenueSession &ASession)
{
    FSession = ASession;
    UpdateUserInfo();
    StartMessages();
}

void TfrmRevenueMain::showEvent(QShowEvent *AEvent)
{
    QMainWindow::showEvent(AEvent);
    // Once the user sees the window: the check runs in the background and tells only of a
    // newer version.
    if (!FUpdateNotice && TRevenueApp::IsLoggedIn(FSession)) {
        FUpdateNotice = new TAppUpdateNotice(this);
        FUpdateNotice->Start(TRevenueApp::UpdateSettings(FSession));
    }
}

// Called for the first user by Initialize and for each later one by SwitchUser; without a login
// nothing starts.
void TfrmRevenueMain::StartMessages()
{
    if (FMessages && TRevenueApp::IsLoggedIn(FSession))
        FMessages->Start(TRevenueApp::MessageSettings(FSession));
}

// Redraws everything that depends on the session and must be called after its user or person
// changes. It copes with a cleared session: the texts then say that nobody is logged in and that
// there is no connection. It also reads the register through UpdateLimitInfo, so it is not free of
// database work.
void TfrmRevenueMain::UpdateUserInfo()
{
    const TUser &user = FSession.User;
    const bool loggedIn = user.Id != 0;
    const QString role =
        user.IsAdmin ? QStringLiteral("administrator") : QStringLiteral("użytkownik");
    const QString displayName = UserDisplayName(user);
    QStatusBar *bar = statusBar();
    TAppStatusBar::Panel(bar, 0)->setText(
        loggedIn ? Format(QStringLiteral("Użytkownik: %s (%s)"), {displayName, role})
                 : QStringLiteral("Nie zalogowano"));
    TAppStatusBar::Panel(bar, 1)->setText(
        !FSession.ConnectionInfo.isEmpty()
            ? Format(QStringLiteral("Baza danych: %s"), {FSession.ConnectionInfo})
            : QStringLiteral("Brak połączenia z bazą danych"));
    TAppStatusBar::Panel(bar, 3)->setText(CompanyText());
    // Runs after the texts are set, since each tooltip is made from the text its panel holds at
    // that moment.
    for (int i = 0; i < TAppStatusBar::PanelCount; ++i)
        TAppStatusBar::Panel(bar, i)->setToolTip(
            TAppPlainText::ToolTip(TAppStatusBar::Panel(bar, i)->text()));
    const bool hasCompany = TRevenueApp::HasCompany(FSession);
    TAppFormHeader::SetCompanyText(hasCompany ? FSession.Company.ShortName + QStringLiteral(" (")
                                                    + FSession.Company.Email + QStringLiteral(")")
                                              : QString());

    FWelcomeLabel->setText(loggedIn ? Format(QStringLiteral("Witaj, %s"), {displayName})
                                    : QStringLiteral("Witaj"));
    FUserLabel->setText(loggedIn
                            ? Format(QStringLiteral("Zalogowano jako %s (%s)."), {user.Login, role})
                            : QString());
    FDatabaseLabel->setText(!FSession.ConnectionName.isEmpty()
                                ? Format(QStringLiteral("Baza danych: %s - %s"),
                                         {FSession.ConnectionName, FSession.ConnectionInfo})
                                : QString());

    // The title grows from left to right: with the person "Sklep" and the user "Anna" it becomes
    // "Kolvarina przychodów - Sklep - Anna". Without a login or a person that part is left out
    // together with its dash.
    QString title = TRevenueApp::ProgramTitle();
    if (hasCompany)
        title += QStringLiteral(" - ") + FSession.Company.ShortName;
    setWindowTitle(loggedIn ? Format(QStringLiteral("%s - %s"), {title, displayName}) : title);

    FHintLabel->setText(QStringLiteral("Wybierz funkcję programu na wstążce u góry okna."));
    SetLabelColor(FHintLabel, TAppTheme::TextColor());
    FAboutButton->setToolTip(TAppPlainText::ToolTip(Format(
        QStringLiteral("Informacje o programie: wersja %s, użytkownik %s, baza danych %s"),
        {VersionText(), loggedIn ? displayName : QStringLiteral("-"),
         FSession.ConnectionInfo.isEmpty() ? QStringLiteral("-") : FSession.ConnectionInfo})));
    UpdateLimitInfo();
    // Applied on every refresh, so that after a switch the buttons follow the new user's rights,
    // and with an empty user those of nobody.
    FMenuPermissions->Apply(user);
}

// The brackets appear only when there is an address, so a person without one is shown by the short
// name alone.
QString TfrmRevenueMain::CompanyText() const
{
    if (!TRevenueApp::HasCompany(FSession))
        return QStringLiteral("Nie wybrano osoby");
    QString text = QStringLiteral("Osoba: ") + FSession.Company.ShortName;
    if (!FSession.Company.Email.isEmpty())
        text += QStringLiteral(" (") + FSession.Company.Email + QStringLiteral(")");
    return text;
}

// Fills the limit line of the welcome panel. Without a connection or a chosen person there is no
// repository, and the line is emptied. A failed read does not leave this method: its message takes
// the place of the limit text, in the error colour.
void TfrmRevenueMain::UpdateLimitInfo()
{
    QString text;
    bool warning = false;
    // Read once, so that the rule, the summary and FLimitDate speak of the same day even when
    // midnight passes during the read.
    const QDate today = TDateUtils::Today();
    try {
        const std::unique_ptr<TRevenueRegisterRepository> repository =
            TRevenueApp::NewRegisterRepository(FSession);
        if (repository) {
            // Only the entries of today's limit period count for its summary and warning.
            const TRevenueLimitRule rule = LimitRuleAt(today);
            TRevenuePeriodSummary summary;
            summary.Rule = rule;
            // Totals alone can hide a passed limit. With a limit of 100 and entries of 60, 70 and
            // -40 the sum is 90, yet it stood at 130 after the second entry; the negative Lowest
            // sends such a period to the full reading below. With 60 and 30 the sum of 90 is
            // enough. When the rule has no valid period start, the empty totals are not used and
            // the entries are read without a range.
            const TRevenueRangeTotals totals =
                rule.PeriodStart.isValid()
                    ? repository->RangeTotals(rule.PeriodStart, rule.PeriodEnd)
                    : TRevenueRangeTotals();
            // The day the limit was passed needs the entries in register order, though only
            // their days and amounts. A period without corrections below zero whose total
            // stays within its limit never passed it, and its sums tell all: a long register
            // is not read entry by entry.
            if (rule.PeriodStart.isValid() && totals.Lowest >= TMoney()
                && (rule.Limit <= TMoney() || totals.Revenue <= rule.Limit))
                summary.Revenue = totals.Revenue;
            else
                summary = LimitSummaryAt(rule.PeriodStart.isValid() ? repository->GetEntryAmounts(
                                             rule.PeriodStart, rule.PeriodEnd)
                                                                    : repository->GetEntryAmounts(),
                                         today);
            text = SummaryWarning(summary, warning);
            // No warning to give, so the ordinary state of the limit is shown. The leading colons
            // pick the free function; without them the name would mean this class's own LimitText,
            // which takes no argument.
            if (text.isEmpty())
                text = ::LimitText(summary) + QStringLiteral(".");
        }
    } catch (const std::exception &e) {
        text = TAppGuard::ErrorText(e);
        warning = true;
    }
    // Stored after a failure too, so the timer does not repeat a failing read every minute: the
    // next try comes with a new day, the return of the welcome panel or a refresh of the session's
    // texts.
    FLimitDate = today;
    FLimitWarning = warning;
    FLimitLabel->setText(text);
    SetLabelColor(FLimitLabel, warning ? TAppTheme::ErrorColor() : TAppTheme::TextColor());
}

// While tabs cover the welcome panel nothing is read, and nothing is lost by it: WindowsChanged
// reads the limit anew when the panel returns. isHidden asks about the panel's own state, so a
// minimised main window does not count as hidden.
void TfrmRevenueMain::CheckDateChange()
{
    if (TDateUtils::Today() != FLimitDate && !FWelcome->isHidden())
        UpdateLimitInfo();
}

// Changes one colour in a copy of the label's palette and sets it back, leaving the other colours
// as they were.
void TfrmRevenueMain::SetLabelColor(QLabel *ALabel, const QColor &AColor)
{
    QPalette palette = ALabel->palette();
    palette.setColor(QPalette::WindowText, AColor);
    ALabel->setPalette(palette);
}

// Called by the theme, which is why UpdateLimitInfo keeps its verdict in FLimitWarning: the right
// colour can be chosen without the summary.
void TfrmRevenueMain::ThemeChanged()
{
    // Only the colours change: the register is not read again for them.
    SetLabelColor(FLimitLabel, FLimitWarning ? TAppTheme::ErrorColor() : TAppTheme::TextColor());
    SetLabelColor(FHintLabel, TAppTheme::TextColor());
}

void TfrmRevenueMain::WindowsChanged()
{
    const bool welcome = TAppMdi::ChildCount() == 0;
    // The entries can only have changed in a tab, so the limit is read again when the
    // welcome panel comes back after the last tab; the first tab's registering (before it is
    // a tab) and other changes while the panel shows read nothing.
    const bool returns = welcome && FWelcome->isHidden();
    // The switch must follow the calculation above: once the panel is made visible, isHidden no
    // longer tells that it had been away. Closing the last of two tabs gives a count of 0 with the
    // panel hidden, so the limit is read; closing the first gives 1 and reads nothing.
    FMdiArea->setVisible(!welcome);
    FWelcome->setVisible(welcome);
    if (returns)
        UpdateLimitInfo();
}

// An index without a panel gives an empty text instead of a crash.
QString TfrmRevenueMain::PanelText(int AIndex) const
{
    const QLabel *panel = TAppStatusBar::Panel(statusBar(), AIndex);
    return panel ? panel->text() : QString();
}

QString TfrmRevenueMain::WelcomeText() const
{
    return FWelcomeLabel->text();
}

QString TfrmRevenueMain::UserText() const
{
    return FUserLabel->text();
}

QString TfrmRevenueMain::DatabaseText() const
{
    return FDatabaseLabel->text();
}

QString TfrmRevenueMain::HintText() const
{
    return FHintLabel->text();
}

QString TfrmRevenueMain::LimitText() const
{
    return FLimitLabel->text();
}

// Hands back the answer it was given, so callers can test and leave in one condition. The refusal
// is shown here, and they add no message of their own.
bool TfrmRevenueMain::RequireRight(bool AAllowed, const QString &ATitle)
{
    if (!AAllowed)
        TAppDialog::Error(QStringLiteral("Nie masz uprawnień do tej funkcji programu."), ATitle);
    return AAllowed;
}

// The login is tested first, so without a user no administration object is made and no account is
// asked about.
bool TfrmRevenueMain::IsAdministrator(const QString &AAction) const
{
    // Rights taken away on another computer count at once, not only at the next login.
    return TRevenueApp::IsLoggedIn(FSession)
           && TUserAdministration(FSession.Users.get(), FSession.User).Allows(AAction);
}

// Three gates in order: the rights loaded at login, then the connection and the person, then the
// account as stored. Only after them is the tab opened, under the function code as its key.
void TfrmRevenueMain::ShowRegister()
{
    if (!RequireRight(HasPermission(FSession.User, TRevenueApp::FunctionCode(), upView),
                      RegisterTitle))
        return;
    if (!TRevenueApp::IsConnected(FSession) || !TRevenueApp::HasCompany(FSession)) {
        // Inside this branch a chosen person means that the connection is what is missing. When
        // both are missing, the message asks for the person.
        TAppDialog::Error(TRevenueApp::HasCompany(FSession)
                              ? QStringLiteral("Brak połączenia z bazą danych.")
                              : QStringLiteral("Wybierz osobę - kolvarina dotyczy wybranej osoby."),
                          RegisterTitle);
        return;
    }
    // Asked again of the account as it is stored now: a right taken away, or the account
    // switched off, on another computer counts at once.
    TUser stored;
    // No repository or an account that cannot be found counts as no right, and the same refusal is
    // shown.
    const bool found = FSession.Users && ReadStoredAccount(*FSession.Users, FSession.User, stored);
    if (!RequireRight(found && HasPermission(stored, TRevenueApp::FunctionCode(), upView),
                      RegisterTitle))
        return;
    // The tab's function holds copies of the session and the factory, not this window, so a later
    // change of person here does not alter what it was made with. The copied shared pointers keep
    // the repositories alive as long as the function lives.
    const TRevenueSession session = FSession;
    const bool editable = TRevenueApp::RegisterEditable(session);
    const TRevenueRegisterFactory factory = RegisterWindowFactory;
    TAppMdi::Open(TRevenueApp::FunctionCode(), [session, editable, factory]() -> QWidget * {
        return factory ? factory(session, editable) : nullptr;
    });
}

void TfrmRevenueMain::ShowUsers()
{
    const QString title = QStringLiteral("Użytkownicy");
    if (!RequireRight(IsAdministrator(title), title))
        return;
    // The users window gets bare pointers to the repository and the lock, which the session owns.
    // Its tab must therefore be gone before the session is released; closeEvent and the destructor
    // see to that by freeing all tabs.
    const TRevenueSession session = FSession;
    TAppMdi::Open(QStringLiteral("Uzytkownicy"), [session]() -> QWidget * {
        return TfrmUsers::CreateForProgram(session.Users.get(), session.User,
                                           TRevenueApp::CompanyInfos(session),
                                           session.UserLock.get());
    });
}

// Lends the backup window two steps that only the main window can do: letting go of the database,
// and restarting the program. The second marks the automatic backup as done, so the close on the
// way to the restart does not make one.
void TfrmRevenueMain::ShowBackup()
{
    const QString title = QStringLiteral("Kopia bazy danych");
    if (!TRevenueApp::IsConnected(FSession)) {
        TAppDialog::Error(QStringLiteral("Brak połączenia z bazą danych."), title);
        return;
    }
    if (!RequireRight(IsAdministrator(QStringLiteral("Kopia bazy")), title))
        return;
    TfrmDbBackup::ExecuteForProgram(
        FSession.ConnectionParams, FSession.User.Login, [this] { return ReleaseDatabase(); },
        [this] {
            FAutoBackupDone = true;
            if (RestartProgram)
                RestartProgram();
        },
        ExecuteBackup);
}

// The tabs go first, since they work on the connection about to be released. If one stays open the
// result is false and the connection is untouched. After the release FAutoBackupDone is set, so
// that neither closeEvent nor the exit option tries a backup on a database already let go.
bool TfrmRevenueMain::ReleaseDatabase()
{
    if (!CloseAllWindows(QStringLiteral("Odtworzenie bazy danych")))
        return false;
    TRevenueApp::ReleaseDatabase(FSession);
    FAutoBackupDone = true;
    return true;
}

// False means at least one tab stayed open, and the user has been told; callers just stop, before
// they have changed anything.
bool TfrmRevenueMain::CloseAllWindows(const QString &ATitle)
{
    if (TAppMdi::CloseAll())
        return true;
    TAppDialog::Information(
        QStringLiteral("Zamknij otwarte okna programu (zakładki) i spróbuj ponownie."), ATitle);
    return false;
}

// True only when a different person was chosen: going from Id 3 to Id 5 is a change, while a
// cancelled choice or picking 3 again is not. SwitchUser relies on this, because for a user
// without access to the current person keeping it is no answer.
bool TfrmRevenueMain::ChangeCompany()
{
    if (!RequireRight(TRevenueApp::IsLoggedIn(FSession), QStringLiteral("Zmiana osoby")))
        return false;
    if (!CloseAllWindows(QStringLiteral("Zmiana osoby")))
        return false;
    // Taken before the dialog, which writes its choice straight into FSession.
    const qint32 previous = FSession.Company.Id;
    const bool changed =
        ExecuteSelectCompany && ExecuteSelectCompany(FSession) && FSession.Company.Id != previous;
    if (changed)
        TLogger::InfoFmt(QStringLiteral("Użytkownik %s zmienił osobę na %s."),
                         {FSession.User.Login, FSession.Company.ShortName});
    UpdateUserInfo();
    return changed;
}

// Logs the current user out and the next one in without ending the program. The order is: close
// the tabs, hide the window, empty the user, stop the watch, release the lock, then ask for the
// login. Anything but a completed login with a person the user may see ends in TerminateProgram.
// If a tab refuses to close, nothing has happened yet and the old user stays.
void TfrmRevenueMain::SwitchUser()
{
    if (!CloseAllWindows(QStringLiteral("Zmiana użytkownika")))
        return;
    const bool wasVisible = isVisible();
    if (wasVisible)
        hide();
    // A copy, because the session's user is emptied next while the log messages still need the old
    // login.
    const TUser old = FSession.User;
    TLogger::InfoFmt(QStringLiteral("Wylogowano użytkownika %s."), {old.Login});
    FSession.User = TUser();
    // The login window takes the next user's lock; a watch of the user who left would answer
    // a request for that one, under the wrong name. A new watch starts after the login.
    TAppStartup::StopTakeoverWatch();
    if (FSession.UserLock) {
        // A lock that cannot be released is only logged; the switch goes on, as the old user is
        // already out of the session.
        try {
            FSession.UserLock->Release();
        } catch (const std::exception &e) {
            TLogger::ErrorFmt(QStringLiteral("Nie udało się zwolnić blokady użytkownika %s: %s"),
                              {old.Login, TAppGuard::ErrorText(e)});
        }
    }
    TRevenueApp::BindWindowScale(FSession);

    TUser user;
    // With no login function set the switch counts as cancelled and the program ends, rather than
    // going on with nobody logged in.
    TLoginOutcome outcome = ExecuteLogin ? ExecuteLogin(user) : loCancelled;
    if (outcome == loSuccess) {
        // Set before the steps below, which all work from the session: the window scale, the
        // access check, the company roles and ChangeCompany, which refuses to run without a
        // logged-in user.
        FSession.User = user;
        // The watch goes on for the new user, whose name its messages must give.
        TAppStartup::StartTakeoverWatch(FSession.UserLock.get(), UserDisplayName(user),
                                        FSession.Users.get());
        TRevenueApp::BindWindowScale(FSession);
        if (TRevenueApp::HasCompany(FSession)) {
            // The person chosen by the previous user is kept when the new one has access to it,
            // and only the roles are set anew. Otherwise another person must be chosen before the
            // window comes back.
            if (HasCompanyAccess(FSession.User, FSession.Company.Id)) {
                TRevenueApp::ApplyCompanyRoles(FSession);
            } else {
                TLogger::InfoFmt(
                    QStringLiteral("Użytkownik %s nie ma dostępu do osoby %s - wybór innej osoby."),
                    {user.Login, FSession.Company.ShortName});
                if (!ChangeCompany()) {
                    TLogger::InfoFmt(
                        QStringLiteral(
                            "Program zamknięty - użytkownik %s nie wybrał osoby, do której ma dostęp."),
                        {user.Login});
                    // Turns the finished login back into a cancelled one: with the user empty and
                    // the outcome changed, no messages start, the window stays hidden and the
                    // program ends below.
                    FSession.User = TUser();
                    outcome = loCancelled;
                }
            }
        } else {
            TRevenueApp::ApplyCompanyRoles(FSession);
        }
    }
    UpdateUserInfo();
    if (outcome == loSuccess)
        StartMessages();
    // Also reached after a refused choice of person, in which case the log holds both that reason
    // and the line about a cancelled login.
    if (outcome != loSuccess) {
        TLogger::Info(
            outcome == loLocked ? QStringLiteral(
                "Program zamknięty po przekroczeniu dopuszczalnej liczby prób logowania.")
                                : QStringLiteral("Program zamknięty - logowanie anulowane."));
        if (TerminateProgram)
            TerminateProgram();
    }
    // A window that was hidden before the switch stays hidden, and so does one that nobody is
    // logged in to while the program is ending.
    if (wasVisible && FSession.User.Id != 0)
        show();
}

// Only too many wrong passwords end the program. A successful change and a cancelled one both
// leave the session as it is.
void TfrmRevenueMain::ChangePassword()
{
    if (!RequireRight(TRevenueApp::IsLoggedIn(FSession), QStringLiteral("Zmiana hasła")))
        return;
    const TLoginOutcome outcome =
        ExecuteChangePassword ? ExecuteChangePassword(FSession.User) : loCancelled;
    if (outcome != loLocked)
        return;
    TLogger::ErrorFmt(
        QStringLiteral(
            "Program zamknięty - przekroczono liczbę prób podania hasła przy zmianie hasła (%s)."),
        {FSession.User.Login});
    if (TerminateProgram)
        TerminateProgram();
}

// The window edits the connections file; the running session keeps its present connection, which
// is why a saved change is answered with a note about the restart.
void TfrmRevenueMain::ShowConnections()
{
    const QString title = QStringLiteral("Połączenia z bazą");
    if (!RequireRight(IsAdministrator(title), title))
        return;
    if (ExecuteConnections && ExecuteConnections(FSession.ConfigFileName))
        TAppDialog::Success(
            QStringLiteral(
                "Zapisano ustawienia połączenia z bazą danych. Zmiana zacznie działać po ponownym uruchomieniu programu."),
            QStringLiteral("Zapisano ustawienia połączenia"));
}

void TfrmRevenueMain::ShowSettings()
{
    const QString title = QStringLiteral("Ustawienia");
    if (!RequireRight(IsAdministrator(title), title))
        return;
    TProgramSettingsOptions options;
    options.Parameters = FSession.Parameters.get();
    options.ConnectionParams = FSession.ConnectionParams;
    options.CanEditBackup = FSession.User.IsAdmin;
    // Lets the settings window ask again while it is open, so the answer need not rest on the
    // check made above. It captures this window, which must outlive the dialog.
    options.StillAdministrator = [this, title] { return IsAdministrator(title); };
    if (ExecuteSettings)
        ExecuteSettings(options);
}

void TfrmRevenueMain::ShowAbout()
{
    TAppDialog::Information(AboutText(), QStringLiteral("O programie"));
}

// Kept apart from ShowAbout so that the text can be had without opening a dialog. A missing person
// or connection is shown as a dash.
QString TfrmRevenueMain::AboutText() const
{
    QStringList lines;
    lines << QStringLiteral(
        "Kolvarina przychodów - uproszczona kolvarina sprzedaży działalności nierejestrowanej");
    lines << QStringLiteral("Wersja: ") + VersionText();
    lines << QString();
    lines << QStringLiteral("Użytkownik: ") + UserDisplayName(FSession.User);
    lines << QStringLiteral("Osoba: ")
                 + (TRevenueApp::HasCompany(FSession)
                        ? FSession.Company.Name + QStringLiteral(" (") + FSession.Company.Email
                              + QStringLiteral(")")
                        : QStringLiteral("-"));
    lines << QStringLiteral("Baza danych: ")
                 + (FSession.ConnectionInfo.isEmpty() ? QStringLiteral("-")
                                                      : FSession.ConnectionInfo);
    return lines.join(Crlf);
}

void TfrmRevenueMain::closeEvent(QCloseEvent *AEvent)
{
    // The exit guard has asked its question already; this handler never refuses the close.
    if (!FAutoBackupDone) {
        // Set before the backup starts: should another close event arrive while it is running,
        // that one does not begin a second backup.
        FAutoBackupDone = true;
        TRevenueApp::BackupAtClose(FSession);
    }
    // The tabs are freed while the session still holds the repositories they use.
    TAppMdi::FreeAll();
    AEvent->accept();
    // A window can get more than one close event, but the program is told to quit once. The call
    // is queued, so the event loop ends only after this handler has returned and the close is
    // complete.
    if (!FClosed) {
        FClosed = true;
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    }
}
