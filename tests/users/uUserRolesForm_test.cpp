/*
 * Drives the window that lists the roles and adds, edits and deletes them. NewForm answers each
 * confirmation with yes and records the question; the role editor is replaced either whole,
 * through Describing, or only in its modal loop, through TfrmUserRole::Exec. After an action the
 * tests compare the list, the status text and the focused row with what FUsers holds. Rows on
 * screen and records differ once the list is sorted, so roles are found by their Id throughout
 * those tests.
 */
#include "UserWindowTest.h"

#include <users/uUserAdministration.h>
#include <users/uUserRoleForm.h>
#include <users/uUserRolesForm.h>

#include <QLineEdit>

#include <support/WindowTexts.h>

namespace {

// Used as column numbers in GridGetValue, SortBy and the clicks, so the order must follow the
// columns of the form.
enum { rcId, rcName, rcDescription, rcActive, rcFunctions, rcUsers };

class UserRolesForm : public UserWindowTest
{
protected:
    void TearDown() override
    {
        // Exec is static and outlives the fixture; without the reset, a replacement set by one
        // test would still run in the next.
        TfrmUserRole::Exec = nullptr;
        UserWindowTest::TearDown();
    }
    std::unique_ptr<TfrmUserRoles> NewForm(const TUser &AUser)
    {
        auto form = std::make_unique<TfrmUserRoles>(nullptr, FUsers.get(), AUser);
        // Answering here keeps a modal question from stopping the test, while FQuestions shows
        // whether it was asked and in what words.
        form->Confirm = [this](const QString &AMessage) {
            FQuestions.append(AMessage);
            return true;
        };
        form->show();
        QApplication::processEvents();
        return form;
    }
    // An editor that stores what it is given under a new description, as a user saving the
    // role editor would.
    void Describing(TfrmUserRoles &AForm, const QString &ADescription)
    {
        // The description is captured by value because the form calls this lambda long after
        // Describing has returned.
        AForm.Editor = [this, ADescription](TUserRole &ARole) {
            // Noted before the role is stored, so a role being added is recorded with Id 0.
            FEdited.append(ARole.Id);
            // An empty name marks a role being added; an existing role keeps its name and changes
            // only its description.
            if (ARole.Name.isEmpty())
                ARole.Name = QStringLiteral("Nowa");
            ARole.Description = ADescription;
            FUsers->SaveRole(ARole);
            return true;
        };
    }
    // Walks the rows as they appear and translates each to its record, so the result follows the
    // current sorting.
    static QStringList Names(const TfrmUserRoles &AForm)
    {
        QStringList names;
        TAppGridView *view = AForm.View();
        for (int row = 0; row < view->ViewRowCount(); ++row)
            names.append(GridGetValue(view, view->ViewRow(row).Record, rcName).toString());
        return names;
    }
    // A role's index in Roles() is also its record number in the grid, which is what ClickCell and
    // DoubleClickCell expect.
    int RecordOf(const TfrmUserRoles &AForm, int AId) const
    {
        return IndexOfRole(AForm.Roles(), AId);
    }

    QStringList FQuestions;
    QList<int> FEdited;
};

TEST_F(UserRolesForm, ListsTheRolesWithTheirFunctionsAndHolders)
{
    const TUserRole cashier = AddRole(
        QStringLiteral("Kasjer"), {{QStringLiteral("REVENUE_REGISTER"), {upView, upAdd, upEdit}},
                                   {QStringLiteral("RAPORT"), {upView}}});
    AddRole(QStringLiteral("Archiwum"), {}, false);
    TUser jan = AddUser(QStringLiteral("jan"));
    // Held through CompanyRoles and not through RoleIds, the role must still list jan among its
    // users.
    jan.CompanyRoles = {{5, cashier.Id}};
    FUsers->Save(jan);
    const auto form = NewForm(FAdmin);
    EXPECT_EQ(form->TitleText(), QStringLiteral("Role użytkowników"));
    // Kasjer was added first but is listed second, so record 0 is Archiwum and record 1 is Kasjer.
    // The inactive role is listed too.
    EXPECT_EQ(Names(*form), (QStringList{QStringLiteral("Archiwum"), QStringLiteral("Kasjer")}));
    const TAppGridView *view = form->View();
    // Kasjer has four permissions spread over two functions, and the column shows 2.
    EXPECT_EQ(GridGetValue(view, 1, rcFunctions).toInt(), 2) << "functions, not permissions";
    EXPECT_EQ(GridGetValue(view, 1, rcUsers).toString(), QStringLiteral("jan"));
    EXPECT_EQ(GridGetValue(view, 0, rcActive), QVariant(false));
    EXPECT_EQ(form->SummaryText(),
              QStringLiteral("Ról: 2. Uprawnienia z ról sumują się z uprawnieniami nadanymi "
                             "użytkownikowi; nieaktywna rola nie daje uprawnień."));
    EXPECT_EQ(form->SelectedIndex(), 0) << "the first role is focused";
    EXPECT_TRUE(form->EditButton()->isEnabled());
}

// The captions ran into each other ("Funkcje Użytkownicy") and texts were cut; every caption
// and text of the list is whole at the window's size, at every scale.
TEST_F(UserRolesForm, EveryCaptionAndTextFitsItsColumnAtEveryScale)
{
    UseTheProgramsCatalogue();
    const TUserRole cashier = AddRole(QStringLiteral("Kasjer sklepu internetowego"),
                                      {{QStringLiteral("REVENUE_REGISTER"), {upView}}});
    TUserRole described = AddRole(QStringLiteral("Archiwum"), {}, false);
    described.Description = QStringLiteral("Dawni pracownicy biura, tylko do wglądu");
    FUsers->SaveRole(described);
    // Two holders of the same role make its list of users longer, a harder case for the column
    // width.
    for (const QString &login : {QStringLiteral("jan.kowalski"), QStringLiteral("anna.nowak")}) {
        TUser user = AddUser(login);
        user.RoleIds = {cashier.Id};
        FUsers->Save(user);
    }
    for (const int scale : TAppScale::Scales) {
        TAppScale::SetScale(scale, false);
        const auto form = NewForm(FAdmin);
        const std::string at = std::to_string(scale) + " %";
        EXPECT_EQ(CutGridTextsAfterEvents(form->View()), QStringList()) << at;
    }
    // Set back because the scale is kept outside the window and would carry over to later tests.
    TAppScale::SetScale(100, false);
}

// The work starts on the list: its first role chosen, the arrows move, Enter edits.
TEST_F(UserRolesForm, OpensOnTheListWithItsFirstRoleChosen)
{
    const TUserRole alfa = AddRole(QStringLiteral("Alfa"), {});
    const TUserRole beta = AddRole(QStringLiteral("Beta"), {});
    const auto form = NewForm(FAdmin);
    Describing(*form, QStringLiteral("zmieniona"));
    // Without an active window QApplication::focusWidget() may return null, and the keys below are
    // sent to whatever it returns.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QWidget *list = form->View()->Site();
    ASSERT_EQ(QApplication::focusWidget(), list);
    EXPECT_EQ(form->Roles().value(form->SelectedIndex()).Id, alfa.Id);
    EXPECT_TRUE(form->EditButton()->isEnabled());
    EXPECT_TRUE(form->DeleteButton()->isEnabled());

    QTest::keyClick(list, Qt::Key_Down);
    // Lets the move to the second row take effect first, since Enter edits the row focused at that
    // moment.
    WaitForFocusEvents(form->View());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(FEdited, QList<int>{beta.Id});
    form->AddButton()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
    // The second entry is 0 because the button starts a new role; had the key reached the list,
    // Beta would have been recorded twice.
    EXPECT_EQ(FEdited, (QList<int>{beta.Id, 0})) << "Enter on a button presses it";
}

TEST_F(UserRolesForm, OnlyAnActiveAdministratorSeesTheRoles)
{
    AddRole(QStringLiteral("Kasjer"), {});
    // A role exists in the store, so the empty grid comes from the refusal and not from a lack of
    // roles.
    const auto form = NewForm(AddUser(QStringLiteral("jan")));
    EXPECT_FALSE(form->CanManage());
    EXPECT_EQ(GridRowCount(form->View()), 0);
    EXPECT_EQ(form->SummaryText(), RolesRefusalText());
    for (QPushButton *button : {form->AddButton(), form->EditButton(), form->DeleteButton()})
        EXPECT_FALSE(button->isEnabled());
    // Called directly, past the disabled button, the method must refuse by itself.
    EXPECT_FALSE(form->AddRole());
}

// The role editor of the program itself: a name typed there and "Zapisz" add the role.
TEST_F(UserRolesForm, AddingOpensTheRoleEditorAndFocusesTheNewRole)
{
    const auto form = NewForm(FAdmin);
    EXPECT_EQ(form->SummaryText(),
              QStringLiteral("Brak ról - dodaj rolę (np. Księgowa, Kierownik projektu) i "
                             "przypisz ją użytkownikom w oknie użytkownika (zakładka „Role”)."));
    // Editor is not set in this test, so the window opens the real TfrmUserRole. The replacement
    // for its modal loop has to show the window, work it and return its result, as a user at the
    // screen would.
    TfrmUserRole::Exec = [](TfrmUserRole &AEditor) {
        AEditor.show();
        Type(AEditor.NameEdit(), QStringLiteral("Księgowa"));
        Click(AEditor.AllButton());
        Click(AEditor.SaveButton());
        return AEditor.result();
    };
    Click(form->AddButton());
    EXPECT_EQ(Names(*form), QStringList{QStringLiteral("Księgowa")});
    EXPECT_EQ(form->StatusText(), QStringLiteral("Dodano rolę Księgowa."));
    EXPECT_EQ(TextColorOf(form->StatusLabel()), TAppTheme::SuccessColor());
    // "All" grants permissions on both registered functions, hence 2.
    EXPECT_EQ(GridGetValue(form->View(), 0, rcFunctions).toInt(), 2);
    EXPECT_TRUE(
        HasLogLine(QStringLiteral("[INFORMACJA] Administrator admin dodał rolę Księgowa.")));

    // Escape leaves the editor without saving, so its result must not be taken for an added role.
    TfrmUserRole::Exec = [](TfrmUserRole &AEditor) {
        AEditor.show();
        QTest::keyClick(&AEditor, Qt::Key_Escape);
        return AEditor.result();
    };
    Click(form->AddButton());
    EXPECT_EQ(Names(*form).size(), 1) << "a cancelled editor adds nothing";
}

// The focused row is the role acted on, whatever order the list shows.
TEST_F(UserRolesForm, EnterEditsAndDeleteRemovesTheFocusedRoleOfTheSortedList)
{
    const TUserRole alfa = AddRole(QStringLiteral("Alfa"), {});
    const TUserRole beta = AddRole(QStringLiteral("Beta"), {});
    const TUserRole gamma = AddRole(QStringLiteral("Gamma"), {});
    const auto form = NewForm(FAdmin);
    Describing(*form, QStringLiteral("zmieniona"));
    SortBy(form->View(), rcName, true);
    EXPECT_EQ(Names(*form), (QStringList{QStringLiteral("Gamma"), QStringLiteral("Beta"),
                                         QStringLiteral("Alfa")}));
    // RecordOf is looked up anew before each click, because an edit or a deletion may change the
    // records.
    ClickCell(form->View(), RecordOf(*form, beta.Id), rcName);
    QTest::keyClick(form->View()->Site(), Qt::Key_Return);
    EXPECT_EQ(FEdited, QList<int>{beta.Id});
    EXPECT_EQ(form->StatusText(), QStringLiteral("Zapisano rolę Beta."));
    EXPECT_EQ(form->Roles().at(form->SelectedIndex()).Id, beta.Id)
        << "the edited role stays focused";
    // Gamma is shown first but is the last of the three by name, so mixing up rows and records
    // would edit another role. The double click also works on the description column.
    DoubleClickCell(form->View(), RecordOf(*form, gamma.Id), rcDescription);
    EXPECT_EQ(FEdited, (QList<int>{beta.Id, gamma.Id}));

    ClickCell(form->View(), RecordOf(*form, alfa.Id), rcName);
    Click(form->DeleteButton());
    EXPECT_EQ(FQuestions,
              QStringList{QStringLiteral("Usunąć rolę Alfa wraz z jej uprawnieniami?")});
    EXPECT_EQ(form->StatusText(), QStringLiteral("Usunięto rolę Alfa."));
    TUserRole stored;
    EXPECT_FALSE(FUsers->FindRole(alfa.Id, stored));
    EXPECT_TRUE(FUsers->FindRole(beta.Id, stored));
    EXPECT_EQ(stored.Description, QStringLiteral("zmieniona"));
    // The descending order survives the deletion, so the first row shown is Gamma and not Beta.
    // SelectedIndex() gives a record, which is why it can index Roles(); value() returns an empty
    // role if nothing is selected.
    EXPECT_EQ(form->Roles().value(form->SelectedIndex()).Name, QStringLiteral("Gamma"))
        << "the list focuses the first role it shows";
}

TEST_F(UserRolesForm, ARoleHeldByAUserIsNotDeleted)
{
    const TUserRole cashier = AddRole(QStringLiteral("Kasjer"), {});
    TUser jan = AddUser(QStringLiteral("jan"));
    jan.RoleIds = {cashier.Id};
    FUsers->Save(jan);
    const auto form = NewForm(FAdmin);
    // No row is clicked first: the only role is already focused when the window opens.
    Click(form->DeleteButton());
    EXPECT_EQ(form->StatusText(),
              QStringLiteral("Rolę \"Kasjer\" mają użytkownicy: jan. Odbierz ją użytkownikom "
                             "albo oznacz rolę jako nieaktywną."));
    EXPECT_TRUE(form->StatusIsError());
    EXPECT_EQ(Names(*form), QStringList{QStringLiteral("Kasjer")});
}

TEST_F(UserRolesForm, ChangesAfterTheRightsWereTakenAwayAreRefused)
{
    const TUserRole cashier = AddRole(QStringLiteral("Kasjer"), {});
    const auto form = NewForm(FAdmin);
    Describing(*form, QStringLiteral("zmieniona"));
    DemoteAdminElsewhere();
    Click(form->DeleteButton());
    // The question still appears, since the loss of rights is noticed only after the answer, when
    // the deletion is attempted.
    EXPECT_EQ(FQuestions.size(), 1);
    EXPECT_EQ(form->StatusText(), RolesRefusalText());
    TUserRole stored;
    EXPECT_TRUE(FUsers->FindRole(cashier.Id, stored));
    // The refusal also switches the open window to its state without rights: the list is emptied
    // although the role is still stored.
    EXPECT_FALSE(form->CanManage());
    EXPECT_EQ(GridRowCount(form->View()), 0);
    EXPECT_FALSE(form->AddButton()->isEnabled());
    EXPECT_TRUE(FEdited.isEmpty());
}

} // namespace
