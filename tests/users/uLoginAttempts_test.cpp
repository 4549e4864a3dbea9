/*
 * Feeds failed login results straight into a login attempt counter, with no window around it, and
 * checks the count, the texts and the log that follow. CountFailure moves the count and answers
 * whether the login is now locked out. FailureText, Remaining and CountdownText read that same
 * state, so a text is asked for after the failure or tick it describes. Googletest makes a new
 * fixture for each test, so no count carries over from one to the next.
 */
#include "support/TestSupport.h"
#include "support/database/TestDatabase.h"

#include <users/uLoginAttempts.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;

namespace {

// Members are built from the top down, so the data directory whose log the tests read exists
// before the counter is made and outlives it.
class LoginAttempts : public ::testing::Test
{
protected:
    TTestEnvironment FEnvironment;
    TTestDataDirectory FData;
    TLoginAttempts FAttempts;
};

// Every failure says why and how many attempts are left, and the log names the login and the
// reason; the third failure, whatever its reason, locks the login out.
TEST_F(LoginAttempts, TheThirdFailureLocksTheLoginOut)
{
    // The rows share one counter, so their order matters: the first failure leaves 3 - 1 = 2
    // attempts, the second 3 - 2 = 1.
    const struct
    {
        const char *Login;
        TLoginResult Result;
        const char *Shown;
        const char *Logged;
    } failures[] = {
        {"kto", lrUnknownUser, "Nieprawidłowy login lub hasło. Pozostało prób: 2.",
         "[OSTRZEŻENIE] Nieudane logowanie (login: kto, nieznany login) - próba 1 z 3."},
        {"ewa", lrInactive,
         "Konto użytkownika jest nieaktywne. Skontaktuj się z administratorem. Pozostało prób: 1.",
         "[OSTRZEŻENIE] Nieudane logowanie (login: ewa, konto nieaktywne) - próba 2 z 3."},
    };
    for (const auto &f : failures) {
        EXPECT_FALSE(FAttempts.CountFailure(QString::fromUtf8(f.Login), f.Result)) << f.Login;
        EXPECT_EQ(FAttempts.FailureText(f.Result), QString::fromUtf8(f.Shown));
        EXPECT_THAT(FData.LogText().toStdString(), HasSubstr(f.Logged));
        EXPECT_FALSE(FAttempts.IsLockedOut());
    }
    EXPECT_EQ(FAttempts.Remaining(), 1);

    // Only this third call answers true. The two in the loop had to answer false.
    EXPECT_TRUE(FAttempts.CountFailure(QStringLiteral("anna"), lrWrongPassword));
    EXPECT_TRUE(FAttempts.IsLockedOut());
    EXPECT_EQ(FAttempts.Failed(), 3);
    EXPECT_EQ(FAttempts.Remaining(), 0);
    const std::string log = FData.LogText().toStdString();
    EXPECT_THAT(log, HasSubstr("[OSTRZEŻENIE] Nieudane logowanie (login: anna, błędne hasło) - "
                               "próba 3 z 3."));
    EXPECT_THAT(log, HasSubstr("[BŁĄD] Przekroczono dopuszczalną liczbę prób logowania (3) - "
                               "program zostanie zamknięty."));
}

TEST_F(LoginAttempts, TheLockOutCountsDownFiveSeconds)
{
    // Counting up to MaxAttempts brings the counter to the lock-out, where its countdown starts.
    for (int i = 0; i < TLoginAttempts::MaxAttempts; ++i)
        FAttempts.CountFailure(QStringLiteral("anna"), lrWrongPassword);
    QStringList shown{FAttempts.CountdownText()};
    int ticks = 0;
    // Tick answers true on the tick that ends the countdown. From 5 s, four ticks answer false and
    // leave 4, 3, 2 and 1; the fifth ends it at 0. The bound of 10 keeps a countdown that never
    // ends from hanging the test.
    while (!FAttempts.Tick()) {
        ASSERT_LT(++ticks, 10);
        shown << FAttempts.CountdownText();
    }
    EXPECT_EQ(ticks, 4);
    EXPECT_EQ(shown.size(), 5);
    EXPECT_EQ(
        shown.first(),
        QStringLiteral(
            "Przekroczono dopuszczalną liczbę prób logowania (3). Program zostanie zamknięty za 5 s."));
    EXPECT_EQ(
        shown.last(),
        QStringLiteral(
            "Przekroczono dopuszczalną liczbę prób logowania (3). Program zostanie zamknięty za 1 s."));
    EXPECT_EQ(FAttempts.CountdownLeft(), 0);
}

// A password set through the reset gives the user the full number of attempts again.
TEST_F(LoginAttempts, TheResetStartsTheCountAfresh)
{
    FAttempts.CountFailure(QStringLiteral("anna"), lrWrongPassword);
    FAttempts.CountFailure(QStringLiteral("anna"), lrWrongPassword);
    // Without the reset the next failure would be the third and lock the login out. After it that
    // failure is the first again and leaves 2 attempts.
    FAttempts.Reset();
    EXPECT_EQ(FAttempts.Failed(), 0);
    EXPECT_EQ(FAttempts.Remaining(), TLoginAttempts::MaxAttempts);
    EXPECT_FALSE(FAttempts.CountFailure(QStringLiteral("anna"), lrWrongPassword));
    EXPECT_EQ(FAttempts.FailureText(lrWrongPassword),
              QStringLiteral("Nieprawidłowy login lub hasło. Pozostało prób: 2."));
}

} // namespace
