/*
 * Drives the login window against a test database and checks what it shows, stores and logs. The
 * tests fill its fields and call its Try methods or click its buttons; the window then turns to
 * replaceable functions for the password, the check of the user, the reset and the remembered
 * login. Outcome, Stage and StatusText tell how far it got. Where a test goes through Execute, the
 * static Exec hook receives the window and plays the user's part. That hook, the close tick and
 * the window scale outlive a single window, so TearDown puts them back.
 */
#include "UserTestSupport.h"
#include "support/TestSupport.h"

#include <framework/uAppIcons.h>
#include <framework/uAppScale.h>
#include <framework/uAppSettings.h>
#include <framework/uAppTheme.h>
#include <framework/uDateUtils.h>
#include <users/uLoginForm.h>
#include <users/uRememberedLoginSetup.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <gtest/gtest.h>
#include <support/FixedDesktop.h>
#include <support/WindowTexts.h>

namespace {

const QString BaseKey = QStringLiteral("Software\\QVR Software\\ZapamietaneLogowanie");

// The base class brings the database, the user repository and the clock; this one adds the store
// of the remembered login and ways to make a window. A user made by AddUser has the password
// "haslo", which the tests rely on throughout.
class LoginForm : public TUserDatabaseTest
{
protected:
    void SetUp() override
    {
        // The base comes first: the store below takes its scope from the open test connection, and
        // the windows need the repository.
        TUserDatabaseTest::SetUp();
        // The appearance is put in place before Initialize, so that the theme starts from it.
        TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
        TAppTheme::Initialize();
        TAppScale::SetScale(100, false);
        // A fixed start time lets the expiry of a remembered login be tested by adding days.
        SetNow(QDateTime(QDate(2024, 3, 1), QTime(9, 0)));
        FStore =
            TRememberedLoginStore::Make(QStringLiteral("Kolvarina"),
                                        TRememberedLoginStore::ScopeOf(&FDb.Connection()), BaseKey);
    }
    void TearDown() override
    {
        // A hook left behind would run in the next test that calls Execute, and one that captured
        // the locals of its test by reference would then touch variables that are gone.
        TfrmLogin::Exec = nullptr;
        // One test shortens the tick to 10 ms, while another expects a timer interval of 1000, so
        // the value must not leak between them.
        TfrmLogin::CloseTickMs = 1000;
        TAppScale::SetScale(100, false);
        TUserDatabaseTest::TearDown();
    }

    // UseRepository gives the window its password check and its password store. The remembered
    // login and the reset stay off until a test sets their functions. The caller owns the window;
    // the repository stays with the fixture and must outlive it.
    std::unique_ptr<TfrmLogin> NewForm()
    {
        auto form = std::make_unique<TfrmLogin>();
        form->UseRepository(FUsers.get());
        return form;
    }

    // The window as the start-up sets it up: with the remembered login of this computer.
    std::unique_ptr<TfrmLogin> NewRememberingForm()
    {
        // Windows made one after another meet in FStore, so a login remembered in one is offered
        // by the next.
        auto form = NewForm();
        TRememberedLoginSetup::Configure(form.get(), FUsers.get(), FStore, QStringLiteral("BIURO"));
        return form;
    }

    // Static, so that Exec hooks that capture nothing can call it. It calls TryLogin directly
    // instead of clicking, and hands back its answer. True means the password was accepted, not
    // that the window is done: a forced password change still leaves the outcome pending.
    static bool Login(TfrmLogin &AForm, const QString &ALogin, const QString &APassword)
    {
        AForm.LoginEdit()->setText(ALogin);
        AForm.PasswordEdit()->setText(APassword);
        return AForm.TryLogin();
    }

    // The flag is set on a user already stored, so a second Save is needed to bring it into the
    // database.
    TUser AddUserMustChange(const QString &ALogin)
    {
        TUser user = AddUser(ALogin);
        user.MustChangePassword = true;
        FUsers->Save(user);
        return user;
    }

    // Counts the token rows of all users together, unlike RememberTokenCount, which takes one user
    // id.
    int TokenCount()
    {
        return Count(QStringLiteral("SELECT COUNT(*) FROM uzytkownik_zapamietanie"));
    }

    // A remembered login has two halves: the value FStore keeps on this computer and a token row
    // in the database. Tests that remove one check both.
    TRememberedLoginStore FStore;
};

// The window is made while the fonts may still be read: its glyphs are drawn then, and its
// first paint draws none.
TEST_F(LoginForm, TheFirstPaintFindsTheButtonsGlyphsDrawn)
{
    for (const int scale : {150, 125}) {
        TAppScale::SetScale(scale, false);
        auto form = NewForm();
        // Read after the constructor, so only glyphs drawn by grab, which paints the window
        // without showing it, could raise the number.
        const quint64 made = TAppIcons::Renders();
        form->grab();
        EXPECT_EQ(TAppIcons::Renders(), made) << scale;
    }
}

TEST_F(LoginForm, AnEmptyLoginIsAskedForWithoutCheckingOrCounting)
{
    auto form = NewForm();
    bool called = false;
    form->AuthenticateFunc = [&](const QString &, const QString &, TUser &) {
        called = true;
        return lrSuccess;
    };
    // Two blanks are not an empty text; the window has to treat a login of blanks alone as
    // missing.
    EXPECT_FALSE(Login(*form, QStringLiteral("  "), QStringLiteral("x")));
    EXPECT_EQ(form->StatusText(), QStringLiteral("Podaj login."));
    EXPECT_TRUE(form->StatusIsError());
    EXPECT_FALSE(called);
    EXPECT_EQ(form->FailedAttempts(), 0);
}

TEST_F(LoginForm, ThreeFailedAttemptsLockTheWindowAndCountDownToItsClose)
{
    AddUser(QStringLiteral("anna"));
    // The account is stored as inactive, so even its correct password is refused below, and that
    // refusal counts as an attempt.
    AddUser(QStringLiteral("ewa"), false, false);
    auto form = NewForm();
    form->show();

    // On the screen an unknown login reads the same as a wrong password. Only the log, checked at
    // the end, tells the two apart.
    EXPECT_FALSE(Login(*form, QStringLiteral("kto"), QStringLiteral("x")));
    EXPECT_EQ(form->StatusText(),
              QStringLiteral("Nieprawidłowy login lub hasło. Pozostało prób: 2."));
    EXPECT_FALSE(Login(*form, QStringLiteral("ewa"), QStringLiteral("haslo")));
    EXPECT_EQ(
        form->StatusText(),
        QStringLiteral(
            "Konto użytkownika jest nieaktywne. Skontaktuj się z administratorem. Pozostało prób: 1."));
    EXPECT_TRUE(form->PasswordEdit()->text().isEmpty());
    EXPECT_EQ(form->Outcome(), loPending);

    // The blanks around the login are dropped before the user is looked up: the log line for this
    // attempt names plain anna and a wrong password, not an unknown login.
    EXPECT_FALSE(Login(*form, QStringLiteral(" anna "), QStringLiteral("zle")));
    EXPECT_EQ(form->Outcome(), loLocked);
    EXPECT_EQ(form->Stage(), lsFinished);
    EXPECT_EQ(form->RemainingAttempts(), 0);
    EXPECT_EQ(form->CancelButton()->text(), QStringLiteral("Zamknij"));
    // The cancel button is left out, since it has just become the button that closes the window.
    // The casts give the list one element type, which the loop needs.
    for (QWidget *control :
         {static_cast<QWidget *>(form->LoginEdit()), static_cast<QWidget *>(form->PasswordEdit()),
          static_cast<QWidget *>(form->LoginButton()),
          static_cast<QWidget *>(form->RememberedButton()),
          static_cast<QWidget *>(form->ForgetButton()),
          static_cast<QWidget *>(form->RememberCheck()),
          static_cast<QWidget *>(form->ResetButton())})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    // The real timer is running, but no events are processed here, so it cannot fire. The test
    // calls CountdownTick itself and needs no waiting.
    EXPECT_TRUE(form->CloseTimer()->isActive());
    EXPECT_EQ(form->CloseTimer()->interval(), 1000);

    // The first text is there before any tick, so four ticks complete the five texts from 5 s down
    // to 1 s.
    QStringList shown{form->StatusText()};
    for (int tick = 0; tick < 4; ++tick) {
        form->CountdownTick();
        shown << form->StatusText();
    }
    EXPECT_EQ(
        shown,
        QStringList({
            QStringLiteral(
                "Przekroczono dopuszczalną liczbę prób logowania (3). Program zostanie zamknięty za 5 s."),
            QStringLiteral(
                "Przekroczono dopuszczalną liczbę prób logowania (3). Program zostanie zamknięty za 4 s."),
            QStringLiteral(
                "Przekroczono dopuszczalną liczbę prób logowania (3). Program zostanie zamknięty za 3 s."),
            QStringLiteral(
                "Przekroczono dopuszczalną liczbę prób logowania (3). Program zostanie zamknięty za 2 s."),
            QStringLiteral(
                "Przekroczono dopuszczalną liczbę prób logowania (3). Program zostanie zamknięty za 1 s."),
        }));
    EXPECT_TRUE(form->isVisible());
    // The fifth tick takes the countdown from 1 to 0: it hides the window, stops the timer and
    // sets the abort result, while the outcome stays locked.
    form->CountdownTick();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), TfrmLogin::AbortResult);
    EXPECT_FALSE(form->CloseTimer()->isActive());
    EXPECT_EQ(form->Outcome(), loLocked);

    const QString log = FDb.LogText();
    EXPECT_THAT(
        log, Includes(QStringLiteral(
                 "[OSTRZEŻENIE] Nieudane logowanie (login: kto, nieznany login) - próba 1 z 3.")));
    EXPECT_THAT(
        log,
        Includes(QStringLiteral(
            "[OSTRZEŻENIE] Nieudane logowanie (login: ewa, konto nieaktywne) - próba 2 z 3.")));
    EXPECT_THAT(
        log, Includes(QStringLiteral(
                 "[OSTRZEŻENIE] Nieudane logowanie (login: anna, błędne hasło) - próba 3 z 3.")));
    EXPECT_THAT(
        log,
        Includes(QStringLiteral(
            "[BŁĄD] Przekroczono dopuszczalną liczbę prób logowania (3) - program zostanie zamknięty.")));
}

TEST_F(LoginForm, ALockedWindowClosesByItselfAndExecuteReportsTheLockOut)
{
    AddUser(QStringLiteral("anna"));
    // At 10 ms a tick, the five ticks of the countdown take about 50 ms, short enough to let the
    // real timer run in the second half of the test.
    TfrmLogin::CloseTickMs = 10;
    // Execute makes the window itself, so the hook is the place where the test can reach it. The
    // lock-out is then read from what Execute returns.
    TfrmLogin::Exec = [](TfrmLogin &AForm) {
        AForm.show();
        for (int attempt = 0; attempt < 3; ++attempt)
            Login(AForm, QStringLiteral("anna"), QStringLiteral("zle"));
        // Esc during the countdown keeps the lock-out.
        AForm.CancelButton()->click();
        EXPECT_EQ(AForm.Outcome(), loLocked);
        return AForm.result();
    };
    TUser user;
    // A leftover name shows that Execute clears the user it was given when nobody logs in.
    user.Login = QStringLiteral("stary");
    EXPECT_EQ(TfrmLogin::Execute(FUsers.get(), user, QStringLiteral("Kolvarina")), loLocked);
    EXPECT_TRUE(user.Login.isEmpty());

    TfrmLogin::Exec = [](TfrmLogin &AForm) {
        AForm.show();
        for (int attempt = 0; attempt < 3; ++attempt)
            Login(AForm, QStringLiteral("anna"), QStringLiteral("zle"));
        // Waiting processes events, so here the timer closes the window with no call from the
        // test. The patience limit turns a window that stays open into a failure instead of a
        // hang.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !AForm.isVisible(); }, TestPatienceMs));
        return AForm.result();
    };
    EXPECT_EQ(TfrmLogin::Execute(FUsers.get(), user, QString()), loLocked);
}

TEST_F(LoginForm, ACorrectPasswordEndsTheWindowWithTheUser)
{
    const TUser anna = AddUser(QStringLiteral("anna"));
    TfrmLogin::Exec = [](TfrmLogin &AForm) {
        // The login is matched without regard to case. The user handed back carries the stored
        // spelling, anna, not the typed one.
        EXPECT_TRUE(Login(AForm, QStringLiteral("ANNA"), QStringLiteral("haslo")));
        return AForm.result();
    };
    TUser user;
    EXPECT_EQ(TfrmLogin::Execute(FUsers.get(), user, QStringLiteral("Kolvarina przychodów")),
              loSuccess);
    EXPECT_EQ(user.Id, anna.Id);
    EXPECT_EQ(user.Login, QStringLiteral("anna"));
    EXPECT_THAT(FDb.LogText(),
                Includes(QStringLiteral("[INFORMACJA] Zalogowano użytkownika anna.")));

    // The user still holds anna from the login before, so the id of 0 after this run proves that a
    // cancelled window empties it.
    TfrmLogin::Exec = [](TfrmLogin &AForm) {
        AForm.close();
        return AForm.result();
    };
    EXPECT_EQ(TfrmLogin::Execute(FUsers.get(), user, QString()), loCancelled);
    EXPECT_EQ(user.Id, 0);
    // A hook that ends without touching the window leaves its outcome pending, and Execute reports
    // that as cancelled.
    TfrmLogin::Exec = [](TfrmLogin &) { return 0; };
    EXPECT_EQ(TfrmLogin::Execute(FUsers.get(), user, QString()), loCancelled);
}

TEST_F(LoginForm, TheOnePlaceCheckRefusesWithoutCountingAndLocksTheButtonsWhileItRuns)
{
    AddUser(QStringLiteral("anna"));
    auto form = NewForm();
    // The window hides its reset button unless it has a reset function, and this test wants that
    // button on offer when it checks that it is locked.
    form->SetResetPasswordFunc([](QString &) { return false; });
    int checks = 0;
    // Called once the password was found right, and before the login ends. A false answer refuses
    // the user, with AMessage as the text to show.
    form->CheckUserFunc = [&](const TUser &AUser, QString &AMessage) {
        ++checks;
        EXPECT_EQ(AUser.Login, QStringLiteral("anna"));
        EXPECT_TRUE(form->IsBusy());
        for (QPushButton *button : {form->LoginButton(), form->CancelButton(), form->ResetButton()})
            EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
        // A second click while the takeover wait runs must not start a second login.
        form->LoginButton()->click();
        EXPECT_FALSE(form->TryLogin());
        form->reject();
        EXPECT_EQ(form->Outcome(), loPending);
        AMessage = QStringLiteral("Użytkownik anna pracuje na komputerze BIURO.");
        // The first check refuses and the second accepts, so the same window shows both ways.
        return checks > 1;
    };
    EXPECT_FALSE(Login(*form, QStringLiteral("anna"), QStringLiteral("haslo")));
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(form->StatusText(), QStringLiteral("Użytkownik anna pracuje na komputerze BIURO."));
    // The password was right, so the refusal costs no attempt. The password field is emptied all
    // the same, and the user types it again.
    EXPECT_EQ(form->FailedAttempts(), 0);
    EXPECT_TRUE(form->PasswordEdit()->text().isEmpty());
    EXPECT_FALSE(form->IsBusy());
    EXPECT_TRUE(form->LoginButton()->isEnabled());
    EXPECT_TRUE(form->CancelButton()->isEnabled());

    EXPECT_TRUE(Login(*form, QStringLiteral("anna"), QStringLiteral("haslo")));
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(form->Outcome(), loSuccess);
}

TEST_F(LoginForm, TheFirstUseOfTheDataWaitsForTheDatabaseAndARefusalEndsTheWindow)
{
    // This first window leaves a remembered login behind, so that the windows below have something
    // to offer and to forget. The block ends it before they are made.
    const TUser anna = AddUser(QStringLiteral("anna"));
    {
        auto first = NewRememberingForm();
        first->RememberCheck()->setChecked(true);
        ASSERT_TRUE(Login(*first, QStringLiteral("anna"), QStringLiteral("haslo")));
    }
    int resets = 0;
    // Gives a window a counted reset and a counted answer about the database. The answer also
    // checks that the window is already busy, with its buttons locked, at the moment it asks.
    const auto prepare = [&](TfrmLogin &AForm, int &AAsked, bool AReady) {
        AForm.SetResetPasswordFunc([&resets](QString &) {
            ++resets;
            return false;
        });
        AForm.DataReadyFunc = [&AForm, &AAsked, AReady] {
            ++AAsked;
            EXPECT_TRUE(AForm.IsBusy());
            EXPECT_FALSE(AForm.LoginButton()->isEnabled());
            EXPECT_FALSE(AForm.RememberedButton()->isEnabled());
            return AReady;
        };
        AForm.show();
    };
    // Each function brings its window to the point where its button makes sense and returns that
    // button. For the password login only the password is typed, since the remembered login has
    // already filled in the name.
    const struct
    {
        const char *Name;
        std::function<QPushButton *(TfrmLogin &)> Button;
    } actions[] = {
        {"Zaloguj",
         [](TfrmLogin &AForm) {
             QTest::keyClicks(AForm.PasswordEdit(), QStringLiteral("haslo"));
             return AForm.LoginButton();
         }},
        {"Zaloguj jako", [](TfrmLogin &AForm) { return AForm.RememberedButton(); }},
        {"Zapomnij", [](TfrmLogin &AForm) { return AForm.ForgetButton(); }},
        {"reset", [](TfrmLogin &AForm) { return AForm.ResetButton(); }},
    };
    // A refusal ends the window, so each action needs a new one.
    for (const auto &action : actions) {
        SCOPED_TRACE(action.Name);
        auto form = NewRememberingForm();
        int asked = 0;
        prepare(*form, asked, false);
        QTest::mouseClick(action.Button(*form), Qt::LeftButton);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(form->Outcome(), loRefused);
        EXPECT_FALSE(form->isVisible());
        // Nothing was read or written: no login, the remembered login kept, no reset.
        EXPECT_EQ(form->FailedAttempts(), 0);
        // The one token is that of the first window: neither used up by a login nor removed by the
        // forget button.
        EXPECT_EQ(TokenCount(), 1);
        EXPECT_TRUE(FStore.FValue.Exists());
        EXPECT_EQ(resets, 0);
    }
    // The bracket matters. The first window logged "anna." for its password login, while a
    // remembered login writes "anna (" and its reason, so only the latter would match.
    EXPECT_FALSE(FDb.LogText().contains(QStringLiteral("Zalogowano użytkownika anna (")));

    // Once the database may be used, it is not asked again.
    auto form = NewRememberingForm();
    int asked = 0;
    prepare(*form, asked, true);
    // The reset answers false and leaves the window open, so the remembered login can follow in
    // the same window. Both need the data, yet the question is put once.
    QTest::mouseClick(form->ResetButton(), Qt::LeftButton);
    QTest::mouseClick(form->RememberedButton(), Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(form->Outcome(), loSuccess);
    EXPECT_EQ(form->User().Id, anna.Id);
}

TEST_F(LoginForm, TheDatabaseCheckRunsBesideThePasswordAndItsAnswerComesFirst)
{
    AddUser(QStringLiteral("anna"));
    struct TCase
    {
        const char *Password;
        bool Ready;
        TLoginOutcome Outcome;
        int Failed;
    };
    // Without a refusal a wrong password counts as one attempt and leaves the window pending. With
    // a refusal the same wrong password counts as none, because the answer about the data is dealt
    // with first.
    const TCase cases[] = {
        {"haslo", true, loSuccess, 0},
        {"zle", true, loPending, 1},
        // A refusal of the data ends the window whatever the password said.
        {"haslo", false, loRefused, 0},
        {"zle", false, loRefused, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Password + std::string(c.Ready ? " ready" : " refused"));
        auto form = NewForm();
        QStringList steps;
        form->BeginDataCheckProc = [&steps] { steps << QStringLiteral("check begins"); };
        // The function set by UseRepository is copied before it is replaced. The replacement notes
        // the step and then calls the copy; reading the member at that point would make it call
        // itself.
        const TAuthenticateFunc authenticate = form->AuthenticateFunc;
        form->AuthenticateFunc = [&](const QString &ALogin, const QString &APassword,
                                     TUser &AUser) {
            steps << QStringLiteral("password");
            return authenticate(ALogin, APassword, AUser);
        };
        form->DataReadyFunc = [&steps, &c] {
            steps << QStringLiteral("check answers");
            return c.Ready;
        };
        form->show();
        form->LoginEdit()->setText(QStringLiteral("anna"));
        QTest::keyClicks(form->PasswordEdit(), QString::fromUtf8(c.Password));
        QTest::mouseClick(form->LoginButton(), Qt::LeftButton);
        // The order is the same in all four cases: the check is started before the password is
        // looked at, and its answer is collected afterwards, even when the password is wrong.
        EXPECT_EQ(steps, (QStringList{QStringLiteral("check begins"), QStringLiteral("password"),
                                      QStringLiteral("check answers")}));
        EXPECT_EQ(form->Outcome(), c.Outcome);
        EXPECT_EQ(form->FailedAttempts(), c.Failed);
    }
}

TEST_F(LoginForm, AFailingPasswordCheckIsReportedAndNotCounted)
{
    // Made without NewForm, because the test needs a window that has no repository yet.
    auto form = std::make_unique<TfrmLogin>();
    // A window that was never given a password check throws to its caller. An error thrown by the
    // check itself, as set up below, is caught, shown and logged.
    EXPECT_EQ(
        MessageOf([&] { Login(*form, QStringLiteral("anna"), QStringLiteral("x")); }),
        QStringLiteral("Okno logowania nie ma ustawionego sprawdzania hasła (UseRepository)."));
    EXPECT_EQ(MessageOf([&] { form->UseRepository(nullptr); }),
              QStringLiteral("Okno logowania wymaga repozytorium użytkowników."));
    // The result type is written out because a body that only throws would otherwise be taken to
    // return nothing.
    form->AuthenticateFunc = [](const QString &, const QString &, TUser &) -> TLoginResult {
        throw EAppError(QStringLiteral("Brak połączenia z serwerem."));
    };
    EXPECT_FALSE(Login(*form, QStringLiteral("anna"), QStringLiteral("x")));
    EXPECT_EQ(form->StatusText(),
              QStringLiteral("Nie można sprawdzić hasła: Brak połączenia z serwerem."));
    // A password that could not be checked is not a wrong one, so the user keeps all attempts.
    EXPECT_EQ(form->FailedAttempts(), 0);
    EXPECT_THAT(
        FDb.LogText(),
        Includes(QStringLiteral(
            "[BŁĄD] Błąd podczas logowania użytkownika anna: Brak połączenia z serwerem.")));
}

TEST_F(LoginForm, AForcedPasswordChangeStoresANewPasswordBeforeTheLoginEnds)
{
    const TUser anna = AddUserMustChange(QStringLiteral("anna"));
    auto form = NewRememberingForm();
    // Ticked before the login, the wish to be remembered has to survive the password change that
    // comes in between.
    form->RememberCheck()->setChecked(true);
    form->show();
    // True here only means that the old password was right. The window moves on to its second
    // stage and the outcome stays pending until a new password is stored.
    ASSERT_TRUE(Login(*form, QStringLiteral("anna"), QStringLiteral("haslo")));
    EXPECT_EQ(form->Stage(), lsChangePassword);
    EXPECT_EQ(form->Outcome(), loPending);
    EXPECT_TRUE(form->findChild<QGroupBox *>(QStringLiteral("grpCredentials"))->isHidden());
    EXPECT_FALSE(form->findChild<QGroupBox *>(QStringLiteral("grpChangePassword"))->isHidden());
    EXPECT_EQ(form->findChild<QLabel *>(QStringLiteral("lblSubtitle"))->text(),
              QStringLiteral("Ustaw nowe hasło"));
    EXPECT_EQ(form->findChild<QLabel *>(QStringLiteral("lblChangeInfo"))->text(),
              QStringLiteral("Użytkownik anna musi ustawić nowe hasło przed rozpoczęciem pracy."));
    EXPECT_EQ(form->LoginButton()->text(), QStringLiteral("Zapisz"));
    EXPECT_EQ(form->StatusText(), QStringLiteral("Wymagana zmiana hasła."));
    EXPECT_FALSE(form->StatusIsError());
    EXPECT_EQ(form->focusWidget(), form->NewPasswordEdit());

    // Focused is the field the user has to correct, so the cursor must be there after the refusal.
    struct Case
    {
        QString Password;
        QString Confirm;
        QString Message;
        QLineEdit *Focused;
    };
    // Two different texts send the user to the repeated field. Two equal ones that match the
    // current password, "haslo", send them back to the first field.
    const Case refused[] = {
        {QStringLiteral("nowe"), QStringLiteral("inne"),
         QStringLiteral("Powtórzone hasło różni się od hasła."), form->NewPasswordConfirmEdit()},
        {QStringLiteral("haslo"), QStringLiteral("haslo"),
         QStringLiteral("Nowe hasło musi być inne niż dotychczasowe."), form->NewPasswordEdit()},
    };
    for (const Case &c : refused) {
        form->NewPasswordEdit()->setText(c.Password);
        form->NewPasswordConfirmEdit()->setText(c.Confirm);
        form->LoginButton()->click();
        EXPECT_EQ(form->StatusText(), c.Message);
        EXPECT_TRUE(form->StatusIsError());
        EXPECT_EQ(form->focusWidget(), c.Focused) << c.Message.toStdString();
        EXPECT_EQ(form->Stage(), lsChangePassword);
    }

    form->NewPasswordEdit()->setText(QStringLiteral("Nowe hasło 1"));
    form->NewPasswordConfirmEdit()->setText(QStringLiteral("Nowe hasło 1"));
    form->LoginButton()->click();
    EXPECT_EQ(form->Outcome(), loSuccess);
    EXPECT_FALSE(form->User().MustChangePassword);
    // Read from the database again, since the window's own copy of the user could have lost the
    // flag without a save.
    TUser stored;
    ASSERT_TRUE(FUsers->FindById(anna.Id, stored));
    EXPECT_FALSE(stored.MustChangePassword);
    TUser checked;
    EXPECT_EQ(FUsers->Authenticate(QStringLiteral("anna"), QStringLiteral("Nowe hasło 1"), checked),
              lrSuccess);
    // Remembered after the new password was stored, which ends every older token.
    EXPECT_EQ(FUsers->RememberTokenCount(anna.Id), 1);
    EXPECT_THAT(FDb.LogText(), Includes(QStringLiteral(
                                   "[INFORMACJA] Użytkownik anna zmienił hasło przy logowaniu.")));
}

TEST_F(LoginForm, AFailedPasswordStoreKeepsTheWindowOpen)
{
    AddUserMustChange(QStringLiteral("anna"));
    auto form = NewForm();
    ASSERT_TRUE(Login(*form, QStringLiteral("anna"), QStringLiteral("haslo")));
    // Replaced only after the login, so the password check still works and just the storing fails.
    form->ChangePasswordProc = [](int, const QString &) {
        throw EAppError(QStringLiteral("Baza tylko do odczytu."));
    };
    form->NewPasswordEdit()->setText(QStringLiteral("nowe"));
    form->NewPasswordConfirmEdit()->setText(QStringLiteral("nowe"));
    // The store failure is shown and logged, and the stage does not change, so the user can try
    // again in the same window.
    EXPECT_FALSE(form->TryChangePassword());
    EXPECT_EQ(form->StatusText(),
              QStringLiteral("Nie udało się zapisać hasła: Baza tylko do odczytu."));
    EXPECT_EQ(form->Stage(), lsChangePassword);
    EXPECT_THAT(
        FDb.LogText(),
        Includes(QStringLiteral(
            "[BŁĄD] Nie udało się zmienić hasła użytkownika anna: Baza tylko do odczytu.")));

    // With no store function at all the call throws instead, the same split as between a missing
    // and a failing password check.
    form->ChangePasswordProc = nullptr;
    EXPECT_EQ(MessageOf([&] { form->TryChangePassword(); }),
              QStringLiteral("Okno logowania nie ma ustawionego zapisu hasła (UseRepository)."));
}

TEST_F(LoginForm, PasswordChangeModeChecksTheCurrentPasswordOnly)
{
    const TUser anna = AddUser(QStringLiteral("anna"));
    // Starts at another scale than the one picked below, so that the pick is a real change.
    TAppScale::SetScale(125, false);
    bool checked = false;
    TfrmLogin::Exec = [&](TfrmLogin &AForm) {
        // The remembered login, the reset and the check of the user are all supplied on purpose:
        // the mode has to leave them aside even when their functions are there.
        TRememberedLoginSetup::Configure(&AForm, FUsers.get(), FStore, QStringLiteral("BIURO"));
        AForm.SetResetPasswordFunc([](QString &) { return true; });
        // Sets the flag and returns it in one expression. The flag must still be false at the end,
        // because changing a password does not ask this check.
        AForm.CheckUserFunc = [&](const TUser &, QString &) { return checked = true; };
        EXPECT_FALSE(AForm.LoginEdit()->isEnabled());
        EXPECT_EQ(AForm.LoginEdit()->text(), QStringLiteral("anna"));
        EXPECT_EQ(AForm.LoginButton()->text(), QStringLiteral("Dalej"));
        EXPECT_EQ(AForm.windowTitle(), QStringLiteral("Zmiana hasła - Kolvarina"));
        EXPECT_TRUE(AForm.RememberCheck()->isHidden());
        EXPECT_TRUE(AForm.ResetButton()->isHidden());
        AForm.ScaleCombo()->setCurrentIndex(2);
        AForm.PasswordEdit()->setText(QStringLiteral("haslo"));
        // The first click checks the current password and opens the second stage; the click after
        // the new password has been typed stores it.
        AForm.LoginButton()->click();
        EXPECT_EQ(AForm.findChild<QLabel *>(QStringLiteral("lblChangeInfo"))->text(),
                  QStringLiteral("Podaj nowe hasło użytkownika anna."));
        AForm.NewPasswordEdit()->setText(QStringLiteral("drugie"));
        AForm.NewPasswordConfirmEdit()->setText(QStringLiteral("drugie"));
        AForm.LoginButton()->click();
        return AForm.result();
    };
    EXPECT_EQ(TfrmLogin::ExecuteChangePassword(FUsers.get(), anna, QStringLiteral("Kolvarina")),
              loSuccess);
    EXPECT_FALSE(checked);
    TUser stored;
    ASSERT_TRUE(FUsers->FindById(anna.Id, stored));
    EXPECT_EQ(stored.WindowScale, 0); // a scale picked here is not stored with the user
    EXPECT_EQ(TokenCount(), 0);
    EXPECT_EQ(FUsers->Authenticate(QStringLiteral("anna"), QStringLiteral("drugie"), stored),
              lrSuccess);
    EXPECT_THAT(FDb.LogText(),
                Includes(QStringLiteral("[INFORMACJA] Użytkownik anna zmienił hasło.")));

    // The password has just become "drugie", so "haslo" is wrong now. Three such attempts lock
    // this mode out just as they do a login.
    TfrmLogin::Exec = [](TfrmLogin &AForm) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            AForm.PasswordEdit()->setText(QStringLiteral("haslo"));
            AForm.TryLogin();
        }
        return AForm.result();
    };
    EXPECT_EQ(TfrmLogin::ExecuteChangePassword(FUsers.get(), anna, QString()), loLocked);
}

TEST_F(LoginForm, ARememberedLoginLogsInWithoutPasswordUntilItExpires)
{
    const TUser anna = AddUser(QStringLiteral("anna"));
    {
        // The first window has nothing to offer yet, so it shows the check box but hides the group
        // of the remembered login. Ticking the box before a password login creates the token.
        auto form = NewRememberingForm();
        EXPECT_FALSE(form->RememberCheck()->isHidden());
        EXPECT_TRUE(form->RememberedGroup()->isHidden());
        form->RememberCheck()->setChecked(true);
        ASSERT_TRUE(Login(*form, QStringLiteral("anna"), QStringLiteral("haslo")));
        EXPECT_FALSE(form->UsedRemembered());
    }
    EXPECT_EQ(FUsers->RememberTokenCount(anna.Id), 1);
    EXPECT_THAT(FDb.LogText(),
                Includes(QStringLiteral(
                    "[INFORMACJA] Zapamiętano logowanie użytkownika anna na tym komputerze.")));

    {
        // Twenty days are inside the thirty for which an unused token lives, so this window still
        // offers the login.
        SetNow(FNow.addDays(20));
        auto form = NewRememberingForm();
        form->show();
        EXPECT_FALSE(form->RememberedGroup()->isHidden());
        EXPECT_EQ(form->RememberedButton()->text(), QStringLiteral("Zaloguj jako anna"));
        EXPECT_EQ(form->RememberedButton()->toolTip(), QStringLiteral("Logowanie bez hasła: anna"));
        EXPECT_EQ(form->LoginEdit()->text(), QStringLiteral("anna"));
        // An assertion that stops the test, since the key below goes to whatever widget has the
        // focus and would prove nothing on another one.
        ASSERT_EQ(form->focusWidget(), form->RememberedButton());
        // Enter presses the focused "Zaloguj jako …", not "Zaloguj" with no password.
        QTest::keyClick(form->focusWidget(), Qt::Key_Return);
        EXPECT_EQ(form->FailedAttempts(), 0);
        EXPECT_EQ(form->Outcome(), loSuccess);
        EXPECT_TRUE(form->UsedRemembered());
        EXPECT_EQ(form->User().Id, anna.Id);
    }
    // Using the token leaves the user with one token, not with a second one beside it.
    EXPECT_EQ(FUsers->RememberTokenCount(anna.Id), 1);
    EXPECT_THAT(
        FDb.LogText(),
        Includes(QStringLiteral(
            "[INFORMACJA] Zalogowano użytkownika anna (zapamiętane logowanie na tym komputerze).")));

    // Thirty days after its last use the token is gone: the window forgets it on this
    // computer and the password login stays.
    SetNow(FNow.addDays(31));
    auto form = NewRememberingForm();
    form->show();
    // The refusal does not count as a failed attempt and does not end the window. The offer
    // disappears and the focus goes to the password, as the login is already filled in.
    EXPECT_FALSE(form->TryRememberedLogin());
    EXPECT_EQ(
        form->StatusText(),
        QStringLiteral(
            "Zapamiętane logowanie wygasło albo zostało cofnięte - zaloguj się loginem i hasłem."));
    EXPECT_TRUE(form->StatusIsError());
    EXPECT_TRUE(form->RememberedGroup()->isHidden());
    EXPECT_EQ(form->FailedAttempts(), 0);
    EXPECT_EQ(form->focusWidget(), form->PasswordEdit());
    // Both halves are gone: the value on this computer and the row in the database.
    EXPECT_FALSE(FStore.FValue.Exists());
    EXPECT_EQ(TokenCount(), 0);
    EXPECT_THAT(
        FDb.LogText(),
        Includes(QStringLiteral(
            "[OSTRZEŻENIE] Zapamiętane logowanie użytkownika anna odrzucone (wygasło albo cofnięte).")));
    EXPECT_TRUE(Login(*form, QStringLiteral("anna"), QStringLiteral("haslo")));
}

// The remembered name is the one an administrator typed for the user: it reads as typed.
TEST_F(LoginForm, ARememberedNameThatLooksLikeMarkupReadsAsTyped)
{
    auto form = NewForm();
    // The group with the button appears only when there is a function behind it. The test clicks
    // nothing, so the function is not called.
    form->SetRememberedAuthenticateFunc([](TUser &) { return lrSuccess; });
    form->show();
    for (const QString &name : MarkupLikeTexts()) {
        // Setting another name replaces the one shown before, so a single window serves for all
        // the texts.
        form->SetRemembered(QStringLiteral("anna"), name);
        ASSERT_TRUE(form->RememberedButton()->isVisible());
        EXPECT_EQ(ShownToolTip(form->RememberedButton()),
                  QStringLiteral("Logowanie bez hasła: ") + name);
    }
}

TEST_F(LoginForm, ARememberedLoginOfADisabledAccountIsRefusedAndForgotten)
{
    TUser anna = AddUser(QStringLiteral("anna"));
    // Saved by hand, with no token row behind it. That is enough here, because the authentication
    // is replaced below and the database is not asked about the token.
    FStore.Save({QStringLiteral("s"), QStringLiteral("t"), anna.Id, QStringLiteral("anna"),
                 QStringLiteral("Anna")});
    auto form = NewRememberingForm();
    EXPECT_EQ(form->RememberedName(), QStringLiteral("Anna"));
    int forgotten = 0;
    // Counts the call and then fails, to show that a login which cannot be forgotten still leaves
    // the window's offer and only adds a warning to the log.
    form->ForgetUserProc = [&] {
        ++forgotten;
        throw EAppError(QStringLiteral("Brak połączenia."));
    };
    form->SetRememberedAuthenticateFunc([](TUser &) { return lrInactive; });
    EXPECT_FALSE(form->TryRememberedLogin());
    // The text has no number of attempts left, unlike the one after a password login to an
    // inactive account.
    EXPECT_EQ(
        form->StatusText(),
        QStringLiteral("Konto użytkownika jest nieaktywne. Skontaktuj się z administratorem."));
    EXPECT_EQ(forgotten, 1);
    EXPECT_TRUE(form->RememberedGroup()->isHidden());
    const QString log = FDb.LogText();
    EXPECT_THAT(
        log,
        Includes(QStringLiteral(
            "[OSTRZEŻENIE] Zapamiętane logowanie użytkownika anna odrzucone (konto nieaktywne).")));
    EXPECT_THAT(
        log,
        Includes(QStringLiteral(
            "[OSTRZEŻENIE] Nie udało się usunąć zapamiętanego logowania anna: Brak połączenia.")));

    auto other = NewRememberingForm();
    other->SetRemembered(QStringLiteral("anna"), QString());
    // An error says nothing about the token itself, so the offer stays and can be tried again,
    // unlike after the refusal of an inactive account.
    other->SetRememberedAuthenticateFunc(
        [](TUser &) -> TLoginResult { throw EAppError(QStringLiteral("Przerwane połączenie.")); });
    EXPECT_FALSE(other->TryRememberedLogin());
    EXPECT_EQ(
        other->StatusText(),
        QStringLiteral("Nie można zalogować zapamiętanym użytkownikiem: Przerwane połączenie."));
    EXPECT_FALSE(other->RememberedGroup()->isHidden());
}

TEST_F(LoginForm, ForgetRemovesTheRememberedLoginFromThisComputerFirst)
{
    const TUser anna = AddUser(QStringLiteral("anna"));
    // A full login with the box ticked creates both the stored value and the token row, so the
    // forget button has two things to remove.
    auto first = NewRememberingForm();
    first->RememberCheck()->setChecked(true);
    ASSERT_TRUE(Login(*first, QStringLiteral("anna"), QStringLiteral("haslo")));

    auto form = NewRememberingForm();
    form->ForgetButton()->click();
    EXPECT_EQ(form->StatusText(),
              QStringLiteral("Usunięto zapamiętane logowanie z tego komputera."));
    EXPECT_FALSE(form->StatusIsError());
    EXPECT_TRUE(form->RememberedGroup()->isHidden());
    EXPECT_FALSE(FStore.FValue.Exists());
    EXPECT_EQ(TokenCount(), 0);

    // With the database out of reach the token row stays until it expires, but nothing on
    // this computer can use it any more.
    first = NewRememberingForm();
    first->RememberCheck()->setChecked(true);
    ASSERT_TRUE(Login(*first, QStringLiteral("anna"), QStringLiteral("haslo")));
    form = NewRememberingForm();
    // Closed after the window has been made with its offer, so just the removal meets the missing
    // connection. Had the database been asked first, its error could have left the value on this
    // computer.
    FDb.Connection().Close();
    form->ForgetButton()->click();
    EXPECT_EQ(form->StatusText(),
              QStringLiteral("Usunięto zapamiętane logowanie z tego komputera."));
    EXPECT_FALSE(FStore.FValue.Exists());
    // The expected text stops after the colon, because what follows is the connection's own
    // message.
    EXPECT_THAT(FDb.LogText(),
                Includes(QStringLiteral(
                    "[OSTRZEŻENIE] Nie udało się usunąć zapamiętanego logowania anna: ")));
    Q_UNUSED(anna);
}

TEST_F(LoginForm, AFailedRememberingDoesNotStopTheLogin)
{
    AddUser(QStringLiteral("anna"));
    auto form = NewForm();
    // Called only when the box is ticked, and after the user was accepted. By then the login is
    // valid, so the error is logged as a warning and the window still ends with success.
    form->SetRememberUserProc(
        [](const TUser &) { throw EAppError(QStringLiteral("Brak miejsca.")); });
    form->RememberCheck()->setChecked(true);
    EXPECT_TRUE(Login(*form, QStringLiteral("anna"), QStringLiteral("haslo")));
    EXPECT_EQ(form->Outcome(), loSuccess);
    EXPECT_THAT(
        FDb.LogText(),
        Includes(QStringLiteral(
            "[OSTRZEŻENIE] Nie udało się zapamiętać logowania użytkownika anna: Brak miejsca.")));
}

TEST_F(LoginForm, OffersOnlyTheFeaturesItsCallbacksProvide)
{
    auto form = NewForm();
    QWidget *options = form->findChild<QWidget *>(QStringLiteral("grpOptions"));
    // The window is not on screen in this test, so isVisible would be false for each widget.
    // isHidden tells whether the window itself has hidden it.
    EXPECT_TRUE(form->RememberCheck()->isHidden());
    EXPECT_TRUE(form->ResetButton()->isHidden());
    EXPECT_TRUE(options->isHidden());
    EXPECT_TRUE(form->RememberedGroup()->isHidden());

    // One option is enough to bring back the group around the options, while the check box inside
    // the offer stays hidden for want of its own function.
    form->SetResetPasswordFunc([](QString &) { return false; });
    EXPECT_FALSE(form->ResetButton()->isHidden());
    EXPECT_FALSE(options->isHidden());
    EXPECT_TRUE(form->RememberCheck()->isHidden());
    // The group needs both a remembered login and a function to use it. Either one alone keeps it
    // hidden.
    form->SetRemembered(QStringLiteral("anna"), QStringLiteral("Anna Nowak (anna)"));
    EXPECT_TRUE(form->RememberedGroup()->isHidden()); // no remembered login function yet
    form->SetRememberedAuthenticateFunc([](TUser &) { return lrRememberExpired; });
    EXPECT_FALSE(form->RememberedGroup()->isHidden());

    // The mode outranks the functions: they are still set, yet their controls disappear and the
    // direct calls answer false.
    form->SetChangePasswordMode(true);
    EXPECT_TRUE(form->ResetButton()->isHidden());
    EXPECT_TRUE(options->isHidden());
    EXPECT_TRUE(form->RememberedGroup()->isHidden());
    EXPECT_FALSE(form->TryRememberedLogin());
    EXPECT_FALSE(form->TryResetPassword());
}

// A login window the user widened reopens at that width with the height its content needs
// there, already when it goes on screen: no resize and second paint once it is shown.
// The window is measured once, in its constructor. A font or a visibility that the showing
// changes afterwards makes every layout above it measure its widgets again before the first paint.
TEST_F(LoginForm, TheShowingChangesNoFontOrVisibilityTheWindowWasMeasuredWith)
{
    // Sees the events of the widgets it is installed on and returns false, so each event goes on
    // to its widget as usual. It counts changes of font and children being hidden, not children
    // being shown.
    class TChangeCounter : public QObject
    {
    public:
        int Changes = 0;
        bool eventFilter(QObject *, QEvent *AEvent) override
        {
            switch (AEvent->type()) {
            case QEvent::FontChange:
            case QEvent::HideToParent:
                ++Changes;
                break;
            default:
                break;
            }
            return false;
        }
    };
    for (const int scale : {100, 125, 150}) {
        TAppScale::SetScale(scale, false);
        auto form = NewForm();
        TChangeCounter counter;
        // Taken and watched after the constructor has finished, so the changes made while the
        // window was built are not counted. Qt drops an event filter by itself when the filter
        // object is destroyed, which happens here before the window goes.
        const QList<QWidget *> widgets = form->findChildren<QWidget *>();
        for (QWidget *widget : widgets)
            widget->installEventFilter(&counter);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get())) << scale;
        // Changes that were queued during the showing arrive only now, so the count is read after
        // them.
        QApplication::processEvents();
        EXPECT_EQ(counter.Changes, 0) << scale;
        EXPECT_TRUE(form->findChild<QWidget *>(QStringLiteral("imgLogo"))->isHidden()) << scale;
    }
}

// Made at the width its fitting at the showing gives it, the window is not widened at the
// showing and fitted a second time at the new width (the screen of the tests holds both).
TEST_F(LoginForm, TheWindowIsMadeAtTheWidthItsShowingGivesIt)
{
    for (const int scale : {100, 125}) {
        TAppScale::SetScale(scale, false);
        auto form = NewForm();
        // The width is noted before the showing and compared once the window is exposed and its
        // pending events are done, so that a late fitting would be noticed too.
        const int made = form->width();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get())) << scale;
        QApplication::processEvents();
        EXPECT_EQ(form->width(), made) << scale;
    }
}

TEST_F(LoginForm, AWidenedWindowOpensAtItsFinalSize)
{
    {
        auto first = NewRememberingForm();
        // Both windows get the same functions, so they show the same options and need the same
        // height at a given width.
        first->SetResetPasswordFunc([](QString &) { return false; });
        first->show();
        QApplication::processEvents();
        // Only the width grows, by 150. Closing the window keeps it for the next one.
        first->setGeometry(20, 40, first->width() + 150, first->height());
        first->close();
    }
    auto again = NewRememberingForm();
    again->SetResetPasswordFunc([](QString &) { return false; });
    again->show();
    // Read right after show, before any event is processed. A resize that came later, with the
    // events, would make the two values differ.
    const QRect shown = again->geometry();
    QApplication::processEvents();
    EXPECT_EQ(again->geometry(), shown);
}

TEST_F(LoginForm, ASuccessfulResetStartsTheAttemptsAgain)
{
    AddUser(QStringLiteral("anna"));
    auto form = NewForm();
    QString passed;
    // The login goes both ways: the function receives the typed one without its blanks, and what
    // it writes back is put into the login field.
    form->SetResetPasswordFunc([&](QString &ALogin) {
        passed = ALogin;
        ALogin = QStringLiteral("anna");
        return true;
    });
    // Two failures leave a single attempt, so the next one would lock the window if the reset did
    // not clear the count.
    Login(*form, QStringLiteral("anna"), QStringLiteral("zle"));
    Login(*form, QStringLiteral("anna"), QStringLiteral("zle"));
    form->LoginEdit()->setText(QStringLiteral(" ANNA "));
    form->PasswordEdit()->setText(QStringLiteral("zle"));
    form->ResetButton()->click();
    EXPECT_EQ(passed, QStringLiteral("ANNA"));
    EXPECT_EQ(form->LoginEdit()->text(), QStringLiteral("anna"));
    EXPECT_TRUE(form->PasswordEdit()->text().isEmpty());
    EXPECT_EQ(form->FailedAttempts(), 0);
    EXPECT_EQ(form->StatusText(),
              QStringLiteral("Ustawiono nowe hasło - zaloguj się nowym hasłem."));
    // Two more failures make four in all, yet the window stays open, because only those after the
    // reset count.
    for (int attempt = 0; attempt < 2; ++attempt)
        Login(*form, QStringLiteral("anna"), QStringLiteral("zle"));
    EXPECT_EQ(form->Outcome(), loPending);

    // A reset that throws is shown and logged but changes no count: the two failures before it are
    // still there.
    form->SetResetPasswordFunc(
        [](QString &) -> bool { throw EAppError(QStringLiteral("Serwer poczty nie odpowiada.")); });
    EXPECT_FALSE(form->TryResetPassword());
    EXPECT_EQ(form->StatusText(),
              QStringLiteral("Nie można ustawić nowego hasła: Serwer poczty nie odpowiada."));
    EXPECT_EQ(form->FailedAttempts(), 2);
    EXPECT_THAT(FDb.LogText(),
                Includes(QStringLiteral(
                    "[BŁĄD] Błąd resetu hasła (login: anna): Serwer poczty nie odpowiada.")));
}

TEST_F(LoginForm, TheWindowScaleFollowsThePickerOrTheUsersStoredScale)
{
    TUser anna = AddUser(QStringLiteral("anna"));
    // One user has a scale of their own and the other has none, so the two blocks show the stored
    // scale winning and then the picked one.
    anna.WindowScale = 150;
    FUsers->Save(anna);
    const TUser ewa = AddUser(QStringLiteral("ewa"));

    {
        auto form = NewForm();
        EXPECT_EQ(form->ScaleCombo()->currentText(), QStringLiteral("100%"));
        ASSERT_TRUE(Login(*form, QStringLiteral("anna"), QStringLiteral("haslo")));
        // The login applies the scale stored with the user and also writes it to the program's
        // settings.
        EXPECT_EQ(TAppScale::Current(), 150);
        EXPECT_EQ(
            TAppSettings::ReadInteger(TAppSettings::RootKeyPath(), QStringLiteral("SkalaOkien"), 0),
            150);
    }
    {
        auto form = NewForm();
        // The second window opens at 150%, the scale the first login left in force.
        EXPECT_EQ(form->ScaleCombo()->currentText(), QStringLiteral("150%"));
        // A scale picked by hand is applied at once and marks the window as chosen. The login then
        // stores it with the user: 125 for ewa, who had none.
        form->ScaleCombo()->setCurrentIndex(1);
        EXPECT_TRUE(form->ScaleChosen());
        EXPECT_EQ(TAppScale::Current(), 125);
        ASSERT_TRUE(Login(*form, QStringLiteral("ewa"), QStringLiteral("haslo")));
        EXPECT_EQ(form->User().WindowScale, 125);
        TUser stored;
        ASSERT_TRUE(FUsers->FindById(ewa.Id, stored));
        EXPECT_EQ(stored.WindowScale, 125);
    }
}

TEST_F(LoginForm, TheAppearancePickerChangesAndStoresTheMode)
{
    auto form = NewForm();
    EXPECT_EQ(form->ThemeCombo()->count(), 3);
    // The picker lists the modes in the order of their values, so an index can be used as a mode
    // and the other way round.
    EXPECT_EQ(form->ThemeCombo()->currentIndex(), static_cast<int>(TAppTheme::Mode()));
    form->ThemeCombo()->setCurrentIndex(tmDark);
    EXPECT_EQ(TAppTheme::Mode(), tmDark);
    EXPECT_EQ(
        TAppSettings::ReadInteger(TAppSettings::RootKeyPath(), QStringLiteral("TrybWygladu"), -1),
        2);
    EXPECT_THAT(FDb.LogText(),
                Includes(QStringLiteral(
                    "[INFORMACJA] Zmieniono wygląd programu w oknie logowania (Wygląd: Ciemny).")));

    // An error is put on show first, so that its colour can be checked after the theme has changed
    // under an open window.
    form->ShowStatus(QStringLiteral("Błąd"), true);
    // The mode is changed from outside the window, and the picker has to follow it. With false the
    // new mode is not written down, so the settings still hold the 2 of the dark mode at the end.
    TAppTheme::SetMode(tmLight, false);
    EXPECT_EQ(form->ThemeCombo()->currentIndex(), static_cast<int>(tmLight));
    EXPECT_EQ(form->findChild<QLabel *>(QStringLiteral("lblStatus"))
                  ->palette()
                  .color(QPalette::WindowText),
              TAppTheme::ErrorColor());
    EXPECT_EQ(
        TAppSettings::ReadInteger(TAppSettings::RootKeyPath(), QStringLiteral("TrybWygladu"), -1),
        2);
}

TEST_F(LoginForm, TheTitleFallsBackToTheMakersName)
{
    auto form = NewForm();
    // A title made of blanks alone counts as missing, and the fallback reaches both the program
    // title and the caption built from it.
    form->SetProgramTitle(QStringLiteral("  "));
    EXPECT_EQ(form->ProgramTitle(), QStringLiteral("QVR Software"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Logowanie - QVR Software"));
    form->SetProgramTitle(QStringLiteral("Kolvarina przychodów"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Logowanie - Kolvarina przychodów"));
}

} // namespace
