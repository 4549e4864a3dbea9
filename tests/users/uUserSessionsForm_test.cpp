/*
 * Runs the window that lists logged-in users against real session locks in a test database. The
 * fixture acquires one lock as the administrator's own program, and tests add sessions of other
 * users, each on a separate connection. The window reads those sessions, shows one row for each
 * and can ask another program to log out. Its confirmation question goes to a callback that
 * records the text and returns a prepared answer, so no dialog blocks a test. Sessions have to be
 * acquired before the window opens, or it must be refreshed, for its rows to show them.
 */
#include "SessionHolder.h"
#include "UserWindowTest.h"
#include "support/TestSupport.h"

#include <platform/uNamedLock.h>
#include <users/uUserAdministration.h>
#include <users/uUserSessionsForm.h>

#include <QFile>
#include <QTimer>

namespace {

const QString Product = QStringLiteral("KOLVARINA_PRZYCHODOW");

// Positions in the order in which the window creates its columns, since Column passes them to
// ColumnsByCreation. Reordering the columns there without changing this enum makes the tests read
// the wrong texts.
enum { scId, scUserName, scLogin, scComputer, scStartedAt, scState };

class UserSessionsForm : public UserWindowTest
{
protected:
    void SetUp() override
    {
        UserWindowTest::SetUp();
        // The folder has to be in place before the first Acquire, so that the locks of a test meet
        // no others.
        TNamedLock::SetFolderForTests(FLocks.Path());
        FLock =
            std::make_unique<TUserSessionLock>(&FDb.Connection(), Product, QStringLiteral("BIURO"));
        TUserSessionInfo info;
        // A failed assertion leaves SetUp at once and gtest then skips the test body, so no test
        // runs without the administrator's own session.
        ASSERT_TRUE(FLock->Acquire(FAdmin.Id, info));
        FJan = AddNamedUser(QStringLiteral("jan"), QStringLiteral("Jan Kowalski"));
        FEwa = AddNamedUser(QStringLiteral("ewa"), QStringLiteral("Ewa Nowak"));
    }
    void TearDown() override
    {
        // Each lock was given the address of a connection in FOtherDatabases, so the locks go
        // first and the databases after them.
        FOthers.clear();
        FOtherDatabases.clear();
        FLock.reset();
        TfrmUserSessions::Exec = nullptr;
        // Changed back after the locks are destroyed, because they were taken under the test
        // folder.
        TNamedLock::SetFolderForTests(QString());
        UserWindowTest::TearDown();
    }

    // Saves the user a second time to store the full name. The returned copy carries that name
    // too, so tests can edit and save it again.
    TUser AddNamedUser(const QString &ALogin, const QString &AFullName)
    {
        TUser user = AddUser(ALogin);
        user.FullName = AFullName;
        FUsers->Save(user);
        return user;
    }
    // The session of another program of the user on a connection of its own.
    TUserSessionLock &OtherSession(const TUser &AUser, const QString &AComputer)
    {
        // The connection comes first because the lock keeps using it. Both vectors hold pointers,
        // so a further session may grow them without moving the objects, and the returned
        // reference stays valid until TearDown.
        FOtherDatabases.push_back(OtherProgram());
        FOthers.push_back(std::make_unique<TUserSessionLock>(
            &FOtherDatabases.back()->UniConnection(), Product, AComputer));
        TUserSessionInfo info;
        // EXPECT and not ASSERT, as a fatal assertion can only be used in a function returning
        // void.
        EXPECT_TRUE(FOthers.back()->Acquire(AUser.Id, info));
        return *FOthers.back();
    }
    // Takes the user as a separate argument, so a test can pass an altered copy, such as an
    // inactive administrator. The callback captures the fixture, therefore the form must not
    // outlive it.
    std::unique_ptr<TfrmUserSessions> NewForm(const TUser &AUser)
    {
        auto form = std::make_unique<TfrmUserSessions>(nullptr, FLock.get(), AUser, FUsers.get());
        // FAnswer is read when the question is asked, so a test can change it between two clicks
        // on the same form.
        form->Confirm = [this](const QString &AQuestion) {
            FQuestions.append(AQuestion);
            return FAnswer;
        };
        form->show();
        QApplication::processEvents();
        return form;
    }
    // Returns the texts in the order on screen. Each view row is first mapped to its record,
    // because sorting makes the two orders differ.
    static QStringList Column(const TfrmUserSessions &AForm, int AColumn)
    {
        QStringList texts;
        TAppGridView *view = AForm.View();
        for (int row = 0; row < view->ViewRowCount(); ++row)
            texts.append(view->DisplayText(view->ViewRow(row).Record,
                                           view->ColumnsByCreation().at(AColumn)));
        return texts;
    }
    // Gives an index into Sessions(), which is a record number and not a row on screen, or -1 when
    // the user has no session.
    int RecordOf(const TfrmUserSessions &AForm, int AUserId) const
    {
        for (int i = 0; i < AForm.Sessions().size(); ++i) {
            if (AForm.Sessions().at(i).UserId == AUserId)
                return i;
        }
        return -1;
    }
    void FocusRow(TfrmUserSessions &AForm, int AUserId)
    {
        ClickCell(AForm.View(), RecordOf(AForm, AUserId), scUserName);
        // value() yields a default session for an index out of range, so a missing selection fails
        // the comparison instead of crashing. The assertion ends this helper only; the calling
        // test goes on.
        ASSERT_EQ(AForm.Sessions().value(AForm.SelectedIndex()).UserId, AUserId);
    }

    TTestFolder FLocks;
    std::unique_ptr<TUserSessionLock> FLock;
    // Declared before FOthers, so that even plain member destruction removes the locks ahead of
    // their connections.
    std::vector<std::unique_ptr<TdmDatabase>> FOtherDatabases;
    std::vector<std::unique_ptr<TUserSessionLock>> FOthers;
    TUser FJan;
    TUser FEwa;
    QStringList FQuestions;
    bool FAnswer = true;
};

// Three refusals: an active user who is no administrator, an administrator who is inactive, and an
// active administrator without a session lock. Jan's session exists throughout, so the empty grid
// comes from the refusal and not from a lack of data.
TEST_F(UserSessionsForm, OnlyAnActiveAdministratorSeesTheSessions)
{
    OtherSession(FJan, QStringLiteral("KASA-1"));
    for (const TUser &user : {FJan, FAdmin}) {
        TUser who = user;
        if (who.Id == FAdmin.Id)
            who.IsActive = false;
        const auto form = NewForm(who);
        EXPECT_FALSE(form->CanManage());
        EXPECT_EQ(GridRowCount(form->View()), 0);
        EXPECT_FALSE(form->RefreshButton()->isEnabled());
        EXPECT_FALSE(form->LogoutButton()->isEnabled());
        EXPECT_FALSE(form->Timer()->isActive());
        EXPECT_EQ(form->SummaryText(), SessionsRefusalText());
    }
    TfrmUserSessions withoutLock(nullptr, nullptr, FAdmin);
    EXPECT_FALSE(withoutLock.CanManage());
    EXPECT_EQ(withoutLock.SummaryText(), SessionsRefusalText());
}

// Follows one window through listing, keyboard selection, the refusal to end its own session and a
// refresh that reorders the rows.
TEST_F(UserSessionsForm, ListsEveryLiveSessionAndMarksItsOwn)
{
    OtherSession(FJan, QStringLiteral("KASA-1"));
    OtherSession(FEwa, QStringLiteral("KASA-2"));
    const auto form = NewForm(FAdmin);
    EXPECT_TRUE(form->CanManage());
    EXPECT_TRUE(form->Timer()->isActive());
    EXPECT_EQ(form->Timer()->interval(), 5000);
    // Rows are ordered by the displayed name and not by start: Jan's session was opened before
    // Ewa's, yet Ewa is listed first.
    EXPECT_EQ(Column(*form, scUserName),
              (QStringList{QStringLiteral("admin"), QStringLiteral("Ewa Nowak"),
                           QStringLiteral("Jan Kowalski")}));
    EXPECT_EQ(
        Column(*form, scComputer),
        (QStringList{QStringLiteral("BIURO"), QStringLiteral("KASA-2"), QStringLiteral("KASA-1")}));
    EXPECT_EQ(Column(*form, scState),
              (QStringList{QStringLiteral("ten program"), QString(), QString()}));
    EXPECT_FALSE(Column(*form, scStartedAt).at(0).isEmpty());
    EXPECT_EQ(form->SummaryText(),
              QStringLiteral("Zalogowanych: 3. Jeden użytkownik może pracować w programie tylko w "
                             "jednym miejscu naraz; wylogowany program uruchomi się ponownie z "
                             "oknem logowania."));

    // The list has the focus and its first row; the arrows choose another.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    ASSERT_EQ(QApplication::focusWidget(), form->View()->Site());
    EXPECT_EQ(form->Sessions().value(form->SelectedIndex()).UserId, FAdmin.Id);
    QTest::keyClick(form->View()->Site(), Qt::Key_Down);
    WaitForFocusEvents(form->View());
    EXPECT_EQ(form->Sessions().value(form->SelectedIndex()).UserId, FEwa.Id);
    EXPECT_TRUE(form->LogoutButton()->isEnabled());

    FocusRow(*form, FAdmin.Id);
    EXPECT_FALSE(form->LogoutButton()->isEnabled()) << "the own session";
    EXPECT_FALSE(form->LogoutSelected());
    EXPECT_EQ(form->StatusText(),
              QStringLiteral("Nie można wylogować własnej sesji - użyj zmiany użytkownika."));
    EXPECT_TRUE(form->StatusIsError());
    // The own session is refused before the question is asked, so nothing was recorded.
    EXPECT_TRUE(FQuestions.isEmpty());

    // The focus follows its user when a refresh brings another order.
    FocusRow(*form, FJan.Id);
    EXPECT_TRUE(form->LogoutButton()->isEnabled());
    // The new name moves Jan from the last row to the first, as "Adam" sorts before "admin". The
    // selection must still point to his record, so it is kept by user and not by row number.
    TUser jan = FJan;
    jan.FullName = QStringLiteral("Adam Kowalski");
    FUsers->Save(jan);
    Click(form->RefreshButton());
    EXPECT_EQ(Column(*form, scUserName).at(0), QStringLiteral("Adam Kowalski"));
    EXPECT_EQ(form->Sessions().at(form->SelectedIndex()).UserId, FJan.Id);
}

// The administrator's request reaches another running program of the user, which releases
// its lock and ends; its row says "wylogowywanie..." until then and is gone afterwards.
TEST_F(UserSessionsForm, ALogoutEndsTheOtherProgramAndItsRow)
{
    TTestFolder start;
    const QString startFile = start.FilePath(QStringLiteral("start"));
    TOtherProcess other(FDb.FileName(), FLocks.Path(), FJan.Id, QStringLiteral("KASA-1"),
                        QStringLiteral("watch"), startFile);
    // Waits until the other process has its lock; a form opened earlier could miss the row.
    ASSERT_EQ(other.ReadLine(), QStringLiteral("HELD"));
    OtherSession(FEwa, QStringLiteral("KASA-2"));
    const auto form = NewForm(FAdmin);
    // Sorted by login from z to a first, so the rows are not in the order of the records.
    SortBy(form->View(), scLogin, true);
    EXPECT_EQ(Column(*form, scLogin),
              (QStringList{QStringLiteral("jan"), QStringLiteral("ewa"), QStringLiteral("admin")}));

    FocusRow(*form, FJan.Id);
    // Answering no must leave the session without a request, which the unchanged state column
    // shows.
    FAnswer = false;
    Click(form->LogoutButton());
    ASSERT_EQ(FQuestions.size(), 1);
    EXPECT_EQ(FQuestions.at(0),
              QStringLiteral("Wylogować użytkownika Jan Kowalski (komputer KASA-1)? Zmiany "
                             "niezapisane w oknach otwartych w jego programie mogą zostać "
                             "utracone."));
    EXPECT_THAT(Column(*form, scState), testing::Not(Includes(QStringLiteral("wylogowywanie..."))));

    FAnswer = true;
    Click(form->LogoutButton());
    EXPECT_EQ(form->StatusText(),
              QStringLiteral("Wysłano wylogowanie użytkownika Jan Kowalski - jego program "
                             "wyloguje się w ciągu kilku sekund."));
    EXPECT_FALSE(form->StatusIsError());
    EXPECT_EQ(Column(*form, scState), (QStringList{QStringLiteral("wylogowywanie..."), QString(),
                                                   QStringLiteral("ten program")}));
    EXPECT_THAT(
        FDb.LogText(),
        Includes(QStringLiteral(
            "[INFORMACJA] Administrator admin wylogował użytkownika jan (komputer KASA-1).")));

    // The empty file is the signal whose path the other process received at its start. Creating it
    // only now leaves time to check the row while that program still holds its lock.
    QFile file(startFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The request carries the computer of the administrator's lock and the administrator's login.
    EXPECT_EQ(other.ReadLine(), QStringLiteral("REQUESTED BIURO|admin"));
    EXPECT_EQ(other.ReadLine(), QStringLiteral("RELEASED"));
    ASSERT_TRUE(other.Process().waitForFinished(TestPatienceMs));
    EXPECT_EQ(other.Process().exitCode(), 0);
    Click(form->RefreshButton());
    EXPECT_EQ(Column(*form, scLogin),
              (QStringList{QStringLiteral("ewa"), QStringLiteral("admin")}));
}

TEST_F(UserSessionsForm, ASessionThatEndedMeanwhileIsReportedAndDropped)
{
    TUserSessionLock &jan = OtherSession(FJan, QStringLiteral("KASA-1"));
    const auto form = NewForm(FAdmin);
    FocusRow(*form, FJan.Id);
    // Released after the window has read its list, so the click acts on a row whose session is
    // gone. That outcome is reported as information, not as an error, and the row disappears.
    jan.Release();
    Click(form->LogoutButton());
    EXPECT_EQ(form->StatusText(),
              QStringLiteral("Użytkownik Jan Kowalski nie jest już zalogowany."));
    EXPECT_FALSE(form->StatusIsError());
    EXPECT_EQ(Column(*form, scLogin), QStringList{QStringLiteral("admin")});
}

TEST_F(UserSessionsForm, ASessionWithoutAComputerIsAskedAboutWithoutOne)
{
    OtherSession(FJan, QStringLiteral("KASA-1"));
    // Blanked directly in the table after Acquire and before the form reads the row.
    FDb.Connection().Exec(
        QStringLiteral("UPDATE uzytkownik_sesja SET komputer = '' WHERE id_uzytkownik = :id"),
        {{QStringLiteral("id"), FJan.Id}});
    const auto form = NewForm(FAdmin);
    FocusRow(*form, FJan.Id);
    Click(form->LogoutButton());
    ASSERT_EQ(FQuestions.size(), 1);
    // The question mark right after the name proves that the bracketed computer part is left out
    // altogether, not shown empty.
    EXPECT_TRUE(
        FQuestions.at(0).startsWith(QStringLiteral("Wylogować użytkownika Jan Kowalski? ")));
    EXPECT_TRUE(
        HasLogLine(QStringLiteral("[INFORMACJA] Administrator admin wylogował użytkownika jan.")))
        << FDb.LogText().toStdString();
}

// Rights taken away while the window is open stop the logout: nothing is written, and the
// window turns into what a non-administrator sees.
TEST_F(UserSessionsForm, ALogoutByWhoIsNoAdministratorAnyMoreIsRefused)
{
    TUserSessionLock &jan = OtherSession(FJan, QStringLiteral("KASA-1"));
    const auto form = NewForm(FAdmin);
    FocusRow(*form, FJan.Id);
    // The form was built with an administrator and still offers the logout, so the refusal has to
    // come from checking the rights again at the click.
    DemoteAdminElsewhere();
    Click(form->LogoutButton());
    EXPECT_EQ(form->StatusText(), SessionsRefusalText());
    EXPECT_TRUE(form->StatusIsError());
    TUserSessionInfo info;
    // Asked of Jan's own lock, which would report a request had one been written.
    EXPECT_FALSE(jan.TakeoverRequested(info));
    EXPECT_FALSE(form->CanManage());
    EXPECT_EQ(GridRowCount(form->View()), 0);
    EXPECT_FALSE(form->Timer()->isActive());
    EXPECT_EQ(form->SummaryText(), SessionsRefusalText());
}

} // namespace
