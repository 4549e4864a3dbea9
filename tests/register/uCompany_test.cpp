/*
 * Checks the rules for company data apart from any window or database: identifiers, normalization,
 * kinds, management rights, list lookup and validation. Most tests run a table of cases through
 * one function, with values on both sides of each limit. Validation works on normalized values, so
 * the normalization results explain many of its cases. The kind captions, the registered functions
 * and the test clock are shared by the process, so a test that changes one of them puts it back
 * before the next test runs.
 */
#include "QtPrinters.h"

#include <framework/uDateUtils.h>
#include <register/uCompany.h>
#include <register/uRevenueRegister.h>
#include <users/uUser.h>

#include <functional>
#include <gtest/gtest.h>

namespace {

// The tenth digit is the weighted sum of the first nine modulo 11, with weights 6, 5, 7, 2, 3, 4,
// 5, 6, 7. For 123456321 the sum is 118, which leaves 8, so 1234563218 passes and the same number
// ending in 9 does not.
TEST(CompanyIdentifiers, NipNeedsTenDigitsAndItsCheckDigit)
{
    const struct
    {
        const char *nip;
        bool valid;
    } cases[] = {
        {"1234563218", true},
        {"1234563219", false}, // wrong check digit
        {"0234563218", false}, // first digit 0
        {"1004563218", false}, // second and third digit both 0
        {"123456321", false},
        {"12345632180", false},
        {"1234563218\n", false}, // a trailing line feed is no digit
        {"123456321 8", false},
        {"١٢٣٤٥٦٣٢١٨", false}, // digits of another script
        {"", false},
    };
    // The values go through fromUtf8 because one case holds digits of another script. A check that
    // accepts any Unicode digit would let it through to the sum.
    for (const auto &c : cases)
        EXPECT_EQ(IsValidNip(QString::fromUtf8(c.nip)), c.valid) << c.nip;
    // Their weighted sum leaves 10, which no check digit can match.
    for (int last = 0; last <= 9; ++last)
        EXPECT_FALSE(IsValidNip(QStringLiteral("123456789") + QString::number(last))) << last;
}

// A number of 9 digits has one check digit; one of 14 has a second at its end. For 12345678 the
// weighted sum is 192, which leaves 5 modulo 11, and for 1234567851234 it is 260, which leaves 7.
TEST(CompanyIdentifiers, RegonChecksTheNineDigitPartOfLongNumbersToo)
{
    const struct
    {
        const char *regon;
        bool valid;
    } cases[] = {
        {"123456785", true},      {"123456786", false},
        {"12345678512347", true}, {"12345678512348", false},
        {"1234567851234", false}, {"123456785\n", false},
        {"12345678", false},      {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsValidRegon(QString::fromUtf8(c.regon)), c.valid) << c.regon;
    // The first nine digits, 123456786, already fail because their check digit should be 5. With 2
    // at the end the 14-digit sum alone would match (266 leaves 2), so that round fails only if
    // the short part is checked as well.
    for (int last = 0; last <= 9; ++last)
        EXPECT_FALSE(IsValidRegon(QStringLiteral("1234567861234") + QString::number(last))) << last;
}

// Both patterns have to cover the whole text. The cases ending in a line feed catch a pattern
// whose end anchor also matches just before a final line feed.
TEST(CompanyIdentifiers, BdoAndEmailFollowTheirPatternsToTheEnd)
{
    const struct
    {
        const char *bdo;
        bool valid;
    } bdos[] = {{"000012345", true},
                {"00012345", false},
                {"0000123456", false},
                {"000012345\n", false},
                {"00001234a", false}};
    for (const auto &c : bdos)
        EXPECT_EQ(IsValidBdo(QString::fromUtf8(c.bdo)), c.valid) << c.bdo;

    const QString local64(64, QLatin1Char('a'));
    // The domain needs a dot, and exactly one at sign is allowed, while Polish letters pass on
    // both sides. The suffix @example.pl has 11 characters, so the last three rows give totals of
    // 254, 255 and 256, and 255 is the longest accepted.
    const struct
    {
        QString email;
        bool valid;
    } emails[] = {
        {QStringLiteral("jan.kowalski@example.pl"), true},
        {QStringLiteral("łucja@przykład.pl"), true},
        {QStringLiteral("jan kowalski@example.pl"), false},
        {QStringLiteral("jan@@example.pl"), false},
        {QStringLiteral("jan@ex@ample.pl"), false},
        {QStringLiteral("jan@examplepl"), false},
        {QStringLiteral("@example.pl"), false},
        {QStringLiteral("jan@example.pl\n"), false},
        {QString(243, QLatin1Char('a')) + QStringLiteral("@example.pl"), true},  // 254
        {QString(244, QLatin1Char('a')) + QStringLiteral("@example.pl"), true},  // 255
        {QString(245, QLatin1Char('a')) + QStringLiteral("@example.pl"), false}, // 256
    };
    for (const auto &c : emails)
        EXPECT_EQ(IsValidCompanyEmail(c.email), c.valid) << c.email.toStdString();
}

TEST(CompanyNormalization, CleansEnteredValues)
{
    // The values are typed the way users write them, with prefixes, hyphens and stray blanks. The
    // original stays unchanged, so the later calls show that NipText and CompanyIdentity clean
    // their input themselves.
    TCompany company = NewCompany(ckBusiness);
    company.ShortName = QStringLiteral(" \tSklepik\r\n");
    company.Nip = QStringLiteral("PL 123-456-32-18");
    company.Regon = QStringLiteral(" 123 456-785 ");
    company.Bdo = QStringLiteral("000-012 345");
    company.Email = QStringLiteral("  Łucja.KOWALSKA@Example.PL ");
    company.Phone = QStringLiteral(" +48 600 100 200 ");
    company.Commune = QStringLiteral("  Gmina  Wiejska ");
    const TCompany normal = NormalizeCompany(company);
    EXPECT_EQ(normal.ShortName, QStringLiteral("Sklepik"));
    // The country prefix goes along with the blanks and hyphens, which leaves the bare ten digits
    // that IsValidNip expects.
    EXPECT_EQ(normal.Nip, QStringLiteral("1234563218"));
    EXPECT_EQ(normal.Regon, QStringLiteral("123456785"));
    EXPECT_EQ(normal.Bdo, QStringLiteral("000012345"));
    // Only A to Z are lowered; a Polish capital stays as typed.
    EXPECT_EQ(normal.Email, QStringLiteral("Łucja.kowalska@example.pl"));
    // A phone number loses its inner blanks too, while a text such as the commune is trimmed only
    // at the ends and keeps its double space.
    EXPECT_EQ(normal.Phone, QStringLiteral("+48600100200"));
    EXPECT_EQ(normal.Commune, QStringLiteral("Gmina  Wiejska"));
    EXPECT_EQ(NipText(company), QStringLiteral("123-456-32-18"));
    EXPECT_EQ(CompanyIdentity(company), QStringLiteral("1234563218"));
    // Only the kind changes here, and that is enough to switch the identity from the NIP to the
    // e-mail address.
    company.Kind = ckRevenueRecords;
    EXPECT_EQ(CompanyIdentity(company), QStringLiteral("Łucja.kowalska@example.pl"));
    // Without its last digit the number has nine digits and cannot be split into groups of 3, 3, 2
    // and 2, so it comes back as plain digits.
    company.Nip = QStringLiteral("123-456-321");
    EXPECT_EQ(NipText(company), QStringLiteral("123456321"));
}

TEST(CompanyKinds, MapToStoredValuesAndCaptions)
{
    // These numbers are what the database stores, so changing them would make existing rows read
    // as the wrong kind or fail to load.
    EXPECT_EQ(CompanyKindToDb(ckBusiness), 1);
    EXPECT_EQ(CompanyKindToDb(ckRevenueRecords), 2);
    EXPECT_EQ(CompanyKindFromDb(1), ckBusiness);
    EXPECT_EQ(CompanyKindFromDb(2), ckRevenueRecords);
    for (const int stored : {0, 3, -1}) {
        try {
            CompanyKindFromDb(stored);
            // Reached only when no exception was thrown. The failure names the value and the loop
            // still tries the others.
            ADD_FAILURE() << stored;
        } catch (const EArgumentError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Nieznany rodzaj firmy: %1.").arg(stored));
        }
    }

    EXPECT_EQ(CompanyKindCaption(ckRevenueRecords),
              QStringLiteral("Kolvarina przychodów (bez rozliczeń z US)"));
    EXPECT_EQ(CompanyKindCaption(ckBusiness), QStringLiteral("Działalność gospodarcza"));
    // A configured caption replaces the built-in one for this kind alone; the business caption
    // checked next stays the same.
    CompanyKindCaptions[ckRevenueRecords] = QStringLiteral("Własna nazwa");
    EXPECT_EQ(CompanyKindCaption(ckRevenueRecords), QStringLiteral("Własna nazwa"));
    EXPECT_EQ(CompanyKindCaption(ckBusiness), QStringLiteral("Działalność gospodarcza"));
    // The array is global and an empty entry brings the built-in caption back, which other tests
    // expect in their messages.
    CompanyKindCaptions[ckRevenueRecords].clear();
}

// Managing companies takes the edit right for the revenue register together with access to every
// company, or being an administrator. The users below are copies that differ from one another in
// one point at a time where possible, so a failing case points to its rule.
TEST(CompanyManagement, IsForAdministratorsAndEditorsOfTheRegisterOfEveryCompany)
{
    // The list of functions is shared by the process, so it is emptied here and again at the end,
    // whatever other tests have registered.
    ClearAppFunctionsForTests();
    RegisterRevenueFunction(QStringLiteral("Program"));
    TUser editor;
    ClearUser(editor);
    editor.Permissions = {{RevenueFunctionCode, {upView, upEdit}}};
    TUser viewer = editor;
    viewer.Permissions = {{RevenueFunctionCode, {upView}}};
    TUser adder = editor;
    adder.Permissions = {{RevenueFunctionCode, {upView, upAdd}}};
    // The user's own rights stop at viewing and the edit right comes from the role alone, so the
    // case passes only if both sets are combined.
    TUser byRole = viewer;
    byRole.RolePermissions = {{RevenueFunctionCode, {upView, upEdit}}};
    // The editor is given no CompanyIds, which counts as access to every company. Naming a single
    // company turns that into a limit and takes the right away.
    TUser limited = editor;
    limited.CompanyIds = {4};
    // Carries both the limit and an empty set of permissions, so nothing but IsAdmin can make this
    // case pass.
    TUser limitedAdmin = limited;
    limitedAdmin.IsAdmin = true;
    limitedAdmin.Permissions.clear();
    TUser inactive = editor;
    inactive.IsActive = false;
    const struct
    {
        const char *Who;
        TUser User;
        bool CanManage;
    } cases[] = {
        {"edit right, every company", editor, true},
        {"edit right through a role", byRole, true},
        {"view right only", viewer, false},
        {"add right without the edit right", adder, false},
        {"edit right, limited to some companies", limited, false},
        {"administrator limited to some companies", limitedAdmin, true},
        {"inactive", inactive, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CanManageCompanies(c.User), c.CanManage) << c.Who;
    ClearAppFunctionsForTests();
}

TEST(CompanyList, FindsTheFirstCompanyWithTheId)
{
    TCompanies list;
    // An empty list gives -1 even for Id 0, so callers must test the index before using it.
    EXPECT_EQ(CompanyListIndexOf(list, 0), -1);
    TCompany company = NewCompany(ckRevenueRecords);
    company.Id = 7;
    company.ShortName = QStringLiteral("a");
    CompanyListAdd(list, company);
    // The same variable is changed and added again. The list keeps its own copies, so the first
    // entry stays "a", and two entries now share Id 7, of which the lookup returns index 0.
    company.ShortName = QStringLiteral("b");
    CompanyListAdd(list, company);
    // Changes the variable only after the last add, so no entry has Id 8 and the lookup gives -1.
    company.Id = 8;
    EXPECT_EQ(CompanyListCount(list), 2);
    EXPECT_EQ(CompanyListIndexOf(list, 7), 0);
    EXPECT_EQ(CompanyListIndexOf(list, 8), -1);
    EXPECT_EQ(list.at(1).ShortName, QStringLiteral("b"));
    // A new company has no Id from the database yet and counts as not assigned, while the entry
    // with Id 7 does.
    EXPECT_FALSE(CompanyAssigned(NewCompany(ckBusiness)));
    EXPECT_TRUE(CompanyAssigned(list.at(0)));
}

// Holds a company that passes every check, so that a case has to spoil only the field it is about.
// The kind is revenue records, which needs an e-mail but no NIP.
class CompanyValidation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The date limits depend on today, so the clock is fixed at 15 June 2025. Birth dates are
        // then accepted up to that day and start dates up to 16 June 2026, which is 366 days
        // later.
        TDateUtils::SetClockForTests([] { return QDateTime(QDate(2025, 6, 15), QTime(23, 30)); });
        FValid = NewCompany(ckRevenueRecords);
        FValid.ShortName = QStringLiteral("Sklepik");
        FValid.Name = QStringLiteral("Sklepik Anna Nowak");
        FValid.Email = QStringLiteral("anna@example.pl");
    }

    // Takes the fixed clock away again, so that tests run later in the same process do not get
    // this date.
    void TearDown() override { TDateUtils::SetClockForTests(nullptr); }

    TCompany FValid;
};

TEST_F(CompanyValidation, GivesTheFirstFailingFieldWithItsMessage)
{
    // Well above the limit of 512 characters for an address line, so the four address fields can
    // share it.
    const QString longText(600, QLatin1Char('x'));
    // Makes a text of an exact length for the cases on either side of a limit. The lambdas in the
    // table refer to it and to longText by reference, which works because the table is used only
    // inside this test.
    const auto text = [](int ALength) { return QString(ALength, QLatin1Char('x')); };
    const QString address = QStringLiteral("Linia adresu może mieć najwyżej 512 znaków.");
    const QString correspondence =
        QStringLiteral("Linia adresu do korespondencji może mieć najwyżej 512 znaków.");
    const QString startDate = QStringLiteral(
        "Data rozpoczęcia działalności jest niepoprawna (od 1900 roku do roku naprzód).");
    // Each row gives one change to the valid company, the field expected to be blamed and the full
    // message. Lengths are measured after trimming: a short name of 100 characters between two
    // blanks is 102 as typed and still passes, while 101 characters without blanks fail.
    const struct
    {
        const char *label;
        std::function<void(TCompany &)> change;
        TCompanyField field;
        QString message;
    } cases[] = {
        {"valid", [](TCompany &) {}, cpfNone, QString()},
        {"short name blank", [](TCompany &c) { c.ShortName = QStringLiteral(" \t"); }, cpfShortName,
         QStringLiteral("Podaj skróconą nazwę firmy - pokazywana na liście firm.")},
        {"short name 100 in blanks",
         [&](TCompany &c) { c.ShortName = QLatin1Char(' ') + text(100) + QLatin1Char(' '); },
         cpfNone, QString()},
        {"short name 101", [&](TCompany &c) { c.ShortName = text(101); }, cpfShortName,
         QStringLiteral("Skrócona nazwa może mieć najwyżej 100 znaków.")},
        {"name blank", [](TCompany &c) { c.Name.clear(); }, cpfName,
         QStringLiteral("Podaj pełną nazwę firmy.")},
        {"name 513", [&](TCompany &c) { c.Name = text(513); }, cpfName,
         QStringLiteral("Nazwa może mieć najwyżej 512 znaków.")},
        {"business without NIP", [](TCompany &c) { c.Kind = ckBusiness; }, cpfNip,
         QStringLiteral("Podaj NIP - działalność gospodarcza jest rozpoznawana po numerze NIP.")},
        {"business with NIP and no e-mail",
         [](TCompany &c) {
             // The switch to a business moves the requirement from the e-mail to the NIP, so the
             // e-mail can be cleared once a correct NIP is set.
             c.Kind = ckBusiness;
             c.Nip = QStringLiteral("123-456-32-18");
             c.Email.clear();
         },
         cpfNone, QString()},
        {"wrong NIP shown with hyphens",
         [](TCompany &c) { c.Nip = QStringLiteral("123 456 32 19"); }, cpfNip,
         QStringLiteral("NIP 123-456-32-19 jest niepoprawny - sprawdź cyfry.")},
        {"short NIP shown as digits", [](TCompany &c) { c.Nip = QStringLiteral("123-456-32"); },
         cpfNip, QStringLiteral("NIP 12345632 jest niepoprawny - sprawdź cyfry.")},
        {"wrong REGON", [](TCompany &c) { c.Regon = QStringLiteral("123-456-786"); }, cpfRegon,
         QStringLiteral(
             "REGON 123456786 jest niepoprawny - ma 9 albo 14 cyfr z sumą kontrolną, sprawdź cyfry.")},
        {"wrong BDO", [](TCompany &c) { c.Bdo = QStringLiteral("0001 2345"); }, cpfBdo,
         QStringLiteral(
             "Numer rejestrowy BDO 00012345 jest niepoprawny - ma 9 cyfr (np. 000012345).")},
        {"records without e-mail", [](TCompany &c) { c.Email = QStringLiteral("  "); }, cpfEmail,
         QStringLiteral(
             "Podaj adres e-mail - rodzaj \"Kolvarina przychodów (bez rozliczeń z US)\" jest rozpoznawany po adresie e-mail właściciela.")},
        {"bad e-mail", [](TCompany &c) { c.Email = QStringLiteral("anna@example"); }, cpfEmail,
         QStringLiteral("Adres e-mail jest niepoprawny.")},
        {"first name 101", [&](TCompany &c) { c.FirstName = text(101); }, cpfFirstName,
         QStringLiteral("Imię może mieć najwyżej 100 znaków.")},
        {"last name 101", [&](TCompany &c) { c.LastName = text(101); }, cpfLastName,
         QStringLiteral("Nazwisko może mieć najwyżej 100 znaków.")},
        {"born in 1899", [](TCompany &c) { c.BirthDate = QDate(1899, 12, 31); }, cpfBirthDate,
         QStringLiteral("Data urodzenia jest niepoprawna.")},
        {"born in 1900", [](TCompany &c) { c.BirthDate = QDate(1900, 1, 1); }, cpfNone, QString()},
        {"born today", [](TCompany &c) { c.BirthDate = QDate(2025, 6, 15); }, cpfNone, QString()},
        {"born tomorrow", [](TCompany &c) { c.BirthDate = QDate(2025, 6, 16); }, cpfBirthDate,
         QStringLiteral("Data urodzenia jest niepoprawna.")},
        {"phone of 17 digits in groups",
         [](TCompany &c) { c.Phone = QStringLiteral("123 456 789 012 345 67"); }, cpfPhone,
         QStringLiteral("Telefon bez spacji może mieć najwyżej 16 znaków.")},
        {"phone of 16 digits in groups",
         [](TCompany &c) { c.Phone = QStringLiteral("123 456 789 012 345 6"); }, cpfNone,
         QString()},
        {"address line 1", [&](TCompany &c) { c.AddressLine1 = longText; }, cpfAddressLine1,
         address},
        {"address line 2", [&](TCompany &c) { c.AddressLine2 = longText; }, cpfAddressLine2,
         address},
        {"correspondence line 1", [&](TCompany &c) { c.CorrAddressLine1 = longText; },
         cpfCorrAddressLine1, correspondence},
        {"correspondence line 2",
         [&](TCompany &c) {
             c.CorrAddressLine1 = QStringLiteral("ul. Polna 1");
             c.CorrAddressLine2 = longText;
         },
         cpfCorrAddressLine2, correspondence},
        {"long line 2 wins over a missing line 1",
         [&](TCompany &c) { c.CorrAddressLine2 = longText; }, cpfCorrAddressLine2, correspondence},
        {"only correspondence line 2",
         [](TCompany &c) { c.CorrAddressLine2 = QStringLiteral("00-001 Warszawa"); },
         cpfCorrAddressLine1,
         QStringLiteral(
             "Uzupełnij pierwszą linię adresu do korespondencji (ulica i numer) albo usuń drugą.")},
        {"only correspondence line 1",
         [](TCompany &c) { c.CorrAddressLine1 = QStringLiteral("ul. Polna 1"); }, cpfNone,
         QString()},
        {"voivodeship 37", [&](TCompany &c) { c.Voivodeship = text(37); }, cpfVoivodeship,
         QStringLiteral("Województwo może mieć najwyżej 36 znaków.")},
        {"county 37", [&](TCompany &c) { c.County = text(37); }, cpfCounty,
         QStringLiteral("Powiat może mieć najwyżej 36 znaków.")},
        {"commune 37", [&](TCompany &c) { c.Commune = text(37); }, cpfCommune,
         QStringLiteral("Gmina może mieć najwyżej 36 znaków.")},
        {"commune 36", [&](TCompany &c) { c.Commune = text(36); }, cpfNone, QString()},
        {"started in 1899", [](TCompany &c) { c.StartDate = QDate(1899, 12, 31); }, cpfStartDate,
         startDate},
        {"starts in 366 days", [](TCompany &c) { c.StartDate = QDate(2025, 6, 15).addDays(366); },
         cpfNone, QString()},
        {"starts in 367 days", [](TCompany &c) { c.StartDate = QDate(2025, 6, 15).addDays(367); },
         cpfStartDate, startDate},
        {"earlier field wins",
         [&](TCompany &c) {
             // Two fields are wrong: the commune is one character over its limit of 36 and the
             // e-mail has no at sign. The e-mail is reported, as it comes first in the order of
             // checking, although it is set second here.
             c.Commune = text(37);
             c.Email = QStringLiteral("zły");
         },
         cpfEmail, QStringLiteral("Adres e-mail jest niepoprawny.")},
    };
    for (const auto &c : cases) {
        // A fresh copy for each case keeps one change from leaking into the next.
        TCompany company = FValid;
        c.change(company);
        const TCompanyValidationResult result = ValidateCompany(company);
        EXPECT_EQ(result.Field, c.field) << c.label;
        EXPECT_EQ(result.Message, c.message) << c.label;
        // An empty message goes with cpfNone and means that the company passed, so the helper has
        // to agree with the message in every case.
        EXPECT_EQ(CompanyValidationFailed(result), !c.message.isEmpty()) << c.label;
    }
}

TEST_F(CompanyValidation, NamesTheConfiguredKindCaption)
{
    // The message about the missing e-mail quotes the caption of the kind, so it has to follow a
    // caption that was configured and not repeat the built-in one.
    CompanyKindCaptions[ckRevenueRecords] = QStringLiteral("Działalność nierejestrowana bez NIP");
    FValid.Email.clear();
    EXPECT_EQ(
        ValidateCompany(FValid).Message,
        QStringLiteral(
            "Podaj adres e-mail - rodzaj \"Działalność nierejestrowana bez NIP\" jest rozpoznawany po adresie e-mail właściciela."));
    // Without this, the validation table would meet the changed caption if it ran later in the
    // same process, and its case for records without an e-mail would fail.
    CompanyKindCaptions[ckRevenueRecords].clear();
}

} // namespace
