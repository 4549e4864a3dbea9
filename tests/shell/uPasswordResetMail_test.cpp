/*
 * Runs password resets by mail end to end: a code is requested, a local SMTP server receives the
 * message, the code is read out of its body and used to set a new password. One fixture supplies
 * the migrated test database, the mail account settings and the server. A second, derived fixture
 * adds a movable clock and drives the start-up's login windows one after another. Windows are not
 * run modally: each test puts a lambda into the form's static Exec hook, which plays the user and
 * returns the form's result. Hooks and other static settings outlive a test, so the teardowns put
 * several of them back.
 */
#include "MailTestSupport.h"

#include <database/uDbMigrations.h>
#include <database/uProgramParameters.h>
#include <framework/uAppTheme.h>
#include <framework/uDateUtils.h>
#include <shell/uAppStartup.h>
#include <shell/uMailSettings.h>
#include <shell/uPasswordResetMail.h>
#include <shell/uRevenueApp.h>
#include <users/uLoginForm.h>
#include <users/uPasswordReset.h>
#include <users/uPasswordResetForm.h>
#include <users/uUserRepository.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <support/FixedDesktop.h>
#include <support/database/TestDatabase.h>

namespace {

// Returns the six digits that stand alone on a line indented by four spaces, or an empty string
// when the body has no such line. A body with "\r\n    123456\r\n" gives "123456"; five or seven
// digits do not match, because the line break must follow the sixth. Callers therefore check the
// size, or let the reset itself reject an empty code.
QString CodeIn(const QString &ABody)
{
    return QRegularExpression(QStringLiteral("\r\n    (\\d{6})\r\n")).match(ABody).captured(1);
}

// A reset as the login step wires it: the program's database and mail accounts, the real
// sender and the test's SMTP server.
class PasswordResetMail : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Lowered before AddUser sets the first password, so that the many password checks in
        // these tests stay quick. TearDown sets 600000 again.
        SetDefaultPasswordIterationsForTests(1000);
        ASSERT_TRUE(FCertificate.IsValid()) << FCertificate.Error().toStdString();
        // The sender has to accept the certificate made for this test, since the accounts use an
        // encrypted connection to the test server.
        TSmtpMailSender::SetCaFileForTests(FCertificate.CertificateFile());
        TRevenueApp::RegisterModules();
        QString error;
        // The tables must exist before the repositories are used. A failed ASSERT here leaves
        // SetUp and the test body is skipped, but TearDown still runs and restores the static
        // settings.
        ASSERT_TRUE(TDbMigrator::Global().Migrate(&FDb.Connection(), error)) << error.toStdString();
        FUsers = std::make_unique<TUserRepository>(&FDb.Connection());
        FParameters = std::make_unique<TProgramParameters>(&FDb.Connection());
        ASSERT_TRUE(FServer.IsRunning()) << FServer.Error().toStdString();
        // The user behind every reset in these tests. Having no companies, she gets her mail
        // through account 0.
        FAnna = AddUser(QStringLiteral("anna"), QStringLiteral("anna@firma.pl"));
    }
    void TearDown() override
    {
        // The lambdas stored here capture the fixture or locals of a test, so the hook must not
        // survive the test.
        TfrmPasswordReset::Exec = nullptr;
        TSmtpMailSender::SetCaFileForTests(QString());
        SetDefaultPasswordIterationsForTests(600000);
    }

    // Saves a user with the password "stare" and returns the object after the save, so that its Id
    // can later be compared with the user who logged in. ACompanies decides which mail account a
    // reset for this user goes through.
    TUser AddUser(const QString &ALogin, const QString &AEmail, const TUserRoleIds &ACompanies = {})
    {
        TUser user;
        ClearUser(user);
        user.Login = ALogin;
        user.Email = AEmail;
        user.CompanyIds = ACompanies;
        SetUserPassword(user, QStringLiteral("stare"));
        FUsers->Save(user);
        return user;
    }

    // Points an account at the test server. Account 0 is the general one; another number is the
    // company whose users it serves. ASavedByAdmin decides whether reset codes may go out through
    // it.
    void SaveAccount(int AAccount, const QString &AFrom, bool ASavedByAdmin)
    {
        TMailSettings settings;
        settings.Host = QStringLiteral("127.0.0.1");
        settings.Port = FServer.Port();
        settings.UseSsl = true;
        settings.FromAddress = AFrom;
        settings.FromName = QStringLiteral("Biuro Łąka");
        // Switched on so that the recipient check can show that a reset code goes to the user
        // alone.
        settings.CopyToSelf = true;
        settings.SavedByAdmin = ASavedByAdmin;
        TMailSettingsStore::Save(FParameters.get(), AAccount, settings);
    }

    // The reset borrows FUsers and the test database, so it must not outlive the fixture. It also
    // holds the code between SendCode and ResetPassword, so both calls have to be made on the same
    // object.
    std::unique_ptr<TPasswordReset> NewReset()
    {
        auto reset = std::make_unique<TPasswordReset>(FUsers.get());
        reset->ProgramTitle = QStringLiteral("Kolvarina przychodów");
        reset->MailSettingsFunc = PasswordResetMailFunc(FDb.Connection());
        return reset;
    }

    // Members are built in this order and destroyed in reverse. The server is given the address of
    // FCertificate, and both repositories hold the connection of FDb, so those two must stay
    // declared before their users.
    TTestEnvironment FEnvironment;
    TTestSqliteDatabase FDb;
    TTestCertificate FCertificate;
    TTestSmtpServer FServer{
        TTestSmtpServer::TOptions{TTestSmtpServer::TMode::StartTls, &FCertificate, {}, {}, {}, {}}};
    std::unique_ptr<TUserRepository> FUsers;
    std::unique_ptr<TProgramParameters> FParameters;
    TUser FAnna;
};

TEST_F(PasswordResetMail, TheCodeArrivesByMailAndSetsTheNewPassword)
{
    SaveAccount(0, QStringLiteral("biuro@firma.pl"), true);
    auto reset = NewReset();
    QString message;
    TPasswordResetField field = prfNone;
    // The login is stored as "anna"; typing it in capitals shows that the lookup ignores case.
    ASSERT_TRUE(reset->SendCode(QStringLiteral("ANNA"), message, field)) << message.toStdString();
    EXPECT_EQ(message,
              QStringLiteral("Kod wysłano na adres a***@firma.pl. Kod jest ważny 15 minut."));

    // Kept in a local list because the reference taken from it below must stay valid to the end of
    // the test.
    const QList<TReceivedMail> messages = FServer.Messages();
    // Fatal on purpose: first() must not be called on an empty list.
    ASSERT_EQ(messages.size(), 1);
    const TReceivedMail &mail = messages.first();
    EXPECT_EQ(mail.MailFrom, QStringLiteral("biuro@firma.pl"));
    // The account copies every message to itself, but never a reset code.
    EXPECT_EQ(mail.Recipients, QStringList{QStringLiteral("anna@firma.pl")});
    EXPECT_TRUE(mail.Tls);
    EXPECT_EQ(mail.Headers.value(QStringLiteral("To")), QStringLiteral("anna@firma.pl"));
    EXPECT_EQ(mail.Headers.value(QStringLiteral("From")),
              QStringLiteral("Biuro Łąka <biuro@firma.pl>"));
    EXPECT_EQ(mail.Headers.value(QStringLiteral("Subject")),
              QStringLiteral("Kod do ustawienia nowego hasła - Kolvarina przychodów"));
    EXPECT_TRUE(mail.Body.startsWith(QStringLiteral(
        "Dzień dobry,\r\n\r\nkod do ustawienia nowego hasła użytkownika anna w programie Kolvarina przychodów:\r\n")));
    const QString code = CodeIn(mail.Body);
    ASSERT_EQ(code.size(), 6);

    ASSERT_TRUE(reset->ResetPassword(code, QStringLiteral("Nowe1"), QStringLiteral("Nowe1"),
                                     message, field));
    TUser user;
    // Both passwords are tried, since accepting the new one alone would not prove that the old one
    // stopped working.
    EXPECT_EQ(FUsers->Authenticate(QStringLiteral("anna"), QStringLiteral("Nowe1"), user),
              lrSuccess);
    EXPECT_EQ(FUsers->Authenticate(QStringLiteral("anna"), QStringLiteral("stare"), user),
              lrWrongPassword);
}

TEST_F(PasswordResetMail, SendsOnlyThroughAnAccountAnAdministratorSaved)
{
    SaveAccount(0, QStringLiteral("biuro@firma.pl"), false);
    // Company 5 has its own account and company 6 has none. Ewa (6) therefore falls back to
    // account 0, which no administrator saved, and is refused; Jan (5) is served by account 5.
    SaveAccount(5, QStringLiteral("firma5@firma.pl"), true);
    AddUser(QStringLiteral("ewa"), QStringLiteral("ewa@firma.pl"), {6});
    AddUser(QStringLiteral("jan"), QStringLiteral("jan@firma.pl"), {5});
    auto reset = NewReset();
    QString message;
    TPasswordResetField field = prfNone;

    EXPECT_FALSE(reset->SendCode(QStringLiteral("ewa"), message, field));
    EXPECT_EQ(
        message,
        QStringLiteral(
            "Ustawienia poczty e-mail zapisał użytkownik bez uprawnień administratora - kody resetu hasła wysyła tylko poczta zapisana przez administratora. Poproś administratora o nowe hasło albo o ponowne zapisanie ustawień poczty."));
    EXPECT_EQ(field, prfNone);
    // The refusal has to come before anything is sent, which also makes the count of one below
    // belong to Jan's message alone.
    EXPECT_TRUE(FServer.Messages().isEmpty());

    ASSERT_TRUE(reset->SendCode(QStringLiteral("jan"), message, field)) << message.toStdString();
    ASSERT_EQ(FServer.Messages().size(), 1);
    EXPECT_EQ(FServer.Messages().first().MailFrom, QStringLiteral("firma5@firma.pl"));
}

TEST_F(PasswordResetMail, AFailedDeliveryIsReported)
{
    SaveAccount(0, QStringLiteral("biuro@firma.pl"), true);
    TMailSettings settings;
    QString error;
    settings = TMailSettingsStore::Load(FParameters.get(), 0, error);
    // Only the port changes, the rest of the loaded account is saved back as it was. The
    // connection then misses the test server and the delivery fails after the settings have been
    // accepted.
    settings.Port = 1;
    TMailSettingsStore::Save(FParameters.get(), 0, settings);
    auto reset = NewReset();
    QString message;
    TPasswordResetField field = prfNone;
    EXPECT_FALSE(reset->SendCode(QStringLiteral("anna"), message, field));
    // Only the beginning is compared, because the connection error that follows depends on the
    // system.
    EXPECT_TRUE(message.startsWith(
        QStringLiteral("Nie udało się wysłać kodu: Nie udało się wysłać wiadomości: ")))
        << message.toStdString();
    // A code that could not be delivered is not kept, so no new password can be set with it.
    EXPECT_FALSE(reset->HasCode());
}

TEST_F(PasswordResetMail, TheLoginWindowSetsANewPasswordWithTheMailedCode)
{
    TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
    TAppTheme::Initialize();
    SaveAccount(0, QStringLiteral("biuro@firma.pl"), true);
    // Runs inside the click on ResetButton below, in place of the modal window. The login typed in
    // the login window must already be filled in.
    TfrmPasswordReset::Exec = [this](TfrmPasswordReset &AForm) {
        EXPECT_EQ(AForm.LoginEdit()->text(), QStringLiteral("ANNA"));
        AForm.SendButton()->click();
        const QList<TReceivedMail> messages = FServer.Messages();
        EXPECT_EQ(messages.size(), 1) << AForm.StatusText().toStdString();
        // An ASSERT cannot be used in a lambda that returns a value, so a plain return guards
        // first() against an empty list.
        if (messages.size() != 1)
            return AForm.result();
        EXPECT_EQ(messages.first().Recipients.first(), QStringLiteral("anna@firma.pl"));
        AForm.CodeEdit()->setText(CodeIn(messages.first().Body));
        AForm.PasswordEdit()->setText(QStringLiteral("Nowe hasło 2"));
        AForm.ConfirmEdit()->setText(QStringLiteral("Nowe hasło 2"));
        AForm.SaveButton()->click();
        return AForm.result();
    };
    TfrmLogin form;
    form.UseRepository(FUsers.get());
    // ALogin works both ways: it brings the typed "ANNA" in and carries the stored "anna" back to
    // the login window, as checked after the reset.
    form.SetResetPasswordFunc([this](QString &ALogin) {
        TPasswordReset reset(FUsers.get());
        reset.ProgramTitle = QStringLiteral("Kolvarina przychodów");
        reset.MailSettingsFunc = PasswordResetMailFunc(FDb.Connection());
        return TfrmPasswordReset::Execute(&reset, ALogin);
    });
    // Two failures are counted first, so that the zero after the reset proves that the count was
    // cleared.
    for (int attempt = 0; attempt < 2; ++attempt) {
        form.LoginEdit()->setText(QStringLiteral("ANNA"));
        form.PasswordEdit()->setText(QStringLiteral("zapomniane"));
        form.LoginButton()->click();
    }
    EXPECT_EQ(form.FailedAttempts(), 2);

    form.ResetButton()->click();
    EXPECT_EQ(form.StatusText(),
              QStringLiteral("Ustawiono nowe hasło - zaloguj się nowym hasłem."));
    EXPECT_EQ(form.LoginEdit()->text(), QStringLiteral("anna"));
    EXPECT_EQ(form.FailedAttempts(), 0);
    form.PasswordEdit()->setText(QStringLiteral("Nowe hasło 2"));
    form.LoginButton()->click();
    EXPECT_EQ(form.Outcome(), loSuccess);
    EXPECT_EQ(form.User().Id, FAnna.Id);
}

// The login of the program as the start-up wires it (the lock-out, the forced new password,
// the remembered login and the reset by mail), one window after the other on one database,
// one computer and the test's mail server.
class ProgramLogin : public PasswordResetMail
{
protected:
    void SetUp() override
    {
        PasswordResetMail::SetUp();
        TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
        TAppTheme::Initialize();
        TDateUtils::SetClockForTests([this] { return FNow; });
        // The countdown before a locked window closes takes five ticks, so it lasts about 50 ms
        // here instead of five seconds.
        TfrmLogin::CloseTickMs = 10;
    }
    void TearDown() override
    {
        TfrmLogin::Exec = nullptr;
        TfrmLogin::CloseTickMs = 1000;
        PasswordResetMail::TearDown();
    }

    // Opens one login window and returns its outcome. TfrmLogin::Exec must be set before each
    // call, because it decides what the user does in that window.
    TLoginOutcome Login(TUser &AUser)
    {
        return TAppStartup::LoginDialog(FUsers.get(), &FDb.Database(),
                                        QStringLiteral("Kolvarina przychodów"),
                                        QStringLiteral("Kolvarina"), nullptr, false, AUser);
    }

    static void TypeAndLogin(TfrmLogin &AForm, const QString &APassword)
    {
        AForm.LoginEdit()->setText(QStringLiteral("anna"));
        AForm.PasswordEdit()->setText(APassword);
        AForm.LoginButton()->click();
    }

    // The clock lambda reads this member at each call, so assigning a later time moves the whole
    // program forward without waiting.
    QDateTime FNow = QDateTime(QDate(2024, 3, 1), QTime(9, 0));
};

TEST_F(ProgramLogin, FromALockOutToAPasswordSetWithTheMailedCode)
{
    // Saved before the first window, so that the first right password leads to the change of
    // password and not straight into the program.
    FAnna.MustChangePassword = true;
    FUsers->Save(FAnna);
    SaveAccount(0, QStringLiteral("biuro@firma.pl"), true);
    TUser user;

    // Three wrong passwords: the window counts down and closes by itself.
    QStringList countdown;
    TfrmLogin::Exec = [&](TfrmLogin &AForm) {
        // The hook replaces the code that would show the window, and both the countdown and the
        // wait below depend on its visibility.
        AForm.show();
        QObject::connect(AForm.CloseTimer(), &QTimer::timeout, &AForm, [&] {
            // The tick that closes the window is left out, so only texts the user could still see
            // are collected.
            if (AForm.isVisible())
                countdown << AForm.StatusText();
        });
        for (int attempt = 0; attempt < 3; ++attempt)
            TypeAndLogin(AForm, QStringLiteral("zle"));
        // The text for 5 s appears with the third failure, before any tick. Put in front of the
        // ticks for 4, 3, 2 and 1 it completes the expected list of five.
        countdown.prepend(AForm.StatusText());
        // Waiting this way keeps the event loop running; without it the timer would not fire and
        // the window would stay open.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !AForm.isVisible(); }, TestPatienceMs));
        return AForm.result();
    };
    EXPECT_EQ(Login(user), loLocked);
    QStringList expected;
    for (int seconds = 5; seconds >= 1; --seconds)
        expected
            << QStringLiteral(
                   "Przekroczono dopuszczalną liczbę prób logowania (3). Program zostanie zamknięty za %1 s.")
                   .arg(seconds);
    EXPECT_EQ(countdown, expected);

    // The right password asks for a new one first; the box asks to remember the login.
    TfrmLogin::Exec = [&](TfrmLogin &AForm) {
        // Nobody has been remembered on this computer yet. The box is ticked before the login, and
        // the choice has to last through the change of password.
        EXPECT_TRUE(AForm.RememberedGroup()->isHidden());
        AForm.RememberCheck()->setChecked(true);
        TypeAndLogin(AForm, QStringLiteral("stare"));
        EXPECT_EQ(AForm.Stage(), lsChangePassword);
        AForm.NewPasswordEdit()->setText(QStringLiteral("Pierwsze 1"));
        AForm.NewPasswordConfirmEdit()->setText(QStringLiteral("Pierwsze 1"));
        // The same button serves both stages: the first click checked the old password, this one
        // stores the new one and finishes the login.
        AForm.LoginButton()->click();
        return AForm.result();
    };
    ASSERT_EQ(Login(user), loSuccess);
    EXPECT_EQ(user.Id, FAnna.Id);
    EXPECT_FALSE(user.MustChangePassword);

    // Twenty days later the remembered login needs no password.
    FNow = FNow.addDays(20);
    bool usedRemembered = false;
    TfrmLogin::Exec = [&](TfrmLogin &AForm) {
        EXPECT_FALSE(AForm.RememberedGroup()->isHidden());
        EXPECT_EQ(AForm.RememberedButton()->text(), QStringLiteral("Zaloguj jako anna"));
        AForm.RememberedButton()->click();
        // Copied out here because the form can be reached only while the hook runs.
        usedRemembered = AForm.UsedRemembered();
        return AForm.result();
    };
    ASSERT_EQ(Login(user), loSuccess);
    EXPECT_TRUE(usedRemembered);

    // Thirty-one days after its last use it has expired and is forgotten; after two wrong
    // guesses the forgotten password is replaced with a code that arrives by mail.
    FNow = FNow.addDays(31);
    QString mailedCode;
    TfrmPasswordReset::Exec = [&](TfrmPasswordReset &AForm) {
        EXPECT_EQ(AForm.LoginEdit()->text(), QStringLiteral("anna"));
        AForm.SendButton()->click();
        const QList<TReceivedMail> messages = FServer.Messages();
        EXPECT_EQ(messages.size(), 1) << AForm.StatusText().toStdString();
        if (messages.size() != 1)
            return AForm.result();
        EXPECT_EQ(messages.first().Recipients, QStringList{QStringLiteral("anna@firma.pl")});
        EXPECT_TRUE(messages.first()
                        .Headers.value(QStringLiteral("Subject"))
                        .startsWith(QStringLiteral("Kod do ustawienia nowego hasła - ")));
        mailedCode = CodeIn(messages.first().Body);
        AForm.CodeEdit()->setText(mailedCode);
        AForm.PasswordEdit()->setText(QStringLiteral("Z maila 2"));
        AForm.ConfirmEdit()->setText(QStringLiteral("Z maila 2"));
        AForm.SaveButton()->click();
        return AForm.result();
    };
    TfrmLogin::Exec = [&](TfrmLogin &AForm) {
        // The expired login is still offered when the window opens; the click finds out that it is
        // no longer valid, hides the group and leaves the window waiting for a password.
        EXPECT_FALSE(AForm.RememberedGroup()->isHidden());
        AForm.RememberedButton()->click();
        EXPECT_EQ(
            AForm.StatusText(),
            QStringLiteral(
                "Zapamiętane logowanie wygasło albo zostało cofnięte - zaloguj się loginem i hasłem."));
        EXPECT_TRUE(AForm.RememberedGroup()->isHidden());
        EXPECT_EQ(AForm.Outcome(), loPending);
        for (int attempt = 0; attempt < 2; ++attempt)
            TypeAndLogin(AForm, QStringLiteral("zapomniane"));
        // The click on the expired login is not counted as a failed attempt, only the two wrong
        // passwords are.
        EXPECT_EQ(AForm.FailedAttempts(), 2);
        AForm.ResetButton()->click();
        EXPECT_EQ(AForm.StatusText(),
                  QStringLiteral("Ustawiono nowe hasło - zaloguj się nowym hasłem."));
        // The new password starts the attempts again: the old one is a first failure.
        TypeAndLogin(AForm, QStringLiteral("Pierwsze 1"));
        // Had the reset not cleared the count, this would be failure 2 + 1 = 3 and the window
        // would be locked instead of pending.
        EXPECT_EQ(AForm.Outcome(), loPending);
        // RememberCheck is left alone in this window, so this login is not remembered, as the last
        // window confirms.
        TypeAndLogin(AForm, QStringLiteral("Z maila 2"));
        return AForm.result();
    };
    ASSERT_EQ(Login(user), loSuccess);
    EXPECT_EQ(user.Id, FAnna.Id);
    EXPECT_EQ(mailedCode.size(), 6);

    // Nothing is remembered any more: the next window offers the password login only.
    TfrmLogin::Exec = [&](TfrmLogin &AForm) {
        EXPECT_TRUE(AForm.RememberedGroup()->isHidden());
        // Closing without a login must end as cancelled, not as locked or still pending.
        AForm.close();
        return AForm.result();
    };
    EXPECT_EQ(Login(user), loCancelled);
}

} // namespace
