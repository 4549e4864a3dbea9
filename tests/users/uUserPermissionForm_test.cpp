/*
 * Drives the permission form with clicks and key presses and checks which boxes end up ticked,
 * what the labels say and which set comes back. Two tests fill a form through LoadPermissions and
 * read its state directly. The third goes through the static Execute, where a handler stored in
 * TfrmUserPermission::Exec plays the user and returns the dialog result. That handler is static
 * state shared between tests, so the fixture clears it after each one.
 */
#include "UserWindowTest.h"

#include <users/uUserPermissionForm.h>

namespace {

// Offers five permissions, without sending or receiving. The second string becomes the title and
// the third the group in the subtitle.
const TAppFunction Register{QStringLiteral("REVENUE_REGISTER"),
                            QStringLiteral("Kolvarina sprzedaży"),
                            QStringLiteral("Ewidencja"),
                            {upView, upAdd, upEdit, upDelete, upPrint}};
// Both captions are empty, so the title falls back to the code and the subtitle has no group part.
const TAppFunction Printout{QStringLiteral("RAPORT"), QString(), QString(), {upView, upPrint}};
const TAppFunction Mail{
    QStringLiteral("POCZTA"), QStringLiteral("Poczta"), QString(), {upView, upSend, upReceive}};

class UserPermissionForm : public UserWindowTest
{
protected:
    void TearDown() override
    {
        // The handler outlives the form and the test that set it; if it stayed, a later Execute
        // would run it.
        TfrmUserPermission::Exec = nullptr;
        UserWindowTest::TearDown();
    }

    // Walks the permissions by ordinal, so the names come in enum order whatever order the boxes
    // were clicked in. The expected lists below depend on that.
    QStringList Ticked(const TfrmUserPermission &AForm) const
    {
        QStringList names;
        for (int ordinal = 0; ordinal < UserPermissionCount; ++ordinal) {
            const QCheckBox *check = AForm.CheckBox(static_cast<TUserPermission>(ordinal));
            if (check->isChecked())
                names.append(check->objectName());
        }
        return names;
    }
};

TEST_F(UserPermissionForm, TheViewGoesWithEveryOtherPermission)
{
    TfrmUserPermission form;
    form.LoadPermissions(Register, {}, QStringLiteral("jan"), false);
    form.show();
    EXPECT_EQ(form.TitleText(), QStringLiteral("Kolvarina sprzedaży"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Uprawnienia - Kolvarina sprzedaży"));
    EXPECT_EQ(form.SubtitleText(), QStringLiteral("Grupa: Ewidencja · Użytkownik: jan"));
    EXPECT_TRUE(form.HintLabel()->text().endsWith(
        QStringLiteral("Zmiany zostaną zapisane razem z użytkownikiem.")));
    EXPECT_EQ(form.StatusText(), QStringLiteral("Uprawnienia: brak"));
    EXPECT_EQ(TextColorOf(form.StatusLabel()), TAppTheme::WarningColor());
    EXPECT_FALSE(form.NoneButton()->isEnabled());

    // One click on an empty set has to give two ticks, because editing brings the view with it.
    Click(form.CheckBox(upEdit));
    EXPECT_EQ(Ticked(form), (QStringList{QStringLiteral("chkView"), QStringLiteral("chkEdit")}));
    EXPECT_EQ(form.StatusText(), QStringLiteral("Uprawnienia: podgląd, edycja"));
    EXPECT_EQ(TextColorOf(form.StatusLabel()), TAppTheme::TextColor());
    Click(form.CheckBox(upPrint));
    Click(form.CheckBox(upEdit));
    EXPECT_EQ(Ticked(form), (QStringList{QStringLiteral("chkView"), QStringLiteral("chkPrint")}))
        << "unticking another permission keeps the view";
    Click(form.CheckBox(upView));
    EXPECT_TRUE(Ticked(form).isEmpty()) << "unticking the view clears the rest";

    // All ticks exactly the offered set, after which the button has nothing left to add and is
    // disabled.
    Click(form.AllButton());
    EXPECT_EQ(form.Permissions(), Register.Available);
    EXPECT_FALSE(form.AllButton()->isEnabled());
    Click(form.NoneButton());
    EXPECT_TRUE(form.Permissions().IsEmpty());
}

TEST_F(UserPermissionForm, OnlyWhatTheFunctionOffersCanBeTicked)
{
    TfrmUserPermission form;
    // The set breaks two rules at once: adding is not offered here and the view is absent. {add,
    // print} loses add, then gains view, which leaves {view, print}.
    form.LoadPermissions(Printout, {upAdd, upPrint}, QStringLiteral("Kasjer"), true);
    form.show();
    EXPECT_EQ(form.Permissions(), (TUserPermissions{upView, upPrint}))
        << "what is not offered goes, the view comes";
    EXPECT_EQ(form.TitleText(), QStringLiteral("RAPORT")) << "no caption: the code";
    EXPECT_EQ(form.SubtitleText(), QStringLiteral("Rola: Kasjer"));
    EXPECT_TRUE(
        form.HintLabel()->text().endsWith(QStringLiteral("Zmiany zostaną zapisane razem z rolą.")));
    for (const TUserPermission permission : {upAdd, upEdit, upDelete}) {
        EXPECT_FALSE(form.CheckBox(permission)->isEnabled());
        EXPECT_EQ(form.CheckBox(permission)->toolTip(),
                  QStringLiteral("Uprawnienie niedostępne dla tej funkcji."));
    }
    EXPECT_TRUE(form.CheckBox(upPrint)->toolTip().isEmpty());
    // Visibility can be tested only because the form was shown; children of a hidden window report
    // false.
    EXPECT_FALSE(form.CheckBox(upSend)->isVisible());
    EXPECT_FALSE(form.CheckBox(upReceive)->isVisible());
    Click(form.NoneButton());
    Click(form.AllButton());
    EXPECT_EQ(form.Permissions(), (TUserPermissions{upView, upPrint}));

    // The same open form is loaded again, so the boxes hidden for the previous function must come
    // back.
    form.LoadPermissions(Mail, {upReceive}, QString(), false);
    EXPECT_TRUE(form.CheckBox(upSend)->isVisible());
    EXPECT_TRUE(form.CheckBox(upReceive)->isVisible());
    EXPECT_EQ(form.Permissions(), (TUserPermissions{upView, upReceive}));
}

TEST_F(UserPermissionForm, OnlyAConfirmedDialogChangesTheCallersSet)
{
    // The set carries over between the three runs: Escape leaves {view}, the first confirmation
    // makes it {view, print}, and the last one empties it.
    TUserPermissions set{upView};
    TfrmUserPermission::Exec = [](TfrmUserPermission &AForm) {
        AForm.show();
        Click(AForm.CheckBox(upPrint));
        QTest::keyClick(&AForm, Qt::Key_Escape);
        return AForm.result();
    };
    EXPECT_FALSE(TfrmUserPermission::Execute(Register, set, QStringLiteral("jan"), false));
    EXPECT_EQ(set, TUserPermissions{upView});

    TfrmUserPermission::Exec = [](TfrmUserPermission &AForm) {
        AForm.show();
        Click(AForm.CheckBox(upPrint));
        QTest::keyClick(AForm.CheckBox(upPrint), Qt::Key_Return);
        return AForm.result();
    };
    EXPECT_TRUE(TfrmUserPermission::Execute(Register, set, QStringLiteral("jan"), false));
    EXPECT_EQ(set, (TUserPermissions{upView, upPrint}));

    // From the keyboard alone: the focus starts on the first permission offered.
    TfrmUserPermission::Exec = [](TfrmUserPermission &AForm) {
        AForm.show();
        // The focus settles only once the window is active.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&AForm));
        // Without the right focus widget the key presses below would go astray or hit null. The
        // handler returns a value, so ASSERT macros, which need a void function, cannot stop it
        // here.
        if (QApplication::focusWidget() != AForm.CheckBox(upView)) {
            ADD_FAILURE() << "the focus is not on the first permission";
            return AForm.result();
        }
        // Space unticks the view, which clears print as well, and Return then confirms the empty
        // set.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        return AForm.result();
    };
    EXPECT_TRUE(TfrmUserPermission::Execute(Register, set, QStringLiteral("jan"), false));
    EXPECT_EQ(set, TUserPermissions()) << "unticking the view clears the rest";
}

} // namespace
