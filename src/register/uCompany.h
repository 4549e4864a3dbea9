#pragma once

#include <framework/uAppError.h>

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <functional>

// A registered business is known by its NIP; the revenue records of an unregistered
// activity have no NIP and are known by the owner's e-mail address.
enum TCompanyKind { ckBusiness, ckRevenueRecords };

constexpr int CompanyKindCount = 2;

// The field a validation failure is about, so that the edit window can focus its control.
enum TCompanyField {
    cpfNone,
    cpfKind,
    cpfShortName,
    cpfName,
    cpfNip,
    cpfEmail,
    cpfFirstName,
    cpfLastName,
    cpfBirthDate,
    cpfPhone,
    cpfAddressLine1,
    cpfAddressLine2,
    cpfRegon,
    cpfStartDate,
    cpfBdo,
    cpfCorrAddressLine1,
    cpfCorrAddressLine2,
    cpfVoivodeship,
    cpfCounty,
    cpfCommune
};

// The person keeping the register. A null date is "no date".
struct TCompany
{
    qint32 Id = 0;
    TCompanyKind Kind = ckBusiness;
    QString ShortName;
    QString Name;
    QString Nip;
    QString Regon;
    QString Bdo;
    QString Email;
    QString FirstName;
    QString LastName;
    QDate BirthDate;
    QString Phone;
    QString AddressLine1;
    QString AddressLine2;
    QString CorrAddressLine1;
    QString CorrAddressLine2;
    QString Voivodeship;
    QString County;
    QString Commune;
    QDate StartDate;
    QDateTime CreatedAt;
    QDateTime ModifiedAt;
};

using TCompanies = QList<TCompany>;

struct TCompanyValidationResult
{
    TCompanyField Field = cpfNone;
    QString Message;
};

using TCompanyFilterFunc = std::function<bool(const TCompany &)>;

class ECompanyError : public EAppError
{
public:
    using EAppError::EAppError;
};

// Set once by the program at start, before any company is handled: a program built on this
// model chooses which kind it works with and how that kind is called.
extern std::array<QString, CompanyKindCount> CompanyKindCaptions;
extern TCompanyKind DefaultCompanyKind;
extern bool CompanyKindLocked;

int CompanyKindToDb(TCompanyKind AKind);
// Raises EArgumentError for a stored value that is no kind.
TCompanyKind CompanyKindFromDb(int AValue);
QString CompanyKindCaption(TCompanyKind AKind);

TCompany NewCompany(TCompanyKind AKind);
bool CompanyAssigned(const TCompany &ACompany);
TCompany NormalizeCompany(const TCompany &ACompany);
QString CompanyIdentity(const TCompany &ACompany);
QString NipText(const TCompany &ACompany);

qsizetype CompanyListCount(const TCompanies &AList);
void CompanyListAdd(TCompanies &AList, const TCompany &ACompany);
qsizetype CompanyListIndexOf(const TCompanies &AList, qint32 AId);

QString DigitsOnly(const QString &AText);
// The identifier tests take normalised values: digits only, no blanks or hyphens.
bool IsValidNip(const QString &ANip);
bool IsValidRegon(const QString &ARegon);
bool IsValidBdo(const QString &ABdo);
bool IsValidCompanyEmail(const QString &AEmail);

struct TUser;

// Whether the user may add companies and change their data: an active administrator, or an
// active user who holds the edit right of the register's function and whom the administrator
// did not limit to some companies. The person's data is printed on the register, so whoever
// may only view the register may only view the person too.
bool CanManageCompanies(const TUser &AUser);

TCompanyValidationResult ValidateCompany(const TCompany &ACompany);
TCompanyValidationResult MakeCompanyValidationResult(TCompanyField AField, const QString &AMessage);
bool CompanyValidationFailed(const TCompanyValidationResult &AResult);
