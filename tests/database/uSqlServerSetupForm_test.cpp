/*
 * Drives the SQL Server setup window through its real controls while the operating system, the
 * signature check, the process start and the server are replaced by fakes. A test fills the
 * fields, confirms, and then runs the event loop until the background installation reports back to
 * the window. The fake starter plays the install batch: it writes FBatchLog where the batch would
 * write its log and, if FRegister is set, makes the instance appear. Setting those two fields, or
 * FStarter.Hold, before confirming decides how an installation ends and when. The window is
 * checked by object names and exact Polish texts, so renaming a control or rewording a message
 * means changing the tests too.
 */
#include "HttpsTestServer.h"
#include "SqlServerSetupFakes.h"
#include "support/TestSupport.h"
#include "support/database/FakeDbSession.h"
#include "support/database/TestDatabase.h"

#include <database/uSqlServerSetupForm.h>
#include <framework/uAppBackgroundWork.h>
#include <framework/uAppScale.h>
#include <framework/uAppTheme.h>
#include <framework/uFormat.h>
#include <platform/uPlatform.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>
#include <support/FixedDesktop.h>

namespace {

// The literals hold Polish letters in UTF-8, which a Latin-1 conversion would garble when they are
// compared with the window's texts.
QString Text(const char *AText)
{
    return QString::fromUtf8(AText);
}

// A Windows computer without the program's instance, a signed package in a folder of the
// test, and a batch that installs the instance when the test says so.
class SqlServerSetupForm : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fixed desktop must be in place before Initialize, so that the theme does not depend
        // on the appearance of the machine running the tests.
        TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
        TAppTheme::Initialize();
        TAppTheme::SetMode(tmLight, false);
        TAppScale::SetScale(100, false);
        // With these overrides the program folder and the temporary folder are folders of the
        // test, so the search for a package and the work files stay off the real machine.
        TPlatform::Overrides().ExecutablePath = FProgram.FilePath(QStringLiteral("kolvarina"));
        TPlatform::Overrides().TempFolder = FTemp.Path();
        // The package lies in a subfolder where the window does not find it by itself. A new
        // window therefore starts without a file, and a test names the package when it wants a
        // local installation.
        FPackage = FProgram.FilePath(QStringLiteral("pakiet/SQLEXPR_x64_ENU.exe"));
        QDir().mkpath(FProgram.FilePath(QStringLiteral("pakiet")));
        QFile package(FPackage);
        ASSERT_TRUE(package.open(QIODevice::WriteOnly));
        package.write("pakiet");
        package.close();
        // The player stands in for the started program. It captures this, so a test can change
        // FBatchLog and FRegister up to the moment the batch is started.
        FStarter.SetPlayer([this](const TFakeProcessStarter::TCall &ACall) {
            TFakeProcessStarter::TPlay play;
            if (ACall.File != QLatin1String("cmd.exe"))
                return play;
            // The real batch writes install.log into its own folder, so the fake takes the folder
            // from the batch path inside the cmd.exe parameters.
            const QString folder = QFileInfo(ParseBatchCall(ACall.Parameters).Batch).absolutePath();
            QFile log(QDir(folder).filePath(QStringLiteral("install.log")));
            if (log.open(QIODevice::WriteOnly))
                log.write(FBatchLog);
            // The instance becomes visible at the same point as after a real setup, which lets the
            // window find it when the batch has ended.
            if (FRegister)
                FSystem.SetInstances({QStringLiteral("QVR")});
            return play;
        });
    }

    void TearDown() override
    {
        // The worker may still use the fakes and the player that points to this fixture, so it has
        // to end before the members are destroyed.
        EXPECT_TRUE(
            QTest::qWaitFor([] { return TAppBackgroundWork::Running() == 0; }, TestPatienceMs));
        // Exec is static and would carry a test's replacement over into the next test.
        TfrmSqlServerSetup::Exec = nullptr;
    }

    // The expectation only records a missing control and names it in the failure; the null pointer
    // is still returned to the caller.
    template <typename T> static T *Find(TfrmSqlServerSetup &AForm, const char *AName)
    {
        T *control = AForm.findChild<T *>(QString::fromLatin1(AName));
        EXPECT_NE(control, nullptr) << AName;
        return control;
    }

    static void EnterPassword(TfrmSqlServerSetup &AForm, const QString &APassword,
                              const QString &AConfirmation)
    {
        Find<QLineEdit>(AForm, "edPassword")->setText(APassword);
        Find<QLineEdit>(AForm, "edPasswordConfirm")->setText(AConfirmation);
    }

    static QColor StatusColor(TfrmSqlServerSetup &AForm)
    {
        return Find<QLabel>(AForm, "lblStatus")->palette().color(QPalette::WindowText);
    }

    // The wait processes events, which lets the worker's results reach the window. It gives false
    // if the installation has not ended within TestPatienceMs.
    static bool WaitUntilIdle(TfrmSqlServerSetup &AForm)
    {
        return QTest::qWaitFor([&AForm] { return !AForm.IsInstalling(); }, TestPatienceMs);
    }

    // Members are destroyed in reverse order, so the environment declared first outlives the fakes
    // and folders below it.
    TTestEnvironment FEnvironment;
    TTestDataDirectory FData;
    TFakeSqlServerSystem FSystem;
    TFakeAuthenticode FSignatures;
    TFakeProcessStarter FStarter;
    TTestFolder FProgram;
    TTestFolder FTemp;
    QString FPackage;
    // By default each of the three batch steps reports success. A test replaces the text before it
    // confirms the window.
    QByteArray FBatchLog = "extract=0\r\nsetup=0\r\nfirewall=0\r\n";
    bool FRegister = true;
};

} // namespace

TEST_F(SqlServerSetupForm, OffersTheInstalledInstanceAndTestsThePasswordOnly)
{
    // The name is registered in lower case while the window looks for QVR, so the match has to
    // ignore case. The window still shows its own spelling, PC1\QVR.
    FSystem.SetInstances({QStringLiteral("qvr")});
    TFakeSqlServer server;
    server.OpenError = QStringLiteral("Login failed for user 'sa'.");
    TfrmSqlServerSetup form;
    form.show();

    EXPECT_TRUE(form.IsInstalled());
    EXPECT_EQ(Find<QLabel>(form, "lblState")->text(),
              Text("zainstalowana - podaj hasło konta sa, aby jej użyć"));
    EXPECT_EQ(Find<QLabel>(form, "lblState")->palette().color(QPalette::WindowText),
              TAppTheme::SuccessColor());
    EXPECT_EQ(Find<QPushButton>(form, "btnInstall")->text(), QStringLiteral("Użyj instancji"));
    EXPECT_TRUE(Find<QLineEdit>(form, "edPasswordConfirm")->isHidden());
    EXPECT_TRUE(Find<QLabel>(form, "lblPasswordHint")->isHidden());
    EXPECT_TRUE(Find<QGroupBox>(form, "grpInstaller")->isHidden());
    EXPECT_EQ(Find<QLineEdit>(form, "edServerName")->text(), QStringLiteral("PC1\\QVR"));
    EXPECT_EQ(Find<QLabel>(form, "lblSubtitle")->text(),
              Text("Serwer bazy danych programu - instancja QVR na tym komputerze"));

    // An empty password is refused before the server is contacted; the count of one request
    // further down includes only the second attempt.
    form.Confirm();
    EXPECT_EQ(form.StatusText(), Text("Podaj hasło konta sa."));

    // Any password goes to the server: the server decides, not the rules of a new password.
    Find<QLineEdit>(form, "edPassword")->setText(QStringLiteral("krotkie"));
    QTest::mouseClick(Find<QPushButton>(form, "btnInstall"), Qt::LeftButton);
    EXPECT_EQ(form.StatusText(),
              Text("Nie można połączyć się z serwerem jako sa: Login failed for user 'sa'."));
    EXPECT_EQ(form.StatusKind(), sskError);
    EXPECT_EQ(StatusColor(form), TAppTheme::ErrorColor());
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.focusWidget(), Find<QLineEdit>(form, "edPassword"));
    ASSERT_EQ(server.Requests.size(), 1);
    EXPECT_THAT(server.Requests.first().ConnectionString,
                Includes(QStringLiteral("SERVER={PC1\\QVR}")));
    EXPECT_EQ(server.Requests.first().Password, QStringLiteral("krotkie"));
    // With an installed instance the window only tests the connection, so no process may be
    // started.
    EXPECT_TRUE(FStarter.Calls().isEmpty());

    server.OpenError.clear();
    form.Confirm();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(
        form.ResultMessage(),
        Text("Połączenie z instancją QVR (PC1\\QVR) działa - wybierz lub utwórz bazę danych."));
    TSqlServerSetupOptions options = form.Options();
    // An empty connection name is passed because the window hands back unnamed parameters; the
    // rest must equal what the setup rules build from the same options.
    EXPECT_EQ(form.ConnectionParams(), InstanceConnectionParams(options, QString()));
    EXPECT_EQ(form.ConnectionParams().Password, QStringLiteral("krotkie"));
}

TEST_F(SqlServerSetupForm, ValidatesTheInputBeforeInstalling)
{
    TfrmSqlServerSetup form;
    form.show();
    EXPECT_EQ(Find<QLabel>(form, "lblState")->text(), QStringLiteral("nie zainstalowano"));
    EXPECT_EQ(Find<QPushButton>(form, "btnInstall")->text(), QStringLiteral("Instaluj"));
    QLineEdit *setupFile = Find<QLineEdit>(form, "edSetupFile");
    QLabel *sourceHint = Find<QLabel>(form, "lblSourceHint");
    EXPECT_EQ(sourceHint->text(),
              Text("Brak pliku - instalator zostanie pobrany z serwera Microsoft (ok. 250 MB)."));

    struct Case
    {
        QString Password;
        QString Confirmation;
        QString SetupFile;
        QString Status;
        const char *Focus;
    };
    const QString missing = FProgram.FilePath(QStringLiteral("brak.exe"));
    // The cases follow the order of the checks: each one passes the checks of the cases before it
    // and fails the next. "Abc1!" has 5 characters and fails on length, while the last case has a
    // valid, repeated password and fails on the file alone.
    const Case cases[] = {
        {QString(), QString(), QString(), Text("Podaj hasło konta sa."), "edPassword"},
        {QStringLiteral("Abc1!"), QStringLiteral("Abc1!"), QString(),
         Text("Hasło sa musi mieć co najmniej 8 znaków."), "edPassword"},
        {QStringLiteral("Tajne!Haslo1"), QStringLiteral("Tajne!Haslo2"), QString(),
         Text("Powtórzone hasło różni się od hasła sa."), "edPasswordConfirm"},
        {QStringLiteral("Tajne!Haslo1"), QStringLiteral("Tajne!Haslo1"), missing,
         Format(Text("Nie znaleziono pliku %s."), {missing}), "edSetupFile"},
    };
    // One window serves the whole table, so each status must replace the one before it, and the
    // focus must move to the field at fault.
    for (const Case &c : cases) {
        EnterPassword(form, c.Password, c.Confirmation);
        setupFile->setText(c.SetupFile);
        form.Confirm();
        EXPECT_EQ(form.StatusText(), c.Status);
        EXPECT_EQ(form.StatusKind(), sskError);
        EXPECT_EQ(form.focusWidget(), Find<QLineEdit>(form, c.Focus)) << c.Focus;
    }
    EXPECT_EQ(sourceHint->text(), Text("Nie znaleziono wskazanego pliku."));
    // The leading spaces must be ignored when the file is looked up, or the package would count as
    // missing.
    setupFile->setText(QStringLiteral("  ") + FPackage);
    EXPECT_EQ(sourceHint->text(), Text("Instalacja z pliku lokalnego - bez pobierania."));

    TOperatingSystemInfo arm;
    // Windows 10 build 22631 is new enough, so only the 64-bit flag, left at its default, can
    // cause the refusal.
    arm.IsWindows = true;
    arm.MajorVersion = 10;
    arm.BuildNumber = 22631;
    FSystem.SetOperatingSystem(arm);
    // The passwords of the last case and the existing package are still entered, so the input
    // checks pass and the system check is reached.
    form.Confirm();
    EXPECT_EQ(form.StatusText(), Text("SQL Server 2022 wymaga 64-bitowego systemu Windows (x64)."));
    EXPECT_FALSE(form.IsInstalling());
    EXPECT_TRUE(FStarter.Calls().isEmpty());
}

TEST_F(SqlServerSetupForm, InstallsOnAThreadAndClosesWithTheInstance)
{
    TfrmSqlServerSetup form;
    form.show();
    EnterPassword(form, QStringLiteral("Tajne!Haslo1"), QStringLiteral("Tajne!Haslo1"));
    Find<QLineEdit>(form, "edSetupFile")->setText(FPackage);
    // Holding must be switched on before the click; otherwise the fake could finish before the
    // running state is looked at.
    FStarter.Hold = true;
    QTest::mouseClick(Find<QPushButton>(form, "btnInstall"), Qt::LeftButton);

    EXPECT_TRUE(form.IsInstalling());
    EXPECT_EQ(TAppBackgroundWork::Running(), 1);
    EXPECT_FALSE(Find<QPushButton>(form, "btnInstall")->isEnabled());
    EXPECT_FALSE(Find<QLineEdit>(form, "edPassword")->isEnabled());
    EXPECT_FALSE(Find<QProgressBar>(form, "pbProgress")->isHidden());
    EXPECT_EQ(Find<QPushButton>(form, "btnClose")->text(), QStringLiteral("Przerwij"));

    // Once the elevated setup runs, nothing can stop it: closing is refused.
    const QString elevated = Text(
        "Instalacja SQL Server 2022 Express (kilka-kilkanaście minut) - potwierdź uprawnienia administratora...");
    // The worker goes through earlier stages first, and its status reaches the window only while
    // events are processed, hence the wait for this exact text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.StatusText() == elevated; }, TestPatienceMs));
    EXPECT_FALSE(Find<QPushButton>(form, "btnClose")->isEnabled());
    // A refused close leaves the window open and replaces the status by a warning, while the
    // installation goes on.
    form.reject();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.StatusText(), Text("Trwa instalacja SQL Server - poczekaj na jej zakończenie."));
    EXPECT_EQ(form.StatusKind(), sskWarning);

    // Releasing the fake lets the batch end, write its log and register QVR, after which the
    // window closes itself as accepted.
    FStarter.Hold = false;
    ASSERT_TRUE(WaitUntilIdle(form));
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.ResultMessage(),
              Text("SQL Server 2022 Express (instancja QVR) został zainstalowany."));
    EXPECT_EQ(form.StatusKind(), sskSuccess);
    EXPECT_EQ(form.ConnectionParams().Server, QStringLiteral("PC1\\QVR"));
    EXPECT_EQ(form.ConnectionParams().UserName, QStringLiteral("sa"));
    EXPECT_EQ(form.ConnectionParams().Password, QStringLiteral("Tajne!Haslo1"));
    EXPECT_EQ(form.ConnectionParams().SpecificOptions,
              QStringLiteral("SQL Server.Provider=prDirect"));
    // The space before the word matters: without it the text would also match the "nofirewall"
    // argument.
    EXPECT_EQ(FStarter.Calls().first().Parameters.contains(QStringLiteral(" firewall\"")), true);
}

TEST_F(SqlServerSetupForm, WarnsOfAMissingFirewallRuleAndKeepsAFailureOpen)
{
    // Setup itself succeeded and only the firewall step failed. That still counts as an
    // installation, so the window closes as accepted but with a warning.
    FBatchLog = "extract=0\r\nsetup=0\r\nfirewall=1\r\n";
    {
        TfrmSqlServerSetup form;
        form.show();
        EnterPassword(form, QStringLiteral("Tajne!Haslo1"), QStringLiteral("Tajne!Haslo1"));
        Find<QLineEdit>(form, "edSetupFile")->setText(FPackage);
        form.Confirm();
        ASSERT_TRUE(WaitUntilIdle(form));
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_EQ(form.StatusKind(), sskWarning);
        EXPECT_TRUE(form.ResultMessage().endsWith(
            Text("połączenia z innych komputerów mogą być blokowane.")));
    }

    // The first run registered QVR. Without clearing it the second window would offer the
    // installed instance instead of installing one.
    FSystem.SetInstances({});
    // The log ends after extract, as the real batch jumps to its cleanup when unpacking fails. The
    // code 2 has to turn up in the message.
    FBatchLog = "extract=2\r\n";
    FRegister = false;
    TfrmSqlServerSetup form;
    form.show();
    EnterPassword(form, QStringLiteral("Tajne!Haslo1"), QStringLiteral("Tajne!Haslo1"));
    Find<QLineEdit>(form, "edSetupFile")->setText(FPackage);
    Find<QCheckBox>(form, "cbFirewall")->setChecked(false);
    form.Confirm();
    ASSERT_TRUE(WaitUntilIdle(form));
    EXPECT_TRUE(form.isVisible());
    // A failed installation must leave the window open and its controls usable again, so that the
    // user can correct the input and retry.
    EXPECT_NE(form.result(), QDialog::Accepted);
    EXPECT_EQ(
        form.StatusText(),
        Text(
            "Nie można rozpakować pakietu SQLEXPR_x64_ENU.exe (kod 2) - plik może być uszkodzony lub brakuje miejsca na dysku."));
    EXPECT_EQ(form.StatusKind(), sskError);
    EXPECT_EQ(StatusColor(form), TAppTheme::ErrorColor());
    EXPECT_TRUE(Find<QPushButton>(form, "btnInstall")->isEnabled());
    EXPECT_EQ(Find<QPushButton>(form, "btnClose")->text(), QStringLiteral("Zamknij"));
    EXPECT_TRUE(Find<QProgressBar>(form, "pbProgress")->isHidden());
    EXPECT_TRUE(FStarter.Calls().last().Parameters.endsWith(QStringLiteral(" nofirewall\"")));

    TDbConnectionParams params;
    QString message;
    // The replacement answers in place of the modal loop, which would otherwise block the test.
    // Rejected must leave both output arguments as they were.
    TfrmSqlServerSetup::Exec = [](TfrmSqlServerSetup &) { return int(QDialog::Rejected); };
    EXPECT_FALSE(TfrmSqlServerSetup::Execute(params, message));
    EXPECT_TRUE(message.isEmpty());
    EXPECT_EQ(params, TDbConnectionParams());
}

TEST_F(SqlServerSetupForm, CancelsTheDownload)
{
    THttpsTestServer web;
    ASSERT_TRUE(web.IsRunning()) << web.Error().toStdString();
    // The download accepts the local server only because its test CA is named here, and /slow
    // keeps the transfer running long enough to be cancelled.
    SetDownloadCaFileForTests(web.CaFile());
    SetSqlServerWebInstallerUrlForTests(web.Url(QStringLiteral("/slow")));
    {
        TfrmSqlServerSetup form;
        form.show();
        EnterPassword(form, QStringLiteral("Tajne!Haslo1"), QStringLiteral("Tajne!Haslo1"));
        // With no local file the window has to download the installer, which is the stage that can
        // be cancelled.
        Find<QLineEdit>(form, "edSetupFile")->clear();
        form.Confirm();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return form.StatusText().startsWith(Text("Pobieranie instalatora SQL Server: "));
            },
            10000));
        EXPECT_TRUE(Find<QPushButton>(form, "btnClose")->isEnabled());
        // During a download the close button cancels instead of closing. The status changes at
        // once, but the worker ends a little later, so the final text is checked after the wait.
        QTest::mouseClick(Find<QPushButton>(form, "btnClose"), Qt::LeftButton);
        EXPECT_EQ(form.StatusText(), Text("Przerywanie pobierania..."));
        EXPECT_EQ(form.StatusKind(), sskWarning);
        ASSERT_TRUE(WaitUntilIdle(form));
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.StatusText(), QStringLiteral("Pobieranie przerwano."));
        EXPECT_EQ(form.ResultMessage(), QStringLiteral("Pobieranie przerwano."));
    }
    // Both settings live outside the window and the fixture, so they are put back for the tests
    // that follow.
    SetDownloadCaFileForTests(QString());
    SetSqlServerWebInstallerUrlForTests(QString());
}

TEST_F(SqlServerSetupForm, AClosedWindowIgnoresTheRunningInstallation)
{
    FStarter.Hold = true;
    // The window is created on the heap so that the test can destroy it while its installation is
    // still running.
    auto *form = new TfrmSqlServerSetup;
    form->show();
    EnterPassword(*form, QStringLiteral("Tajne!Haslo1"), QStringLiteral("Tajne!Haslo1"));
    Find<QLineEdit>(*form, "edSetupFile")->setText(FPackage);
    form->Confirm();
    ASSERT_TRUE(form->IsInstalling());
    // Waiting for the first start makes sure the worker is already inside the held process, past
    // the point where the installation could be cancelled.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !FStarter.Calls().isEmpty(); }, TestPatienceMs));
    delete form;
    // The process is released only after the window is gone, so the worker's final report finds no
    // window. The count falling to zero shows that it still ends properly.
    FStarter.Hold = false;
    EXPECT_TRUE(QTest::qWaitFor([] { return TAppBackgroundWork::Running() == 0; }, TestPatienceMs));
}

TEST_F(SqlServerSetupForm, FollowsTheAppearanceAndTheHooks)
{
    FSystem.SetInstances({QStringLiteral("QVR")});
    TfrmSqlServerSetup form;
    // The status is set under the light theme; after each switch its colour must be worked out
    // anew from the error kind, not kept from before.
    form.SetStatus(QStringLiteral("Błąd"), sskError);
    TAppTheme::SetMode(tmDark, false);
    EXPECT_EQ(StatusColor(form), TAppTheme::ErrorColor());
    EXPECT_EQ(Find<QLabel>(form, "lblState")->palette().color(QPalette::WindowText),
              TAppTheme::SuccessColor());
    TAppTheme::SetMode(tmLight, false);
    EXPECT_EQ(StatusColor(form), TAppTheme::ErrorColor());

    QCheckBox *show = Find<QCheckBox>(form, "cbShowPassword");
    show->setChecked(true);
    EXPECT_EQ(Find<QLineEdit>(form, "edPassword")->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(Find<QLineEdit>(form, "edPasswordConfirm")->echoMode(), QLineEdit::Normal);
    show->setChecked(false);
    EXPECT_EQ(Find<QLineEdit>(form, "edPassword")->echoMode(), QLineEdit::Password);

    // A new instance name repeats the detection: only QVR is registered, so INNA counts as not
    // installed and the installer group comes back.
    form.SetInstanceName(QStringLiteral("INNA"));
    EXPECT_FALSE(form.IsInstalled());
    EXPECT_EQ(Find<QLineEdit>(form, "edInstance")->text(), QStringLiteral("INNA"));
    EXPECT_EQ(Find<QLineEdit>(form, "edServerName")->text(), QStringLiteral("PC1\\INNA"));
    EXPECT_FALSE(Find<QGroupBox>(form, "grpInstaller")->isHidden());

    form.show();
    QString asked;
    // The hook takes the place of the file dialog. It receives the current path without its outer
    // spaces, and the path it returns goes into the field.
    form.OnChooseSetupFile = [&](const QString &AStart) {
        asked = AStart;
        return FPackage;
    };
    Find<QLineEdit>(form, "edSetupFile")->setText(QStringLiteral(" /stary.exe "));
    QTest::mouseClick(Find<QPushButton>(form, "btnBrowseSetup"), Qt::LeftButton);
    EXPECT_EQ(asked, QStringLiteral("/stary.exe"));
    EXPECT_EQ(Find<QLineEdit>(form, "edSetupFile")->text(), FPackage);
}
