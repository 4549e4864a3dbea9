/*
 * Drives the revenue program's main window against a migrated SQLite database in a test folder and
 * checks its texts, ribbon, tabs, dialogs, log and way of ending. The fixture starts a session
 * with an administrator, two further users and two persons, and OpenMain puts a chosen user into
 * it and shows a new window. Tests then trigger ribbon actions or call the commands directly.
 * Dialogs, login, backup, restart and program end go through replaceable functions that record the
 * call and return a scripted answer. A second fixture opens the real register on a real display
 * and works it with the mouse. Clock, appearance, scale and several hooks are program-wide, so
 * they are set before the window exists and put back afterwards.
 */
#include "MakerServerTestSupport.h"
#include "ShellTestSupport.h"

#include <database/uDatabase.h>
#include <database/uDbAutoBackup.h>
#include <database/uDbAutoBackupForm.h>
#include <framework/uAppExitGuard.h>
#include <framework/uAppFormHeader.h>
#include <framework/uAppScale.h>
#include <framework/uAppTheme.h>
#include <framework/uAppWindows.h>
#include <framework/uDateUtils.h>
#include <register/uCompanyForm.h>
#include <register/uCompanyRepository.h>
#include <register/uCompanySelectForm.h>
#include <register/uPrintReport.h>
#include <register/uRevenueRegister.h>
#include <register/uRevenueRegisterForm.h>
#include <register/uRevenueRegisterRepository.h>
#include <shell/uAppMdi.h>
#include <shell/uAppRibbon.h>
#include <shell/uAppRibbonSettings.h>
#include <shell/uAppServerConfig.h>
#include <shell/uAppStartup.h>
#include <shell/uAppStatusBar.h>
#include <shell/uAppUpdateNotice.h>
#include <shell/uRevenueApp.h>
#include <shell/uRevenueMainForm.h>
#include <users/uMenuPermissions.h>
#include <users/uUserForm.h>
#include <users/uUserRepository.h>
#include <users/uUserSessionLock.h>
#include <users/uUsersForm.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <support/FixedDesktop.h>
#include <support/ProgramSession.h>
#include <support/RealDisplay.h>
#include <support/TestSupport.h>
#include <support/WindowTexts.h>
#include <support/database/StatementTrace.h>
#include <support/database/TestDatabase.h>

namespace {

// Qt does not deliver deferred deletions from a plain processEvents call made outside a running
// event loop, so they are sent explicitly first. Handling one event can post another, for instance
// a closed tab whose deletion leads to a layout change, and therefore the pair runs three times.
// Tests call this after closing a tab and before they look at the welcome panel.
void ProcessEvents()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
}

// A register window as far as the main window is concerned: a tab of its own.
class TFakeRegister : public QLabel
{
public:
    // The person's short name becomes the label's text, which lets a test read back from the open
    // tab which person the register was opened for: "Kowalski" at first, "Nowak" after a change of
    // person.
    explicit TFakeRegister(const TRevenueSession &ASession)
        : QLabel(ASession.Company.ShortName)
    {
        setWindowTitle(QStringLiteral("Kolvarina sprzedaży"));
    }
    // While true, closeEvent ignores the event, QWidget::close() returns false and the tab stays.
    // This is how a test plays a register that will not let itself be closed.
    bool Refuse = false;

protected:
    void closeEvent(QCloseEvent *AEvent) override
    {
        if (Refuse)
            AEvent->ignore();
        else
            AEvent->accept();
    }
};

// A prepared session as the start leaves it: a migrated database, the repositories, an
// administrator, a user with the register, one without it, and two persons.
class RevenueMain : public testing::Test
{
protected:
    // The order matters: clock, appearance, scale and password cost are set before the session
    // starts, and the users and persons are added only once its repositories exist. A failed start
    // leaves SetUp at the assertion, googletest then skips the test body, and TearDown still runs.
    void SetUp() override
    {
        // Lowered before the first password is set below, because each test creates its users anew
        // and would otherwise pay the full cost for every one of them. TearDown sets 600000 again.
        SetDefaultPasswordIterationsForTests(1000);
        TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
        TAppTheme::SetMode(tmSystem, false);
        TAppScale::SetScale(100, false);
        // A fixed day keeps the limit texts and the log independent of the day of the run. The
        // 31st of March is also the last day of a month and a quarter, so LimitTextFollowsTheDay
        // reaches a new period by moving on one day.
        TDateUtils::SetClockForTests([] { return QDateTime(QDate(2026, 3, 31), QTime(10, 0)); });
        QString error;
        ASSERT_TRUE(StartProgramSession(FSession, FFolder.Params(), error)) << error.toStdString();
        // Points into the test's own folder. The connections command hands this name to its
        // window, and the test of that command compares the two.
        FSession.ConfigFileName =
            FFolder.Folder().FilePath(QStringLiteral("Kolvarina_Polaczenia.dat"));
        // Copies the account the start left in the session, since the session's user changes with
        // each OpenMain.
        FAdmin = FSession.User;
        FReader = AddUser(QStringLiteral("kasia"),
                          {{TRevenueApp::FunctionCode(), {upView, upAdd, upEdit}}});
        FStranger = AddUser(QStringLiteral("obcy"), {});
        FJan = AddPerson(QStringLiteral("Kowalski"), QStringLiteral("jan@example.com"));
        FAnna = AddPerson(QStringLiteral("Nowak"), QStringLiteral("anna@example.com"));
        // Whatever the calls above left in the session, each test begins with the administrator
        // and Kowalski as the person.
        FSession.User = FAdmin;
        FSession.Company = FJan;
    }
    // Takes things down in the reverse order of their use: first the hooks that could refer to a
    // test's local variables, then the window, which works on the session, and only then the
    // session itself. Releasing the session first would leave the window's destructor without the
    // database and user it was initialised with.
    void TearDown() override
    {
        TfrmCompanySelect::Exec = nullptr;
        TfrmCompany::Exec = nullptr;
        FMain.reset();
        TAppWindows::SetMainWindow(nullptr);
        ForgetTheProgramsEnd();
        TRevenueApp::ReleaseSession(FSession);
        TDateUtils::SetClockForTests({});
        SetDefaultPasswordIterationsForTests(600000);
        TAppTheme::SetMode(tmSystem, false);
    }

    // The full name is the login with " Lis" added, so "kasia" appears in the window title as
    // "kasia Lis (kasia)". The object returned is the one that went through Save, and the tests
    // look the account up again by its Id. No list of persons is set here, so a user made this way
    // is not tied to particular ones.
    TUser AddUser(const QString &ALogin, const TFunctionPermissions &APermissions)
    {
        TUser user;
        ClearUser(user);
        user.Login = ALogin;
        user.FullName = ALogin + QStringLiteral(" Lis");
        user.Permissions = APermissions;
        SetUserPassword(user, QStringLiteral("haslo"));
        FSession.Users->Save(user);
        return user;
    }
    // The short name serves as the surname too. "Kowalski" thus gives the short name "Kowalski"
    // for the status bar and the full name "Jan Kowalski", which the text of the about window
    // shows.
    TCompany AddPerson(const QString &AShortName, const QString &AEmail)
    {
        return SavePerson(FSession, {AShortName, QStringLiteral("Jan"), AShortName,
                                     QStringLiteral("Jan ") + AShortName, AEmail});
    }
    // Stores the entry for the person now in the session, through a repository of its own on the
    // session's connection. Nothing here tells an open main window about it, so a test opens a
    // window afterwards, closes the last tab or calls UpdateLimitInfo before it expects a new
    // limit text.
    void AddEntry(const QDate &ADate, TMoney AAmount)
    {
        TRevenueRegisterRepository repository(&FSession.Database->UniConnection(),
                                              FSession.Company.Id);
        TRevenueEntry entry;
        entry.CompanyId = FSession.Company.Id;
        entry.SaleDate = ADate;
        entry.Amount = AAmount;
        entry.Description = QStringLiteral("Sprzedaż");
        repository.SaveEntry(entry, QStringLiteral("Admin"));
    }
    // With ARealRegister the register command opens the program's own register window.
    TfrmRevenueMain &OpenMain(const TUser &AUser, bool ARealRegister = false)
    {
        // The user must be in the session before the roles are applied to it, and both must be
        // done before Initialize builds the window's state from the session.
        FSession.User = AUser;
        TRevenueApp::ApplyCompanyRoles(FSession);
        // The window that goes clears the program-wide hooks; it must go before the next sets them.
        FMain.reset();
        // An assignment alone would construct the new window before destroying the old one, which
        // is why the reset above is a step of its own.
        FMain = std::make_unique<TfrmRevenueMain>();
        TAppWindows::SetMainWindow(FMain.get());
        // The fake register keeps tests of the main window free of the register's own queries and
        // dialogs. A test may still replace the factory after OpenMain, because it is used when
        // the register command runs and not while the window is set up.
        if (!ARealRegister)
            FMain->RegisterWindowFactory = [](const TRevenueSession &ASession, bool) {
                return new TFakeRegister(ASession);
            };
        // Counts the requests to end the program instead of ending it, so a test can go on to
        // examine the window that asked.
        FMain->TerminateProgram = [this] { ++FTerminated; };
        FMain->Initialize(FSession);
        FMain->show();
        // The reference is good until the next OpenMain or FMain.reset(), both of which destroy
        // the window. Tests that open several windows in turn must not go back to an earlier one.
        return *FMain;
    }
    // Reads the log afresh on each call, so last() is the newest line at that moment and two calls
    // can be compared to show that nothing was written in between.
    QStringList Log() const { return LogLines(FFolder.LogText()); }

    // Members are destroyed in the reverse order of their declaration: the window before the
    // session, the session before the folder that holds its database, and the environment last.
    // Keep that order when adding a member that uses another.
    TTestEnvironment FEnvironment;
    TTestSqliteDatabase FFolder;
    TRevenueSession FSession;
    // The users and persons kept here are copies from the time of SetUp. A test that saves a
    // changed account leaves them as they were, which several tests use to set a stale copy
    // against the stored account.
    TUser FAdmin;
    TUser FReader;
    TUser FStranger;
    TCompany FJan;
    TCompany FAnna;
    std::unique_ptr<TfrmRevenueMain> FMain;
    // googletest builds a new fixture for each test, so the count starts from zero every time.
    int FTerminated = 0;
};

// Takes one window through four states: no session, an administrator with a person, a user without
// a person, and a person without an e-mail. It is built by hand, since OpenMain would initialise
// it before the first state could be seen. Calling Initialize again must replace every text of the
// previous session, which is what the later states check.
TEST_F(RevenueMain, ShowsWhoWorksOnWhichDatabaseForWhichPerson)
{
    FMain = std::make_unique<TfrmRevenueMain>();
    EXPECT_EQ(FMain->UserPanelText(), QStringLiteral("Nie zalogowano"));
    EXPECT_EQ(FMain->DatabasePanelText(), QStringLiteral("Brak połączenia z bazą danych"));
    // KOLVARINA_VERSION is a string literal joined to its neighbours at compile time. The panel
    // shows it with ".0" added.
    EXPECT_EQ(FMain->VersionPanelText(), QStringLiteral("Wersja " KOLVARINA_VERSION ".0"));
    EXPECT_EQ(FMain->CompanyPanelText(), QStringLiteral("Nie wybrano osoby"));
    EXPECT_EQ(FMain->windowTitle(), QStringLiteral("Kolvarina przychodów"));
    EXPECT_EQ(FMain->WelcomeText(), QStringLiteral("Witaj"));
    EXPECT_TRUE(FMain->UserText().isEmpty());
    EXPECT_TRUE(FMain->LimitText().isEmpty());

    FMain->Initialize(FSession);
    const QString info = QStringLiteral("SQLite: ") + FFolder.FileName();
    EXPECT_EQ(FMain->UserPanelText(),
              QStringLiteral("Użytkownik: Administrator (Admin) (administrator)"));
    EXPECT_EQ(FMain->DatabasePanelText(), QStringLiteral("Baza danych: ") + info);
    EXPECT_EQ(FMain->CompanyPanelText(), QStringLiteral("Osoba: Kowalski (jan@example.com)"));
    EXPECT_EQ(FMain->windowTitle(),
              QStringLiteral("Kolvarina przychodów - Kowalski - Administrator (Admin)"));
    EXPECT_EQ(FMain->WelcomeText(), QStringLiteral("Witaj, Administrator (Admin)"));
    EXPECT_EQ(FMain->UserText(), QStringLiteral("Zalogowano jako Admin (administrator)."));
    EXPECT_EQ(FMain->DatabaseText(), QStringLiteral("Baza danych: Test - ") + info);
    EXPECT_EQ(FMain->HintText(),
              QStringLiteral("Wybierz funkcję programu na wstążce u góry okna."));
    // The form header's person is static and thus shared by all forms. Initialize sets it, a
    // session without a person empties it, and the end of the main window clears it, as
    // ClosingFreesTheTabsAndTheEndIsLogged checks.
    EXPECT_EQ(TAppFormHeader::CompanyText(), QStringLiteral("Kowalski (jan@example.com)"));

    FSession.User = FReader;
    FSession.Company = TCompany();
    FMain->Initialize(FSession);
    EXPECT_EQ(FMain->UserPanelText(), QStringLiteral("Użytkownik: kasia Lis (kasia) (użytkownik)"));
    EXPECT_EQ(FMain->windowTitle(), QStringLiteral("Kolvarina przychodów - kasia Lis (kasia)"));
    EXPECT_EQ(FMain->CompanyPanelText(), QStringLiteral("Nie wybrano osoby"));
    EXPECT_TRUE(TAppFormHeader::CompanyText().isEmpty());
    EXPECT_TRUE(FMain->LimitText().isEmpty()) << "no person, no limit";

    TCompany noMail = FJan;
    noMail.Email.clear();
    FSession.Company = noMail;
    FMain->Initialize(FSession);
    EXPECT_EQ(FMain->CompanyPanelText(), QStringLiteral("Osoba: Kowalski"));
    // An empty e-mail is shown in two ways: the status panel drops the brackets and reads "Osoba:
    // Kowalski", while the form header keeps them and reads "Kowalski ()".
    EXPECT_EQ(TAppFormHeader::CompanyText(), QStringLiteral("Kowalski ()"));
}

// The names typed for a user and a person read as typed in the tooltips of the status bar and
// of "O programie".
TEST_F(RevenueMain, NamesThatLookLikeMarkupReadAsTypedInTheTooltips)
{
    TUser user = FReader;
    // Qt labels and tooltips in their automatic text format take a string with such tags for rich
    // text. They would then show a bold name without its tags and try to load the image instead of
    // showing the characters typed.
    user.FullName = QStringLiteral("<b>Kasia</b> <img src=\"file:///etc/hostname\">");
    FSession.Users->Save(user);
    // The entities cover the other half of the escaping: "&lt;biuro&gt;" has to appear with its
    // ampersands and not be turned into "<biuro>".
    FSession.Company.ShortName = QStringLiteral("<i>Kowalski</i> &lt;biuro&gt;");
    TfrmRevenueMain &main = OpenMain(user);
    EXPECT_THAT(main.UserPanelText(), Includes(user.FullName));
    EXPECT_THAT(main.CompanyPanelText(), Includes(FSession.Company.ShortName));
    // Each panel is compared twice, as the label draws it and as its tooltip shows it, because the
    // two are rendered separately and each could read the text as markup.
    for (int index = 0; index < TAppStatusBar::PanelCount; ++index) {
        QLabel *panel = TAppStatusBar::Panel(main.statusBar(), index);
        EXPECT_EQ(ShownLabelText(panel), panel->text()) << index;
        EXPECT_EQ(ShownToolTip(panel), panel->text()) << index;
    }
    QToolButton *about = nullptr;
    // AboutButton() is an action and the tooltip on screen belongs to the tool button on the
    // ribbon, so the button is found by the action it carries.
    for (QToolButton *button : main.findChildren<QToolButton *>()) {
        if (button->defaultAction() == main.AboutButton())
            about = button;
    }
    ASSERT_TRUE(about);
    EXPECT_THAT(ShownToolTip(about), Includes(user.FullName));
}

// The update check runs once, when the main window is first shown: a newer version is told
// with what changed since the installed one; none newer, or a refusing server, shows nothing
// and only the log says so.
TEST_F(RevenueMain, TellsOfANewerVersionOnceAfterTheWindowIsShown)
{
    TMakerServer server;
    if (!server.IsRunning())
        GTEST_SKIP() << server.Error().toStdString();
    // Server and token are set before OpenMain, since showing the window is what starts the check.
    // The token is expected again in the recorded request further down.
    TAppServerConfig::SetServerForTests(server.BaseUrl(), server.PublicKey());
    TAppServerConfig::SaveAccessToken(*FSession.Parameters, QStringLiteral("token-firmy"));
    // Builds a release answer with one latest version and a list of earlier changes. With 99.0 as
    // the latest, the notice is to list the notes of 99.0 and 98.1 but not those of 0.0.1, which
    // is older than the installed version.
    const auto release = [](const QString &AVersion) {
        return QJsonObject{
            {QStringLiteral("product"), TRevenueApp::ProductCode()},
            {QStringLiteral("platform"), QStringLiteral("Win64")},
            {QStringLiteral("latest"),
             QJsonObject{{QStringLiteral("version"), AVersion},
                         {QStringLiteral("sha256"), QStringLiteral("AAAA")},
                         {QStringLiteral("size"), 10},
                         {QStringLiteral("notes"), QStringLiteral("Limit na 2027 rok.")}}},
            {QStringLiteral("changes"),
             QJsonArray{QJsonObject{{QStringLiteral("version"), QStringLiteral("98.1")},
                                    {QStringLiteral("notes"), QStringLiteral("Poprawki wydruku.")}},
                        QJsonObject{{QStringLiteral("version"), QStringLiteral("0.0.1")},
                                    {QStringLiteral("notes"), QStringLiteral("Pierwsza.")}}}}};
    };
    struct Case
    {
        const char *Name;
        std::function<void()> Answer;
        bool Told;
    };
    const Case cases[] = {
        {"a newer version", [&] { server.AnswerRelease(release(QStringLiteral("99.0"))); }, true},
        {"the installed version",
         [&] { server.AnswerRelease(release(QStringLiteral(KOLVARINA_VERSION))); }, false},
        {"a refusal",
         [&] {
             server.Server().SetAnswer(QStringLiteral("release"), 403,
                                       TMakerServer::Json({{QStringLiteral("ok"), false},
                                                           {QStringLiteral("error"),
                                                            QStringLiteral("Token nieważny.")}}));
         },
         false},
    };
    for (const Case &c : cases) {
        c.Answer();
        // The server is shared by the three cases and keeps its requests, so the count before the
        // window opens is the base. One request more is expected at the end of each case.
        const qsizetype asked = server.RequestsOf(QStringLiteral("release")).size();
        TfrmRevenueMain &main = OpenMain(FAdmin);
        ASSERT_NE(main.UpdateNotice(), nullptr) << c.Name;
        QList<TAppDialogOptions> told;
        // Put in place before the wait below lets events run, so that the answer finds the
        // recording function and no real dialog opens.
        main.UpdateNotice()->ShowNotice = [&](const TAppDialogOptions &AOptions) {
            told << AOptions;
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return !main.UpdateNotice()->Check()->IsRunning(); },
                                    TestPatienceMs))
            << c.Name;
        // Another round of events lets whatever was queued as the check ended take place before
        // the notices are counted. Without it, the two cases that expect no notice could pass
        // merely because the count came too early.
        QCoreApplication::processEvents();
        // Fatal on purpose: the checks that follow read told[0], which exists only when exactly
        // one notice was recorded.
        ASSERT_EQ(told.size(), c.Told ? 1 : 0) << c.Name;
        if (c.Told) {
            EXPECT_THAT(told[0].Message, Includes(QStringLiteral("Dostępna jest nowa wersja "
                                                                 "programu: 99.0 (zainstalowana: ")
                                                  + QStringLiteral(KOLVARINA_VERSION)))
                << told[0].Message.toStdString();
            EXPECT_THAT(told[0].Message, Includes(QStringLiteral("program go nie uruchamia")));
            EXPECT_EQ(told[0].Details, QStringLiteral("Wersja 99.0:\nLimit na 2027 rok.\n\nWersja "
                                                      "98.1:\nPoprawki wydruku."));
        }
        // Shown again, the window asks nothing more.
        main.hide();
        main.show();
        EXPECT_EQ(server.RequestsOf(QStringLiteral("release")).size(), asked + 1) << c.Name;
        EXPECT_EQ(
            server.RequestsOf(QStringLiteral("release")).last().value(QStringLiteral("token")),
            QStringLiteral("token-firmy"));
    }
    EXPECT_THAT(FFolder.LogText(), Includes(QStringLiteral("Sprawdzenie wersji programu: Token "
                                                           "nieważny.")));
    TAppServerConfig::SetServerForTests(QString(), QByteArray());
}

// Without a server nothing is asked, and the log says why.
TEST_F(RevenueMain, WithoutAServerNoUpdateCheckRuns)
{
    TfrmRevenueMain &main = OpenMain(FAdmin);
    ASSERT_NE(main.UpdateNotice(), nullptr);
    // The first show still counts as the start of the check, although no request goes out and
    // Check() is not running.
    EXPECT_TRUE(main.UpdateNotice()->IsStarted());
    EXPECT_FALSE(main.UpdateNotice()->Check()->IsRunning());
    EXPECT_THAT(FFolder.LogText(),
                Includes(QStringLiteral("Sprawdzenie wersji programu pominięte: ")
                         + TAppUpdater::NoServerText()));
}

// The status bar cut the active tab's message ("Brak prawa zmian - …") beside room to spare,
// and at 150 % every panel. The message takes the room it needs first; a window too narrow
// for every text cuts the other panels, each keeping a few letters, and with room for all of
// them every panel shows its whole text. The message is whole in its tooltip too.
TEST_F(RevenueMain, TheStatusBarShowsTheTabsMessageWholeWhileItHasRoom)
{
    // The right to view without the right to add makes the register answer the add button with the
    // refusal, a message long enough to compete with the other panels for room.
    const TUser viewer = AddUser(QStringLiteral("ola"), {{TRevenueApp::FunctionCode(), {upView}}});
    const QString refusal = QStringLiteral("Brak prawa zmian - kolvarina tylko do podglądu.");
    for (const int scale : TAppScale::Scales) {
        TAppScale::SetScale(scale, false);
        const std::string at = std::to_string(scale) + " %";
        TfrmRevenueMain &main = OpenMain(viewer);
        // Replaces the fake after OpenMain has installed it: the message under test comes from the
        // real register's add button.
        main.RegisterWindowFactory = [](const TRevenueSession &ASession, bool AEditable) {
            return TfrmRevenueRegister::CreateForUser(TRevenueApp::NewRegisterRepository(ASession),
                                                      ASession.Company, ASession.User, AEditable);
        };
        main.RegisterButton()->trigger();
        QWidget *form = TAppMdi::Find(TRevenueApp::FunctionCode());
        ASSERT_TRUE(form) << at;
        auto *add = form->findChild<QPushButton *>(QStringLiteral("btnAdd"));
        ASSERT_TRUE(add) << at;
        QTest::mouseClick(add, Qt::LeftButton);
        QLabel *message = TAppMdi::StatusPanel();
        ASSERT_TRUE(message) << at;
        ASSERT_EQ(message->text(), refusal) << at;
        // text() is the whole text of a panel and ShownText() what is left of it after cutting, so
        // a panel is uncut when the two are equal. The static cast relies on the panels of the
        // status bar being TAppEllipsisLabel objects.
        const auto shown = [](const QLabel *APanel) {
            return static_cast<const TAppEllipsisLabel *>(APanel)->ShownText();
        };
        const QList<QLabel *> panels = TAppStatusBar::Panels(main.statusBar());
        ASSERT_EQ(panels.size(), 5) << at;
        const auto whole = [&] {
            return std::all_of(panels.begin(), panels.end(), [&](const QLabel *APanel) {
                return shown(APanel) == APanel->text();
            });
        };
        // The window as the screen allows: the message first, the others with what is left,
        // each keeping a few letters.
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown(message) == refusal; }, TestPatienceMs))
            << at;
        for (const QLabel *panel : panels)
            EXPECT_GE(panel->width(), TAppScale::Scaled(40, scale)) << at;
        // Room for every text: each panel shows its text whole.
        int needed = 0;
        // Adds up for each panel its wished width or 280 scaled, whichever is larger. If all five
        // wish for less than 280 at 100 %, that makes 1400, and the window becomes 1500 wide with
        // the margin added below.
        for (const QLabel *panel : panels)
            needed += std::max(panel->sizeHint().width(), TAppScale::Scaled(280, scale));
        main.resize(needed + TAppScale::Scaled(100, scale), main.height());
        // The new width reaches the panels through the layout and its events, so the texts are
        // awaited and not read at once. The loop after it repeats the comparison panel by panel,
        // so that a failure prints the text that was cut.
        EXPECT_TRUE(QTest::qWaitFor(whole, TestPatienceMs)) << at;
        for (const QLabel *panel : panels)
            EXPECT_EQ(shown(panel), panel->text()) << at;
        EXPECT_EQ(ShownToolTip(message), refusal) << at;
    }
    // The window goes before the scale returns to 100 %, so the change meets no main window still
    // open at 150 %.
    FMain.reset();
    TAppScale::SetScale(100, false);
}

// Checks three users against what the ribbon shows. A user without the register loses the whole
// group "Kolvarina" and not just its button, so no empty group remains, and "Start" is the active
// tab for all three.
TEST_F(RevenueMain, RibbonShowsWhatTheUserMayUse)
{
    struct TCase
    {
        const char *Who;
        TUser User;
        QStringList Tabs;
        bool Register;
    };
    const TCase cases[] = {
        {"administrator", FAdmin, Texts({"Start", "Administracja", "Pomoc"}), true},
        {"user with the register", FReader, Texts({"Start", "Pomoc"}), true},
        {"user without the register", FStranger, Texts({"Start", "Pomoc"}), false},
    };
    for (const TCase &c : cases) {
        TfrmRevenueMain &main = OpenMain(c.User);
        EXPECT_EQ(main.Ribbon()->VisibleTabCaptions(), c.Tabs) << c.Who;
        EXPECT_EQ(main.RegisterButton()->isVisible(), c.Register) << c.Who;
        EXPECT_EQ(main.Ribbon()
                      ->FindTab(QStringLiteral("Start"))
                      ->FindGroup(QStringLiteral("Kolvarina"))
                      ->IsShown(),
                  c.Register)
            << c.Who;
        EXPECT_EQ(main.Ribbon()->ActiveTab()->Caption(), QStringLiteral("Start")) << c.Who;
    }
    // FMain is now the window opened last in the loop, that of the user without any permissions,
    // so the help tab is shown to be complete even for that user.
    TAppRibbonTab *help = FMain->Ribbon()->FindTab(QStringLiteral("Pomoc"));
    QStringList groups;
    for (TAppRibbonGroup *group : help->Groups())
        groups << group->Caption();
    EXPECT_EQ(groups, Texts({"Pomoc", "Wygląd", "Wielkość okien"}));
}

// Compares the limit text with what LimitWarning and LimitSummaryAt give for the full list of
// entries, at 50, 85 and 110 % of the limit. The second share already replaces the summary with a
// warning but keeps the normal text colour; the error colour comes with the third.
TEST_F(RevenueMain, LimitTextWarnsInTheErrorColourOnlyOnceTheLimitIsPassed)
{
    const QDate today = TDateUtils::Today();
    // A summary of no entries still carries the rule in force on that day. Taking the limit from
    // it keeps the test valid when the amount changes with the date.
    const TMoney limit = LimitSummaryAt({}, today).Rule.Limit;
    // A limit of zero would make every share below zero as well, and the cases would no longer
    // differ.
    ASSERT_GT(limit.Raw(), 0);
    struct TCase
    {
        const char *Why;
        int Percent;
        bool Error;
    };
    const TCase cases[] = {
        {"below the warning share", 50, false},
        {"approaching the limit", 85, false},
        {"passed", 110, true},
    };
    for (const TCase &c : cases) {
        FSession.Database->ExecSQL(QStringLiteral("DELETE FROM kolvarina_sprzedazy"));
        // Dividing before multiplying drops the remainder of the division. For a raw limit of
        // 1000000, the 85 % case stores 10000 times 85, that is 850000.
        AddEntry(today, TMoney::FromRaw(limit.Raw() / 100 * c.Percent));
        TfrmRevenueMain &main = OpenMain(FAdmin);
        TRevenueRegisterRepository repository(&FSession.Database->UniConnection(), FJan.Id);
        const TRevenueEntries entries = repository.GetEntries();
        bool exceeded = false;
        QString expected = LimitWarning(entries, today, exceeded);
        // LimitWarning returns an empty text while there is nothing to warn of. The window then
        // shows the plain summary, ended with a full stop that LimitText does not add itself.
        if (expected.isEmpty())
            expected = LimitText(LimitSummaryAt(entries, today)) + QStringLiteral(".");
        EXPECT_EQ(main.LimitText(), expected) << c.Why;
        // Where the entries must be walked for the day of passing, their texts are not read.
        TStatementTrace trace(FSession.Database->UniConnection());
        main.UpdateLimitInfo();
        EXPECT_EQ(main.LimitText(), expected) << c.Why;
        EXPECT_EQ(trace.Count(QStringLiteral("opis")), 0) << c.Why;
        EXPECT_EQ(main.LimitLabel()->palette().color(QPalette::WindowText),
                  c.Error ? TAppTheme::ErrorColor() : TAppTheme::TextColor())
            << c.Why;
        // Makes sure that 85 % does reach the warning. If it did not, the expected text would
        // quietly be the summary and the case would prove no more than the one at 50 %.
        if (c.Percent == 85) {
            EXPECT_NE(main.LimitText(),
                      LimitText(LimitSummaryAt(entries, today)) + QStringLiteral("."))
                << "the warning replaces the summary";
        }
    }

    // The appearance changes the colour of the passed limit with it.
    FMain->RibbonSettings()->SelectTheme(tmDark);
    // FMain still shows the last case, the passed limit, so the label has to take the error colour
    // of the dark theme without the limit being read again by the test.
    EXPECT_EQ(FMain->LimitLabel()->palette().color(QPalette::WindowText),
              QColor(QStringLiteral("#FF6B6B")));
    EXPECT_EQ(Log().last(),
              QStringLiteral("[INFORMACJA] Zmieniono wygląd programu (Wygląd: Ciemny)."));

    // A register that cannot be read shows its error as the limit text.
    FSession.Database->ExecSQL(QStringLiteral("DROP TABLE kolvarina_sprzedazy"));
    // The failed query must not leave UpdateLimitInfo as an exception: its message takes the place
    // of the limit text, in the error colour.
    FMain->UpdateLimitInfo();
    EXPECT_FALSE(FMain->LimitText().isEmpty());
    EXPECT_EQ(FMain->LimitLabel()->palette().color(QPalette::WindowText), TAppTheme::ErrorColor());
}

TEST_F(RevenueMain, LimitTextFollowsTheDay)
{
    TfrmRevenueMain &main = OpenMain(FAdmin);
    // The window looks at the date once a minute. The test checks the interval and then calls the
    // timer's work itself, so that it need not wait for it.
    EXPECT_EQ(main.DateTimer()->interval(), 60000);
    const QString march = main.LimitText();
    // One minute past midnight on the following day, the earliest kind of moment at which the
    // timer can notice a new date. There are no entries, so the expected text is the plain summary
    // for the 1st of April.
    TDateUtils::SetClockForTests([] { return QDateTime(QDate(2026, 4, 1), QTime(0, 1)); });
    main.CheckDateChange();
    EXPECT_NE(main.LimitText(), march);
    EXPECT_EQ(main.LimitText(),
              LimitText(LimitSummaryAt({}, QDate(2026, 4, 1))) + QStringLiteral("."));
}

// The welcome panel is visible exactly while no tab is open, and its return is the moment the
// limit is read again. The test follows it through opening, closing and undocking the register.
TEST_F(RevenueMain, RegisterOpensOneTabAndTheWelcomePanelReturnsWithTheLimit)
{
    TfrmRevenueMain &main = OpenMain(FAdmin);
    EXPECT_FALSE(main.WelcomePanel()->isHidden());
    main.RegisterButton()->trigger();
    // The second command finds the tab by the register's function code and shows it again; a
    // second subwindow would make the count 2.
    main.RegisterButton()->trigger();
    EXPECT_EQ(main.MdiArea()->subWindowList().size(), 1);
    EXPECT_TRUE(main.WelcomePanel()->isHidden());
    QWidget *tab = TAppMdi::Find(TRevenueApp::FunctionCode());
    ASSERT_TRUE(tab);
    EXPECT_EQ(static_cast<QLabel *>(tab)->text(), QStringLiteral("Kowalski"));

    // An entry added in the register counts once the last tab is closed.
    const QString before = main.LimitText();
    AddEntry(TDateUtils::Today(), TMoney::FromRaw(1000000000));
    TAppMdi::SubWindowOf(tab)->close();
    // Closing ends in a deferred deletion, and the panel returns as a result of it, so the events
    // have to run before either is checked.
    ProcessEvents();
    EXPECT_FALSE(main.WelcomePanel()->isHidden());
    EXPECT_NE(main.LimitText(), before);

    // An undocked register is no tab: the welcome panel shows as well.
    main.ShowRegister();
    ASSERT_TRUE(TAppMdi::UndockActive());
    EXPECT_FALSE(main.WelcomePanel()->isHidden());
}

TEST_F(RevenueMain, TheLimitIsReadOncePerChangeOfEntriesAndSummedByTheDatabase)
{
    const QDate today = TDateUtils::Today();
    // Puts two entries on each of twenty days, from today back to the 12th of March, since i % 20
    // runs from 0 to 19 twice. Forty rows make it plain whether the window reads the entries or
    // just their sum.
    for (int i = 0; i < 40; ++i)
        AddEntry(today.addDays(-(i % 20)), TMoney::FromRaw(1000000));
    TfrmRevenueMain &main = OpenMain(FAdmin);
    const QString shown = main.LimitText();
    TStatementTrace trace(FSession.Database->UniConnection());
    // The tab opened below is the fake register, which runs no queries, so every statement counted
    // here that names the table comes from the main window.
    const auto limitReads = [&trace] { return trace.Count(QStringLiteral("kolvarina_sprzedazy")); };

    // Reading the limit again sums the period in one statement, without its entries.
    main.UpdateLimitInfo();
    EXPECT_EQ(main.LimitText(), shown);
    EXPECT_EQ(limitReads(), 1);
    // A sum comes back as a single row, where reading the entries would bring forty.
    EXPECT_LE(trace.Rows(), 1);

    // The first tab, a second one and a change of appearance read nothing.
    trace.Clear();
    main.RegisterButton()->trigger();
    ProcessEvents();
    EXPECT_TRUE(main.WelcomePanel()->isHidden());
    main.RibbonSettings()->SelectTheme(tmDark);
    EXPECT_EQ(limitReads(), 0);

    // The welcome panel's return after the last tab reads once.
    TAppMdi::SubWindowOf(TAppMdi::Find(TRevenueApp::FunctionCode()))->close();
    // The trace has not been cleared since before the tab was opened, so the single read counted
    // below also confirms the zero for opening the tab and changing the theme.
    ProcessEvents();
    EXPECT_FALSE(main.WelcomePanel()->isHidden());
    EXPECT_EQ(limitReads(), 1);
    EXPECT_EQ(main.LimitText(), shown);
}

// The window has the database add up the amounts, while this test works out the expected text from
// the full list. Both must agree at the edges: no entries, a sum equal to the limit, and a limit
// passed and then corrected.
TEST_F(RevenueMain, TheSummedLimitSaysWhatTheEntriesSay)
{
    const QDate today = TDateUtils::Today();
    const TMoney limit = LimitSummaryAt({}, today).Rule.Limit;
    struct TCase
    {
        const char *Why;
        QList<qint64> Percents;
    };
    const TCase cases[] = {
        {"no entries", {}},
        {"well within", {10, 20}},
        {"exactly the limit", {60, 40}},
        {"passed and corrected below it", {-30, 40, 70}},
        {"passed", {70, 40}},
    };
    for (const TCase &c : cases) {
        FSession.Database->ExecSQL(QStringLiteral("DELETE FROM kolvarina_sprzedazy"));
        int day = 0;
        // The first share falls on today and each further one a day earlier. {-30, 40, 70}
        // therefore means 70 two days ago, 110 in total yesterday and 80 after today's correction,
        // so a limit was passed although the final sum is below it.
        for (const qint64 percent : c.Percents)
            AddEntry(today.addDays(-(day++)), TMoney::FromRaw(limit.Raw() / 100 * percent));
        TfrmRevenueMain &main = OpenMain(FAdmin);
        TRevenueRegisterRepository repository(&FSession.Database->UniConnection(), FJan.Id);
        const TRevenueEntries entries = repository.GetEntries();
        bool exceeded = false;
        QString expected = LimitWarning(entries, today, exceeded);
        if (expected.isEmpty())
            expected = LimitText(LimitSummaryAt(entries, today)) + QStringLiteral(".");
        EXPECT_EQ(main.LimitText(), expected) << c.Why;
    }
}

// The register as a tab of the main window on a real X server with a window manager: the
// mouse undocks it into a window of its own and docks it back, more than once. The mouse
// goes to the windows, as the X server's pointer does, so that what lies under it there
// takes the press. Skipped on the offscreen platform; shell_real_display runs it.
class RevenueMainOnDisplay : public RevenueMain
{
protected:
    void SetUp() override
    {
        // On a skip the fixture's own SetUp does not run, yet googletest still calls TearDown.
        // TearDown therefore has to cope with a session that was not started and a window that
        // does not exist.
        if (const std::string missing = RealDisplayMissing("shell_real_display"); !missing.empty())
            GTEST_SKIP() << missing;
        RevenueMain::SetUp();
    }

    // The real register, opened as a tab by the ribbon's command of the shown main window.
    static TfrmRevenueRegister *OpenRealRegister(TfrmRevenueMain &AMain)
    {
        AMain.RegisterWindowFactory = [](const TRevenueSession &ASession, bool AEditable) {
            return TfrmRevenueRegister::CreateForUser(TRevenueApp::NewRegisterRepository(ASession),
                                                      ASession.Company, ASession.User, AEditable);
        };
        // A window that the X server has not yet shown takes no clicks, so the ribbon is used
        // after the exposure has been awaited.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&AMain));
        EXPECT_TRUE(ClickRibbonCommand(AMain.Ribbon(), AMain.RegisterButton()));
        auto *form =
            qobject_cast<TfrmRevenueRegister *>(TAppMdi::Find(TRevenueApp::FunctionCode()));
        // A fatal googletest assertion cannot be used in a function that returns a value. The
        // callers therefore assert the returned pointer, which is null when the tab did not open
        // or is of another class.
        EXPECT_TRUE(form);
        return form;
    }

    // A press and a release at the middle of AControl, sent to its window at that place once
    // the window's layout has settled (the welcome panel goes when the first tab comes) and
    // nothing else lies there. False when that never happens.
    static bool Click(QWidget *AControl)
    {
        QWidget *window = AControl->window();
        QWindow *handle = window->windowHandle();
        // Lies outside the window, so the first look cannot count as settled: the control must be
        // found at the same place in two looks in a row.
        QPoint at(-1, -1);
        const bool placed = QTest::qWaitFor(
            [&] {
                const QPoint now = AControl->mapTo(window, AControl->rect().center());
                // Compares with the place of the previous look, before that place is updated. If
                // the centre moves from (300, 20) to (300, 60) as the layout changes, the look
                // that sees the move fails and a later one at (300, 60) succeeds, provided the
                // control itself is the topmost widget there.
                const bool settled = now == at && window->childAt(at) == AControl;
                at = now;
                QTest::mouseMove(handle, at);
                return settled;
            },
            TestPatienceMs);
        if (!placed)
            return false;
        // Sent to the native window and not to the control, so Qt works out the receiving widget
        // from the position. A widget lying over the control would get the press and the test
        // would notice.
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, at);
        return true;
    }
};

// The register's print preview, opened by its button, shows its whole tool bar on a screen
// wide enough for it at every window scale: the save as PDF at its end is not hidden behind
// the bar's extension button.
TEST_F(RevenueMainOnDisplay, ThePrintPreviewShowsItsWholeBarAtEveryScale)
{
    TfrmRevenueMain &main = OpenMain(FAdmin);
    TfrmRevenueRegister *form = OpenRealRegister(main);
    ASSERT_TRUE(form);
    // A copy, taken because DefaultHooks() gives access to the shared object changed below. The
    // guard puts it back, with the scale, even when a failed assertion leaves the test early.
    const TPrintReportHooks hooks = TPrintReport::DefaultHooks();
    const auto restore = qScopeGuard([&hooks] {
        TPrintReport::DefaultHooks() = hooks;
        TAppScale::SetScale(100, false);
    });
    for (const int scale : {100, 125, 150}) {
        SCOPED_TRACE(scale);
        TAppScale::SetScale(scale, false);
        int previews = 0;
        // Takes the place of running the dialog modally: it shows the preview, checks it and
        // closes it, so the mouse click below returns and does not wait for a user.
        TPrintReport::DefaultHooks().RunPreview = [&previews](QPrintPreviewDialog &ADialog) {
            ++previews;
            ADialog.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&ADialog, TestPatienceMs));
            auto *bar = ADialog.findChild<QToolBar *>();
            auto *save = ADialog.findChild<QAction *>(QStringLiteral("actSavePdf"));
            if (bar && save
                && bar->sizeHint().width() < ADialog.screen()->availableGeometry().width()) {
                // A tool bar hides the widgets that do not fit and offers them through its
                // extension button, so a visible widget for the action means that it lies on the
                // bar itself. The layout settles through events, hence the wait.
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] {
                        return bar->widgetForAction(save)
                               && bar->widgetForAction(save)->isVisible();
                    },
                    TestPatienceMs))
                    << "bar " << bar->sizeHint().width() << " px, window " << ADialog.width()
                    << " px";
            } else {
                // A screen too narrow for the bar counts as a failure, because the test would
                // otherwise pass without having checked anything.
                ADD_FAILURE() << "no tool bar or a screen narrower than it";
            }
            ADialog.close();
        };
        QTest::mouseClick(form->PrintButton(), Qt::LeftButton);
        // The checks above live inside the hook. Without this count, a click that opened no
        // preview would pass unnoticed.
        EXPECT_EQ(previews, 1);
    }
}

// Goes round twice, because the second undocking starts from a window that has been docked back,
// with its buttons, link and focus rebuilt by the first round. The link object is looked up once
// and must stay with the form throughout.
TEST_F(RevenueMainOnDisplay, TheMouseUndocksTheRegisterAndDocksItBack)
{
    TfrmRevenueMain &main = OpenMain(FAdmin);
    QWidget *form = OpenRealRegister(main);
    ASSERT_TRUE(form);
    QToolButton *undock = TAppMdi::UndockButton();
    TAppMdiLink *link = TAppMdiLink::Find(form);
    for (int round = 1; round <= 2; ++round) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return undock->isVisible(); }, TestPatienceMs)) << round;
        ASSERT_TRUE(Click(undock)) << round;
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->isWindow(); }, TestPatienceMs)) << round;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form, TestPatienceMs)) << round;
        // Margins appear once the window manager has put a frame round the undocked window. Only
        // then does the frame geometry compared in the next check include the title bar, which has
        // to lie on the screen as well.
        EXPECT_FALSE(TAppWindows::FrameMargins(form).isNull()) << round;
        EXPECT_THAT(form->screen()->availableGeometry(), Includes(form->frameGeometry())) << round;
        EXPECT_FALSE(main.WelcomePanel()->isHidden()) << round;

        ASSERT_TRUE(link->DockButton()) << round;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return link->DockButton()->isVisible(); }, TestPatienceMs))
            << round;
        ASSERT_TRUE(Click(link->DockButton())) << round;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return TAppMdi::SubWindowOf(form) != nullptr; }, TestPatienceMs))
            << round;
        // The docked window is the tab shown, which the undock button takes next time.
        EXPECT_EQ(TAppMdi::ActiveForm(), form) << round;
        EXPECT_TRUE(main.WelcomePanel()->isHidden()) << round;
        // The main window is the active one again, the docked window its active tab with the
        // keyboard in it, so that typing goes on there without a click.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return QApplication::activeWindow() == &main; }, TestPatienceMs))
            << round;
        EXPECT_EQ(main.MdiArea()->activeSubWindow(), TAppMdi::SubWindowOf(form)) << round;
        // It is enough that the focus is on some widget inside the register; which one depends on
        // where it was before docking.
        EXPECT_TRUE(form->isAncestorOf(QApplication::focusWidget())) << round;
    }
}

// Provokes three refusals in turn: a user without the right, an administrator without a person,
// and an administrator without a connection. Each has its own message, and no tab may have been
// opened by the end.
TEST_F(RevenueMain, RegisterRefusesWithoutPersonConnectionOrRight)
{
    TDialogScript dialogs;
    TfrmRevenueMain &main = OpenMain(FStranger);
    main.ShowRegister();
    FSession.Company = TCompany();
    // This OpenMain destroys the window behind "main", so that reference is not used again below.
    OpenMain(FAdmin).ShowRegister();
    EXPECT_EQ(dialogs.Messages(), Texts({"Nie masz uprawnień do tej funkcji programu.",
                                         "Wybierz osobę - kolvarina dotyczy wybranej osoby."}));
    EXPECT_EQ(dialogs.Titles(), Texts({"Kolvarina sprzedaży", "Kolvarina sprzedaży"}));
    FSession.Company = FJan;
    FSession.Database->Disconnect();
    OpenMain(FAdmin).ShowRegister();
    EXPECT_EQ(dialogs.Messages().last(), QStringLiteral("Brak połączenia z bazą danych."));
    EXPECT_EQ(TAppMdi::Count(), 0);
}

// A change of person is given up when a tab refuses to close, because that tab would go on showing
// the old person's entries. Once the tab agrees, the change closes it, updates the panel and
// writes one log line.
TEST_F(RevenueMain, ChangeOfPersonClosesTheTabsFirst)
{
    TDialogScript dialogs;
    TfrmRevenueMain &main = OpenMain(FAdmin);
    TCompany next = FAnna;
    main.ExecuteSelectCompany = [&next](TRevenueSession &ASession) {
        ASession.Company = next;
        return true;
    };
    main.ShowRegister();
    auto *tab = static_cast<TFakeRegister *>(TAppMdi::Find(TRevenueApp::FunctionCode()));
    tab->Refuse = true;
    EXPECT_FALSE(main.ChangeCompany());
    EXPECT_EQ(dialogs.Messages(),
              Texts({"Zamknij otwarte okna programu (zakładki) i spróbuj ponownie."}));
    EXPECT_EQ(dialogs.Titles(), Texts({"Zmiana osoby"}));
    EXPECT_EQ(main.Session().Company.Id, FJan.Id);

    tab->Refuse = false;
    EXPECT_TRUE(main.ChangeCompany());
    EXPECT_EQ(TAppMdi::Count(), 0);
    EXPECT_EQ(main.CompanyPanelText(), QStringLiteral("Osoba: Nowak (anna@example.com)"));
    EXPECT_EQ(Log().last(),
              QStringLiteral("[INFORMACJA] Użytkownik Admin zmienił osobę na Nowak."));
    const int lines = Log().size();
    // The choice still returns Nowak, who is already the person. That counts as no change: the
    // result is false even though a choice was made, and the log gets no line.
    EXPECT_FALSE(main.ChangeCompany()) << "the same person again changes nothing";
    EXPECT_EQ(Log().size(), lines);
    main.ShowRegister();
    EXPECT_EQ(static_cast<QLabel *>(TAppMdi::Find(TRevenueApp::FunctionCode()))->text(),
              QStringLiteral("Nowak"));
}

// While the login window of "Wyloguj" is open no watch runs: a watch of the user who left
// would act on a request for the user now logging in, under the wrong name.
TEST_F(RevenueMain, LogoutStopsTheWatchUntilTheNextUserIsIn)
{
    TRevenueApp::OpenUserLock(FSession);
    ASSERT_TRUE(FSession.UserLock);
    TUserSessionInfo info;
    ASSERT_TRUE(FSession.UserLock->Acquire(FAdmin.Id, info));
    TAppStartup::StartTakeoverWatch(FSession.UserLock.get(), UserDisplayName(FAdmin));
    TfrmRevenueMain &main = OpenMain(FAdmin);
    bool watchedDuringLogin = true;
    // Stands in for the login window and does what a login does to the lock, taking it for the new
    // user. It also notes whether a watch exists at that moment, which has to be none.
    main.ExecuteLogin = [&](TUser &AUser) {
        watchedDuringLogin = TAppStartup::TakeoverWatch() != nullptr;
        TUserSessionInfo taken;
        EXPECT_TRUE(FSession.UserLock->Acquire(FReader.Id, taken));
        AUser = FReader;
        return loSuccess;
    };
    QToolButton *logout = nullptr;
    for (QToolButton *button : main.findChildren<QToolButton *>()) {
        if (button->defaultAction() == main.LogoutButton())
            logout = button;
    }
    ASSERT_TRUE(logout);
    // Goes through the ribbon's button and its action, the path a user takes, and returns once the
    // new user is in.
    QTest::mouseClick(logout, Qt::LeftButton);
    EXPECT_FALSE(watchedDuringLogin);
    EXPECT_EQ(main.Session().User.Id, FReader.Id);
    ASSERT_TRUE(TAppStartup::TakeoverWatch());
    // The lock and the watch must both have moved to the new user. A watch that kept the old name
    // would report a later request under it.
    EXPECT_EQ(TAppStartup::TakeoverWatch()->UserName(), UserDisplayName(FReader));
    EXPECT_EQ(FSession.UserLock->UserId(), FReader.Id);
}

// Switches users three times in one window: to a user who may keep the person, to one limited to
// another person, and finally to a cancelled login, which ends the program. Each step starts from
// the session the previous one left, so their order cannot be changed.
TEST_F(RevenueMain, UserSwitchKeepsOrChangesThePersonOrEndsTheProgram)
{
    TRevenueApp::OpenUserLock(FSession);
    TAppStartup::StartTakeoverWatch(FSession.UserLock.get(), UserDisplayName(FAdmin));
    TfrmRevenueMain &main = OpenMain(FAdmin);
    // To a user who may open the person.
    main.ExecuteLogin = [this](TUser &AUser) {
        AUser = FReader;
        return loSuccess;
    };
    main.SwitchUser();
    EXPECT_EQ(main.Session().User.Id, FReader.Id);
    EXPECT_EQ(main.Session().Company.Id, FJan.Id);
    EXPECT_TRUE(main.isVisible());
    ASSERT_TRUE(TAppStartup::TakeoverWatch());
    EXPECT_EQ(TAppStartup::TakeoverWatch()->UserName(), UserDisplayName(FReader))
        << "the watch of the session speaks of the new user";
    EXPECT_THAT(main.Ribbon()->VisibleTabCaptions(),
                testing::Not(Includes(QStringLiteral("Administracja"))));
    EXPECT_EQ(FTerminated, 0);

    // To a user limited to another person: the choice of person opens at once.
    TUser limited = FStranger;
    // With this list the user may open Nowak alone, so the person now in the session, Kowalski, is
    // out of reach after the login and the choice must follow without a command.
    limited.CompanyIds = {FAnna.Id};
    FSession.Users->Save(limited);
    int choices = 0;
    main.ExecuteLogin = [&limited](TUser &AUser) {
        AUser = limited;
        return loSuccess;
    };
    main.ExecuteSelectCompany = [&](TRevenueSession &ASession) {
        ++choices;
        EXPECT_EQ(ASession.User.Id, limited.Id);
        ASession.Company = FAnna;
        return true;
    };
    main.SwitchUser();
    EXPECT_EQ(choices, 1);
    EXPECT_EQ(main.Session().Company.Id, FAnna.Id);
    EXPECT_THAT(
        Log(),
        Includes(QStringLiteral(
            "[INFORMACJA] Użytkownik obcy nie ma dostępu do osoby Kowalski - wybór innej osoby.")));

    // A cancelled login ends the program; the window is not shown again.
    main.ExecuteLogin = [](TUser &) { return loCancelled; };
    main.SwitchUser();
    EXPECT_EQ(FTerminated, 1);
    EXPECT_FALSE(main.isVisible());
    // TerminateProgram merely counts here, so the window outlives the request and shows its state
    // after the logout: hidden, with no user in its session.
    EXPECT_EQ(main.Session().User.Id, 0);
    EXPECT_EQ(main.UserPanelText(), QStringLiteral("Nie zalogowano"));
    const QStringList log = Log();
    // Takes the last two lines together to check their order as well: the logout is written before
    // the end of the program.
    EXPECT_EQ(log.mid(log.size() - 2),
              Texts({"[INFORMACJA] Wylogowano użytkownika obcy.",
                     "[INFORMACJA] Program zamknięty - logowanie anulowane."}));
}

// Tells two outcomes of the password window apart: a cancelled change leaves the program running,
// while too many wrong attempts end it and are logged as an error.
TEST_F(RevenueMain, LockedPasswordChangeEndsTheProgram)
{
    TfrmRevenueMain &main = OpenMain(FReader);
    main.ExecuteChangePassword = [](const TUser &) { return loCancelled; };
    main.PasswordButton()->trigger();
    EXPECT_EQ(FTerminated, 0);
    main.ExecuteChangePassword = [](const TUser &) { return loLocked; };
    main.ChangePassword();
    EXPECT_EQ(FTerminated, 1);
    EXPECT_EQ(
        Log().last(),
        QStringLiteral(
            "[BŁĄD] Program zamknięty - przekroczono liczbę prób podania hasła przy zmianie hasła (kasia)."));
}

// Runs the real termination inside a real event loop, which the counting hook of the other tests
// leaves out. Had the window asked the close question, the scripted answer No would have kept it
// open and the fallback would have ended the loop with 1 and not 0.
TEST_F(RevenueMain, ALockOutEndsTheProgramWithoutTheCloseQuestion)
{
    TDialogScript dialogs;
    dialogs.Answer({dbNo});
    TfrmRevenueMain &main = OpenMain(FReader);
    main.TerminateProgram = [] { TAppStartup::Terminate(); };
    TAppExitGuard::Install(&main);
    main.ExecuteChangePassword = [](const TUser &) { return loLocked; };
    // Queued so that the command starts only when exec() is running; a quit requested before that
    // would have no loop to end.
    QTimer::singleShot(0, &main, [&main] {
        main.PasswordButton()->trigger();
        // Reached only when the window refused to close: the loop ends anyway.
        QTimer::singleShot(0, &main, [] { QCoreApplication::exit(1); });
    });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(dialogs.Shown.isEmpty()) << qPrintable(dialogs.Messages().join(u'\n'));
    EXPECT_FALSE(main.isVisible());
    EXPECT_TRUE(Log().contains(QStringLiteral(
        "[BŁĄD] Program zamknięty - przekroczono liczbę prób podania hasła przy zmianie hasła (kasia).")));
}

// The hook returns true, as the connections window does when settings were saved, and the program
// answers with a message instead of reconnecting: the session stays on its old connection.
TEST_F(RevenueMain, ConnectionsAreForAdministratorsAndTakeEffectAtTheNextStart)
{
    TDialogScript dialogs;
    QStringList files;
    const TRevenueConnectionsFunc window = [&files](const QString &AFileName) {
        files << AFileName;
        return true;
    };
    TfrmRevenueMain &main = OpenMain(FAdmin);
    main.ExecuteConnections = window;
    main.ConnectionsButton()->trigger();
    EXPECT_EQ(files, QStringList{FSession.ConfigFileName});
    EXPECT_EQ(dialogs.Titles(), Texts({"Zapisano ustawienia połączenia"}));
    EXPECT_EQ(
        dialogs.Messages(),
        Texts(
            {"Zapisano ustawienia połączenia z bazą danych. Zmiana zacznie działać po ponownym uruchomieniu programu."}));
    EXPECT_TRUE(main.Session().Database->IsConnected());

    TfrmRevenueMain &other = OpenMain(FReader);
    other.ExecuteConnections = window;
    // Called directly because the button is hidden from this user. The right has to be checked by
    // the command and not only by the ribbon.
    other.ShowConnections();
    EXPECT_EQ(files.size(), 1) << "the command checks the right itself";
    EXPECT_EQ(dialogs.Messages().last(),
              QStringLiteral("Nie masz uprawnień do tej funkcji programu."));
}

TEST_F(RevenueMain, SettingsOpenWithTheSessionForActiveAdministratorsOnly)
{
    TDialogScript dialogs;
    QList<TProgramSettingsOptions> opened;
    const TRevenueSettingsFunc window = [&opened](const TProgramSettingsOptions &AOptions) {
        opened << AOptions;
        return true;
    };
    TfrmRevenueMain &main = OpenMain(FAdmin);
    main.ExecuteSettings = window;
    EXPECT_TRUE(main.SettingsButton()->isVisible());
    main.SettingsButton()->trigger();
    ASSERT_EQ(opened.size(), 1);
    // The window works on the session's own parameters object and not on a copy, so what it
    // changes is what the program reads.
    EXPECT_EQ(opened[0].Parameters, FSession.Parameters.get());
    EXPECT_EQ(opened[0].ConnectionParams, FSession.ConnectionParams);
    EXPECT_TRUE(opened[0].CanEditBackup);
    // This program has none of these sections, so neither the sections nor the rights to edit them
    // may be switched on.
    EXPECT_FALSE(opened[0].WhiteList || opened[0].CanEditWhiteList || opened[0].Registries
                 || opened[0].CanEditRegistries || opened[0].ExchangeRates
                 || opened[0].CanEditExchangeRates);
    EXPECT_TRUE(dialogs.Shown.isEmpty());

    TfrmRevenueMain &reader = OpenMain(FReader);
    reader.ExecuteSettings = window;
    EXPECT_FALSE(reader.SettingsButton()->isVisible());
    reader.ShowSettings();
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(dialogs.Messages(), Texts({"Nie masz uprawnień do tej funkcji programu."}));

    // An administrator whose right was taken away on another computer is refused at once.
    TUser chief = AddUser(QStringLiteral("szef"), {});
    chief.IsAdmin = true;
    FSession.Users->Save(chief);
    // Reads the account back after saving it, so that the window starts from the stored state with
    // the administrator's right in it.
    ASSERT_TRUE(FSession.Users->FindById(chief.Id, chief));
    TfrmRevenueMain &demoted = OpenMain(chief);
    demoted.ExecuteSettings = window;
    chief.IsAdmin = false;
    // Changes the stored account while the session keeps the copy that still says administrator.
    // The button therefore stays visible, and the refusal must come from reading the account
    // again.
    FSession.Users->Save(chief);
    demoted.SettingsButton()->trigger();
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(dialogs.Titles().last(), QStringLiteral("Ustawienia"));
    EXPECT_TRUE(Log().contains(QStringLiteral(
        "[OSTRZEŻENIE] Odmowa: Ustawienia - użytkownik szef nie jest aktywnym administratorem.")));
}

// The settings window asks again, as it saves, whether its administrator still is one: the
// answer comes from the account as it is stored now.
TEST_F(RevenueMain, TheSettingsWindowAsksTheStoredAccountAsItSaves)
{
    TDialogScript dialogs;
    TUser chief = AddUser(QStringLiteral("szef"), {});
    chief.IsAdmin = true;
    FSession.Users->Save(chief);
    ASSERT_TRUE(FSession.Users->FindById(chief.Id, chief));
    TfrmRevenueMain &main = OpenMain(chief);
    QList<bool> answers;
    main.ExecuteSettings = [&](const TProgramSettingsOptions &AOptions) {
        // Leaves the list of answers empty when no check was handed over, so the comparison below
        // fails and the test does not crash on an empty function.
        if (!AOptions.StillAdministrator)
            return false;
        answers << AOptions.StillAdministrator();
        // Taken away on another computer while the window is open.
        TdmDatabase other;
        // A second connection to the same database file plays the other computer. Its change is
        // visible to the session's connection only through the stored row.
        EXPECT_TRUE(other.Connect(FFolder.Params()));
        TUserRepository administrator(&other.UniConnection());
        TUser stored;
        EXPECT_TRUE(administrator.FindById(chief.Id, stored));
        stored.IsAdmin = false;
        administrator.Save(stored);
        answers << AOptions.StillAdministrator();
        return true;
    };
    main.SettingsButton()->trigger();
    // The same function gives true and then false within one opening of the window, so it reads
    // the account on each call and does not remember the first answer.
    EXPECT_EQ(answers, (QList<bool>{true, false}));
    EXPECT_TRUE(Log().contains(QStringLiteral(
        "[OSTRZEŻENIE] Odmowa: Ustawienia - użytkownik szef nie jest aktywnym administratorem.")));
}

TEST_F(RevenueMain, AdministrationCommandsRefuseOthersAndChangeNothing)
{
    TDialogScript dialogs;
    int windows = 0;
    TfrmRevenueMain &main = OpenMain(FReader);
    // Counts the call and returns true at once, the answer that would let the command carry on if
    // it got this far.
    main.ExecuteConnections = [&windows](const QString &) { return ++windows > 0; };
    main.ExecuteSettings = [&windows](const TProgramSettingsOptions &) { return ++windows > 0; };
    main.ExecuteBackup = [&windows](const TDbConnectionParams &, const TDbReleaseFunc &ARelease) {
        ++windows;
        return ARelease();
    };
    int restarts = 0;
    main.RestartProgram = [&restarts] { ++restarts; };
    const struct
    {
        const char *Name;
        QAction *Button;
        std::function<void()> Run;
    } commands[] = {
        {"users", main.UsersButton(), [&main] { main.ShowUsers(); }},
        {"connections", main.ConnectionsButton(), [&main] { main.ShowConnections(); }},
        {"backup", main.BackupButton(), [&main] { main.ShowBackup(); }},
        {"settings", main.SettingsButton(), [&main] { main.ShowSettings(); }},
    };
    // The button is checked and the command is then run directly, past the hidden button. One
    // refusal for each of the four commands is expected in the end, with no window, tab, restart
    // or lost connection.
    for (const auto &command : commands) {
        EXPECT_FALSE(command.Button->isVisible()) << command.Name;
        command.Run();
        EXPECT_EQ(dialogs.Messages().last(),
                  QStringLiteral("Nie masz uprawnień do tej funkcji programu."))
            << command.Name;
    }
    EXPECT_EQ(dialogs.Shown.size(), 4);
    EXPECT_EQ(windows, 0);
    EXPECT_EQ(restarts, 0);
    EXPECT_EQ(TAppMdi::ChildCount(), 0);
    EXPECT_TRUE(main.Session().Database->IsConnected());
    EXPECT_FALSE(main.AutoBackupDone());
}

TEST_F(RevenueMain, UsersOpenAsOneTabForTheAdministrator)
{
    TfrmRevenueMain &main = OpenMain(FAdmin);
    EXPECT_TRUE(main.UsersButton()->isVisible());
    main.UsersButton()->trigger();
    main.UsersButton()->trigger();
    EXPECT_EQ(TAppMdi::ChildCount(), 1);
    // The users tab is registered under this fixed key, as the register is under its function
    // code. The key is what makes the second trigger find the open tab.
    auto *users = qobject_cast<TfrmUsers *>(TAppMdi::Find(QStringLiteral("Uzytkownicy")));
    ASSERT_NE(users, nullptr);
    EXPECT_TRUE(users->CanManage());
    EXPECT_EQ(users->Companies().size(), 2);
}

// The backup window gets a function that releases the database. Calling it closes the tabs and
// disconnects the session, after which the program has to restart because the window has no
// database left to work on.
TEST_F(RevenueMain, BackupReleasesTheDatabaseAndRestartsWithoutABackupAtClose)
{
    TDialogScript dialogs;
    TfrmRevenueMain &main = OpenMain(FAdmin);
    main.ShowRegister();
    int restarts = 0;
    main.RestartProgram = [&restarts] { ++restarts; };
    bool released = false;
    main.ExecuteBackup = [&released](const TDbConnectionParams &, const TDbReleaseFunc &ARelease) {
        released = ARelease();
        return released;
    };
    main.BackupButton()->trigger();
    EXPECT_TRUE(released);
    EXPECT_EQ(restarts, 1);
    // Marks the backup at close as already dealt with, so the restart that closes the program does
    // not try to back up a database it has let go.
    EXPECT_TRUE(main.AutoBackupDone());
    EXPECT_EQ(TAppMdi::ChildCount(), 0);
    EXPECT_FALSE(main.Session().Database->IsConnected());
    // Once released, no close option is offered and no backup runs at the close.
    QString caption;
    TExitGuardAction action;
    // The hook may be unset or may return false; either way the close question gets no extra
    // answer.
    EXPECT_FALSE(ExitGuardExtraAction && ExitGuardExtraAction(caption, action));

    // Without a connection the command says so and opens nothing.
    released = false;
    main.BackupButton()->trigger();
    EXPECT_FALSE(released);
    EXPECT_EQ(dialogs.Titles().last(), QStringLiteral("Kopia bazy danych"));
    EXPECT_EQ(dialogs.Messages().last(), QStringLiteral("Brak połączenia z bazą danych."));
}

TEST_F(RevenueMain, CloseOptionIsOfferedToAnAdministratorOnly)
{
    TDbAutoBackupSettings settings = TDbAutoBackup::DefaultSettings();
    settings.Frequency = bfWeekly;
    TDbAutoBackup::SaveSettings(*FSession.Parameters, settings);
    QString caption;
    TExitGuardAction action;
    // Opening a window is what installs or leaves out the extra close action, so the hook is read
    // anew after each OpenMain.
    OpenMain(FReader);
    EXPECT_FALSE(ExitGuardExtraAction && ExitGuardExtraAction(caption, action));
    OpenMain(FAdmin);
    ASSERT_TRUE(ExitGuardExtraAction);
    // No backup yet: the backup at close is due, so the question keeps its two buttons.
    EXPECT_FALSE(ExitGuardExtraAction(caption, action));
}

// A backup made earlier this week means the close makes none by itself, so the question of
// the close offers one as its first answer; each answer does what its button says.
TEST_F(RevenueMain, CloseQuestionOffersABackupWhenNoneIsDueAtThisClose)
{
    TDbAutoBackupSettings settings = TDbAutoBackup::DefaultSettings();
    settings.Enabled = true;
    settings.Frequency = bfWeekly;
    TDbAutoBackup::SaveSettings(*FSession.Parameters, settings);
    // Makes a real backup first, so that a weekly schedule has nothing due at the close. If this
    // failed, the close would make a backup by itself and the question would have two buttons.
    ASSERT_TRUE(TDbAutoBackup::Run(FSession.ConnectionParams, settings, {}).Success);
    int backups = 0;
    // Counts the backups asked for by the close and reports success, so the counter shows exactly
    // which answer led to one.
    TDbAutoBackupUI::RunWithWindowHook = [&backups](const TDbConnectionParams &,
                                                    const TDbAutoBackupSettings &) {
        ++backups;
        TDbAutoBackupResult result;
        result.Success = true;
        result.Message = QStringLiteral("Wykonano kopię bazy danych.");
        return result;
    };
    const struct
    {
        TAppDialogButton Button;
        const char *Caption;
        int Backups;
        bool Closed;
    } answers[] = {
        {dbYes, "Utwórz kopię bazy i zamknij", 1, true},
        {dbNo, "Zamknij", 0, true},
        {dbCancel, "Anuluj", 0, false},
    };
    for (const auto &answer : answers) {
        // Each answer needs a new window, because the previous one may have been closed by its
        // answer.
        TfrmRevenueMain &main = OpenMain(FAdmin);
        TAppExitGuard::Install(&main);
        QList<TAppDialogOptions> questions;
        QStringList captions;
        // Replaces the running of the dialog: it keeps the options and the captions in the order
        // Yes, No, Cancel, then clicks the button of the current case. The captions are collected
        // inside the call because the dialog need not outlive it.
        TAppDialog::Exec = [&](TfrmAppDialog &ADialog) {
            questions << ADialog.Options();
            for (const TAppDialogButton button : {dbYes, dbNo, dbCancel})
                captions << ADialog.ButtonControl(button)->text();
            return ClickDialogButton(ADialog, answer.Button);
        };
        backups = 0;
        ASSERT_TRUE(ClickRibbonCommand(main.Ribbon(), main.ExitButton())) << answer.Caption;
        TAppDialog::Exec = nullptr;
        ASSERT_EQ(questions.size(), 1) << answer.Caption;
        EXPECT_EQ(questions.first().Title, QStringLiteral("Zamykanie programu"));
        EXPECT_EQ(captions, Texts({"Utwórz kopię bazy i zamknij", "Zamknij", "Anuluj"}));
        EXPECT_EQ(backups, answer.Backups) << answer.Caption;
        EXPECT_EQ(!main.isVisible(), answer.Closed) << answer.Caption;
    }
    TDbAutoBackupUI::RunWithWindowHook = nullptr;
}

TEST_F(RevenueMain, AboutTextNamesVersionUserPersonAndDatabase)
{
    TfrmRevenueMain &main = OpenMain(FAdmin);
    // The person is given here with the full name, "Jan Kowalski", where the status bar uses the
    // short name "Kowalski".
    EXPECT_EQ(
        main.AboutText(),
        QStringLiteral(
            "Kolvarina przychodów - uproszczona kolvarina sprzedaży działalności nierejestrowanej\r\nWersja: " KOLVARINA_VERSION
            ".0\r\n\r\nUżytkownik: Administrator (Admin)\r\nOsoba: Jan Kowalski (jan@example.com)\r\nBaza danych: SQLite: ")
            + FFolder.FileName());
    TDialogScript dialogs;
    main.AboutButton()->trigger();
    EXPECT_EQ(dialogs.Titles(), Texts({"O programie"}));
}

TEST_F(RevenueMain, ClosingFreesTheTabsAndTheEndIsLogged)
{
    TfrmRevenueMain &main = OpenMain(FAdmin);
    main.ShowRegister();
    // A QPointer becomes null when its widget is deleted, so it tells a freed tab from one that is
    // merely hidden.
    QPointer<QWidget> tab = TAppMdi::Find(TRevenueApp::FunctionCode());
    TAppExitGuard::CloseWithoutQuestion(&main);
    EXPECT_TRUE(tab.isNull());
    EXPECT_FALSE(main.isVisible());
    // Destroying the window completes the end of the program: after it the closing line is last in
    // the log, the form header holds no person and no tab host is left.
    FMain.reset();
    EXPECT_EQ(Log().last(), QStringLiteral("[INFORMACJA] Zamknięto program (użytkownik Admin)."));
    EXPECT_TRUE(TAppFormHeader::CompanyText().isEmpty());
    EXPECT_FALSE(TAppMdi::HostActive());
}

// An administrator takes the right away, or switches the account off, in his own program on
// the same database: the register's next command, and the next save of an entry window
// already open, go by the account as it is stored now.
TEST_F(RevenueMain, RegisterCommandsAskTheAccountAsItIsStoredNow)
{
    TDialogScript dialogs;
    TfrmRevenueMain &main = OpenMain(FReader, true);
    ASSERT_TRUE(ClickRibbonCommand(main.Ribbon(), main.RegisterButton()));
    auto *form = qobject_cast<TfrmRevenueRegister *>(TAppMdi::Find(TRevenueApp::FunctionCode()));
    ASSERT_TRUE(form);

    TdmDatabase other;
    ASSERT_TRUE(other.Connect(FFolder.Params()));
    TUserRepository administrator(&other.UniConnection());
    // Loads the stored account and changes its rights and activity alone, so name and password
    // stay as they were. It writes through the second connection, and the user logged in to the
    // main window is not told.
    const auto setAccount = [&](const TUserPermissions &ARights, bool AActive) {
        TUser kasia;
        ASSERT_TRUE(administrator.FindById(FReader.Id, kasia));
        kasia.Permissions = {{TRevenueApp::FunctionCode(), ARights}};
        kasia.IsActive = AActive;
        administrator.Save(kasia);
    };
    const QString refusal = QStringLiteral("Brak prawa zmian - kolvarina tylko do podglądu.");
    int edits = 0;
    QString storeError;
    // Replaces the entry window. The account has lost its rights by the time AStore is called, so
    // AStore has to throw; the editor then returns false, as a window does that stays with an
    // unsaved entry.
    form->SetEntryEditor([&](TRevenueEntry &AEntry, const TRevenueEntryStoreProc &AStore) {
        ++edits;
        // Taken away while the entry window is open.
        setAccount({upView}, true);
        AEntry.SaleDate = QDate(2026, 3, 2);
        AEntry.Amount = TMoney::FromZlote(100);
        AEntry.Description = QStringLiteral("Sprzedaż");
        try {
            AStore(AEntry);
        } catch (const EAppError &e) {
            storeError = e.Message();
            return false;
        }
        return true;
    });
    QTest::mouseClick(form->AddEntryButton(), Qt::LeftButton);
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(storeError, refusal) << "the entry window keeps the entry and says why";
    EXPECT_TRUE(form->AllEntries().isEmpty());
    // Asks the database as well, since an empty list in the form alone would not show that nothing
    // was written.
    TRevenueRegisterRepository entries(&FSession.Database->UniConnection(), FJan.Id);
    EXPECT_TRUE(entries.GetListedEntries().isEmpty()) << "nothing was stored";

    QTest::mouseClick(form->AddEntryButton(), Qt::LeftButton);
    EXPECT_EQ(edits, 1) << "the next command is refused before its window opens";
    EXPECT_EQ(form->StatusText(), refusal);

    // Switched off: the register does not open again, whatever the copy of the login says.
    TAppMdi::FreeAll();
    // Gives back all three rights but switches the account off, so the refusal that follows can
    // come from the inactive account and from nothing else.
    setAccount({upView, upAdd, upEdit}, false);
    ASSERT_TRUE(ClickRibbonCommand(main.Ribbon(), main.RegisterButton()));
    EXPECT_EQ(TAppMdi::Count(), 0);
    EXPECT_EQ(dialogs.Messages(), Texts({"Nie masz uprawnień do tej funkcji programu."}));
}

// The administrator's logout reaches the program while its users tab has the user editor open:
// the editor closes first, and the tab is freed only after the editor's code has returned into
// it, so nothing of the tab is used after it is freed.
TEST_F(RevenueMain, ALogoutWhileAnEditorOfATabIsOpenClosesTheEditorFirst)
{
    TRevenueApp::OpenUserLock(FSession);
    ASSERT_TRUE(FSession.UserLock);
    TUserSessionInfo info;
    ASSERT_TRUE(FSession.UserLock->Acquire(FAdmin.Id, info));
    // The watch also gets the repository of users. The lock is taken for the administrator
    // beforehand, because the logout request below is addressed to the holder of that lock.
    TAppStartup::StartTakeoverWatch(FSession.UserLock.get(), UserDisplayName(FAdmin),
                                    FSession.Users.get());
    TfrmRevenueMain &main = OpenMain(FAdmin);
    ASSERT_TRUE(ClickRibbonCommand(main.Ribbon(), main.UsersButton()));
    QPointer<TfrmUsers> users =
        qobject_cast<TfrmUsers *>(TAppMdi::Find(QStringLiteral("Uzytkownicy")));
    ASSERT_TRUE(users);
    ASSERT_TRUE(users->SelectUser(FReader.Id));

    // The administrator's program: another connection to the same database.
    TdmDatabase other;
    ASSERT_TRUE(other.Connect(FFolder.Params()));
    // The same product code with another computer name: the request must reach the lock of the
    // program under test, and that computer name is expected in the log.
    TUserSessionLock otherLock(&other.UniConnection(), TRevenueApp::ProductCode(),
                               QStringLiteral("BIURO-2"));
    TDialogScript dialogs;
    QPointer<QWidget> editor;
    bool editorOpen = false;
    bool requested = false;
    // Runs inside the editor's own event loop, as the watch's timer would.
    QTimer inEditor;
    inEditor.setInterval(1);
    QObject::connect(&inEditor, &QTimer::timeout, &main, [&] {
        // The timer starts before the editor exists and fires idly until the editor is the active
        // modal window. Anything else modal is left alone.
        if (!qobject_cast<TfrmUser *>(QApplication::activeModalWidget()))
            return;
        // Stopped before the work begins, because a dialog opened during it would run events and
        // let the timer fire into the same function again.
        inEditor.stop();
        editor = QApplication::activeModalWidget();
        editorOpen = qobject_cast<TfrmUser *>(editor.data()) != nullptr;
        requested = otherLock.RequestLogout(FAdmin.Id, QStringLiteral("Szef"));
        // Calls the watch directly in place of waiting for its own timer, while the editor's code
        // is still on the call stack beneath.
        EXPECT_TRUE(TAppStartup::TakeoverWatch()->Check());
        EXPECT_TRUE(users) << "the tab stays while the editor has not returned";
    });
    inEditor.start();
    // Returns only after the editor's modal loop has ended, so everything below runs once the
    // timer's work is done.
    QTest::mouseClick(users->EditButton(), Qt::LeftButton);
    EXPECT_TRUE(requested);
    EXPECT_TRUE(editorOpen);
    EXPECT_TRUE(editor.isNull()) << "the editor closed and is gone";

    // The closing of the main window is left to the event loop, so it is awaited. By then the tab
    // has been freed, the lock given up and the one dialog shown.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !main.isVisible(); }, TestPatienceMs));
    EXPECT_TRUE(users.isNull());
    EXPECT_EQ(TAppMdi::Count(), 0);
    EXPECT_EQ(FSession.UserLock->UserId(), 0);
    EXPECT_TRUE(TAppStartup::IsTerminating());
    ASSERT_EQ(dialogs.Titles(), Texts({"Sesja zakończona"}));
    EXPECT_TRUE(dialogs.Messages().at(0).startsWith(QStringLiteral(
        "Administrator Szef wylogował użytkownika Administrator (Admin) z programu")));
    EXPECT_THAT(
        Log(),
        Includes(QStringLiteral(
            "[OSTRZEŻENIE] Sesja przerwana - administrator Szef wylogował użytkownika Administrator (Admin) (komputer BIURO-2).")));
}

// The person's data is printed on the register: whoever may only view the register ("Podgląd")
// sees it read-only through "Osoba" and "Dane firmy" and is not offered "Nowa firma"; a user
// with the register's edit right changes it.
TEST_F(RevenueMain, OnlyAnEditorOfTheRegisterChangesThePerson)
{
    const TUser viewer = AddUser(QStringLiteral("ola"), {{TRevenueApp::FunctionCode(), {upView}}});
    const struct
    {
        const char *Who;
        TUser User;
        bool MayChange;
    } cases[] = {{"view only", viewer, false}, {"edit right", FReader, true}};
    // The user who may only view comes first and must find "Kowalski" unchanged. The second case
    // stores "Kowalski2" in the same database, so the order of the cases matters.
    for (const auto &c : cases) {
        TfrmRevenueMain &main = OpenMain(c.User);
        // The two flags start with the values a view-only user must not see, so that case fails if
        // the windows below do not open at all.
        bool readOnly = false;
        bool newOffered = true;
        // Tries to change the short name the way a user would: types a character and confirms with
        // Return. A form still open after that is left with Escape, so the hook ends for the
        // read-only form too.
        TfrmCompany::Exec = [&](TfrmCompany &AForm) {
            AForm.show();
            readOnly = AForm.IsReadOnly() && AForm.ShortNameEdit()->isReadOnly();
            QTest::keyClicks(AForm.ShortNameEdit(), QStringLiteral("2"));
            QTest::keyClick(AForm.ShortNameEdit(), Qt::Key_Return);
            if (AForm.isVisible())
                QTest::keyClick(AForm.ShortNameEdit(), Qt::Key_Escape);
            return AForm.result();
        };
        // The click on the edit button opens the person's form, and the hook above runs inside
        // this one. Escape then closes the selection without choosing another person.
        TfrmCompanySelect::Exec = [&](TfrmCompanySelect &AForm) {
            AForm.show();
            newOffered = AForm.NewButton()->isVisible();
            AForm.SelectById(FJan.Id);
            QTest::mouseClick(AForm.EditButton(), Qt::LeftButton);
            QTest::keyClick(&AForm, Qt::Key_Escape);
            return AForm.result();
        };
        ASSERT_TRUE(ClickRibbonCommand(main.Ribbon(), main.CompanyButton())) << c.Who;
        EXPECT_EQ(newOffered, c.MayChange) << c.Who;
        EXPECT_EQ(readOnly, !c.MayChange) << c.Who;
        TCompany stored;
        ASSERT_TRUE(FSession.Companies->FindById(FJan.Id, stored));
        EXPECT_EQ(stored.ShortName,
                  c.MayChange ? QStringLiteral("Kowalski2") : QStringLiteral("Kowalski"))
            << c.Who;
    }
}

} // namespace
