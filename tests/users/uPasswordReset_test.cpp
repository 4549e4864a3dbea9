/*
 * Exercises resetting a forgotten password with a six-digit code sent by mail, from sending the
 * code to signing in with the new password. The fixture puts a real user database behind the reset
 * object but replaces the clock and the mail transport, so a test moves time by changing FClock
 * and reads the code out of the captured mail body. The order is fixed: SendCode must succeed
 * before ResetPassword can accept anything. The sending time, the code hash and the count of wrong
 * attempts are kept in the database per user, so several reset objects on one repository see the
 * same state.
 */
#include "UserTestSupport.h"
#include "support/TestSupport.h"

#include <users/uPasswordReset.h>

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Pulls the code out of the mail text by its layout: a blank line, four spaces, six digits and
// another blank line. If the layout differs, captured(1) is an empty string, so callers see a
// missing code rather than an exception.
QString CodeOf(const TPasswordResetMail &AMail)
{
    const QRegularExpression code(QStringLiteral("\r\n\r\n    (\\d{6})\r\n\r\n"));
    return code.match(AMail.Body).captured(1);
}

class PasswordReset : public TUserDatabaseTest
{
protected:
    // The base SetUp has to run first because FReset is built on FUsers. The functions installed
    // here capture this, so they and every copy of them may be called only while the fixture
    // lives.
    void SetUp() override
    {
        TUserDatabaseTest::SetUp();
        FReset = TPasswordReset(FUsers.get());
        // Fixes the computer name that the mail body is expected to end with, whatever machine
        // runs the test.
        setenv("COMPUTERNAME", "BIURO-2", 1);
        FReset.ProgramTitle = QStringLiteral(" Kolvarina przychodów ");
        FReset.NowFunc = [this] { return FClock; };
        // Stands in for the mail account settings: it supplies a sender and a Send function that
        // stores the mail in FSent instead of delivering it. Returning true means an account is
        // available; the refusal cases swap this function for ones that return false or throw.
        FReset.MailSettingsFunc = [this](const TUser &AUser, TPasswordResetMailAccount &AAccount,
                                         QString &) {
            FAccountUsers << AUser.Login;
            AAccount.FromAddress = QStringLiteral("biuro@firma.pl");
            AAccount.Send = [this](const TPasswordResetMail &AMail) {
                // The throw comes before the append, so a failed sending leaves FSent alone and
                // LastCode still returns the code of the last mail that went out.
                if (!FSendError.isEmpty())
                    throw EAppError(FSendError);
                FSent << AMail;
            };
            return true;
        };
        // The spaces around the address are deliberate: the tests expect the mail and Recipients
        // to carry it trimmed.
        FAnna = AddUserWithEmail(QStringLiteral("Anna"), QStringLiteral(" anna@firma.pl "));
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so the name is removed again to keep it
        // from reaching later tests.
        unsetenv("COMPUTERNAME");
        TUserDatabaseTest::TearDown();
    }

    // Creates the user first and then saves the record a second time with the address, since
    // AddUser is given no e-mail. The address goes through the normal Save, so one that Save
    // refuses must be written by SQL instead.
    TUser AddUserWithEmail(const QString &ALogin, const QString &AEmail, bool AIsAdmin = false,
                           bool AIsActive = true)
    {
        TUser user = AddUser(ALogin, AIsAdmin, AIsActive);
        user.Email = AEmail;
        FUsers->Save(user);
        return user;
    }

    bool Send(const QString &ALogin) { return FReset.SendCode(ALogin, FMessage, FField); }

    bool Reset(const QString &ACode, const QString &APassword, const QString &AConfirm)
    {
        return FReset.ResetPassword(ACode, APassword, AConfirm, FMessage, FField);
    }

    // Gives the code of the newest captured mail, or an empty string when nothing has been sent.
    // It says nothing about whether that code is still valid.
    QString LastCode() const { return FSent.isEmpty() ? QString() : CodeOf(FSent.last()); }

    // What the next press of "Nie pamiętam hasła" builds, here or in another program.
    TPasswordReset NewWindow() const
    {
        // A new object with no memory of its own: it shares the repository and, through the copied
        // functions, FClock, FSent and FSendError. What it knows about an earlier sending must
        // therefore come from the database. ProgramTitle is not copied.
        TPasswordReset reset(FUsers.get());
        reset.NowFunc = FReset.NowFunc;
        reset.MailSettingsFunc = FReset.MailSettingsFunc;
        return reset;
    }

    TPasswordReset FReset;
    // The tests' only source of time. It stands still until a test moves it, so waits and expiry
    // can be checked to the millisecond.
    QDateTime FClock = QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC);
    QList<TPasswordResetMail> FSent;
    QStringList FAccountUsers;
    // While not empty, each sending through the fixture's account throws this text.
    QString FSendError;
    TUser FAnna;
    QString FMessage;
    TPasswordResetField FField = prfNone;
};

TEST(PasswordResetCode, IsSixDigitsOfFourRandomBytes)
{
    // The bytes are read as an unsigned little-endian number and the last six decimal digits are
    // kept, padded with zeros: 6a 42 0f 00 is 0x000f426a = 1000042, which gives 000042.
    EXPECT_EQ(TPasswordReset::CodeFromBytes(QByteArray::fromHex("6a420f00")),
              QStringLiteral("000042"));
    // The largest value is 4294967295, whose last six digits are 967295. A signed reading would
    // give -1 here.
    EXPECT_EQ(TPasswordReset::CodeFromBytes(QByteArray::fromHex("ffffffff")),
              QStringLiteral("967295"));
    EXPECT_EQ(TPasswordReset::CodeFromBytes(QByteArray::fromHex("00000000")),
              QStringLiteral("000000"));
    const QRegularExpression sixDigits(QStringLiteral("\\A\\d{6}\\z"));
    QStringList codes;
    for (int i = 0; i < 20; ++i)
        codes << TPasswordReset::GenerateCode();
    for (const QString &code : codes)
        EXPECT_TRUE(sixDigits.match(code).hasMatch()) << code.toStdString();
    // Twenty random codes may repeat by chance, so up to four duplicates are tolerated; a
    // generator stuck on one value would leave a single entry.
    codes.removeDuplicates();
    EXPECT_GT(codes.size(), 15);
}

TEST(PasswordResetCode, MasksAddresses)
{
    // Both semicolon and comma separate addresses, and the empty piece after the last semicolon is
    // dropped. Only the first letter before the @ is shown; a piece with nothing before the @, or
    // without an @, becomes three asterisks so that no part of it shows.
    EXPECT_EQ(TPasswordReset::MaskEmail(QStringLiteral(" anna@firma.pl; @zly.pl, bezmalpy ;")),
              QStringLiteral("a***@firma.pl, ***, ***"));
    EXPECT_EQ(TPasswordReset::MaskEmail(QString()), QString());
}

TEST_F(PasswordReset, SendsTheCodeToTheAddressOfTheUserRecord)
{
    // The login is typed with spaces and in lower case, while the record says Anna. The lookup
    // must ignore both, and the mail must use the stored spelling.
    ASSERT_TRUE(Send(QStringLiteral(" anna ")));
    EXPECT_EQ(FMessage,
              QStringLiteral("Kod wysłano na adres a***@firma.pl. Kod jest ważny 15 minut."));
    EXPECT_EQ(FField, prfNone);
    ASSERT_EQ(FSent.size(), 1);
    const TPasswordResetMail &mail = FSent.first();
    EXPECT_EQ(mail.ToAddress, QStringLiteral("anna@firma.pl"));
    EXPECT_EQ(mail.Subject,
              QStringLiteral("Kod do ustawienia nowego hasła - Kolvarina przychodów"));
    const QString code = CodeOf(mail);
    // Guards the body comparison below, which is built from this code: an empty code would
    // otherwise only show up as a confusing text difference.
    ASSERT_EQ(code.size(), 6);
    EXPECT_EQ(
        mail.Body,
        QStringLiteral(
            "Dzień dobry,\r\n\r\nkod do ustawienia nowego hasła użytkownika Anna w programie Kolvarina przychodów:\r\n\r\n    ")
            + code
            + QStringLiteral(
                "\r\n\r\nKod jest ważny 15 minut. Jeśli nie prosisz o nowe hasło, zignoruj tę wiadomość - dotychczasowe hasło nadal działa.\r\n\r\nKomputer: BIURO-2"));
    EXPECT_TRUE(FReset.HasCode());
    EXPECT_EQ(FReset.User().Login, QStringLiteral("Anna"));
    EXPECT_EQ(FReset.Recipients(), QStringLiteral("anna@firma.pl"));
    const QString log = FDb.LogText();
    EXPECT_THAT(
        log,
        Includes(QStringLiteral(
            "[INFORMACJA] Reset hasła: wysłano kod użytkownikowi Anna na adres a***@firma.pl (nadawca biuro@firma.pl).")));
    // The log may say who was sent a code and a masked address, but neither the code nor the full
    // address, because anyone reading the log could use them.
    EXPECT_THAT(log, testing::Not(Includes(code)));
    EXPECT_THAT(log, testing::Not(Includes(QStringLiteral("anna@firma.pl"))));

    // A blank title falls back to the general program name in the subject. The clock first moves
    // by 60 s, since an earlier second sending would be refused.
    FReset.ProgramTitle = QStringLiteral("  ");
    FClock = FClock.addSecs(60);
    ASSERT_TRUE(Send(QStringLiteral("anna")));
    EXPECT_EQ(FSent.last().Subject, QStringLiteral("Kod do ustawienia nowego hasła - program QVR"));
}

TEST_F(PasswordReset, RefusesToSendWithoutAUsableUserOrAccount)
{
    AddUserWithEmail(QStringLiteral("ewa"), QStringLiteral("ewa@firma.pl"), false, false);
    // An address stored before the user check refused it.
    const TUser piotr = AddUser(QStringLiteral("piotr"));
    FDb.Connection().Exec(
        QStringLiteral("UPDATE uzytkownik SET email = 'piotr.firma.pl' WHERE id = :id"),
        {{QStringLiteral("id"), piotr.Id}});
    // Save accepts this address, but sending does not: the domain has no dot. The reset applies
    // its own check and reports the user as having no address.
    AddUserWithEmail(QStringLiteral("jan"), QStringLiteral("jan@firma"));
    AddUserWithEmail(QStringLiteral("szef"), QString(), true);
    struct Case
    {
        const char *Name;
        QString Login;
        // Applied to a fresh reset object just before SendCode, to break one dependency per case.
        std::function<void(TPasswordReset &)> Change;
        QString Message;
        TPasswordResetField Field;
    };
    const auto noChange = [](TPasswordReset &) {};
    const Case cases[] = {
        {"empty login", QStringLiteral("  "), noChange, QStringLiteral("Podaj login."), prfLogin},
        {"unknown user", QStringLiteral(" kto "), noChange,
         QStringLiteral("Nie ma użytkownika o loginie kto."), prfLogin},
        {"inactive user", QStringLiteral("EWA"), noChange,
         QStringLiteral("Konto ewa jest nieaktywne - nie można zmienić hasła."), prfLogin},
        {"no @ in the address", QStringLiteral("piotr"), noChange,
         QStringLiteral(
             "Użytkownik piotr nie ma adresu e-mail w kartotece użytkowników - nowe hasło nada administrator (Użytkownicy - Zmień)."),
         prfLogin},
        {"no dot in the domain", QStringLiteral("jan"), noChange,
         QStringLiteral(
             "Użytkownik jan nie ma adresu e-mail w kartotece użytkowników - nowe hasło nada administrator (Użytkownicy - Zmień)."),
         prfLogin},
        {"administrator without address", QStringLiteral("szef"), noChange,
         QStringLiteral(
             "Administrator szef nie ma adresu e-mail w kartotece użytkowników - nie można wysłać kodu."),
         prfLogin},
        {"user not readable", QStringLiteral("anna"),
         [](TPasswordReset &R) {
             R.FindUserFunc = [](const QString &, TUser &) -> bool {
                 throw EAppError(QStringLiteral("Baza niedostępna."));
             };
         },
         QStringLiteral("Nie można odczytać użytkownika: Baza niedostępna."), prfLogin},
        {"mail settings not readable", QStringLiteral("anna"),
         [](TPasswordReset &R) {
             R.MailSettingsFunc = [](const TUser &, TPasswordResetMailAccount &,
                                     QString &) -> bool {
                 throw EAppError(QStringLiteral("Brak tabeli."));
             };
         },
         QStringLiteral("Nie można odczytać ustawień poczty: Brak tabeli."), prfNone},
        {"no account, with reason", QStringLiteral("anna"),
         [](TPasswordReset &R) {
             R.MailSettingsFunc = [](const TUser &, TPasswordResetMailAccount &, QString &AError) {
                 AError = QStringLiteral("Poproś administratora.");
                 return false;
             };
         },
         QStringLiteral("Poproś administratora."), prfNone},
        {"no account", QStringLiteral("anna"),
         [](TPasswordReset &R) {
             R.MailSettingsFunc = [](const TUser &, TPasswordResetMailAccount &, QString &) {
                 return false;
             };
         },
         QStringLiteral("Poczta e-mail nie jest ustawiona - nie można wysłać kodu."), prfNone},
        {"no account function", QStringLiteral("anna"),
         [](TPasswordReset &R) { R.MailSettingsFunc = nullptr; },
         QStringLiteral("Poczta e-mail nie jest ustawiona - nie można wysłać kodu."), prfNone},
    };
    for (const Case &c : cases) {
        // One object per case, so a function replaced by one row cannot affect the next.
        TPasswordReset reset(FUsers.get());
        reset.MailSettingsFunc = FReset.MailSettingsFunc;
        c.Change(reset);
        QString message;
        // Starts with a value that no row expects, so a refusal that forgets to set the field
        // fails the test.
        TPasswordResetField field = prfCode;
        EXPECT_FALSE(reset.SendCode(c.Login, message, field)) << c.Name;
        EXPECT_EQ(message, c.Message) << c.Name;
        EXPECT_EQ(field, c.Field) << c.Name;
        EXPECT_FALSE(reset.HasCode()) << c.Name;
    }
    EXPECT_TRUE(FSent.isEmpty());

    // Built without a repository, the object has no way to look up a user. That is a mistake in
    // the calling program, so it surfaces as an exception and not as a message for the user.
    TPasswordReset unset;
    EXPECT_EQ(MessageOf([&] { unset.SendCode(QStringLiteral("anna"), FMessage, FField); }),
              QStringLiteral("Reset hasła nie ma ustawionego wyszukiwania użytkownika."));
}

TEST_F(PasswordReset, SetsTheNewPasswordWithTheCode)
{
    // The forced password change and the remembered login created below are both expected to be
    // gone after the reset.
    FAnna.MustChangePassword = true;
    FUsers->Save(FAnna);
    QString selector;
    QString secret;
    FUsers->CreateRememberToken(FAnna.Id, QStringLiteral("BIURO"), selector, secret);
    ASSERT_TRUE(Send(QStringLiteral("ANNA")));
    const QString code = LastCode();
    // Writes the code the way a person might, for example 123456 as "123 - 456 ". Spaces and the
    // dash must not count as part of the code.
    const QString typed = code.left(3) + QStringLiteral(" - ") + code.mid(3) + QStringLiteral(" ");

    ASSERT_TRUE(Reset(typed, QStringLiteral(" nowe hasło "), QStringLiteral(" nowe hasło ")));
    EXPECT_EQ(FMessage,
              QStringLiteral("Ustawiono nowe hasło użytkownika Anna - zaloguj się nowym hasłem."));
    EXPECT_EQ(FField, prfNone);
    EXPECT_FALSE(FReset.HasCode());
    TUser user;
    // Unlike the code, the password is taken exactly as typed: its leading and trailing spaces are
    // needed to sign in.
    EXPECT_EQ(FUsers->Authenticate(QStringLiteral("Anna"), QStringLiteral(" nowe hasło "), user),
              lrSuccess);
    EXPECT_FALSE(user.MustChangePassword);
    EXPECT_EQ(FUsers->RememberTokenCount(FAnna.Id), 0);
    EXPECT_THAT(FDb.LogText(),
                Includes(QStringLiteral(
                    "[INFORMACJA] Użytkownik Anna ustawił nowe hasło kodem wysłanym e-mailem.")));

    // A code works once. The second use is answered as if none had been sent, and the focus goes
    // back to the login.
    EXPECT_FALSE(Reset(typed, QStringLiteral("x"), QStringLiteral("x")));
    EXPECT_EQ(FMessage, QStringLiteral("Najpierw wyślij kod na adres e-mail."));
    EXPECT_EQ(FField, prfLogin);
}

TEST_F(PasswordReset, FiveWrongCodesEndTheCode)
{
    ASSERT_TRUE(Send(QStringLiteral("anna")));
    // Picks a code sure to differ from the one sent, even in the rare case that 000000 was drawn.
    const QString wrong = LastCode() == QStringLiteral("000000") ? QStringLiteral("111111")
                                                                 : QStringLiteral("000000");

    // A repeat that differs is reported first and costs no attempt.
    EXPECT_FALSE(Reset(wrong, QStringLiteral("a"), QStringLiteral("b")));
    EXPECT_EQ(FMessage, QStringLiteral("Powtórzone hasło różni się od hasła."));
    EXPECT_EQ(FField, prfPasswordConfirm);

    QStringList messages;
    // The mismatch above used up no attempt, so the first pass still reports 4 left. The fifth
    // reports the limit instead of 0 left.
    for (int attempt = 0; attempt < 5; ++attempt) {
        EXPECT_FALSE(Reset(wrong, QStringLiteral("a"), QStringLiteral("a")));
        EXPECT_EQ(FField, prfCode);
        messages << FMessage;
    }
    EXPECT_EQ(messages,
              QStringList({QStringLiteral("Nieprawidłowy kod. Pozostało prób: 4."),
                           QStringLiteral("Nieprawidłowy kod. Pozostało prób: 3."),
                           QStringLiteral("Nieprawidłowy kod. Pozostało prób: 2."),
                           QStringLiteral("Nieprawidłowy kod. Pozostało prób: 1."),
                           QStringLiteral(
                               "Nieprawidłowy kod - wykorzystano limit prób. Wyślij nowy kod.")}));
    EXPECT_FALSE(FReset.HasCode());
    EXPECT_THAT(FDb.LogText(),
                Includes(QStringLiteral(
                    "[OSTRZEŻENIE] Reset hasła użytkownika Anna: błędny kod (próba 5 z 5).")));
    // Even the right code is refused now, because the fifth failure discarded it.
    EXPECT_FALSE(Reset(LastCode(), QStringLiteral("a"), QStringLiteral("a")));
    EXPECT_EQ(FMessage, QStringLiteral("Najpierw wyślij kod na adres e-mail."));

    // The wait counts from the last sending, not from the end of the code.
    FClock = FClock.addSecs(15);
    EXPECT_FALSE(Send(QStringLiteral("anna")));
    EXPECT_EQ(FMessage, QStringLiteral("Kod został już wysłany - kolejny możesz wysłać za 45 s."));
    EXPECT_EQ(FField, prfNone);
    // 15 + 45 = 60 s after the sending, the first moment at which another is allowed.
    FClock = FClock.addSecs(45);
    EXPECT_TRUE(Send(QStringLiteral("anna")));
    EXPECT_EQ(FSent.size(), 2);
}

TEST_F(PasswordReset, ACodeIsValidForFifteenMinutes)
{
    ASSERT_TRUE(Send(QStringLiteral("anna")));
    EXPECT_EQ(FReset.ResendWaitSeconds(), 60);
    // One millisecond of the wait remains and is rounded up to 1, so the user is not told 0 s
    // while sending is still refused.
    FClock = FClock.addMSecs(59999);
    EXPECT_EQ(FReset.ResendWaitSeconds(), 1);
    // 14 min 59 s after the sending the code still holds; at exactly 15 min it does not, so the
    // end of the period is excluded.
    FClock = QDateTime(QDate(2024, 3, 1), QTime(10, 14, 59), Qt::UTC);
    EXPECT_EQ(FReset.ResendWaitSeconds(), 0);
    EXPECT_TRUE(FReset.HasCode());
    FClock = QDateTime(QDate(2024, 3, 1), QTime(10, 15, 0), Qt::UTC);
    EXPECT_FALSE(FReset.HasCode());
    EXPECT_FALSE(Reset(LastCode(), QStringLiteral("a"), QStringLiteral("a")));
    EXPECT_EQ(FMessage, QStringLiteral("Kod wygasł - wyślij nowy kod."));
    EXPECT_EQ(FField, prfCode);
    // The expired code was dropped by the call above, which is why the same input now gets the
    // message for no code at all.
    EXPECT_FALSE(Reset(LastCode(), QStringLiteral("a"), QStringLiteral("a")));
    EXPECT_EQ(FMessage, QStringLiteral("Najpierw wyślij kod na adres e-mail."));

    // A clock set back before the sending asks for no wait.
    ASSERT_TRUE(Send(QStringLiteral("anna")));
    // The clock now stands an hour before the sending. A plain subtraction would ask for 60 + 3600
    // = 3660 s; the result must be 0, or a corrected clock would lock the user out of sending.
    FClock = FClock.addSecs(-3600);
    EXPECT_EQ(FReset.ResendWaitSeconds(), 0);
}

TEST_F(PasswordReset, ACodeForAnotherUserReplacesTheFirst)
{
    AddUserWithEmail(QStringLiteral("piotr"), QStringLiteral("piotr@firma.pl"));
    ASSERT_TRUE(Send(QStringLiteral("anna")));
    const QString annasCode = LastCode();
    // Only 10 s have passed, yet the next sending succeeds: the wait is counted per user and
    // anna's does not hold up piotr.
    FClock = FClock.addSecs(10);
    ASSERT_TRUE(Send(QStringLiteral("piotr")));
    const QString piotrsCode = LastCode();
    EXPECT_EQ(FSent.last().ToAddress, QStringLiteral("piotr@firma.pl"));
    EXPECT_EQ(FReset.User().Login, QStringLiteral("piotr"));
    // Two random codes can be equal, and then anna's would rightly be accepted for piotr. Normally
    // it is just a wrong code and costs piotr one of his five attempts.
    if (annasCode != piotrsCode) {
        EXPECT_FALSE(Reset(annasCode, QStringLiteral("a"), QStringLiteral("a")));
        EXPECT_EQ(FMessage, QStringLiteral("Nieprawidłowy kod. Pozostało prób: 4."));
    }
    ASSERT_TRUE(Reset(piotrsCode, QStringLiteral("p"), QStringLiteral("p")));
    TUser user;
    EXPECT_EQ(FUsers->Authenticate(QStringLiteral("piotr"), QStringLiteral("p"), user), lrSuccess);
    // Anna's code was sent but not used, so her old password must still work.
    EXPECT_EQ(FUsers->Authenticate(QStringLiteral("anna"), QStringLiteral("haslo"), user),
              lrSuccess);
}

TEST_F(PasswordReset, TheWaitAndTheCodeHoldForTheUserAcrossWindows)
{
    ASSERT_TRUE(Send(QStringLiteral("anna")));
    const QString first = LastCode();
    const QString wrong =
        first == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000");

    // Opening the window again does not start the wait anew.
    TPasswordReset again = NewWindow();
    FClock = FClock.addSecs(20);
    EXPECT_FALSE(again.SendCode(QStringLiteral("ANNA"), FMessage, FField));
    EXPECT_EQ(FMessage, QStringLiteral("Kod został już wysłany - kolejny możesz wysłać za 40 s."));
    EXPECT_EQ(FField, prfNone);
    EXPECT_EQ(FSent.size(), 1);

    // Wrong codes are kept with the code.
    EXPECT_FALSE(Reset(wrong, QStringLiteral("a"), QStringLiteral("a")));
    EXPECT_FALSE(Reset(wrong, QStringLiteral("a"), QStringLiteral("a")));
    EXPECT_EQ(FMessage, QStringLiteral("Nieprawidłowy kod. Pozostało prób: 3."));
    // Read straight from the database, to show that the count is not held only in FReset. Two
    // failures of five leave the 3 reported above.
    EXPECT_EQ(FUsers->ReadPasswordReset(FAnna.Id).Attempts, 2);

    // A code sent from the other window ends the first one there too.
    FClock = FClock.addSecs(40);
    ASSERT_TRUE(again.SendCode(QStringLiteral("anna"), FMessage, FField));
    ASSERT_EQ(FSent.size(), 2);
    const QString second = LastCode();
    // FReset still belongs to the first sending, and the stored state now belongs to the second.
    // It must answer that no code was sent and not count a wrong attempt against the newer code.
    // Equal codes are skipped, as the first would then match.
    if (first != second) {
        EXPECT_FALSE(Reset(first, QStringLiteral("a"), QStringLiteral("a")));
        EXPECT_EQ(FMessage, QStringLiteral("Najpierw wyślij kod na adres e-mail."));
        EXPECT_EQ(FField, prfLogin);
    }
    ASSERT_TRUE(again.ResetPassword(second, QStringLiteral("nowe"), QStringLiteral("nowe"),
                                    FMessage, FField));
    TUser user;
    EXPECT_EQ(FUsers->Authenticate(QStringLiteral("anna"), QStringLiteral("nowe"), user),
              lrSuccess);
    const TPasswordResetState kept = FUsers->ReadPasswordReset(FAnna.Id);
    // Using the code clears its hash but keeps the sending time, which the wait below depends on.
    EXPECT_TRUE(kept.CodeHash.isEmpty());
    EXPECT_EQ(kept.SentAt, FClock);

    // The wait still counts from the last sending after the code was used.
    EXPECT_FALSE(NewWindow().SendCode(QStringLiteral("anna"), FMessage, FField));
    // The clock has not moved since the second sending, so the full 60 s remain.
    EXPECT_EQ(FMessage, QStringLiteral("Kod został już wysłany - kolejny możesz wysłać za 60 s."));
}

TEST_F(PasswordReset, AFailedSendingOrSavingKeepsTheEarlierState)
{
    ASSERT_TRUE(Send(QStringLiteral("anna")));
    const QString code = LastCode();
    // Past the 60 s wait, so the sending is really tried and fails in Send instead of being
    // refused beforehand.
    FClock = FClock.addSecs(61);
    FSendError = QStringLiteral("Serwer nie odpowiada.");
    EXPECT_FALSE(Send(QStringLiteral("anna")));
    EXPECT_EQ(FMessage, QStringLiteral("Nie udało się wysłać kodu: Serwer nie odpowiada."));
    EXPECT_EQ(FField, prfNone);
    EXPECT_THAT(
        FDb.LogText(),
        Includes(QStringLiteral(
            "[OSTRZEŻENIE] Reset hasła użytkownika Anna: nie udało się wysłać kodu na adres a***@firma.pl - Serwer nie odpowiada.")));
    // The failed mail never arrived, so the earlier code must remain usable; replacing it before
    // the sending succeeds would leave the user with none.
    EXPECT_TRUE(FReset.HasCode());

    // The code is correct here and only the saving fails. The code has to survive that, so the
    // user can try again without another mail.
    FReset.SavePasswordProc = [](int, const QString &) {
        throw EAppError(QStringLiteral("Baza tylko do odczytu."));
    };
    EXPECT_FALSE(Reset(code, QStringLiteral("a"), QStringLiteral("a")));
    EXPECT_EQ(FMessage, QStringLiteral("Nie udało się zapisać hasła: Baza tylko do odczytu."));
    EXPECT_EQ(FField, prfNone);
    EXPECT_TRUE(FReset.HasCode());
    EXPECT_THAT(
        FDb.LogText(),
        Includes(QStringLiteral(
            "[BŁĄD] Reset hasła użytkownika Anna: nie udało się zapisać hasła - Baza tylko do odczytu.")));

    // A missing save function is a setup mistake, so it throws, unlike the failed save above,
    // which is reported in FMessage. The code is still valid at this point, so the call gets as
    // far as needing the function.
    FReset.SavePasswordProc = nullptr;
    EXPECT_EQ(MessageOf([&] { Reset(code, QStringLiteral("a"), QStringLiteral("a")); }),
              QStringLiteral("Reset hasła nie ma ustawionego zapisu hasła."));
}

} // namespace
