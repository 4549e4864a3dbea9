/*
 * Drives the password reset window through its two stages: sending a code for a login, then saving
 * a new password with that code. The fixture gives a real TPasswordReset a clock that the tests
 * move by hand and a mail account that stores messages in FSent, from which LastCode reads the
 * code back. Tests act on the form through its methods, its controls or simulated keys, and check
 * the status text, the enabled boxes and the focus. The window's modal run is replaced through the
 * static Exec hook, which TearDown clears.
 */
#include "UserTestSupport.h"

#include <framework/uAppTheme.h>
#include <users/uPasswordReset.h>
#include <users/uPasswordResetForm.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>
#include <support/FixedDesktop.h>

namespace {

class PasswordResetForm : public TUserDatabaseTest
{
protected:
    void SetUp() override
    {
        // The base class goes first, as FUsers is used below to create the reset and to add the
        // user.
        TUserDatabaseTest::SetUp();
        TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
        TAppTheme::Initialize();
        FReset = std::make_unique<TPasswordReset>(FUsers.get());
        // Expiry and the wait between codes are measured on FClock, so a test moves time with
        // addSecs instead of sleeping.
        FReset->NowFunc = [this] { return FClock; };
        FReset->MailSettingsFunc = [this](const TUser &, TPasswordResetMailAccount &AAccount,
                                          QString &) {
            AAccount.FromAddress = QStringLiteral("biuro@firma.pl");
            // Nothing is mailed: each message lands in FSent, where the tests count it and read
            // its code.
            AAccount.Send = [this](const TPasswordResetMail &AMail) { FSent << AMail; };
            return true;
        };
        TUser anna = AddUser(QStringLiteral("anna"));
        // The code goes to the address stored with the user, so it has to be saved before any test
        // sends one.
        anna.Email = QStringLiteral("anna@firma.pl");
        FUsers->Save(anna);
    }
    void TearDown() override
    {
        // The hook is static and outlives the test. Left set, it would keep a lambda that may hold
        // a pointer to this finished fixture.
        TfrmPasswordReset::Exec = nullptr;
        TUserDatabaseTest::TearDown();
    }

    // Finds six digits standing alone on a line indented by four spaces, so a body with the line "
    // 123456" gives "123456". A message must have been sent before, as last() needs a non-empty
    // list; if no line matches, the result is empty.
    QString LastCode() const
    {
        return QRegularExpression(QStringLiteral("\r\n    (\\d{6})\r\n"))
            .match(FSent.last().Body)
            .captured(1);
    }

    static bool SecondStageEnabled(const TfrmPasswordReset &AForm)
    {
        return AForm.CodeEdit()->isEnabled() && AForm.PasswordEdit()->isEnabled()
               && AForm.ConfirmEdit()->isEnabled() && AForm.SaveButton()->isEnabled();
    }
    // Not the plain opposite of SecondStageEnabled: with some controls on and others off both
    // return false, so a half-open stage fails either check.
    static bool SecondStageDisabled(const TfrmPasswordReset &AForm)
    {
        return !AForm.CodeEdit()->isEnabled() && !AForm.PasswordEdit()->isEnabled()
               && !AForm.ConfirmEdit()->isEnabled() && !AForm.SaveButton()->isEnabled();
    }

    std::unique_ptr<TPasswordReset> FReset;
    QDateTime FClock = QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC);
    QList<TPasswordResetMail> FSent;
};

TEST_F(PasswordResetForm, OpensOnTheFirstStage)
{
    // The spaces around the login are dropped by the window. With a login filled in, the focus
    // starts on the send button; once the box is cleared, it starts in the login box.
    TfrmPasswordReset form(nullptr, FReset.get(), QStringLiteral(" anna "));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Nie pamiętam hasła"));
    EXPECT_EQ(form.LoginEdit()->text(), QStringLiteral("anna"));
    EXPECT_EQ(form.LoginEdit()->maxLength(), 50);
    EXPECT_EQ(form.CodeEdit()->maxLength(), 10);
    EXPECT_EQ(form.PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form.ConfirmEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form.StatusText(), QStringLiteral("Podaj login i wyślij kod na adres e-mail."));
    EXPECT_FALSE(form.StatusIsError());
    EXPECT_TRUE(SecondStageDisabled(form));
    EXPECT_EQ(form.InitialFocusControl(), form.SendButton());
    form.LoginEdit()->clear();
    EXPECT_EQ(form.InitialFocusControl(), form.LoginEdit());

    EXPECT_EQ(MessageOf([] { TfrmPasswordReset(nullptr, nullptr, QString()); }),
              QStringLiteral("Okno resetu hasła wymaga obsługi resetu (TPasswordReset)."));
}

TEST_F(PasswordResetForm, TheSecondStageIsOpenOnlyForTheLoginTheCodeWentTo)
{
    TfrmPasswordReset form(nullptr, FReset.get(), QStringLiteral("anna"));
    form.show();
    ASSERT_TRUE(form.SendCode());
    EXPECT_EQ(form.StatusText(),
              QStringLiteral("Kod wysłano na adres a***@firma.pl. Kod jest ważny 15 minut."));
    EXPECT_TRUE(SecondStageEnabled(form));
    EXPECT_EQ(form.focusWidget(), form.CodeEdit());

    // Another login closes the second stage, and the save is refused although the code typed is
    // the one just mailed.
    form.LoginEdit()->setText(QStringLiteral("piotr"));
    EXPECT_TRUE(SecondStageDisabled(form));
    form.CodeEdit()->setText(LastCode());
    EXPECT_FALSE(form.SavePassword());
    EXPECT_EQ(form.StatusText(), QStringLiteral("Najpierw wyślij kod na adres e-mail."));
    EXPECT_TRUE(form.StatusIsError());
    // The login is compared without outer spaces and letter case, so going back to it opens the
    // stage again with no new code.
    form.LoginEdit()->setText(QStringLiteral(" ANNA "));
    EXPECT_TRUE(SecondStageEnabled(form));

    // The code expired: the window checks before it asks the reset.
    FClock = FClock.addSecs(900);
    // The clock has moved by 900 seconds, exactly the 15 minutes promised in the status text, and
    // the code already counts as expired at that moment.
    EXPECT_FALSE(form.SavePassword());
    EXPECT_EQ(form.StatusText(), QStringLiteral("Najpierw wyślij kod na adres e-mail."));
    EXPECT_TRUE(SecondStageDisabled(form));
}

TEST_F(PasswordResetForm, FocusesTheFieldAMessageIsAbout)
{
    TfrmPasswordReset form(nullptr, FReset.get(), QStringLiteral("kto"));
    form.show();
    // Puts the focus elsewhere first, so the check below proves that the error moved it to the
    // login box.
    form.SendButton()->setFocus();
    EXPECT_FALSE(form.SendCode());
    EXPECT_EQ(form.StatusText(), QStringLiteral("Nie ma użytkownika o loginie kto."));
    EXPECT_TRUE(form.StatusIsError());
    EXPECT_EQ(form.focusWidget(), form.LoginEdit());

    form.LoginEdit()->setText(QStringLiteral("anna"));
    ASSERT_TRUE(form.SendCode());
    // The mailed code could happen to be 000000, so the wrong one is picked to differ from it in
    // either case.
    const QString wrong = LastCode() == QStringLiteral("000000") ? QStringLiteral("111111")
                                                                 : QStringLiteral("000000");
    struct Case
    {
        QString Code;
        QString Password;
        QString Confirm;
        QString Message;
        QLineEdit *Focused;
    };
    // The order matters. The first case has a wrong code too, but the differing passwords are
    // reported first and use up no attempt; that is why the second case still reports 4 left and
    // not 3.
    const Case cases[] = {
        {wrong, QStringLiteral("a"), QStringLiteral("b"),
         QStringLiteral("Powtórzone hasło różni się od hasła."), form.ConfirmEdit()},
        {wrong, QStringLiteral("a"), QStringLiteral("a"),
         QStringLiteral("Nieprawidłowy kod. Pozostało prób: 4."), form.CodeEdit()},
    };
    for (const Case &c : cases) {
        form.CodeEdit()->setText(c.Code);
        form.PasswordEdit()->setText(c.Password);
        form.ConfirmEdit()->setText(c.Confirm);
        form.SaveButton()->setFocus();
        form.SaveButton()->click();
        EXPECT_EQ(form.StatusText(), c.Message);
        EXPECT_EQ(form.focusWidget(), c.Focused) << c.Message.toStdString();
        EXPECT_FALSE(form.Done());
    }
    // Ten seconds after the first code the window asks for 50 more, which makes the gap between
    // two codes 60 seconds.
    FClock = FClock.addSecs(10);
    EXPECT_FALSE(form.SendCode());
    EXPECT_EQ(form.StatusText(),
              QStringLiteral("Kod został już wysłany - kolejny możesz wysłać za 50 s."));
}

// From the keyboard alone: Enter on "Wyślij kod" or in the login sends the code, Enter in the
// password boxes saves the new password; an error about a box goes when the box is changed.
TEST_F(PasswordResetForm, EnterSendsTheCodeAndThenSavesTheNewPassword)
{
    for (const bool fromLogin : {false, true}) {
        SCOPED_TRACE(fromLogin);
        // Both rounds share the fixture, so the list is emptied for the check that this round sent
        // exactly one message, and the clock moves 120 seconds to get past the 60-second wait
        // after the previous round's code.
        FSent.clear();
        FClock = FClock.addSecs(120);
        TfrmPasswordReset form(nullptr, FReset.get(),
                               fromLogin ? QString() : QStringLiteral("anna"));
        form.show();
        // QApplication::focusWidget() returns a control only while a window of the application is
        // active, unlike form.focusWidget(), which the other tests use.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        if (fromLogin) {
            ASSERT_EQ(QApplication::focusWidget(), form.LoginEdit());
            QTest::keyClick(form.LoginEdit(), Qt::Key_Return);
            EXPECT_EQ(form.StatusText(), QStringLiteral("Podaj login."));
            EXPECT_TRUE(form.StatusIsError());
            QTest::keyClicks(form.LoginEdit(), QStringLiteral("anna"));
            EXPECT_TRUE(form.StatusText().isEmpty()) << "the login typed, its error goes";
            QTest::keyClick(form.LoginEdit(), Qt::Key_Return);
        } else {
            ASSERT_EQ(QApplication::focusWidget(), form.SendButton());
            QTest::keyClick(form.SendButton(), Qt::Key_Return);
        }
        ASSERT_EQ(FSent.size(), 1);
        ASSERT_EQ(QApplication::focusWidget(), form.CodeEdit());
        QTest::keyClicks(form.CodeEdit(), LastCode());
        form.PasswordEdit()->setFocus();
        QTest::keyClicks(form.PasswordEdit(), QStringLiteral("Nowe-haslo1"));
        // The keypad Enter is used here and Return elsewhere, so both keys are covered. The repeat
        // is still empty, so the save stops with an error and the focus moves there.
        QTest::keyClick(form.PasswordEdit(), Qt::Key_Enter);
        EXPECT_EQ(form.StatusText(), QStringLiteral("Powtórzone hasło różni się od hasła."));
        ASSERT_EQ(QApplication::focusWidget(), form.ConfirmEdit());
        QTest::keyClicks(form.ConfirmEdit(), QStringLiteral("Nowe-haslo1"));
        EXPECT_FALSE(form.StatusIsError()) << "the repeat typed, its error goes";
        QTest::keyClick(form.ConfirmEdit(), Qt::Key_Return);
        EXPECT_TRUE(form.Done());
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(form.result(), int(mrOk));
    }
}

TEST_F(PasswordResetForm, ExecuteReturnsTheStoredLoginAfterANewPassword)
{
    // Takes the place of the modal run: Execute passes its form in, the lambda plays the user, and
    // the returned result tells Execute whether the password was saved.
    TfrmPasswordReset::Exec = [this](TfrmPasswordReset &AForm) {
        EXPECT_TRUE(AForm.SendCode());
        AForm.CodeEdit()->setText(LastCode());
        AForm.PasswordEdit()->setText(QStringLiteral("Nowe hasło"));
        AForm.ConfirmEdit()->setText(QStringLiteral("Nowe hasło"));
        AForm.SaveButton()->click();
        EXPECT_TRUE(AForm.Done());
        EXPECT_FALSE(AForm.isVisible());
        return AForm.result();
    };
    QString login = QStringLiteral("ANNA");
    EXPECT_TRUE(TfrmPasswordReset::Execute(FReset.get(), login));
    EXPECT_EQ(login, QStringLiteral("anna"));
    TUser user;
    // Logging in with the new password proves that it reached the database and not just that the
    // window closed.
    EXPECT_EQ(FUsers->Authenticate(QStringLiteral("anna"), QStringLiteral("Nowe hasło"), user),
              lrSuccess);

    TfrmPasswordReset::Exec = [](TfrmPasswordReset &AForm) {
        AForm.close();
        return AForm.result();
    };
    // Set again because the successful run replaced it with the stored "anna". After a cancelled
    // run the caller's text must stay as it was, capitals included.
    login = QStringLiteral("ANNA");
    EXPECT_FALSE(TfrmPasswordReset::Execute(FReset.get(), login));
    EXPECT_EQ(login, QStringLiteral("ANNA"));

    // Esc is "Anuluj" as well, also after a code was sent.
    TfrmPasswordReset::Exec = [](TfrmPasswordReset &AForm) {
        AForm.show();
        AForm.SendButton()->click();
        QTest::keyClick(AForm.CodeEdit(), Qt::Key_Escape);
        EXPECT_FALSE(AForm.isVisible());
        return AForm.result();
    };
    EXPECT_FALSE(TfrmPasswordReset::Execute(FReset.get(), login));
    EXPECT_EQ(login, QStringLiteral("ANNA"));
}

} // namespace
