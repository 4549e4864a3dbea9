/*
 * Exercises the role editor without a window: an editor is built from the user store, a role, a
 * flag for the right to edit and the acting administrator, then permissions are set on it and Save
 * either stores the role or returns false with a message. What was really stored is read back
 * through FUsers. The function catalogue is filled through free functions, so the fixture empties
 * it both before and after each test.
 */
#include "UserTestSupport.h"
#include "support/TestSupport.h"

#include <users/uUserAdministration.h>
#include <users/uUserRoleEditor.h>

namespace {

const QString Register = QStringLiteral("REVENUE_REGISTER");

class UserRoleEditor : public TUserDatabaseTest
{
protected:
    void SetUp() override
    {
        TUserDatabaseTest::SetUp();
        ClearAppFunctionsForTests();
        RegisterAppFunction(Register, QStringLiteral("Kolvarina sprzedaży"),
                            QStringLiteral("Ewidencja"),
                            {upView, upAdd, upEdit, upDelete, upPrint});
        FAdmin = AddUser(QStringLiteral("admin"), true);
    }
    void TearDown() override
    {
        ClearAppFunctionsForTests();
        TUserDatabaseTest::TearDown();
    }
    static TUserRole NewRole()
    {
        TUserRole role;
        ClearRole(role);
        return role;
    }

    TUser FAdmin;
};

TEST_F(UserRoleEditor, SavesTheNormalisedRoleAndNamesTheAdministrator)
{
    TUserRoleEditor editor(FUsers.get(), NewRole(), true, FAdmin);
    EXPECT_EQ(
        editor.UsersText(),
        QStringLiteral("Rolę przypiszesz użytkownikom w oknie użytkownika (zakładka „Role”)."));
    QString message;
    bool nameField = false;
    // Blanks alone count as no name. The flag nameField tells the caller that the fault lies in
    // the name, and the same editor can still save afterwards.
    EXPECT_FALSE(editor.Save(QStringLiteral("  "), QString(), true, message, nameField));
    EXPECT_EQ(message, QStringLiteral("Podaj nazwę roli."));
    EXPECT_TRUE(nameField);

    ASSERT_TRUE(editor.GrantViewOnly());
    ASSERT_TRUE(editor.Save(QStringLiteral(" Główna   księgowa "), QStringLiteral(" opis "), true,
                            message, nameField))
        << message.toStdString();
    EXPECT_TRUE(editor.WasSaved());
    EXPECT_EQ(editor.Role().Name, QStringLiteral("Główna księgowa"));
    const TUserRoles roles = FUsers->GetRoles(false);
    ASSERT_EQ(roles.size(), 1);
    EXPECT_EQ(roles.at(0).Description, QStringLiteral("opis"));
    // Of the five permissions registered for the function, GrantViewOnly leaves just upView.
    EXPECT_EQ(GetFunctionPermissions(roles.at(0).Permissions, Register), TUserPermissions{upView});
    EXPECT_THAT(
        FDb.LogText(),
        Includes(QStringLiteral("[INFORMACJA] Administrator admin dodał rolę Główna księgowa.")));

    TUserRoleEditor again(FUsers.get(), roles.at(0), true, FAdmin);
    EXPECT_EQ(again.UsersText(), QStringLiteral("Rola nie jest przypisana żadnemu użytkownikowi."));
    // Names are compared after the spaces are collapsed and without regard to case, so this one
    // meets "Główna księgowa"; the message keeps the typed capitals.
    TUserRoleEditor duplicate(FUsers.get(), NewRole(), true, FAdmin);
    EXPECT_FALSE(
        duplicate.Save(QStringLiteral("główna  KSIĘGOWA"), QString(), true, message, nameField));
    EXPECT_EQ(message, QStringLiteral("Rola \"główna KSIĘGOWA\" już istnieje."));
    EXPECT_FALSE(duplicate.WasSaved());
}

TEST_F(UserRoleEditor, WithoutTheRightOrAfterItWasTakenNothingIsSaved)
{
    // FAdmin is still an administrator here, so the false flag alone is enough to refuse every
    // change.
    TUserRoleEditor viewer(FUsers.get(), NewRole(), false, FAdmin);
    EXPECT_FALSE(viewer.GrantAll());
    EXPECT_FALSE(viewer.SetFunctionPermissionSet(Register, {upView}));
    QString message;
    bool nameField = false;
    EXPECT_FALSE(viewer.Save(QStringLiteral("Kasa"), QString(), true, message, nameField));
    EXPECT_EQ(message, RoleEditRefusalText());

    TUserRoleEditor editor(FUsers.get(), NewRole(), true, FAdmin);
    AddUser(QStringLiteral("szef"), true);
    // Only the stored copy is demoted; FAdmin, given to the editor earlier, is unchanged. The
    // refusal therefore depends on Save asking the store again.
    TUser demoted = FAdmin;
    demoted.IsAdmin = false;
    FUsers->Save(demoted);
    EXPECT_FALSE(editor.Save(QStringLiteral("Kasa"), QString(), true, message, nameField));
    EXPECT_EQ(message, RoleEditRefusalText());
    EXPECT_FALSE(editor.CanEdit()) << "the editor is read-only from then on";
    EXPECT_TRUE(FUsers->GetRoles(false).isEmpty());
}

} // namespace
