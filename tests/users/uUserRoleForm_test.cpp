/*
 * Drives the window of a single role through its widgets, with real key presses and clicks, and
 * checks what the window shows against what FUsers holds. NewForm replaces the permission dialog
 * with a recorder, so editing a function adds an entry to FEdited and hands back FAnswer. Edits
 * stay in the window until "Zapisz" succeeds, which is why several tests compare the grid with the
 * stored role. The right to edit is examined both when the window opens and again when it saves.
 */
#include "UserWindowTest.h"

#include <framework/uAppMemoLimit.h>
#include <users/uUserAdministration.h>
#include <users/uUserRoleForm.h>

#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <support/WindowTexts.h>

namespace {

// The values serve as indexes into ColumnsByCreation() and as the column argument of GridGetValue,
// so their order must match the order in which the form creates its columns.
enum { rcKey, rcGroup, rcFunction, rcView, rcAdd, rcEdit, rcDelete, rcPrint, rcSend, rcReceive };

class UserRoleForm : public UserWindowTest
{
protected:
    // Shows the window and runs the pending events, so that focus and layout have settled before a
    // test looks at them. The recorder captures the fixture, so the form must not outlive the
    // test.
    std::unique_ptr<TfrmUserRole> NewForm(const TUserRole &ARole, bool ACanEdit = true)
    {
        auto form = std::make_unique<TfrmUserRole>(nullptr, FUsers.get(), ARole, ACanEdit, FAdmin);
        form->PermissionEditor = [this](const TAppFunction &AFunction, TUserPermissions &ASet,
                                        const QString &ARoleName) {
            // An entry reads like "RAPORT|Kasjer": the code of the function, then the name of the
            // role.
            FEdited.append(AFunction.Code + QLatin1Char('|') + ARoleName);
            ASet = FAnswer;
            return true;
        };
        form->show();
        QApplication::processEvents();
        return form;
    }
    static TUserRole NewRole()
    {
        TUserRole role;
        ClearRole(role);
        return role;
    }
    static QVariant Cell(const TfrmUserRole &AForm, int ARecord, int AColumn)
    {
        return GridGetValue(AForm.View(), ARecord, AColumn);
    }

    QStringList FEdited;
    // What the replaced dialog answers; a test may change it between two edits.
    TUserPermissions FAnswer{upView, upPrint};
};

TEST_F(UserRoleForm, ANewRoleStartsActiveAndEmpty)
{
    const auto form = NewForm(NewRole());
    EXPECT_EQ(form->TitleText(), QStringLiteral("Nowa rola"));
    EXPECT_TRUE(form->ActiveCheck()->isChecked());
    EXPECT_EQ(
        form->UsersText(),
        QStringLiteral("Rolę przypiszesz użytkownikom w oknie użytkownika (zakładka „Role”)."));
    EXPECT_EQ(QApplication::focusWidget(), form->NameEdit());
    // Record 0 is the sales register and record 1 the report; the checks below rely on that order.
    ASSERT_EQ(GridRowCount(form->View()), 2);
    EXPECT_EQ(Cell(*form, 0, rcFunction).toString(), QStringLiteral("Kolvarina sprzedaży"));
    EXPECT_EQ(Cell(*form, 0, rcView), QVariant(false));
    EXPECT_EQ(Cell(*form, 1, rcPrint), QVariant(false));
    // A cell has three states: true for granted, false for offered but not granted, and an invalid
    // value where the function does not offer the permission at all. The last kind is also drawn
    // dimmed.
    EXPECT_FALSE(Cell(*form, 1, rcEdit).isValid()) << "the report offers no editing";
    EXPECT_TRUE(form->View()->IsCellDimmed(1, form->View()->ColumnsByCreation().at(rcEdit)));
    EXPECT_FALSE(form->View()->IsCellDimmed(1, form->View()->ColumnsByCreation().at(rcPrint)));
    EXPECT_FALSE(form->View()->ColumnsByCreation().at(rcSend)->Visible());
    EXPECT_FALSE(form->View()->ColumnsByCreation().at(rcReceive)->Visible());

    // The description stops at its limit whether typed or pasted.
    form->DescriptionEdit()->setFocus();
    // The paste brings 499 characters, so of the typed "yz" the y becomes the 500th and the z is
    // dropped, which leaves the text ending in "xy".
    QApplication::clipboard()->setText(QString(499, QLatin1Char('x')));
    QTest::keyClick(form->DescriptionEdit(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClicks(form->DescriptionEdit(), QStringLiteral("yz"));
    EXPECT_EQ(form->DescriptionEdit()->toPlainText().size(), 500);
    EXPECT_TRUE(form->DescriptionEdit()->toPlainText().endsWith(QStringLiteral("xy")));
    EXPECT_EQ(form->NameEdit()->maxLength(), 100);
}

// The permission grid cut the function's name ("Kolvarina przych…"); every caption and text
// is whole at the window's size, at every scale.
TEST_F(UserRoleForm, EveryCaptionAndTextOfThePermissionsFitsAtEveryScale)
{
    UseTheProgramsCatalogue();
    for (const int scale : TAppScale::Scales) {
        TAppScale::SetScale(scale, false);
        // A new window is built after each change of scale, so its columns are laid out for that
        // scale.
        const auto form = NewForm(NewRole());
        const std::string at = std::to_string(scale) + " %";
        // An empty grid has no texts to cut and would pass the next check without proving
        // anything.
        ASSERT_GT(GridRowCount(form->View()), 0) << at;
        EXPECT_EQ(CutGridTextsAfterEvents(form->View()), QStringList()) << at;
    }
    // The scale belongs to TAppScale and not to the window, so it outlasts this test unless it is
    // set back.
    TAppScale::SetScale(100, false);
}

TEST_F(UserRoleForm, SavesTheNameWithSingleSpacesAndClosesAtOnce)
{
    const auto form = NewForm(NewRole());
    Click(form->SaveButton());
    EXPECT_EQ(form->StatusText(), QStringLiteral("Podaj nazwę roli."));
    EXPECT_TRUE(form->StatusIsError());
    EXPECT_EQ(QApplication::focusWidget(), form->NameEdit());
    // The result stays 0 until the window closes with one, so a refused save must leave it
    // untouched; a successful one sets mrOk.
    EXPECT_EQ(form->result(), 0) << "still open";

    Type(form->NameEdit(), QStringLiteral("  Główna    księgowa "));
    EXPECT_TRUE(form->StatusText().isEmpty()) << "the name typed, its error goes";
    Click(form->ViewOnlyButton());
    EXPECT_EQ(Cell(*form, 0, rcView), QVariant(true));
    EXPECT_EQ(Cell(*form, 0, rcAdd), QVariant(false));
    EXPECT_EQ(Cell(*form, 1, rcPrint), QVariant(false));
    Click(form->SaveButton());
    EXPECT_EQ(form->result(), int(mrOk));
    EXPECT_TRUE(form->WasSaved());
    EXPECT_EQ(form->TitleText(), QStringLiteral("Rola Główna księgowa"));
    EXPECT_EQ(form->StatusText(), QStringLiteral("Zapisano rolę."));
    EXPECT_EQ(TextColorOf(form->StatusLabel()), TAppTheme::SuccessColor());
    const TUserRoles roles = FUsers->GetRoles(false);
    ASSERT_EQ(roles.size(), 1);
    EXPECT_EQ(roles.at(0).Name, QStringLiteral("Główna księgowa"));
    // One entry for each function, since the report can be viewed as well; its print permission
    // stays off.
    EXPECT_EQ(roles.at(0).Permissions.size(), 2);

    const auto duplicate = NewForm(NewRole());
    Type(duplicate->NameEdit(), QStringLiteral("główna KSIĘGOWA"));
    Click(duplicate->SaveButton());
    EXPECT_EQ(duplicate->StatusText(), QStringLiteral("Rola \"główna KSIĘGOWA\" już istnieje."));
    EXPECT_EQ(duplicate->result(), 0);
}

// Enter in the list edits the function of the focused row, also after the list was sorted,
// and never presses "Zapisz".
TEST_F(UserRoleForm, EnterAndADoubleClickEditTheFocusedFunction)
{
    TUserRole role = AddRole(QStringLiteral("Kasjer"), {});
    TUserRole stored = role;
    const auto form = NewForm(role);
    SortBy(form->View(), rcFunction, true);
    // After sorting, the position on screen and the record number differ: row 0 now shows record
    // 1. ClickCell takes the record, so the click below lands on the register, and an editor that
    // went by screen position would open RAPORT instead.
    EXPECT_EQ(form->View()->ViewRow(0).Record, 1) << "the report comes first";
    ClickCell(form->View(), 0, rcFunction);
    QTest::keyClick(form->View()->Site(), Qt::Key_Return);
    EXPECT_EQ(FEdited, QStringList{QStringLiteral("REVENUE_REGISTER|Kasjer")});
    EXPECT_EQ(form->result(), 0) << "the window stays open";
    // The default FAnswer, view and print, appears in the grid at once, although the stored role
    // is still empty.
    EXPECT_EQ(Cell(*form, 0, rcPrint), QVariant(true));
    EXPECT_EQ(Cell(*form, 0, rcView), QVariant(true));
    EXPECT_FALSE(form->WasSaved());
    ASSERT_TRUE(FUsers->FindRole(role.Id, stored));
    EXPECT_TRUE(stored.Permissions.isEmpty()) << "nothing is written before Zapisz";

    // A different answer shows that the second edit reached the report: view alone leaves its
    // print cell false. The double click falls on the group column, so the function's own column
    // is not required.
    FAnswer = {upView};
    DoubleClickCell(form->View(), 1, rcGroup);
    EXPECT_EQ(FEdited.last(), QStringLiteral("RAPORT|Kasjer"));
    EXPECT_EQ(Cell(*form, 1, rcPrint), QVariant(false));
    EXPECT_EQ(form->FocusedFunctionCode(), QStringLiteral("RAPORT"));
    // Qt reports the Enter of the numeric keypad as a key of its own, separate from Key_Return, so
    // it has to be tried as well.
    QTest::keyClick(form->View()->Site(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(FEdited.size(), 3);
    EXPECT_EQ(form->result(), 0);
}

TEST_F(UserRoleForm, WithoutTheEditRightTheRoleIsOnlyShown)
{
    TUserRole role = AddRole(QStringLiteral("Kasjer"), {{QStringLiteral("RAPORT"), {upView}}});
    TUser jan = AddUser(QStringLiteral("jan"));
    jan.FullName = QStringLiteral("Jan Kowalski");
    jan.RoleIds = {role.Id};
    FUsers->Save(jan);
    // With the right refused the name field is disabled and cannot take the focus, so the list
    // gets it.
    const auto form = NewForm(role, false);
    EXPECT_EQ(QApplication::focusWidget(), form->View()->Site()) << "what there is to see";
    EXPECT_EQ(form->TitleText(), QStringLiteral("Rola Kasjer"));
    EXPECT_EQ(form->UsersText(), QStringLiteral("Rolę mają: Jan Kowalski (jan)."));
    EXPECT_EQ(form->StatusText(), RoleEditRefusalText());
    EXPECT_FALSE(form->StatusIsError());
    for (QWidget *control :
         {static_cast<QWidget *>(form->NameEdit()), static_cast<QWidget *>(form->DescriptionEdit()),
          static_cast<QWidget *>(form->ActiveCheck()), static_cast<QWidget *>(form->SaveButton()),
          static_cast<QWidget *>(form->EditButton()), static_cast<QWidget *>(form->AllButton()),
          static_cast<QWidget *>(form->ViewOnlyButton()),
          static_cast<QWidget *>(form->ClearButton())})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    ClickCell(form->View(), 1, rcFunction);
    QTest::keyClick(form->View()->Site(), Qt::Key_Return);
    // The recorder would have added an entry had the permission editor been opened.
    EXPECT_TRUE(FEdited.isEmpty());
    // Called directly, past the disabled button: Save refuses by itself. The text is the one shown
    // on opening, but now it is marked as an error.
    EXPECT_FALSE(form->Save());
    EXPECT_EQ(form->StatusText(), RoleEditRefusalText());
    EXPECT_TRUE(form->StatusIsError());
}

TEST_F(UserRoleForm, ASaveAfterTheRightsWereTakenAwayWritesNothing)
{
    const auto form = NewForm(NewRole());
    QTest::keyClicks(form->NameEdit(), QStringLiteral("Kasjer"));
    // The window was opened with the right to edit and loses it while open, so the save has to
    // find this out from the store.
    DemoteAdminElsewhere();
    Click(form->SaveButton());
    EXPECT_EQ(form->StatusText(), RoleEditRefusalText());
    EXPECT_TRUE(form->StatusIsError());
    EXPECT_EQ(form->result(), 0);
    // The refused save also makes the window read-only, so it cannot simply be pressed again.
    EXPECT_FALSE(form->SaveButton()->isEnabled());
    EXPECT_TRUE(FUsers->GetRoles(false).isEmpty());
    EXPECT_TRUE(HasLogLine(QStringLiteral(
        "[OSTRZEŻENIE] Odmowa: zapis roli Kasjer - użytkownik admin nie jest aktywnym administratorem.")));
}

} // namespace
