// program_shots OUTPUT_DIR [--screen] [--only=NAME]
//
// Opens the program's own windows on a fresh database with a person whose limit is passed:
// the main window with its welcome panel, the register window as a tab and undocked into a
// window of its own, the entry window
// with a refused amount, the register's print preview, the login window with a remembered login,
// the password reset window, the messages window opened by its ribbon button on an important
// message, the administration windows (users, user editor with each tab, permission, roles, role
// editor, logged-in users), the program settings on each tab and a message dialog with a long text,
// in light and dark appearance at 100, 125 and 150 %, and saves a picture of each. With --screen
// the whole screen is grabbed, frames and all, which needs a real display with a window manager:
//   xvfb-run -s "-screen 0 1920x1080x24" sh -c 'openbox & sleep 1; program_shots out --screen'
// It also prints every label that shows a cut text or is wider than its window. With --only
// just the pictures whose names begin with NAME ("register-undocked") are saved.
#include <database/uDatabase.h>
#include <framework/uAppCodeForm.h>
#include <framework/uAppDialog.h>
#include <framework/uAppMoneyEdit.h>
#include <framework/uAppScale.h>
#include <framework/uAppTheme.h>
#include <framework/uAppWindows.h>
#include <framework/uApplication.h>
#include <framework/uDateUtils.h>
#include <register/uCompanyForm.h>
#include <register/uCompanyRepository.h>
#include <register/uCompanySelectForm.h>
#include <register/uPrintReport.h>
#include <register/uRevenueEntryForm.h>
#include <register/uRevenueRegisterRepository.h>
#include <shell/uAppCurrentUser.h>
#include <shell/uAppMdi.h>
#include <shell/uAppMessagesForm.h>
#include <shell/uAppRibbon.h>
#include <shell/uAppStartup.h>
#include <shell/uProgramSettingsForm.h>
#include <shell/uRevenueApp.h>
#include <shell/uRevenueMainForm.h>
#include <users/uLoginForm.h>
#include <users/uPasswordReset.h>
#include <users/uPasswordResetForm.h>
#include <users/uUserForm.h>
#include <users/uUserPermissionForm.h>
#include <users/uUserRepository.h>
#include <users/uUserRoleForm.h>
#include <users/uUserRolesForm.h>
#include <users/uUserSessionLock.h>
#include <users/uUserSessionsForm.h>
#include <users/uUsersForm.h>

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <support/ProgramSession.h>
#include <support/TestSupport.h>
#include <support/WindowShots.h>
#include <support/database/TestDatabase.h>

namespace {

bool GrabScreen = false;
QString Output;
QString Suffix;
QString Only;

// Runs the event loop as the program does, blocking between events, so that the work done
// when the loop is idle (the refit of a window whose content grew) runs too.
void Settle(int AMilliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(AMilliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

void Save(QWidget *AWindow, const QString &AName)
{
    if (!AName.startsWith(Only))
        return;
    Settle(GrabScreen ? 700 : 100);
    SaveShot(AWindow, Output, AName + Suffix, GrabScreen);
}

class TShots
{
public:
    TShots()
    {
        TAppStartup::Initialize(TRevenueApp::ProgramTitle());
        QString error;
        if (!StartProgramSession(FSession, FFolder.Params(), error))
            std::fprintf(stderr, "%s\n", qPrintable(error));
        // What the login would have set for the administrator: the mail account is his to edit.
        CurrentUserIsAdmin = true;
        const TCompany company = SavePerson(FSession, LongNamedPerson);
        FSession.Company = company;
        TRevenueApp::ApplyCompanyRoles(FSession);
        // Enough in this period to pass the limit a few days ago.
        const QDate today = TDateUtils::Today();
        TRevenueRegisterRepository repository(&FSession.Database->UniConnection(), company.Id);
        const QDate start = LimitRuleAt(today).PeriodStart;
        for (int i = 0; i < 6; ++i) {
            TRevenueEntry entry;
            entry.CompanyId = company.Id;
            entry.SaleDate = std::min(today, start.addDays(i * 5));
            entry.Amount = TMoney::FromZlote(2000);
            entry.Description = QStringLiteral("Korepetycje - pakiet dziesięciu zajęć");
            entry.Document = QStringLiteral("R %1/2026").arg(i + 1);
            repository.SaveEntry(entry, QStringLiteral("Admin"));
        }
    }
    ~TShots() { TRevenueApp::ReleaseSession(FSession); }

    void Run()
    {
        auto main = std::make_unique<TfrmRevenueMain>();
        TAppWindows::SetMainWindow(main.get());
        main->Initialize(FSession);
        main->showMaximized();
        Save(main.get(), QStringLiteral("main"));

        TfrmRevenueEntry::Exec = [](TfrmRevenueEntry &AForm) {
            AForm.show();
            Settle(100);
            AForm.AmountEdit()->setText(QStringLiteral("0"));
            AForm.SaveButton()->click();
            Save(&AForm, QStringLiteral("entry"));
            return int(mrCancel);
        };
        main->ShowRegister();
        Save(main.get(), QStringLiteral("register"));
        // Undocked by the tab area's button, the register shows its header again and the
        // button that docks it back in its footer.
        if (QToolButton *undock = TAppMdi::UndockButton())
            undock->click();
        if (QWidget *form = TAppMdi::Find(TRevenueApp::FunctionCode())) {
            if (form->isWindow()) {
                Save(form, QStringLiteral("register-undocked"));
                TAppMdi::Dock(form);
            }
        }
        if (QWidget *form = TAppMdi::Find(TRevenueApp::FunctionCode())) {
            if (auto *add = form->findChild<QPushButton *>(QStringLiteral("btnAdd")))
                add->click();
            // The print preview of the register, opened by its button.
            const TPrintReportHooks hooks = TPrintReport::DefaultHooks();
            TPrintReport::DefaultHooks().RunPreview = [](QPrintPreviewDialog &ADialog) {
                ADialog.show();
                Save(&ADialog, QStringLiteral("print-preview"));
            };
            if (auto *print = form->findChild<QPushButton *>(QStringLiteral("btnPrint")))
                print->click();
            TPrintReport::DefaultHooks() = hooks;
        }
        TfrmRevenueEntry::Exec = nullptr;
        TAppMdi::FreeAll();

        // The program settings, opened by the ribbon's command, on each of their tabs.
        TfrmProgramSettings::Exec = [](TfrmProgramSettings &AForm) {
            AForm.show();
            static const char *const names[] = {"settings-appearance", "settings-backup",
                                                "settings-mail", "settings-server"};
            for (int tab = 0; tab < AForm.Pages()->count() && tab < 4; ++tab) {
                AForm.Pages()->setCurrentIndex(tab);
                Save(&AForm, QString::fromLatin1(names[tab]));
            }
            return int(mrCancel);
        };
        main->SettingsButton()->trigger();
        TfrmProgramSettings::Exec = nullptr;

        ShowCompanies();
        ShowMessages();
        ShowReset();
        ShowLogin();
        ShowAdministration();
        ShowDialog();
        TAppWindows::SetMainWindow(nullptr);
    }

private:
    // The choice of the person and the person's data as a user who may only view the
    // register sees them: no "Nowa firma", every field read-only.
    void ShowCompanies()
    {
        TUser viewer;
        ClearUser(viewer);
        viewer.Login = QStringLiteral("ola");
        viewer.FullName = QStringLiteral("Ola Lis");
        viewer.Permissions = {{TRevenueApp::FunctionCode(), {upView}}};
        SetUserPassword(viewer, QStringLiteral("Haslo-2026"));
        FSession.Users->Save(viewer);
        TfrmCompany::Exec = [](TfrmCompany &AForm) {
            AForm.show();
            Save(&AForm, QStringLiteral("company-readonly"));
            return int(mrCancel);
        };
        TfrmCompanySelect::Exec = [](TfrmCompanySelect &AForm) {
            AForm.show();
            Save(&AForm, QStringLiteral("companies-readonly"));
            AForm.EditButton()->click();
            return int(mrCancel);
        };
        TCompany company = FSession.Company;
        TfrmCompanySelect::Execute(FSession.Companies.get(), company, viewer, FSession.Users.get());
        TfrmCompanySelect::Exec = nullptr;
        TfrmCompany::Exec = nullptr;
    }

    // The ribbon's messages button with its count, and the window it pops up on the older
    // unread important message.
    void ShowMessages()
    {
        TAppMessageRepository repository(&FSession.Database->UniConnection(),
                                         TRevenueApp::ProductCode());
        const QDateTime now = TDateUtils::Now();
        const auto message = [&now](int AId, const QString &ATitle, const QString &ACategory,
                                    bool AImportant, const QString &AContent) {
            TAppMessage item;
            item.Id = AId;
            item.Revision = AId;
            item.Title = ATitle;
            item.Category = ACategory;
            item.Important = AImportant;
            item.PublishedAt = now.addDays(-10 + AId);
            item.Content = AContent;
            return item;
        };
        repository.Apply(
            {message(1, QStringLiteral("Kopia bazy danych na dysku zewnętrznym"),
                     QStringLiteral("Poradnik"), false,
                     QStringLiteral("Kopię warto robić **co tydzień**.")),
             message(2, QStringLiteral("Nowy limit przychodu od 2026 roku"),
                     QStringLiteral("Komunikat"), true,
                     QStringLiteral(
                         "## Co się zmienia\n"
                         "Od 2026 r. limit liczy się **kwartalnie**: 225% minimalnego "
                         "wynagrodzenia.\n\n"
                         "| Okres | Limit | Udział |\n|---|---:|---:|\n"
                         "| I kwartał 2026 | 10 813,50 zł | 100% |\n"
                         "| grudzień 2025 | 3 499,50 zł | 75% |\n\n"
                         "- sprawdź *okno ewidencji*\n  - zakładkę „Limit przychodu”\n"
                         "- złóż wniosek do CEIDG w ciągu 7 dni\n\n"
                         "> Przekroczenie limitu oznacza koniec działalności nierejestrowanej.\n\n"
                         "Więcej: https://www.biznes.gov.pl/ i `Pomoc`.")),
             message(3, QStringLiteral("Drukowanie zestawienia rocznego"),
                     QStringLiteral("Poradnik"), true,
                     QStringLiteral("1. Otwórz ewidencję\n2. Kliknij „Zestawienie roczne”"))},
            3);
        TAppRibbon ribbon;
        TAppRibbonGroup *help =
            ribbon.AddTab(QStringLiteral("Pomoc"))->AddGroup(QStringLiteral("Pomoc"));
        TAppMessagesNotifier *notifier = TAppMessagesNotifier::Attach(&ribbon, help);
        TfrmAppMessages::Exec = [](TfrmAppMessages &AForm) {
            AForm.show();
            Settle(200);
            Save(&AForm, QStringLiteral("messages"));
            return int(mrCancel);
        };
        TAppMessageSettings settings = TRevenueApp::MessageSettings(FSession);
        notifier->Start(settings);
        ribbon.resize(ribbon.sizeHint().expandedTo(QSize(400, 0)));
        ribbon.show();
        Save(&ribbon, QStringLiteral("messages-button"));
        while (notifier->PendingImportant() != 0 && !notifier->ShowImportantIfIdle())
            Settle(50);
        TfrmAppMessages::Exec = nullptr;
    }

    void ShowReset()
    {
        TPasswordReset reset(FSession.Users.get());
        TfrmPasswordReset::Exec = [](TfrmPasswordReset &AForm) {
            AForm.show();
            Settle(100);
            AForm.findChild<QPushButton *>(QStringLiteral("btnSendCode"))->click();
            Save(&AForm, QStringLiteral("reset"));
            return int(mrCancel);
        };
        QString login = QStringLiteral("Admin");
        TfrmPasswordReset::Execute(&reset, login);
        TfrmPasswordReset::Exec = nullptr;
    }

    void ShowLogin()
    {
        TUser user;
        TfrmLogin::Exec = [](TfrmLogin &AForm) {
            AForm.SetRemembered(QStringLiteral("Admin"), QStringLiteral("Administrator"));
            AForm.show();
            Save(&AForm, QStringLiteral("login"));
            return int(mrCancel);
        };
        TfrmLogin::Execute(FSession.Users.get(), user, TRevenueApp::ProgramTitle());
        TfrmLogin::Exec = nullptr;
    }

    // A few users, roles and a second person, so that every column and tab has content.
    void ShowAdministration()
    {
        TUserRepository *users = FSession.Users.get();
        TUserRole cashier;
        cashier.Name = QStringLiteral("Kasjer");
        cashier.Description = QStringLiteral("Dopisuje sprzedaż i drukuje ewidencję");
        cashier.IsActive = true;
        cashier.Permissions = {{TRevenueApp::FunctionCode(), {upView, upAdd, upPrint}}};
        users->SaveRole(cashier);
        TUserRole archive;
        archive.Name = QStringLiteral("Archiwum lat ubiegłych");
        archive.Permissions = {{TRevenueApp::FunctionCode(), {upView}}};
        users->SaveRole(archive);
        TCompany second = NewCompany(ckRevenueRecords);
        second.ShortName = QStringLiteral("Wiśniewski");
        second.Name = QStringLiteral("Piotr Wiśniewski - naprawa rowerów");
        second.FirstName = QStringLiteral("Piotr");
        second.LastName = QStringLiteral("Wiśniewski");
        second.Email = QStringLiteral("piotr.wisniewski@example.com");
        FSession.Companies->Save(second);
        TUser jan;
        ClearUser(jan);
        jan.Login = QStringLiteral("jan.kowalski");
        jan.FullName = QStringLiteral("Jan Kowalski");
        jan.Email = QStringLiteral("jan.kowalski@example.com");
        jan.Notes = QStringLiteral("Zastępuje właścicielkę w czasie urlopu.");
        jan.Permissions = {{TRevenueApp::FunctionCode(), {upView}}};
        jan.RoleIds = {archive.Id};
        jan.CompanyIds = {FSession.Company.Id};
        jan.CompanyRoles = {{FSession.Company.Id, cashier.Id}, {second.Id, cashier.Id}};
        SetUserPassword(jan, QStringLiteral("Haslo-2026"));
        users->Save(jan);
        TUser ewa;
        ClearUser(ewa);
        ewa.Login = QStringLiteral("ewa");
        ewa.FullName = QStringLiteral("Ewa Nowak-Wiśniewska");
        ewa.IsActive = false;
        SetUserPassword(ewa, QStringLiteral("Haslo-2026"));
        users->Save(ewa);

        TUserSessionLock lock(&FSession.Database->UniConnection(),
                              QStringLiteral("KOLVARINA_SHOTS"), QStringLiteral("BIURO-01"));
        TUserSessionInfo info;
        lock.Acquire(FSession.User.Id, info);
        std::unique_ptr<TfrmUsers> form(TfrmUsers::CreateForProgram(
            users, FSession.User, TRevenueApp::CompanyInfos(FSession), &lock));
        form->show();
        form->SelectUser(jan.Id);
        Save(form.get(), QStringLiteral("users"));

        TfrmUserPermission::Exec = [](TfrmUserPermission &AForm) {
            AForm.show();
            Save(&AForm, QStringLiteral("user-permission"));
            return int(mrCancel);
        };
        TfrmUser::Exec = [](TfrmUser &AForm) {
            AForm.show();
            static const char *const names[] = {"user-data", "user-permissions", "user-roles",
                                                "user-companies"};
            for (int tab = 0; tab < AForm.Tabs()->count() && tab < 4; ++tab) {
                AForm.Tabs()->setCurrentIndex(tab);
                Save(&AForm, QString::fromLatin1(names[tab]));
            }
            AForm.Tabs()->setCurrentIndex(1);
            AForm.EditPermission(TRevenueApp::FunctionCode());
            return int(mrCancel);
        };
        form->EditUser();
        TfrmUser::Exec = nullptr;

        TfrmUserRole::Exec = [](TfrmUserRole &AForm) {
            AForm.show();
            Save(&AForm, QStringLiteral("role"));
            return int(mrCancel);
        };
        TfrmUserRoles::Exec = [](TfrmUserRoles &AForm) {
            AForm.show();
            AForm.SelectRole(AForm.Roles().isEmpty() ? 0 : AForm.Roles().constLast().Id);
            Save(&AForm, QStringLiteral("roles"));
            AForm.EditRole();
            return int(mrCancel);
        };
        form->EditRoles();
        TfrmUserRole::Exec = nullptr;
        TfrmUserRoles::Exec = nullptr;
        TfrmUserPermission::Exec = nullptr;

        TfrmUserSessions::Exec = [](TfrmUserSessions &AForm) {
            AForm.show();
            Save(&AForm, QStringLiteral("sessions"));
            return int(mrCancel);
        };
        form->ShowSessions();
        TfrmUserSessions::Exec = nullptr;
        form.reset();
        lock.Release();

        // Jan may only view the register: the refusal of "Dodaj" in the main window's status
        // bar beside the other panels.
        const TUser admin = FSession.User;
        users->FindByLogin(jan.Login, FSession.User);
        TRevenueApp::ApplyCompanyRoles(FSession);
        {
            auto main = std::make_unique<TfrmRevenueMain>();
            TAppWindows::SetMainWindow(main.get());
            main->Initialize(FSession);
            main->showMaximized();
            main->ShowRegister();
            if (QWidget *register_ = TAppMdi::Find(TRevenueApp::FunctionCode())) {
                if (auto *add = register_->findChild<QPushButton *>(QStringLiteral("btnAdd")))
                    add->click();
            }
            Save(main.get(), QStringLiteral("register-viewer"));
            TAppMdi::FreeAll();
            TAppWindows::SetMainWindow(nullptr);
        }
        FSession.User = admin;
        TRevenueApp::ApplyCompanyRoles(FSession);
    }

    void ShowDialog()
    {
        TAppDialogOptions options = TAppDialog::MakeOptions(
            dkWarning,
            QStringLiteral("Przekroczono limit przychodu: IV kwartał 2026: przychód 12 000,00 zł "
                           "z 10 813,50 zł limitu (110%). Od 21.10.2026 działalność nie jest "
                           "już działalnością nierejestrowaną - w ciągu 7 dni trzeba złożyć "
                           "wniosek o wpis do CEIDG."),
            QString());
        options.Buttons = {dbYes, dbNo};
        TfrmAppDialog dialog;
        dialog.Prepare(options);
        dialog.show();
        Save(&dialog, QStringLiteral("dialog"));
        dialog.close();
    }

    TTestSqliteDatabase FFolder;
    TRevenueSession FSession;
};

} // namespace

int main(int argc, char *argv[])
{
    setenv("TZ", "Europe/Warsaw", 1);
    tzset();
    TApplication app(argc, argv);
    TRevenueApp::PrepareApplication();
    if (!ReadShotArguments(Output, GrabScreen))
        return 2;
    for (const QString &argument : QCoreApplication::arguments()) {
        if (argument.startsWith(QStringLiteral("--only=")))
            Only = argument.mid(7);
    }
    TTestEnvironment environment;
    SetDefaultPasswordIterationsForTests(1000);
    ForEveryLook([](const QString &ASuffix) {
        Suffix = ASuffix;
        TShots shots;
        shots.Run();
    });
    return 0;
}
