// A whole working day with the program, through its entry and its windows: the first start on
// an empty data folder, the administrator's new password, a user who may only keep the
// register, her person and entries, the backup at the close, a second start on the same data,
// a restore of that backup, and the program's restart. The database afterwards is the one of
// the backup, and neither the log file nor the log table ever holds a password.
#include "ShellTestSupport.h"
#include "uDefaultAdminPassword.h"

#include <database/uDatabase.h>
#include <database/uDbAutoBackupForm.h>
#include <database/uDbBackupForm.h>
#include <database/uDbConnection.h>
#include <framework/uAppBackgroundWork.h>
#include <framework/uAppDateEdit.h>
#include <framework/uAppMoneyEdit.h>
#include <framework/uAppScale.h>
#include <framework/uAppTheme.h>
#include <framework/uDateUtils.h>
#include <platform/uPlatform.h>
#include <register/uCompanyForm.h>
#include <register/uCompanySelectForm.h>
#include <register/uRevenueEntryForm.h>
#include <register/uRevenueRegisterForm.h>
#include <shell/uAppMdi.h>
#include <shell/uAppRibbon.h>
#include <shell/uAppStartup.h>
#include <shell/uRevenueApp.h>
#include <shell/uRevenueMainForm.h>
#include <users/uLoginForm.h>
#include <users/uUserForm.h>
#include <users/uUserPermissionForm.h>
#include <users/uUserRepository.h>
#include <users/uUsersForm.h>

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <support/TestSupport.h>
#include <support/database/TestDatabase.h>

namespace {

// The header keeps the first password as UTF-8 bytes, so it is decoded as such and the test
// follows the program's own constant.
const QString DefaultPassword = QString::fromUtf8(DefaultAdminPasswordUtf8);
// The end of the test searches the log for these texts as they stand, so they must be too unusual
// to turn up in a log line by chance.
const QString AdminPassword = QStringLiteral("Rano-kawa7");
const QString ZofiaPassword = QStringLiteral("Kasa-2026x");

// A null or disabled widget records a fatal failure and gets no click. The assertion leaves just
// this helper, so the calling step goes on and its own checks must notice the missing effect.
void Click(QWidget *AWidget)
{
    ASSERT_NE(AWidget, nullptr);
    ASSERT_TRUE(AWidget->isEnabled()) << AWidget->objectName().toStdString();
    QTest::mouseClick(AWidget, Qt::LeftButton);
}

// Sends the characters one by one as key events straight to the widget. The text travels in the
// event and the key code is unknown, so letters without a Qt key code work too. Nothing is cleared
// first.
void Type(QWidget *AWidget, const QString &AText)
{
    for (const QChar ch : AText)
        QTest::sendKeyEvent(QTest::Click, AWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

// Replaces what a line edit holds with typed text.
void Retype(QLineEdit *AEdit, const QString &AText)
{
    // Typing inserts at the cursor, so a value already in the edit would mix with the new one;
    // selecting all and deleting it first avoids that.
    AEdit->setFocus();
    QTest::keyClick(AEdit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(AEdit, Qt::Key_Delete);
    Type(AEdit, AText);
}

// Reaches the page by a click in the middle of its tab, as a user would. A page that is not in
// ATabs has index -1 and no tab to hit, and the assertion then fails.
void ShowTab(QTabWidget *ATabs, QWidget *APage)
{
    QTest::mouseClick(ATabs->tabBar(), Qt::LeftButton, Qt::NoModifier,
                      ATabs->tabBar()->tabRect(ATabs->indexOf(APage)).center());
    ASSERT_EQ(ATabs->currentWidget(), APage);
}

// The input for one login window. The login hook takes these steps from the front of FLogins, so
// their order must be the order of the logins in the day.
struct TLoginStep
{
    QString Login;
    QString Password;
    // Empty unless the login asks for a new password.
    QString NewPassword;
};

// Every table of the program with its rows, in a fixed order, apart from the log and the
// sessions of logged-in users, which record the run itself.
QStringList Contents(const QString &AFileName)
{
    // A connection of its own, so the contents can be read both after a run and in the middle of
    // one.
    TdmDatabase database;
    // A marker row instead of an empty list: a failed connection then differs from the contents of
    // a real database.
    if (!database.Connect(TRevenueApp::LocalConnectionParams(AFileName)))
        return {QStringLiteral("no connection")};
    TDbConnection &connection = database.UniConnection();
    QStringList rows;
    // The sqlite_ tables are SQLite's own bookkeeping, such as the counters of AUTOINCREMENT, and
    // are not the program's data.
    const TDbResultSet tables = connection.Query(QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
        "AND name NOT IN ('dziennik', 'uzytkownik_sesja') ORDER BY name"));
    for (const QVariantList &table : tables.Rows) {
        const QString name = table.at(0).toString();
        // A table name cannot be a bound parameter, so it is joined into the text; it comes from
        // sqlite_master. Sorting by the first column keeps the result independent of the order in
        // which SQLite happens to return rows.
        const TDbResultSet values = connection.Query(QStringLiteral("SELECT * FROM ") + name
                                                     + QStringLiteral(" ORDER BY 1"));
        for (const QVariantList &row : values.Rows) {
            QStringList cells;
            for (const QVariant &cell : row)
                cells << cell.toString();
            // A row (1, x, NULL) of table t becomes "t: 1|x|". NULL and empty text look alike
            // here.
            rows << name + QStringLiteral(": ") + cells.join(u'|');
        }
    }
    return rows;
}

// Puts the cells of the log table on lines of their own. A failed connection gives an empty text,
// which the test notices because it first looks for a known entry and then for passwords.
QString LogTable(const QString &AFileName)
{
    TdmDatabase database;
    if (!database.Connect(TRevenueApp::LocalConnectionParams(AFileName)))
        return {};
    QStringList lines;
    const TDbResultSet rows =
        database.UniConnection().Query(QStringLiteral("SELECT * FROM dziennik ORDER BY 1"));
    for (const QVariantList &row : rows.Rows) {
        for (const QVariant &cell : row)
            lines << cell.toString();
    }
    return lines.join(u'\n');
}

// Drives the real windows through static Exec hooks: where the program would wait for a person, a
// hook shows the window, types, clicks and returns its result. The hooks take their input from
// FLogins and FNewPersons. Both runs share the session and the folders, so the second start finds
// the data of the first.
class Workday : public testing::Test
{
protected:
    void SetUp() override
    {
        // Few iterations keep the password hashing of the many logins quick. The setting is
        // global, so TearDown puts 600000 back.
        SetDefaultPasswordIterationsForTests(1000);
        // Sends the program's database into the test's own folder; DatabaseFile() builds its path
        // from the same place.
        TPlatform::Overrides().CommonDocumentsFolder = FDocuments.Path();
        // These flags are static and could still hold the outcome of an earlier test in the same
        // process.
        TRevenueApp::StartFailed = false;
        TRevenueApp::RestartRequested = false;
        // The automatic backup's window runs shown until it has closed itself.
        TfrmDbAutoBackup::Exec = [](TfrmDbAutoBackup &AForm) {
            // The window is shown without a nested exec(), and qWaitFor keeps events running:
            // first until the work is finished, then until the window is hidden. The result is
            // read after both.
            AForm.setModal(true);
            AForm.show();
            EXPECT_TRUE(QTest::qWaitFor([&AForm] { return AForm.IsFinished(); }, 60000));
            EXPECT_TRUE(QTest::qWaitFor([&AForm] { return !AForm.isVisible(); }, 60000));
            return AForm.result();
        };
        TfrmLogin::Exec = [this](TfrmLogin &AForm) {
            // A login nobody planned is reported and cancelled, since waiting for input would hang
            // the run.
            if (FLogins.isEmpty()) {
                ADD_FAILURE() << "an unexpected login";
                return int(mrCancel);
            }
            const TLoginStep step = FLogins.takeFirst();
            AForm.show();
            Retype(AForm.LoginEdit(), step.Login);
            Retype(AForm.PasswordEdit(), step.Password);
            Click(AForm.LoginButton());
            // The same button serves both stages. With a new password the first click must lead to
            // the change stage and the second one finishes; without one, a single click has to end
            // the login.
            if (!step.NewPassword.isEmpty()) {
                EXPECT_EQ(AForm.Stage(), lsChangePassword);
                Type(AForm.NewPasswordEdit(), step.NewPassword);
                Type(AForm.NewPasswordConfirmEdit(), step.NewPassword);
                Click(AForm.LoginButton());
            }
            EXPECT_EQ(AForm.result(), int(mrOk)) << step.Login.toStdString();
            return AForm.result();
        };
        // The choice of the person: a new one when one is waiting, else the one shown.
        TfrmCompanySelect::Exec = [this](TfrmCompanySelect &AForm) {
            AForm.show();
            // In the first run two names wait, so two choices create a person. In the second the
            // list is empty and the person already shown is taken.
            if (!FNewPersons.isEmpty()) {
                const QString name = FNewPersons.takeFirst();
                // The editor's hook must be in place before the click on the new button, which
                // opens that window. The name is captured by value because the hook outlives this
                // call.
                TfrmCompany::Exec = [name](TfrmCompany &ACompany) {
                    ACompany.show();
                    Type(ACompany.ShortNameEdit(), name);
                    Type(ACompany.NameEdit(), QStringLiteral("Pracownia ") + name);
                    Type(ACompany.EmailEdit(), name.toLower() + QStringLiteral("@example.com"));
                    Click(ACompany.SaveButton());
                    return ACompany.result();
                };
                Click(AForm.NewButton());
            }
            Click(AForm.SelectButton());
            return AForm.result();
        };
        FWatchdog.setSingleShot(true);
        // Quitting the event loop lets a hung run return to the test, and FStuck tells that end
        // from a normal one.
        QObject::connect(&FWatchdog, &QTimer::timeout, [this] {
            FStuck = true;
            QCoreApplication::quit();
        });
    }
    void TearDown() override
    {
        // Background work may still be using what is released below, so its end is awaited before
        // the session and the hooks go.
        EXPECT_TRUE(QTest::qWaitFor([] { return TAppBackgroundWork::Running() == 0; }, 60000));
        TRevenueApp::OnMainWindowShown = nullptr;
        TRevenueApp::ReleaseSession(FSession);
        // The hooks are static while some capture this fixture or a local of the test, so none may
        // stay behind for the next test.
        TfrmDbAutoBackup::Exec = nullptr;
        TfrmDbBackup::Exec = nullptr;
        TfrmLogin::Exec = nullptr;
        TfrmCompanySelect::Exec = nullptr;
        TfrmCompany::Exec = nullptr;
        TfrmUser::Exec = nullptr;
        TfrmUserPermission::Exec = nullptr;
        TfrmRevenueEntry::Exec = nullptr;
        TAppStartup::OnStartProgram = nullptr;
        ForgetTheProgramsEnd();
        TPlatform::ResetOverrides();
        SetDefaultPasswordIterationsForTests(600000);
    }

    QString DatabaseFile() const
    {
        return FDocuments.Path() + QStringLiteral("/QVR Software/Kolvarina/Kolvarina.db");
    }
    // One run of the program, from its entry to its end, with ADay done in its main window.
    int RunProgram(const std::function<void(TfrmRevenueMain &AMain)> &ADay)
    {
        // The day is started from the event loop by a zero timer, after the main window's own
        // start code has returned. AMain is the timer's context, so a window destroyed earlier
        // cancels the call.
        TRevenueApp::OnMainWindowShown = [ADay](TfrmRevenueMain &AMain) {
            QTimer::singleShot(0, &AMain, [&AMain, ADay] { ADay(AMain); });
        };
        // Each run is a start of the program of its own.
        ForgetTheProgramsEnd();
        // Three minutes for the whole run, including the waits inside the hooks.
        FWatchdog.start(180000);
        const int code = TRevenueApp::Run(FSession);
        FWatchdog.stop();
        TRevenueApp::OnMainWindowShown = nullptr;
        return code;
    }
    // The register of the session's person: entries added by its window, then the tab closed.
    static void AddEntries(TfrmRevenueMain &AMain, const QStringList &AAmountsAndTexts)
    {
        ASSERT_TRUE(ClickRibbonCommand(AMain.Ribbon(), AMain.RegisterButton()));
        auto *form =
            qobject_cast<TfrmRevenueRegister *>(TAppMdi::Find(TRevenueApp::FunctionCode()));
        ASSERT_NE(form, nullptr);
        // The list holds pairs of amount and text: four strings give i = 0 and 2, so two entries.
        // A last string without a partner is ignored.
        for (qsizetype i = 0; i + 1 < AAmountsAndTexts.size(); i += 2) {
            const QString amount = AAmountsAndTexts.at(i);
            const QString text = AAmountsAndTexts.at(i + 1);
            // Set anew for each pair before the click that opens the entry window, with copies of
            // this pair's texts.
            TfrmRevenueEntry::Exec = [amount, text](TfrmRevenueEntry &AEntry) {
                AEntry.show();
                Retype(AEntry.AmountEdit(), amount);
                Type(AEntry.DescriptionEdit(), text);
                Type(AEntry.DocumentEdit(), QStringLiteral("paragon"));
                Click(AEntry.SaveButton());
                EXPECT_EQ(AEntry.result(), int(mrOk)) << AEntry.InfoLabel()->text().toStdString();
                return AEntry.result();
            };
            Click(form->AddEntryButton());
        }
        TfrmRevenueEntry::Exec = nullptr;
        form->close();
        // The closed tab is freed by the loop; the welcome panel then returns.
        EXPECT_TRUE(QTest::qWaitFor([&AMain] { return AMain.WelcomePanel()->isVisible(); }, 10000));
    }

    TTestEnvironment FEnvironment;
    TTestDataDirectory FData;
    TTestFolder FDocuments;
    // Declared after the folders, so it is destroyed before they are.
    TRevenueSession FSession;
    QList<TLoginStep> FLogins;
    QStringList FNewPersons;
    QTimer FWatchdog;
    bool FStuck = false;
};

TEST_F(Workday, FromTheFirstStartToARestoreTheDataAndTheLogStayRight)
{
    // The first start: the local database, "Później" to the reminder of a backup, and
    // "Zamknij" to the question at the end of the day.
    TDialogScript dialogs;
    dialogs.ByMouse = true;
    // The answers are given in the order the dialogs appear; the titles checked after the run show
    // which dialog each one met.
    dialogs.Answer({dbYes, dbNo, dbYes});
    // The first login replaces the default password, so the administrator's return at the end of
    // the day uses the new one.
    FLogins = {{QStringLiteral("Admin"), DefaultPassword, AdminPassword},
               {QStringLiteral("zofia"), ZofiaPassword, {}},
               {QStringLiteral("Admin"), AdminPassword, {}}};
    FNewPersons = {QStringLiteral("Kowalski"), QStringLiteral("Nowak")};
    QStringList firstDay;
    // The day collects what the windows show in firstDay and the checks follow after the run, when
    // a failure can print the whole list.
    const int first = RunProgram([&](TfrmRevenueMain &AMain) {
        firstDay << AMain.UserPanelText();
        AddEntries(AMain, {QStringLiteral("100,00"), QStringLiteral("Wazon")});

        // The administrator adds Zofia, who may keep the register and nothing else.
        EXPECT_TRUE(ClickRibbonCommand(AMain.Ribbon(), AMain.UsersButton()));
        auto *users = qobject_cast<TfrmUsers *>(TAppMdi::Find(QStringLiteral("Uzytkownicy")));
        // Closing the main window ends the run at once; a bare return would leave the program
        // waiting for the watchdog.
        if (!users) {
            ADD_FAILURE() << "no users window";
            AMain.close();
            return;
        }
        TfrmUser::Exec = [](TfrmUser &AEditor) {
            AEditor.show();
            Type(AEditor.LoginEdit(), QStringLiteral("zofia"));
            Type(AEditor.FullNameEdit(), QStringLiteral("Zofia Lis"));
            Type(AEditor.PasswordEdit(), ZofiaPassword);
            Type(AEditor.PasswordConfirmEdit(), ZofiaPassword);
            // Zofia's login step has no new password, so her account must not ask for one.
            if (AEditor.MustChangePasswordCheck()->isChecked())
                Click(AEditor.MustChangePasswordCheck());
            ShowTab(AEditor.Tabs(), AEditor.PermissionsTab());
            // Installed from within the user editor's hook, before the click that opens the
            // permission window on top of it.
            TfrmUserPermission::Exec = [](TfrmUserPermission &APermission) {
                APermission.show();
                // A click toggles the box, so one that is already ticked must be left alone.
                for (const TUserPermission right : {upView, upAdd, upEdit}) {
                    if (!APermission.CheckBox(right)->isChecked())
                        Click(APermission.CheckBox(right));
                }
                Click(APermission.OkButton());
                return APermission.result();
            };
            Click(AEditor.PermissionEditButton());
            Click(AEditor.SaveButton());
            EXPECT_EQ(AEditor.result(), int(mrOk)) << AEditor.StatusText().toStdString();
            return AEditor.result();
        };
        // The click returns after the editor's hook has saved and closed, so the status text
        // already tells the outcome.
        Click(users->AddButton());
        firstDay << users->StatusText();

        // Zofia logs in on the same program, adds her own person and two sales.
        EXPECT_TRUE(ClickRibbonCommand(AMain.Ribbon(), AMain.LogoutButton()));
        firstDay << AMain.UserPanelText() << AMain.Ribbon()->VisibleTabCaptions().join(u',');
        EXPECT_TRUE(ClickRibbonCommand(AMain.Ribbon(), AMain.CompanyButton()));
        firstDay << AMain.CompanyPanelText();
        AddEntries(AMain, {QStringLiteral("350,00"), QStringLiteral("Misa"),
                           QStringLiteral("120,50"), QStringLiteral("Kubek z uchem")});
        // 350,00 and 120,50 make the 470,50 expected below. The administrator's 100,00 belongs to
        // Kowalski and must not be counted for Nowak.
        firstDay << AMain.LimitText();

        // The administrator ends the day; the close makes the day's backup.
        EXPECT_TRUE(ClickRibbonCommand(AMain.Ribbon(), AMain.LogoutButton()));
        EXPECT_TRUE(ClickRibbonCommand(AMain.Ribbon(), AMain.ExitButton()));
    });
    EXPECT_FALSE(FStuck);
    EXPECT_EQ(first, 0);
    // An interrupted day leaves fewer texts, and at() below needs all six.
    ASSERT_EQ(firstDay.size(), 6) << firstDay.join(u'\n').toStdString();
    EXPECT_EQ(firstDay.at(0), QStringLiteral("Użytkownik: Administrator (Admin) (administrator)"));
    EXPECT_EQ(firstDay.at(1), QStringLiteral("Dodano użytkownika zofia."));
    EXPECT_EQ(firstDay.at(2), QStringLiteral("Użytkownik: Zofia Lis (zofia) (użytkownik)"));
    EXPECT_EQ(firstDay.at(3), QStringLiteral("Start,Pomoc"));
    EXPECT_EQ(firstDay.at(4), QStringLiteral("Osoba: Nowak (nowak@example.com)"));
    EXPECT_THAT(firstDay.at(5), Includes(QStringLiteral("przychód 470,50 zł")));
    EXPECT_EQ(dialogs.Titles(),
              Texts({"Baza danych programu", "Kopia bazy danych", "Zamykanie programu"}));
    // Read after the run has ended, and so after the closing backup: this is the state the restore
    // has to bring back.
    const QStringList atTheBackup = Contents(DatabaseFile());
    {
        // The inner scope closes this connection before the second start, which is going to
        // replace the database.
        TdmDatabase check;
        ASSERT_TRUE(check.Connect(TRevenueApp::LocalConnectionParams(DatabaseFile())));
        TUserRepository stored(&check.UniConnection());
        TUser zofia;
        ASSERT_TRUE(stored.FindByLogin(QStringLiteral("zofia"), zofia));
        EXPECT_FALSE(zofia.IsAdmin);
        // Compared as a whole set, so an extra right fails the test as well as a missing one.
        EXPECT_EQ(GetFunctionPermissions(zofia.Permissions, TRevenueApp::FunctionCode()),
                  (TUserPermissions{upView, upAdd, upEdit}));
        EXPECT_EQ(check
                      .GetValue(QStringLiteral("SELECT COUNT(*) FROM kolvarina_sprzedazy "
                                               "WHERE utworzyl = 'zofia'"))
                      .toInt(),
                  2);
    }

    // The next morning: the program starts again on the same data, the administrator adds a
    // sale, then restores yesterday evening's backup and the program restarts.
    TDialogScript morning;
    morning.ByMouse = true;
    FLogins = {{QStringLiteral("Admin"), AdminPassword, {}}};
    TfrmDbBackup::Exec = [](TfrmDbBackup &AForm) {
        BackUpAndRestore(AForm, false);
        return AForm.result();
    };
    int restarts = 0;
    // Stands in for launching a new process: it counts the request and reports success, so the
    // test stays with one program.
    TAppStartup::OnStartProgram = [&restarts](const QString &, const QStringList &,
                                              const QString &) {
        ++restarts;
        return true;
    };
    QStringList added;
    const int second = RunProgram([&](TfrmRevenueMain &AMain) {
        AddEntries(AMain, {QStringLiteral("99,00"), QStringLiteral("Po kopii")});
        // Taken after the sale and before the restore, while the program is still running.
        added = Contents(DatabaseFile());
        // A successful restore ends the run by itself, so the window is closed here just when the
        // command could not be clicked.
        if (!ClickRibbonCommand(AMain.Ribbon(), AMain.BackupButton())) {
            ADD_FAILURE() << "no backup command";
            AMain.close();
        }
    });
    EXPECT_FALSE(FStuck);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(restarts, 1);
    // Without this difference the next comparison would also pass if the restore had done nothing.
    EXPECT_NE(added, atTheBackup) << "the morning's sale was stored";
    EXPECT_EQ(Contents(DatabaseFile()), atTheBackup);
    EXPECT_EQ(morning.Messages().last(),
              QStringLiteral("Odtworzono bazę danych z kopii. Program uruchomi się ponownie i "
                             "połączy się z odtworzoną bazą."));

    // The log of both runs: the steps of the day in their order, and no password.
    const QStringList log = LogLines(FData.LogText());
    // The backup's file is named after the moment it was made.
    const QString backupPrefix = QStringLiteral("[INFORMACJA] Wykonano kopię bazy danych: ")
                                 + QFileInfo(DatabaseFile()).absolutePath()
                                 + QStringLiteral("/Kopie/Kolvarina_");
    // The changing part of the file name is replaced by "…", which gives the backup's line a fixed
    // text to compare.
    const QString backupLine = backupPrefix + QStringLiteral("…_auto.zip.");
    const QStringList steps = {
        QStringLiteral(
            "[OSTRZEŻENIE] Utworzono konto administratora Admin - hasło trzeba zmienić przy pierwszym logowaniu."),
        QStringLiteral("[INFORMACJA] Zalogowano użytkownika Admin."),
        QStringLiteral("[INFORMACJA] Użytkownik Admin zmienił hasło przy logowaniu."),
        QStringLiteral("[INFORMACJA] Wybrano osobę prowadzącą ewidencję: Kowalski."),
        QStringLiteral("[INFORMACJA] Administrator Admin dodał użytkownika zofia."),
        QStringLiteral("[INFORMACJA] Wylogowano użytkownika Admin."),
        QStringLiteral("[INFORMACJA] Zalogowano użytkownika zofia."),
        QStringLiteral("[INFORMACJA] Użytkownik zofia zmienił osobę na Nowak."),
        QStringLiteral("[INFORMACJA] Wylogowano użytkownika zofia."),
        QStringLiteral("[INFORMACJA] Zalogowano użytkownika Admin."),
        backupLine,
        QStringLiteral("[INFORMACJA] Zamknięto program (użytkownik Admin)."),
        QStringLiteral("[INFORMACJA] Zalogowano użytkownika Admin."),
        QStringLiteral("[INFORMACJA] Wybrano osobę prowadzącą ewidencję: Kowalski."),
        QStringLiteral(
            "[INFORMACJA] Zamknięto połączenia z bazą danych (odtworzenie bazy z kopii)."),
        QStringLiteral("[INFORMACJA] Użytkownik Admin odtworzył bazę danych z kopii."),
        QStringLiteral("[INFORMACJA] Zamknięto program (użytkownik Admin)."),
        QStringLiteral("[INFORMACJA] Ponowne uruchomienie programu Kolvarina przychodów.")};
    // Lines outside the list are dropped, while the listed ones keep their order and repetitions.
    // The administrator's login is expected three times, so a fourth would fail. A second backup
    // line would fail too.
    QStringList seen;
    for (const QString &line : log) {
        if (line.startsWith(backupPrefix) && line.endsWith(QStringLiteral("_auto.zip.")))
            seen << backupLine;
        else if (steps.contains(line))
            seen << line;
    }
    EXPECT_EQ(seen, steps) << log.join(u'\n').toStdString();
    const QString table = LogTable(DatabaseFile());
    // This entry comes from the first day and proves that the table was read and is not empty,
    // which gives the search for passwords its meaning.
    EXPECT_THAT(table, Includes(QStringLiteral("Użytkownik zofia zmienił osobę na Nowak.")));
    for (const QString &password : {DefaultPassword, AdminPassword, ZofiaPassword}) {
        EXPECT_FALSE(FData.LogText().contains(password)) << password.toStdString();
        EXPECT_FALSE(table.contains(password)) << password.toStdString();
    }
}

} // namespace
