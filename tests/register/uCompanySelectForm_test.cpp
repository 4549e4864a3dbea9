/*
 * Drives the company selection window against a test database and checks what it lists, says and
 * returns. Tests build the form and call Initialize, or go through the static Execute with the
 * Exec hook replaced by a lambda that plays the user and returns the form's result. Companies are
 * saved through the fixture's repository before the form loads them, since the list is read at
 * that moment. The edit, view and filter callbacks stand in for the rest of the program, and the
 * Exec hooks and the default kind are shared by the whole process, so the fixture resets them
 * after each test.
 */
#include "RegisterTestDatabase.h"
#include "RegisterWindowTest.h"

#include <framework/uAppGrid.h>
#include <framework/uAppGridColumns.h>
#include <register/uCompanyForm.h>
#include <register/uCompanySelectForm.h>
#include <users/uUser.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Reads column 1, the short name, in row order from top to bottom, so comparing the result checks
// both which companies are listed and how they are sorted.
QStringList ShownNames(const TfrmCompanySelect &AForm)
{
    QStringList names;
    for (int row = 0; row < GridRowCount(AForm.CompaniesView()); ++row)
        names.append(GridGetValue(AForm.CompaniesView(), row, 1).toString());
    return names;
}

// Gives an empty string when SelectedCompany reports that nothing is selected, so a comparison
// with a name then fails instead of reading an unset company.
QString FocusedName(const TfrmCompanySelect &AForm)
{
    TCompany company;
    return AForm.SelectedCompany(company) ? company.ShortName : QString();
}

class CompanySelectForm : public RegisterWindowTest
{
protected:
    void SetUp() override
    {
        RegisterWindowTest::SetUp();
        // New companies start with this kind. The test that adds one through the real company
        // window relies on it when it checks the kind combo.
        DefaultCompanyKind = ckRevenueRecords;
    }
    void TearDown() override
    {
        // The hooks are static and their lambdas may hold references to locals of the test that
        // set them. Left in place, they would be called in a later test after those locals are
        // gone.
        TfrmCompanySelect::Exec = nullptr;
        TfrmCompany::Exec = nullptr;
        DefaultCompanyKind = ckBusiness;
        RegisterWindowTest::TearDown();
    }

    // Takes a copy because Save changes its argument: the returned company carries the Id given by
    // the database, which tests then pass to Initialize and SelectById.
    TCompany Stored(TCompany ACompany)
    {
        FRepository.Save(ACompany);
        return ACompany;
    }

    // An editor that stores what it is given under a new short name, as a user saving the
    // company window would.
    TCompanyEditFunc Renaming(const QString &AShortName, const QString &AEmail = QString())
    {
        // The strings are captured by value because they are gone once Renaming returns, while
        // FEdits and FRepository are reached through this, so the editor must not outlive the
        // fixture.
        return [this, AShortName, AEmail](TCompany &ACompany) {
            ++FEdits;
            ACompany.ShortName = AShortName;
            // A company that already has a full name keeps it, and an empty AEmail leaves the
            // stored address alone, so an edit changes only the short name unless the test asks
            // for more.
            if (ACompany.Name.isEmpty())
                ACompany.Name = AShortName;
            if (!AEmail.isEmpty())
                ACompany.Email = AEmail;
            FRepository.Save(ACompany);
            // True tells the form that the company was stored; false, as in the cancelled edit
            // further down, makes EditSelected return false.
            return true;
        };
    }

    // FDb must stay above FRepository: members are built in order of declaration, and the
    // repository is given the address of this database's connection.
    TRegisterTestDatabase FDb;
    TCompanyRepository FRepository{&FDb.Connection()};
    int FEdits = 0;
};

TEST_F(CompanySelectForm, AnEmptyDatabaseAsksForTheFirstCompany)
{
    TfrmCompanySelect form;
    form.Initialize(&FRepository, 0);
    EXPECT_EQ(GridRowCount(form.CompaniesView()), 0);
    EXPECT_EQ(form.InfoLabel()->text(),
              QStringLiteral(
                  "Brak firm w bazie danych - dodaj pierwszą firmę przyciskiem „Nowa firma”."));
    EXPECT_FALSE(form.InfoIsWarning());
    EXPECT_TRUE(form.NewButton()->isEnabled());
    EXPECT_FALSE(form.EditButton()->isEnabled());
    EXPECT_FALSE(form.SelectButton()->isEnabled());

    // Return would normally accept the choice. With no rows it must leave the result at 0 and
    // explain in the error color what is missing.
    QTest::keyClick(&form, Qt::Key_Return);
    EXPECT_EQ(form.StatusText(), QStringLiteral("Dodaj firmę, aby rozpocząć pracę."));
    EXPECT_EQ(TextColorOf(form.StatusLabel()), TAppTheme::ErrorColor());
    EXPECT_EQ(form.result(), 0) << "the window stays open";
    EXPECT_FALSE(form.EditSelected());
    EXPECT_EQ(form.StatusText(), QStringLiteral("Wybierz firmę z listy."));
}

TEST_F(CompanySelectForm, ShowsEachCompanyByWhatIdentifiesItsKind)
{
    // Jan is stored before Alfa, yet Alfa is expected in row 0, so the order comes from the short
    // name and not from the order of saving.
    const TCompany jan =
        Stored(RevenueCompany(QStringLiteral("Jan"), QStringLiteral("jan@example.pl")));
    TCompany alfa = BusinessCompany(QStringLiteral("Alfa"), QStringLiteral("1234563218"));
    alfa.Email = QStringLiteral("biuro@alfa.pl");
    alfa = Stored(alfa);

    TfrmCompanySelect form;
    form.Initialize(&FRepository, jan.Id);
    EXPECT_EQ(ShownNames(form), (QStringList{QStringLiteral("Alfa"), QStringLiteral("Jan")}));
    const TAppGridView *view = form.CompaniesView();
    EXPECT_EQ(GridGetValue(view, 0, 2).toString(), QStringLiteral("NIP 123-456-32-18"));
    EXPECT_EQ(GridGetValue(view, 0, 3).toString(), QStringLiteral("Działalność gospodarcza"));
    EXPECT_EQ(GridGetValue(view, 1, 2).toString(), QStringLiteral("jan@example.pl"));
    EXPECT_EQ(GridGetValue(view, 1, 3).toString(),
              QStringLiteral("Kolvarina przychodów (bez rozliczeń z US)"));
    EXPECT_FALSE(view->ColumnsByCreation().at(0)->Visible());

    EXPECT_EQ(FocusedName(form), QStringLiteral("Jan"));
    EXPECT_EQ(
        form.InfoLabel()->text(),
        QStringLiteral("Kolvarina przychodów (bez rozliczeń z US)\r\nE-mail: jan@example.pl"));
    // Moving the focus rewrites the info label. Alfa is a business with an e-mail and so gets
    // three lines, while Jan has no NIP and gets two.
    form.SelectById(alfa.Id);
    EXPECT_EQ(
        form.InfoLabel()->text(),
        QStringLiteral("Działalność gospodarcza\r\nNIP: 123-456-32-18\r\nE-mail: biuro@alfa.pl"));
    EXPECT_TRUE(form.EditButton()->isEnabled());
    EXPECT_TRUE(form.SelectButton()->isEnabled());

    TfrmCompanySelect other;
    // Only two companies were stored, so an Id 100 above Jan's matches no row and the focus falls
    // back to the first one.
    other.Initialize(&FRepository, jan.Id + 100);
    EXPECT_EQ(FocusedName(other), QStringLiteral("Alfa")) << "a missing person: the first row";
}

TEST_F(CompanySelectForm, ACompanyAddedHereIsShownWhateverTheFilterSays)
{
    Stored(RevenueCompany(QStringLiteral("Jan"), QStringLiteral("jan@example.pl")));
    Stored(RevenueCompany(QStringLiteral("Anna"), QStringLiteral("anna@example.pl")));
    TfrmCompanySelect form;
    // The filter has to be set before Initialize, which loads the list. It refuses both stored
    // companies, so the list is empty with a HiddenCount of 2, and the label gives a warning about
    // access instead of the text for an empty database.
    form.SetFilter([](const TCompany &) { return false; });
    form.Initialize(&FRepository, 0);
    EXPECT_TRUE(ShownNames(form).isEmpty());
    EXPECT_EQ(form.HiddenCount(), 2);
    EXPECT_EQ(
        form.InfoLabel()->text(),
        QStringLiteral(
            "Nie masz dostępu do żadnej firmy z bazy danych - firmy przydziela administrator w oknie użytkownika (zakładka „Firmy”)."));
    EXPECT_TRUE(form.InfoIsWarning());
    EXPECT_EQ(TextColorOf(form.InfoLabel()), TAppTheme::WarningColor());

    // Through the program's own company window, as "Nowa firma" opens it.
    TfrmCompany::Exec = [](TfrmCompany &AEditor) {
        EXPECT_EQ(AEditor.KindCombo()->currentIndex(), int(ckRevenueRecords));
        AEditor.ShortNameEdit()->setText(QStringLiteral("Zofia"));
        AEditor.NameEdit()->setText(QStringLiteral("Zofia Nowak"));
        AEditor.EmailEdit()->setText(QStringLiteral("zofia@example.pl"));
        // Clicking Save runs the window's own checks and storing, and the result it leaves is what
        // AddCompany takes as saved or cancelled.
        AEditor.SaveButton()->click();
        return AEditor.result();
    };
    ASSERT_TRUE(form.AddCompany());
    EXPECT_EQ(form.StatusText(), QStringLiteral("Dodano firmę Zofia."));
    EXPECT_FALSE(form.StatusIsError());
    EXPECT_EQ(ShownNames(form), QStringList{QStringLiteral("Zofia")});
    EXPECT_EQ(FocusedName(form), QStringLiteral("Zofia"));
    EXPECT_TRUE(form.ConfirmSelection());

    // The reload applies the filter again, and it still refuses everything. Zofia stays because
    // she was added in this window: 3 companies in the database less 1 shown leaves 2 hidden.
    form.LoadCompanies(0);
    EXPECT_EQ(ShownNames(form), QStringList{QStringLiteral("Zofia")}) << "also after a reload";
    EXPECT_EQ(form.HiddenCount(), 2);
    EXPECT_EQ(FRepository.CompanyCount(), 3);
}

TEST_F(CompanySelectForm, AChangedCompanyIsSortedAgainAndStaysFocused)
{
    Stored(RevenueCompany(QStringLiteral("Anna"), QStringLiteral("anna@example.pl")));
    const TCompany bogdan =
        Stored(RevenueCompany(QStringLiteral("Bogdan"), QStringLiteral("bogdan@example.pl")));
    Stored(RevenueCompany(QStringLiteral("Cezary"), QStringLiteral("cezary@example.pl")));
    TfrmCompanySelect form;
    form.Initialize(&FRepository, bogdan.Id);

    // Returning false plays a user who cancels. FEdits proves that the editor did run, so the
    // empty status comes from the cancel and not from an edit that never started.
    form.SetEditCompany([this](TCompany &) {
        ++FEdits;
        return false;
    });
    EXPECT_FALSE(form.EditSelected());
    EXPECT_EQ(FEdits, 1);
    EXPECT_TRUE(form.StatusText().isEmpty()) << "a cancelled edit sets no status";

    // The new name moves the company from row 1 to row 2, behind Cezary. The focus has to follow
    // the company, because staying on row 1 would select Cezary.
    form.SetEditCompany(Renaming(QStringLiteral("Żaneta")));
    ASSERT_TRUE(form.EditSelected());
    EXPECT_EQ(ShownNames(form), (QStringList{QStringLiteral("Anna"), QStringLiteral("Cezary"),
                                             QStringLiteral("Żaneta")}));
    EXPECT_EQ(FocusedName(form), QStringLiteral("Żaneta"));
    EXPECT_EQ(form.StatusText(), QStringLiteral("Zapisano firmę Żaneta."));
}

TEST_F(CompanySelectForm, ExecuteReturnsTheChosenCompanyOnlyAfterChoosing)
{
    const TCompany jan =
        Stored(RevenueCompany(QStringLiteral("Jan"), QStringLiteral("jan@example.pl")));
    const TCompany anna =
        Stored(RevenueCompany(QStringLiteral("Anna"), QStringLiteral("anna@example.pl")));

    TCompany company = jan;
    TfrmCompanySelect::Exec = [&anna](TfrmCompanySelect &AForm) {
        // Anna is focused before Escape on purpose: the caller's company must still be Jan, which
        // shows that moving the focus alone writes nothing back.
        AForm.SelectById(anna.Id);
        QTest::keyClick(&AForm, Qt::Key_Escape);
        return AForm.result();
    };
    EXPECT_FALSE(TfrmCompanySelect::Execute(&FRepository, company));
    EXPECT_EQ(company.Id, jan.Id);

    TfrmCompanySelect::Exec = [&anna](TfrmCompanySelect &AForm) {
        EXPECT_EQ(FocusedName(AForm), QStringLiteral("Jan")) << "the caller's person first";
        AForm.SelectById(anna.Id);
        TAppGridView *view = AForm.CompaniesView();
        // The double click is handed straight to the view's handler with a hit built by hand, so
        // the test does not depend on where the row is drawn. The hit names the focused row, which
        // is Anna after SelectById.
        TAppGridHit hit;
        hit.OnRow = true;
        hit.Record = GridFocusedRow(view);
        bool handled = false;
        view->OnCellDblClick(view, hit, Qt::LeftButton, Qt::NoModifier, handled);
        EXPECT_TRUE(handled);
        return AForm.result();
    };
    ASSERT_TRUE(TfrmCompanySelect::Execute(&FRepository, company));
    EXPECT_EQ(company.Id, anna.Id);
    // The e-mail is compared too because the caller gets the whole company back, not just a new Id
    // in the old record.
    EXPECT_EQ(company.Email, QStringLiteral("anna@example.pl"));
}

TEST_F(CompanySelectForm, AUserWhoMayNotManageCompaniesOnlySeesTheirData)
{
    const TCompany jan =
        Stored(RevenueCompany(QStringLiteral("Jan"), QStringLiteral("jan@example.pl")));
    Stored(RevenueCompany(QStringLiteral("Anna"), QStringLiteral("anna@example.pl")));
    TUser limited;
    ClearUser(limited);
    limited.Login = QStringLiteral("kasia");
    limited.CompanyIds = {jan.Id};
    // The administrator keeps the same CompanyIds as the limited user, so the two cases differ in
    // IsAdmin alone.
    TUser admin = limited;
    admin.IsAdmin = true;
    // Both cases use this filter, and it looks at the limited user even when the administrator
    // runs the window. Anna is therefore left out of both lists.
    const TCompanyFilterFunc access = [&limited](const TCompany &ACompany) {
        return HasCompanyAccess(limited, ACompany.Id);
    };

    const struct
    {
        const char *Who;
        TUser User;
        bool CanManage;
    } cases[] = {{"limited", limited, false}, {"administrator", admin, true}};
    QStringList viewed;
    for (const auto &c : cases) {
        TCompany company;
        TfrmCompanySelect::Exec = [&](TfrmCompanySelect &AForm) {
            // Qt reports a child widget as visible only when its window is shown, so without this
            // call the check of the new button would fail for the administrator.
            AForm.show();
            EXPECT_EQ(AForm.NewButton()->isVisible(), c.CanManage) << c.Who;
            EXPECT_TRUE(AForm.EditButton()->isEnabled()) << c.Who;
            AForm.SetEditCompany(Renaming(QStringLiteral("Nowa"), QStringLiteral("n@example.pl")));
            AForm.SetViewCompany(
                [&viewed](const TCompany &ACompany) { viewed << ACompany.ShortName; });
            EXPECT_EQ(AForm.AddCompany(), c.CanManage) << c.Who;
            if (!c.CanManage) {
                EXPECT_EQ(
                    AForm.StatusText(),
                    QStringLiteral(
                        "Firmy dodaje i zmienia administrator albo użytkownik z prawem zmian w ewidencji i dostępem do wszystkich firm."));
                AForm.SelectById(jan.Id);
                // The same button that edits for the administrator only opens the view callback
                // here, which adds Jan to the viewed list.
                QTest::mouseClick(AForm.EditButton(), Qt::LeftButton);
            }
            // Adding a company moves the focus to it, so the administrator's run has to go back to
            // Jan before choosing.
            AForm.SelectById(jan.Id);
            QTest::mouseClick(AForm.SelectButton(), Qt::LeftButton);
            return AForm.result();
        };
        ASSERT_TRUE(TfrmCompanySelect::Execute(&FRepository, company, c.User, nullptr, {}, access))
            << c.Who;
        EXPECT_EQ(company.Id, jan.Id);
    }
    EXPECT_EQ(FEdits, 1) << "only the administrator's editor ran";
    EXPECT_EQ(viewed, QStringList{QStringLiteral("Jan")}) << "the limited user saw the data";
    EXPECT_EQ(FRepository.CompanyCount(), 3);
}

TEST_F(CompanySelectForm, AListThatCannotBeReadAgainIsReportedAndKeptUsable)
{
    const TCompany jan =
        Stored(RevenueCompany(QStringLiteral("Jan"), QStringLiteral("jan@example.pl")));
    TfrmCompanySelect form;
    form.Initialize(&FRepository, jan.Id);
    QString readError;
    form.SetEditCompany([&](TCompany &ACompany) {
        ACompany.Phone = QStringLiteral("600 100 200");
        FRepository.Save(ACompany);
        // Renaming the table after Save lets the edit itself succeed and makes the form's next
        // read of the list fail. The direct read below fails in the same way and supplies the
        // message that the form is expected to show.
        FDb.Connection().Exec(QStringLiteral("ALTER TABLE firma RENAME TO firma_stara"));
        readError = MessageOf([this] { FRepository.GetCompanies(); });
        return true;
    });

    form.EditButton()->click();
    ASSERT_FALSE(readError.isEmpty());
    EXPECT_EQ(form.StatusText(), readError);
    EXPECT_EQ(TextColorOf(form.StatusLabel()), TAppTheme::ErrorColor());
    // The rows loaded before the failure stay in the grid, so Jan can still be focused and chosen
    // although the table can no longer be read.
    EXPECT_EQ(ShownNames(form), QStringList{QStringLiteral("Jan")});
    EXPECT_EQ(FocusedName(form), QStringLiteral("Jan")) << "the person can still be chosen";
    form.SelectButton()->click();
    EXPECT_EQ(form.result(), int(mrOk));
}

} // namespace
