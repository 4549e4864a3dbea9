/*
 * Drives the company window as a user would and checks what it shows, what it hands back and what
 * reaches the database. Some tests build a TfrmCompany and call Initialize and Save on it
 * directly. Others put a function into the static TfrmCompany::Exec, which Execute and
 * ExecuteReadOnly call with the window, so the test types, clicks and returns the window's result
 * itself. The hook and the kind settings are global, so the fixture's TearDown resets them before
 * the next test. Messages are compared in full: a change of wording in the window needs the same
 * change here.
 */
#include "RegisterTestDatabase.h"
#include "RegisterWindowTest.h"

#include <framework/uAppDateEdit.h>
#include <framework/uAppLayout.h>
#include <register/uCompanyForm.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <stdexcept>

namespace {

// The caption belongs to the layout item around a control, not to the control. A control without
// an item gives an empty text, so a comparison with a real caption fails instead of dereferencing
// null.
QString CaptionOf(const QWidget *AControl)
{
    const TAppLayoutItem *item = TAppLayoutItem::Of(AControl);
    return item ? item->Caption() : QString();
}

// Adds a register database and a repository on it to the window fixture, and puts back the global
// settings of the company window that a test may change.
class CompanyForm : public RegisterWindowTest
{
protected:
    void TearDown() override
    {
        // These three are globals that outlive the fixture. A hook left behind would be called by
        // the next test's Execute with references to locals that are gone.
        TfrmCompany::Exec = nullptr;
        CompanyKindLocked = false;
        DefaultCompanyKind = ckBusiness;
        RegisterWindowTest::TearDown();
    }

    // A new company of the kind typed in as a user would, with everything it needs.
    static void TypeRevenueRecords(TfrmCompany &AForm, const QString &AShortName,
                                   const QString &AEmail)
    {
        // The combo is addressed by the enum value, so its items must stay in the order of the
        // kinds. The kind is chosen before the texts, as it decides which rows are shown and which
        // captions they carry.
        AForm.KindCombo()->setCurrentIndex(ckRevenueRecords);
        AForm.ShortNameEdit()->setText(AShortName);
        AForm.NameEdit()->setText(AShortName + QStringLiteral(" - rękodzieło"));
        AForm.EmailEdit()->setText(AEmail);
    }

    // Works on its own copy, because Save writes the new key, the times and the tidied texts into
    // the record it is given. The caller must use the returned record to have the key.
    TCompany Stored(TCompany ACompany)
    {
        FRepository.Save(ACompany);
        return ACompany;
    }

    // Declared before the repository, which takes a pointer to its connection: members are built
    // in this order and destroyed in reverse, so the connection is there as long as the repository
    // is.
    TRegisterTestDatabase FDb;
    TCompanyRepository FRepository{&FDb.Connection()};
};

// Each case starts from a record that would be accepted and spoils one thing, so the message and
// the focused field can come only from that one fault.
TEST_F(CompanyForm, RefusesAnInvalidCompanyAtTheFailingField)
{
    // The REGON case has nine digits and fails on the last one: the first eight weighted by 8, 9,
    // 2, 3, 4, 5, 6, 7 add up to 192, and 192 mod 11 is 5, not 9.
    const struct
    {
        const char *Name;
        std::function<void(TfrmCompany &)> Type;
        QString Message;
        std::function<QWidget *(TfrmCompany &)> Field;
    } cases[] = {
        {"no short name", [](TfrmCompany &F) { F.ShortNameEdit()->setText(QStringLiteral("  ")); },
         QStringLiteral("Podaj skróconą nazwę firmy - pokazywana na liście firm."),
         [](TfrmCompany &F) { return F.ShortNameEdit(); }},
        {"bad REGON", [](TfrmCompany &F) { F.RegonEdit()->setText(QStringLiteral("123456789")); },
         QStringLiteral(
             "REGON 123456789 jest niepoprawny - ma 9 albo 14 cyfr z sumą kontrolną, sprawdź cyfry."),
         [](TfrmCompany &F) { return F.RegonEdit(); }},
        {"no e-mail", [](TfrmCompany &F) { F.EmailEdit()->clear(); },
         QStringLiteral(
             "Podaj adres e-mail - rodzaj \"Kolvarina przychodów (bez rozliczeń z US)\" jest rozpoznawany po adresie e-mail właściciela."),
         [](TfrmCompany &F) { return F.EmailEdit(); }},
        {"second address line alone",
         [](TfrmCompany &F) {
             // The text goes into the second line but the focus is expected on the first, since
             // that is the field the user has to fill in.
             F.CorrAddressLine2Edit()->setText(QStringLiteral("00-950 Warszawa"));
         },
         QStringLiteral(
             "Uzupełnij pierwszą linię adresu do korespondencji (ulica i numer) albo usuń drugą."),
         [](TfrmCompany &F) { return F.CorrAddressLine1Edit(); }},
    };
    for (const auto &c : cases) {
        TfrmCompany form;
        form.Initialize(NewCompany(ckRevenueRecords), &FRepository);
        form.show();
        TypeRevenueRecords(form, QStringLiteral("Jan"), QStringLiteral("jan@example.pl"));
        // Runs after the valid values are typed, otherwise they would overwrite the fault.
        c.Type(form);
        EXPECT_FALSE(form.Save()) << c.Name;
        EXPECT_EQ(form.StatusText(), c.Message) << c.Name;
        EXPECT_TRUE(form.StatusIsError()) << c.Name;
        EXPECT_EQ(TextColorOf(form.StatusLabel()), TAppTheme::ErrorColor()) << c.Name;
        EXPECT_EQ(form.focusWidget(), c.Field(form)) << c.Name;
    }
    // Counted once after the loop: the cases share one repository, so a row saved by any of them
    // would show here.
    EXPECT_EQ(FRepository.CompanyCount(), 0);
}

// Follows one NIP through its three forms: typed as "123 456-32-18", stored as "1234563218" and
// shown again as "123-456-32-18". The second opening of the window also clears an optional date.
TEST_F(CompanyForm, StoresTheNipAsDigitsAndShowsItHyphenatedNextTime)
{
    TCompany company = NewCompany(ckBusiness);
    // Runs inside Execute. The click on the save button sets the window's result, and returning
    // that result lets Execute report success and copy the saved record back to the caller.
    TfrmCompany::Exec = [](TfrmCompany &AForm) {
        EXPECT_EQ(AForm.TitleText(), QStringLiteral("Nowa firma"));
        EXPECT_EQ(AForm.windowTitle(), QStringLiteral("Firma"));
        AForm.ShortNameEdit()->setText(QStringLiteral(" Alfa "));
        AForm.NameEdit()->setText(QStringLiteral("Alfa sp. z o.o."));
        AForm.NipEdit()->setText(QStringLiteral("123 456-32-18"));
        AForm.StartDateEdit()->SetDate(QDate(2020, 2, 1));
        AForm.SaveButton()->click();
        EXPECT_EQ(AForm.StatusText(), QStringLiteral("Zapisano firmę."));
        return AForm.result();
    };
    // Fatal on failure, because the second half opens the stored company again and needs its key.
    ASSERT_TRUE(TfrmCompany::Execute(company, &FRepository));
    ASSERT_GT(company.Id, 0);
    EXPECT_EQ(company.ShortName, QStringLiteral("Alfa"));
    EXPECT_EQ(company.Nip, QStringLiteral("1234563218"));
    EXPECT_TRUE(company.Regon.isEmpty()) << "an empty REGON is accepted";

    TfrmCompany::Exec = [](TfrmCompany &AForm) {
        EXPECT_EQ(AForm.TitleText(), QStringLiteral("Firma Alfa"));
        EXPECT_EQ(AForm.NipEdit()->text(), QStringLiteral("123-456-32-18"));
        EXPECT_FALSE(AForm.KindCombo()->isEnabled()) << "a stored company keeps its kind";
        // The date was set in the first round, so this checks that an emptied date replaces the
        // stored one with NULL and is not skipped as unchanged.
        AForm.StartDateEdit()->Clear();
        AForm.SaveButton()->click();
        return AForm.result();
    };
    ASSERT_TRUE(TfrmCompany::Execute(company, &FRepository));
    EXPECT_FALSE(company.StartDate.isValid());
    EXPECT_EQ(
        FDb.Connection()
            .Value(QStringLiteral("SELECT COUNT(*) FROM firma WHERE data_rozpoczecia IS NULL"))
            .toInt(),
        1);
}

// Switches the kind in an open window and checks that captions, visible rows and the saved record
// all follow the new kind.
TEST_F(CompanyForm, TheRevenueRecordsHaveNoBdoAndNeedAnAddress)
{
    TfrmCompany form;
    form.Initialize(NewCompany(ckBusiness), &FRepository);
    EXPECT_EQ(CaptionOf(form.NipEdit()), QStringLiteral("NIP:"));
    EXPECT_EQ(CaptionOf(form.EmailEdit()), QStringLiteral("E-mail:"));
    EXPECT_TRUE(TAppLayout::IsShownInLayout(form.BdoEdit()));
    // Typed while the row is still visible. The later switch of kind hides the row, and the text
    // left in it must not reach the record.
    form.BdoEdit()->setText(QStringLiteral("000012345"));

    TypeRevenueRecords(form, QStringLiteral("Jan"), QStringLiteral("Jan@Example.pl"));
    EXPECT_EQ(CaptionOf(form.NipEdit()), QStringLiteral("NIP (opcjonalnie):"));
    EXPECT_EQ(CaptionOf(form.EmailEdit()), QStringLiteral("E-mail (wymagany):"));
    EXPECT_FALSE(TAppLayout::IsShownInLayout(form.BdoEdit()));
    ASSERT_TRUE(form.Save()) << form.StatusText().toStdString();

    TCompany stored;
    ASSERT_TRUE(FRepository.FindById(form.Company().Id, stored));
    EXPECT_EQ(stored.Kind, ckRevenueRecords);
    EXPECT_TRUE(stored.Bdo.isEmpty()) << "the hidden row's text is not saved";
    EXPECT_EQ(stored.Email, QStringLiteral("jan@example.pl"));
}

TEST_F(CompanyForm, ADuplicateAddressKeepsTheWindowOpenWithTheInput)
{
    Stored(RevenueCompany(QStringLiteral("Jan"), QStringLiteral("jan@example.pl")));
    TCompany company = NewCompany(ckRevenueRecords);
    TfrmCompany::Exec = [](TfrmCompany &AForm) {
        AForm.show();
        TypeRevenueRecords(AForm, QStringLiteral("Jan II"), QStringLiteral("JAN@example.pl"));
        AForm.PhoneEdit()->setText(QStringLiteral("600 100 200"));
        // Puts the focus on a field that has nothing to do with the error, so that a move of the
        // focus to the e-mail field would be noticed.
        AForm.PhoneEdit()->setFocus();
        AForm.SaveButton()->click();
        // mrNone means that the refused save has not ended the window. The Esc below is what ends
        // it, and Execute then returns false.
        EXPECT_EQ(AForm.result(), int(mrNone));
        EXPECT_EQ(
            AForm.StatusText(),
            QStringLiteral("Kolvarina przychodów dla adresu jan@example.pl już istnieje (Jan)."));
        EXPECT_TRUE(AForm.StatusIsError());
        EXPECT_EQ(AForm.focusWidget(), AForm.PhoneEdit()) << "the focus stays where it was";
        EXPECT_EQ(AForm.ShortNameEdit()->text(), QStringLiteral("Jan II"));
        QTest::keyClick(&AForm, Qt::Key_Escape);
        return AForm.result();
    };
    EXPECT_FALSE(TfrmCompany::Execute(company, &FRepository));
    EXPECT_EQ(company.Id, 0);
    EXPECT_TRUE(company.ShortName.isEmpty()) << "the caller's record is left as it was";
    EXPECT_EQ(FRepository.CompanyCount(), 1);
}

// The table holds the free new company and then each obstacle alone: a company already stored, and
// kinds that are locked. Either one is enough to disable the combo, which still shows the right
// kind.
TEST_F(CompanyForm, TheKindCanBeChosenOnlyForANewCompanyWhileKindsAreFree)
{
    const TCompany stored =
        Stored(RevenueCompany(QStringLiteral("Jan"), QStringLiteral("jan@example.pl")));
    const struct
    {
        bool Locked;
        bool IsStored;
        bool Enabled;
    } cases[] = {{false, false, true}, {false, true, false}, {true, false, false}};
    for (const auto &c : cases) {
        // Set before the window is built and initialised, so it applies from the start.
        CompanyKindLocked = c.Locked;
        TfrmCompany form;
        form.Initialize(c.IsStored ? stored : NewCompany(ckRevenueRecords), &FRepository);
        EXPECT_EQ(form.KindCombo()->isEnabled(), c.Enabled) << c.Locked << c.IsStored;
        EXPECT_EQ(form.KindCombo()->currentIndex(), int(ckRevenueRecords));
    }
}

// The window is used without Initialize, so it has no repository. Save then still checks the
// fields and fills Company(), but gives no key: the Id stays 0.
TEST_F(CompanyForm, WithoutARepositoryOnlyTheRecordIsEdited)
{
    DefaultCompanyKind = ckRevenueRecords;
    TfrmCompany form;
    EXPECT_EQ(form.KindCombo()->currentIndex(), int(ckRevenueRecords)) << "the default kind";
    TypeRevenueRecords(form, QStringLiteral("Anna"), QStringLiteral("anna@example.pl"));
    form.BirthDateEdit()->SetDate(QDate(1990, 4, 2));
    ASSERT_TRUE(form.Save());
    EXPECT_EQ(form.Company().Id, 0);
    EXPECT_EQ(form.Company().BirthDate, QDate(1990, 4, 2));
    EXPECT_EQ(FRepository.CompanyCount(), 0);
}

// Whoever may only view the register sees the person's data but cannot change it: typing
// changes no field, Enter saves nothing and Esc closes.
TEST_F(CompanyForm, ReadOnlyShowsTheDataAndSavesNothing)
{
    DefaultCompanyKind = ckRevenueRecords;
    CompanyKindLocked = true;
    TCompany jan = RevenueCompany(QStringLiteral("Jan"), QStringLiteral("jan@example.pl"));
    jan.BirthDate = QDate(1980, 5, 1);
    jan = Stored(jan);
    // Counts the calls of the hook. Without it the test would pass even if ExecuteReadOnly
    // returned without opening the window, as the expectations are inside the hook.
    int shown = 0;
    TfrmCompany::Exec = [&](TfrmCompany &AForm) {
        ++shown;
        AForm.show();
        EXPECT_TRUE(AForm.IsReadOnly());
        EXPECT_FALSE(AForm.SaveButton()->isVisible());
        EXPECT_EQ(AForm.CancelButton()->text(), QStringLiteral("Zamknij"));
        EXPECT_EQ(
            AForm.StatusText(),
            QStringLiteral(
                "Tylko podgląd - dane osoby zmienia administrator albo użytkownik z prawem zmian w ewidencji."));
        EXPECT_FALSE(AForm.KindCombo()->isEnabled());
        // The cast is needed because a braced list in a range-for must have elements of one type.
        for (QLineEdit *edit : {AForm.ShortNameEdit(), AForm.EmailEdit(), AForm.PhoneEdit(),
                                static_cast<QLineEdit *>(AForm.BirthDateEdit())}) {
            const QString before = edit->text();
            QTest::mouseClick(edit, Qt::LeftButton);
            QTest::keyClicks(edit, QStringLiteral("x1"));
            // One Backspace after two typed characters: had a plain field accepted the typing, an
            // "x" would remain and the comparison would still fail. It also shows that existing
            // text cannot be deleted.
            QTest::keyClick(edit, Qt::Key_Backspace);
            EXPECT_EQ(edit->text(), before) << edit->objectName().toStdString();
        }
        QTest::keyClick(AForm.ShortNameEdit(), Qt::Key_Return);
        EXPECT_TRUE(AForm.isVisible()) << "Enter saved nothing and kept the window";
        QTest::keyClick(AForm.ShortNameEdit(), Qt::Key_Escape);
        EXPECT_FALSE(AForm.isVisible());
        return AForm.result();
    };
    TfrmCompany::ExecuteReadOnly(jan);
    EXPECT_EQ(shown, 1);
    TCompany stored;
    ASSERT_TRUE(FRepository.FindById(jan.Id, stored));
    EXPECT_EQ(stored.ShortName, jan.ShortName);
    EXPECT_EQ(stored.ModifiedAt, jan.ModifiedAt);
}

// The right is asked again right before the save: taken away while the window was open, the
// save is refused and the input stays.
TEST_F(CompanyForm, ASaveAsksTheRightAgain)
{
    DefaultCompanyKind = ckRevenueRecords;
    TCompany jan = Stored(RevenueCompany(QStringLiteral("Jan"), QStringLiteral("jan@example.pl")));
    // Shared by reference between the hook, which changes it, and the check given to Execute,
    // which reads it at each save.
    bool allowed = false;
    TfrmCompany::Exec = [&](TfrmCompany &AForm) {
        AForm.show();
        AForm.ShortNameEdit()->selectAll();
        QTest::keyClicks(AForm.ShortNameEdit(), QStringLiteral("Janek"));
        QTest::keyClick(AForm.ShortNameEdit(), Qt::Key_Return);
        EXPECT_TRUE(AForm.isVisible());
        EXPECT_EQ(AForm.StatusText(), QStringLiteral("Brak prawa."));
        EXPECT_EQ(AForm.ShortNameEdit()->text(), QStringLiteral("Janek"));
        // The same window and the same input now save, so a refusal must leave nothing behind that
        // blocks a second try.
        allowed = true;
        QTest::keyClick(AForm.ShortNameEdit(), Qt::Key_Return);
        return AForm.result();
    };
    TCompany edited = jan;
    EXPECT_TRUE(TfrmCompany::Execute(edited, &FRepository, {}, [&allowed](QString &AMessage) {
        // The message is filled in even when the right is given; the returned value alone decides.
        AMessage = QStringLiteral("Brak prawa.");
        return allowed;
    }));
    EXPECT_EQ(edited.ShortName, QStringLiteral("Janek"));
}

// Takes one window through the possible outcomes in turn: no lookup set, no NIP typed, company not
// found, an exception, and success.
TEST_F(CompanyForm, FetchesFromRegistersThroughTheLookupOnly)
{
    TfrmCompany form;
    form.Initialize(NewCompany(ckBusiness), &FRepository);
    form.show();
    EXPECT_FALSE(TAppLayout::IsShownInLayout(form.FetchRegistryButton()));
    EXPECT_FALSE(form.FetchFromRegistry());
    EXPECT_EQ(form.StatusText(),
              QStringLiteral("Pobieranie danych z rejestrów nie jest dostępne w tym programie."));

    // Still empty when the case without a NIP runs. Calling an empty std::function throws, so that
    // case must end before the lookup is reached; askedNips confirms it.
    std::function<bool(TCompany &, QString &)> answer;
    QStringList askedNips;
    // Captures by reference, so each step below can assign a new answer without setting the lookup
    // again.
    form.SetRegistryLookup([&](TCompany &ACompany, QString &AMessage) {
        askedNips.append(ACompany.Nip);
        return answer(ACompany, AMessage);
    });
    EXPECT_TRUE(TAppLayout::IsShownInLayout(form.FetchRegistryButton()));

    EXPECT_FALSE(form.FetchFromRegistry());
    EXPECT_EQ(form.StatusText(),
              QStringLiteral("Wpisz NIP firmy - dane z rejestrów są pobierane po NIP."));
    EXPECT_EQ(form.focusWidget(), form.NipEdit());
    EXPECT_TRUE(askedNips.isEmpty());

    form.NipEdit()->setText(QStringLiteral("526-025-09-95"));
    // Changes the record and then reports failure, which shows whether the window copies the
    // record into its fields before looking at the result.
    answer = [](TCompany &ACompany, QString &AMessage) {
        ACompany.Name = QStringLiteral("Zmienione");
        AMessage = QStringLiteral("Nie znaleziono firmy o tym NIP.");
        return false;
    };
    EXPECT_FALSE(form.FetchFromRegistry());
    // The lookup receives the ten digits without the hyphens shown in the field.
    EXPECT_EQ(askedNips, QStringList{QStringLiteral("5260250995")});
    EXPECT_EQ(form.StatusText(), QStringLiteral("Nie znaleziono firmy o tym NIP."));
    EXPECT_TRUE(form.StatusIsError());
    EXPECT_TRUE(form.NameEdit()->text().isEmpty()) << "a failed lookup changes no field";

    // The return type must be written out: the body only throws, so void would be deduced and the
    // lambda would not fit a function returning bool.
    answer = [](TCompany &, QString &) -> bool {
        throw ECompanyError(QStringLiteral("Brak sieci."));
    };
    EXPECT_FALSE(form.FetchFromRegistry());
    EXPECT_EQ(form.StatusText(), QStringLiteral("Brak sieci."));
    // The exception leaves the lookup early, so the cursor has to be restored on that path too.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the hourglass is gone";

    // Leaves the NIP alone, so the field must come back as it was, hyphens included.
    answer = [](TCompany &ACompany, QString &AMessage) {
        ACompany.ShortName = QStringLiteral("Kowalski");
        ACompany.Name = QStringLiteral("Jan Kowalski Usługi");
        ACompany.Regon = QStringLiteral("123456785");
        ACompany.StartDate = QDate(2019, 3, 4);
        AMessage = QStringLiteral("Pobrano dane z CEIDG.");
        return true;
    };
    EXPECT_TRUE(form.FetchFromRegistry());
    EXPECT_EQ(form.StatusText(), QStringLiteral("Pobrano dane z CEIDG."));
    EXPECT_FALSE(form.StatusIsError());
    EXPECT_EQ(form.NameEdit()->text(), QStringLiteral("Jan Kowalski Usługi"));
    EXPECT_EQ(form.StartDateEdit()->Date(), QDate(2019, 3, 4));
    EXPECT_EQ(form.NipEdit()->text(), QStringLiteral("526-025-09-95"));
    EXPECT_EQ(FRepository.CompanyCount(), 0) << "nothing is saved before \"Zapisz\"";
}

} // namespace
