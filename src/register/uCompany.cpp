/*
 * Converts a company record between its typed, stored and displayed forms and decides whether it
 * may be accepted. NormalizeCompany is the common base: CompanyIdentity and ValidateCompany both
 * work on the copy it returns, so stray spaces and separators affect neither of them.
 * ValidateCompany stops at the first broken rule and returns a field with a message, but not the
 * normalised copy, so a caller that wants to keep the checked values has to normalise the record
 * itself. The kind decides which field identifies the company and must therefore be filled. The
 * three variables below are program-wide settings.
 */
#include "uCompany.h"

#include "uRevenueRegister.h"

#include <framework/uDateUtils.h>
#include <framework/uFormat.h>
#include <framework/uStringUtils.h>
#include <users/uUser.h>

#include <QRegularExpression>

// Indexed by the enum value. An entry left empty makes CompanyKindCaption fall back to its
// built-in text.
std::array<QString, CompanyKindCount> CompanyKindCaptions;
TCompanyKind DefaultCompanyKind = ckBusiness;
bool CompanyKindLocked = false;

namespace {

// Lengths are compared with QString::size(), which counts UTF-16 units, so a character outside the
// basic plane takes two. The edit window repeats several of these limits as plain numbers, so a
// change here has to be made there as well.
constexpr int ShortNameMax = 100;
constexpr int NameMax = 512;
constexpr int EmailMax = 255;
constexpr int PersonNameMax = 100;
// Counted after NormalizeCompany has removed the spaces: "+48 600 700 800" uses 12 of the 16.
constexpr int PhoneMax = 16;
constexpr int AddressLineMax = 512;
constexpr int RegionMax = 36;
constexpr int EarliestYear = 1900;
// 366 rather than 365, so that the same day next year is still accepted when a leap day lies in
// between.
constexpr int StartDateDaysAhead = 366;

// Whole-text matches only: "\z" (not "$") so that a trailing line feed is no part of a valid
// number, and the default options keep \d and \s to ASCII.
bool MatchesWhole(const QRegularExpression &APattern, const QString &AText)
{
    return APattern.match(AText).hasMatch();
}

int DigitAt(const QString &AText, int AIndex)
{
    // Meaningful only for an ASCII digit at an existing index, which is why the callers match
    // their pattern first.
    return AText.at(AIndex).unicode() - '0';
}

// The weighted digit sum modulo 11, with 10 counting as 0, as both REGON lengths use it.
int RegonCheckDigit(const QString &ADigits, std::initializer_list<int> AWeights)
{
    // Only as many leading digits are read as there are weights, so the check digit itself stays
    // out of the sum. For 123456785 with the eight short weights the sum is 8+18+6+12+20+30+42+56
    // = 192, and 192 modulo 11 is 5, the ninth digit.
    int sum = 0;
    int i = 0;
    for (const int weight : AWeights)
        sum += DigitAt(ADigits, i++) * weight;
    const int remainder = sum % 11;
    return remainder == 10 ? 0 : remainder;
}

QString WithoutBlanksAndHyphens(const QString &AText)
{
    // Letters and other signs stay in the text, so a mistyped number fails its pattern later
    // instead of quietly turning into a different one.
    QString text = TStringUtils::Trim(AText);
    text.remove(QLatin1Char(' '));
    text.remove(QLatin1Char('-'));
    return text;
}

bool IsImpossibleDate(const QDate &ADate, const QDate &ALatest)
{
    // A null date passes because it means "no date". The latest day itself is still accepted.
    return ADate.isValid() && (ADate.year() < EarliestYear || ADate > ALatest);
}

} // namespace

int CompanyKindToDb(TCompanyKind AKind)
{
    // Stored values start at 1: ckBusiness is 1 and ckRevenueRecords is 2. Reordering the enum
    // would change the meaning of rows already stored.
    return static_cast<int>(AKind) + 1;
}

TCompanyKind CompanyKindFromDb(int AValue)
{
    // Searches through CompanyKindToDb, so the mapping is written down in one place only. A stored
    // 0 or 3 matches no kind and ends in the exception.
    for (int i = 0; i < CompanyKindCount; ++i) {
        const auto kind = static_cast<TCompanyKind>(i);
        if (CompanyKindToDb(kind) == AValue)
            return kind;
    }
    throw EArgumentError(Format(QStringLiteral("Nieznany rodzaj firmy: %d."), {AValue}));
}

QString CompanyKindCaption(TCompanyKind AKind)
{
    const QString &configured = CompanyKindCaptions.at(static_cast<std::size_t>(AKind));
    if (!configured.isEmpty())
        return configured;
    return AKind == ckRevenueRecords ? QStringLiteral("Kolvarina przychodów (bez rozliczeń z US)")
                                     : QStringLiteral("Działalność gospodarcza");
}

TCompany NewCompany(TCompanyKind AKind)
{
    TCompany company;
    company.Kind = AKind;
    return company;
}

bool CompanyAssigned(const TCompany &ACompany)
{
    return ACompany.Id != 0;
}

TCompany NormalizeCompany(const TCompany &ACompany)
{
    TCompany c = ACompany;
    for (QString *field :
         {&c.ShortName, &c.Name, &c.FirstName, &c.LastName, &c.AddressLine1, &c.AddressLine2,
          &c.CorrAddressLine1, &c.CorrAddressLine2, &c.Voivodeship, &c.County, &c.Commune})
        *field = TStringUtils::Trim(*field);
    // Everything except digits goes, so "PL 123-456-32-18" becomes "1234563218". A text without
    // digits becomes empty and is then treated as a missing NIP, not as a wrong one.
    c.Nip = DigitsOnly(c.Nip);
    c.Regon = WithoutBlanksAndHyphens(c.Regon);
    c.Bdo = WithoutBlanksAndHyphens(c.Bdo);
    // Only A to Z: the address is compared as stored, and Polish letters must stay as typed.
    c.Email = TStringUtils::AsciiLower(TStringUtils::Trim(c.Email));
    c.Phone = TStringUtils::Trim(c.Phone).remove(QLatin1Char(' '));
    return c;
}

QString CompanyIdentity(const TCompany &ACompany)
{
    // Normalising first gives the same identity to a NIP typed with or without hyphens, and to an
    // e-mail typed in capitals or small letters. The result is empty when the identifying field is
    // not filled.
    const TCompany company = NormalizeCompany(ACompany);
    return company.Kind == ckRevenueRecords ? company.Email : company.Nip;
}

QString NipText(const TCompany &ACompany)
{
    // Ten digits are grouped 3-3-2-2, so "1234563218" is shown as "123-456-32-18". Any other count
    // is returned ungrouped, which lets an error message show an incomplete number.
    const QString digits = DigitsOnly(ACompany.Nip);
    if (digits.size() != 10)
        return digits;
    return digits.mid(0, 3) + QLatin1Char('-') + digits.mid(3, 3) + QLatin1Char('-')
           + digits.mid(6, 2) + QLatin1Char('-') + digits.mid(8, 2);
}

qsizetype CompanyListCount(const TCompanies &AList)
{
    return AList.size();
}

void CompanyListAdd(TCompanies &AList, const TCompany &ACompany)
{
    AList.append(ACompany);
}

qsizetype CompanyListIndexOf(const TCompanies &AList, qint32 AId)
{
    // Returns the first match. Looking for 0 finds the first record without an assigned Id, not a
    // particular company.
    for (qsizetype i = 0; i < AList.size(); ++i) {
        if (AList.at(i).Id == AId)
            return i;
    }
    return -1;
}

QString DigitsOnly(const QString &AText)
{
    QString digits;
    digits.reserve(AText.size());
    for (const QChar c : AText) {
        // Compares with the ASCII range because QChar::isDigit also accepts digits of other
        // scripts, which DigitAt could not turn into 0 to 9.
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    }
    return digits;
}

bool IsValidNip(const QString &ANip)
{
    // The second and third digits are never both 0: such a tax office code does not exist.
    static const QRegularExpression pattern(
        QStringLiteral(R"(\A[1-9]((\d[1-9])|([1-9]\d))\d{7}\z)"));
    if (!MatchesWhole(pattern, ANip))
        return false;
    // For 1234563218 the sum is 6+10+21+8+15+24+15+12+7 = 118, and 118 modulo 11 is 8, the tenth
    // digit.
    static constexpr int weights[] = {6, 5, 7, 2, 3, 4, 5, 6, 7};
    int sum = 0;
    for (int i = 0; i < 9; ++i)
        sum += DigitAt(ANip, i) * weights[i];
    // A remainder of 10 makes the NIP invalid, whereas RegonCheckDigit turns it into 0.
    const int remainder = sum % 11;
    return remainder != 10 && remainder == DigitAt(ANip, 9);
}

bool IsValidRegon(const QString &ARegon)
{
    static const QRegularExpression pattern(QStringLiteral(R"(\A(\d{9}|\d{14})\z)"));
    if (!MatchesWhole(pattern, ARegon))
        return false;
    // A long REGON extends the nine-digit one of its owner, so that part must hold as well.
    if (RegonCheckDigit(ARegon, {8, 9, 2, 3, 4, 5, 6, 7}) != DigitAt(ARegon, 8))
        return false;
    if (ARegon.size() == 9)
        return true;
    // The thirteen weights also cover the inner check digit at index 8. For 12345678512347 the sum
    // is 260, and 260 modulo 11 is 7, the last digit.
    return RegonCheckDigit(ARegon, {2, 4, 8, 5, 0, 9, 7, 3, 6, 1, 2, 4, 8}) == DigitAt(ARegon, 13);
}

bool IsValidBdo(const QString &ABdo)
{
    // Only the length and the digits are tested. Leading zeros count, so the number has to stay
    // text.
    static const QRegularExpression pattern(QStringLiteral(R"(\A\d{9}\z)"));
    return MatchesWhole(pattern, ABdo);
}

bool IsValidCompanyEmail(const QString &AEmail)
{
    static const QRegularExpression pattern(QStringLiteral(R"(\A[^@\s]+@[^@\s]+\.[^@\s]+\z)"));
    return AEmail.size() <= EmailMax && MatchesWhole(pattern, AEmail);
}

bool CanManageCompanies(const TUser &AUser)
{
    return AUser.IsActive
           && (AUser.IsAdmin
               || (AUser.CompanyIds.isEmpty()
                   && HasPermission(AUser, RevenueFunctionCode, upEdit)));
}

TCompanyValidationResult ValidateCompany(const TCompany &ACompany)
{
    // A name made of spaces alone is empty here, and lengths are measured without outer spaces.
    // The caller's record stays as it was typed.
    const TCompany c = NormalizeCompany(ACompany);
    const auto fail = [](TCompanyField AField, const QString &AMessage) {
        return MakeCompanyValidationResult(AField, AMessage);
    };
    const auto tooLong = [](TCompanyField AField, const QString &APattern, int ALimit) {
        return MakeCompanyValidationResult(AField, Format(APattern, {ALimit}));
    };

    if (c.ShortName.isEmpty())
        return fail(cpfShortName,
                    QStringLiteral("Podaj skróconą nazwę firmy - pokazywana na liście firm."));
    if (c.ShortName.size() > ShortNameMax)
        return tooLong(cpfShortName, QStringLiteral("Skrócona nazwa może mieć najwyżej %d znaków."),
                       ShortNameMax);
    if (c.Name.isEmpty())
        return fail(cpfName, QStringLiteral("Podaj pełną nazwę firmy."));
    if (c.Name.size() > NameMax)
        return tooLong(cpfName, QStringLiteral("Nazwa może mieć najwyżej %d znaków."), NameMax);
    if (c.Kind == ckBusiness && c.Nip.isEmpty())
        return fail(cpfNip,
                    QStringLiteral(
                        "Podaj NIP - działalność gospodarcza jest rozpoznawana po numerze NIP."));
    // The NIP is optional for the revenue records, but one that is given must be correct for
    // either kind.
    if (!c.Nip.isEmpty() && !IsValidNip(c.Nip))
        return fail(cpfNip, Format(QStringLiteral("NIP %s jest niepoprawny - sprawdź cyfry."),
                                   {NipText(c)}));
    if (!c.Regon.isEmpty() && !IsValidRegon(c.Regon))
        return fail(
            cpfRegon,
            Format(
                QStringLiteral(
                    "REGON %s jest niepoprawny - ma 9 albo 14 cyfr z sumą kontrolną, sprawdź cyfry."),
                {c.Regon}));
    if (!c.Bdo.isEmpty() && !IsValidBdo(c.Bdo))
        return fail(
            cpfBdo,
            Format(QStringLiteral(
                       "Numer rejestrowy BDO %s jest niepoprawny - ma 9 cyfr (np. 000012345)."),
                   {c.Bdo}));
    if (c.Kind == ckRevenueRecords && c.Email.isEmpty())
        return fail(
            cpfEmail,
            Format(
                QStringLiteral(
                    "Podaj adres e-mail - rodzaj \"%s\" jest rozpoznawany po adresie e-mail właściciela."),
                {CompanyKindCaption(c.Kind)}));
    if (!c.Email.isEmpty() && !IsValidCompanyEmail(c.Email))
        return fail(cpfEmail, QStringLiteral("Adres e-mail jest niepoprawny."));
    if (c.FirstName.size() > PersonNameMax)
        return tooLong(cpfFirstName, QStringLiteral("Imię może mieć najwyżej %d znaków."),
                       PersonNameMax);
    if (c.LastName.size() > PersonNameMax)
        return tooLong(cpfLastName, QStringLiteral("Nazwisko może mieć najwyżej %d znaków."),
                       PersonNameMax);

    // Read once, so that both date checks below use the same day even around midnight.
    const QDate today = TDateUtils::Today();
    if (IsImpossibleDate(c.BirthDate, today))
        return fail(cpfBirthDate, QStringLiteral("Data urodzenia jest niepoprawna."));
    if (c.Phone.size() > PhoneMax)
        return tooLong(cpfPhone, QStringLiteral("Telefon bez spacji może mieć najwyżej %d znaków."),
                       PhoneMax);
    if (c.AddressLine1.size() > AddressLineMax)
        return tooLong(cpfAddressLine1,
                       QStringLiteral("Linia adresu może mieć najwyżej %d znaków."),
                       AddressLineMax);
    if (c.AddressLine2.size() > AddressLineMax)
        return tooLong(cpfAddressLine2,
                       QStringLiteral("Linia adresu może mieć najwyżej %d znaków."),
                       AddressLineMax);
    if (c.CorrAddressLine1.size() > AddressLineMax)
        return tooLong(
            cpfCorrAddressLine1,
            QStringLiteral("Linia adresu do korespondencji może mieć najwyżej %d znaków."),
            AddressLineMax);
    if (c.CorrAddressLine2.size() > AddressLineMax)
        return tooLong(
            cpfCorrAddressLine2,
            QStringLiteral("Linia adresu do korespondencji może mieć najwyżej %d znaków."),
            AddressLineMax);
    // The first line may stand alone, but the second may not.
    if (c.CorrAddressLine1.isEmpty() && !c.CorrAddressLine2.isEmpty())
        return fail(
            cpfCorrAddressLine1,
            QStringLiteral(
                "Uzupełnij pierwszą linię adresu do korespondencji (ulica i numer) albo usuń drugą."));
    if (c.Voivodeship.size() > RegionMax)
        return tooLong(cpfVoivodeship, QStringLiteral("Województwo może mieć najwyżej %d znaków."),
                       RegionMax);
    if (c.County.size() > RegionMax)
        return tooLong(cpfCounty, QStringLiteral("Powiat może mieć najwyżej %d znaków."),
                       RegionMax);
    if (c.Commune.size() > RegionMax)
        return tooLong(cpfCommune, QStringLiteral("Gmina może mieć najwyżej %d znaków."),
                       RegionMax);
    // Unlike the birth date, the start of activity may lie ahead of today.
    if (IsImpossibleDate(c.StartDate, today.addDays(StartDateDaysAhead)))
        return fail(
            cpfStartDate,
            Format(
                QStringLiteral(
                    "Data rozpoczęcia działalności jest niepoprawna (od %d roku do roku naprzód)."),
                {EarliestYear}));
    return {};
}

TCompanyValidationResult MakeCompanyValidationResult(TCompanyField AField, const QString &AMessage)
{
    return TCompanyValidationResult{AField, AMessage};
}

bool CompanyValidationFailed(const TCompanyValidationResult &AResult)
{
    // The message decides, not the field, so a failure built with an empty text would count as a
    // pass.
    return !AResult.Message.isEmpty();
}
