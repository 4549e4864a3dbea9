#pragma once

#include "uCompany.h"

#include <framework/uAppCodeForm.h>

#include <QString>

#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;
class TAppDateEdit;
class TCompanyRepository;

// Fills a company's fields from public registers by its NIP; true when it filled them. The
// message is shown either way.
using TCompanyRegistryLookupFunc = std::function<bool(TCompany &ACompany, QString &AMessage)>;

// Whether the user may still change companies, asked right before each save; false with the
// reason for the status line.
using TCompanyRightCheck = std::function<bool(QString &AMessage)>;

// The editor of one company, the person keeping the register. It validates with the company
// rules, points at the failing field, stores through the repository and closes only after a
// successful save; without a repository it only edits the record. Read-only, it shows the
// company to a user who may not change it and saves nothing.
class TfrmCompany : public TAppCodeForm
{
    Q_OBJECT

public:
    explicit TfrmCompany(QWidget *AOwner = nullptr);

    // True after a successful save; ACompany is then the stored company and is left as it
    // was otherwise.
    static bool Execute(TCompany &ACompany, TCompanyRepository *ARepository,
                        const TCompanyRegistryLookupFunc &ARegistryLookup = {},
                        const TCompanyRightCheck &ARightCheck = {});
    // Shows the company's data read-only.
    static void ExecuteReadOnly(const TCompany &ACompany);
    // Runs a prepared window modally and returns its result (exec when empty). Tests drive the
    // window here instead of in a real modal loop.
    static inline std::function<int(TfrmCompany &AForm)> Exec;

    void Initialize(const TCompany &ACompany, TCompanyRepository *ARepository);
    const TCompany &Company() const { return FCompany; }
    const TCompanyRegistryLookupFunc &RegistryLookup() const { return FRegistryLookup; }
    // The command "Pobierz z rejestrów" is shown exactly while a lookup is set.
    void SetRegistryLookup(const TCompanyRegistryLookupFunc &ALookup);
    // Every field read-only, no "Zapisz", and Save refuses.
    void SetReadOnly(bool AReadOnly);
    bool IsReadOnly() const { return FReadOnly; }
    void SetRightCheck(const TCompanyRightCheck &ACheck) { FRightCheck = ACheck; }

    // The company as the controls hold it, normalised.
    TCompany EditedCompany() const;
    bool Save();
    bool FetchFromRegistry();

    QComboBox *KindCombo() const { return FcbKind; }
    QLineEdit *ShortNameEdit() const { return FedShortName; }
    QLineEdit *NameEdit() const { return FedName; }
    QLineEdit *NipEdit() const { return FedNip; }
    QLineEdit *RegonEdit() const { return FedRegon; }
    QLineEdit *BdoEdit() const { return FedBdo; }
    TAppDateEdit *StartDateEdit() const { return FdeStartDate; }
    QLineEdit *EmailEdit() const { return FedEmail; }
    QPushButton *FetchRegistryButton() const { return FbtnFetchRegistry; }
    QLineEdit *FirstNameEdit() const { return FedFirstName; }
    QLineEdit *LastNameEdit() const { return FedLastName; }
    TAppDateEdit *BirthDateEdit() const { return FdeBirthDate; }
    QLineEdit *PhoneEdit() const { return FedPhone; }
    QLineEdit *AddressLine1Edit() const { return FedAddressLine1; }
    QLineEdit *AddressLine2Edit() const { return FedAddressLine2; }
    QLineEdit *VoivodeshipEdit() const { return FedVoivodeship; }
    QLineEdit *CountyEdit() const { return FedCounty; }
    QLineEdit *CommuneEdit() const { return FedCommune; }
    QLineEdit *CorrAddressLine1Edit() const { return FedCorrAddressLine1; }
    QLineEdit *CorrAddressLine2Edit() const { return FedCorrAddressLine2; }
    QPushButton *SaveButton() const { return FbtnSave; }
    QPushButton *CancelButton() const { return FbtnCancel; }
    // The control that shows a field; none for cpfNone.
    QWidget *ControlOf(TCompanyField AField) const;

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    void ShowCompany(const TCompany &ACompany);
    void UpdateKindCaptions();
    void FocusField(TCompanyField AField);
    TCompanyKind ChosenKind() const;

    TCompany FCompany;
    TCompanyRepository *FRepository = nullptr;
    TCompanyRegistryLookupFunc FRegistryLookup;
    TCompanyRightCheck FRightCheck;
    bool FLoading = false;
    bool FReadOnly = false;

    QComboBox *FcbKind = nullptr;
    QLineEdit *FedShortName = nullptr;
    QLineEdit *FedName = nullptr;
    QLineEdit *FedNip = nullptr;
    QLineEdit *FedRegon = nullptr;
    QLineEdit *FedBdo = nullptr;
    TAppDateEdit *FdeStartDate = nullptr;
    QLineEdit *FedEmail = nullptr;
    QPushButton *FbtnFetchRegistry = nullptr;
    QLineEdit *FedFirstName = nullptr;
    QLineEdit *FedLastName = nullptr;
    TAppDateEdit *FdeBirthDate = nullptr;
    QLineEdit *FedPhone = nullptr;
    QLineEdit *FedAddressLine1 = nullptr;
    QLineEdit *FedAddressLine2 = nullptr;
    QLineEdit *FedVoivodeship = nullptr;
    QLineEdit *FedCounty = nullptr;
    QLineEdit *FedCommune = nullptr;
    QLineEdit *FedCorrAddressLine1 = nullptr;
    QLineEdit *FedCorrAddressLine2 = nullptr;
    QPushButton *FbtnSave = nullptr;
    QPushButton *FbtnCancel = nullptr;
};
