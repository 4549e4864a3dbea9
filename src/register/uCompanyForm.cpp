/*
 * Shows one company in a modal window, lets the user edit it and saves it when the rules allow.
 * Execute and ExecuteReadOnly create the form, and Initialize puts the record into FCompany and,
 * through ShowCompany, into the controls. EditedCompany goes the other way: it lays the control
 * values over FCompany and normalises the result, which both Save and FetchFromRegistry start
 * from. FCompany changes only in the constructor, in Initialize and after a successful Save, so
 * failed attempts and registry data do not touch it. SetReadOnly has to follow Initialize, which
 * sets the kind list and the status again.
 */
#include "uCompanyForm.h"

#include "uCompanyRepository.h"

#include <framework/uAppDateEdit.h>
#include <framework/uAppGuard.h>
#include <framework/uAppLayout.h>
#include <framework/uAppTheme.h>
#include <framework/uAppWaitCursor.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>

namespace {

constexpr int ClientWidth = 640;
constexpr int ClientHeight = 600;
constexpr int MinimumWidth = 560;
constexpr int MinimumHeight = 420;
constexpr int FetchButtonWidth = 190;

const QString NipCaption = QStringLiteral("NIP:");
const QString OptionalNipCaption = QStringLiteral("NIP (opcjonalnie):");
const QString EmailCaption = QStringLiteral("E-mail:");
const QString RequiredEmailCaption = QStringLiteral("E-mail (wymagany):");
const QString ReadOnlyText = QStringLiteral(
    "Tylko podgląd - dane osoby zmienia administrator albo użytkownik z prawem zmian w ewidencji.");

void SetCaption(QWidget *AControl, const QString &ACaption)
{
    // A control without a layout item simply keeps its caption.
    if (TAppLayoutItem *item = TAppLayoutItem::Of(AControl))
        item->SetCaption(ACaption);
}

void ShowDate(TAppDateEdit *AEdit, const QDate &ADate)
{
    // Clearing matters when the form is filled a second time: without it, a record with no date
    // would leave the earlier date on screen.
    if (ADate.isValid())
        AEdit->SetDate(ADate);
    else
        AEdit->Clear();
}

} // namespace

TfrmCompany::TfrmCompany(QWidget *AOwner)
    : TAppCodeForm(AOwner, QStringLiteral("Nowa firma"), QString())
{
    setObjectName(QStringLiteral("frmCompany"));
    setWindowTitle(QStringLiteral("Firma"));
    resize(ClientWidth, ClientHeight);
    setMinimumSize(MinimumWidth, MinimumHeight);

    TAppLayoutGroup *columns = AddPanel(Body(), ldHorizontal);
    TAppLayoutGroup *firm = AddGroup(columns, QStringLiteral("Firma"), ldVertical);
    TAppLayoutGroup *right = AddPanel(columns, ldVertical);
    TAppLayoutGroup *owner = AddGroup(right, QStringLiteral("Właściciel"), ldVertical);
    TAppLayoutGroup *address = AddGroup(right, QStringLiteral("Adres"), ldVertical);
    TAppLayoutGroup *correspondence =
        AddGroup(right, QStringLiteral("Adres do korespondencji (jeśli inny)"), ldVertical);

    // Items are added in enum order, so the list index equals the TCompanyKind value. ShowCompany
    // and ChosenKind cast between the two and depend on this. The captions are read here once, so
    // CompanyKindCaptions must be set before the form is created.
    QStringList kinds;
    for (int i = 0; i < CompanyKindCount; ++i)
        kinds.append(CompanyKindCaption(static_cast<TCompanyKind>(i)));
    FcbKind = AddCombo(firm, QStringLiteral("Rodzaj:"), kinds, 0);
    FcbKind->setObjectName(QStringLiteral("cbKind"));
    FcbKind->setToolTip(QStringLiteral(
        "Działalność gospodarcza - firma zarejestrowana, rozpoznawana po numerze NIP. Kolvarina przychodów - działalność nierejestrowana, rozpoznawana po adresie e-mail właściciela."));
    // The limits given to the text fields, such as 100 here, match those in ValidateCompany and
    // need to change together with them.
    FedShortName = AddText(firm, QStringLiteral("Nazwa skrócona:"), 100, 0);
    FedShortName->setObjectName(QStringLiteral("edShortName"));
    FedShortName->setToolTip(QStringLiteral("Nazwa pokazywana na liście firm i w pasku stanu"));
    FedName = AddText(firm, QStringLiteral("Pełna nazwa:"), 512, 0);
    FedName->setObjectName(QStringLiteral("edName"));
    FedNip = AddText(firm, NipCaption, 0, 0);
    FedNip->setObjectName(QStringLiteral("edNip"));
    FedNip->setToolTip(QStringLiteral(
        "NIP - 10 cyfr; identyfikuje zarejestrowaną działalność gospodarczą (działalność nierejestrowana może go nie mieć)"));
    // Longer than the number itself, because blanks and hyphens may be typed: 14 digits leave room
    // for three of them, and the nine digits of the BDO number below leave room for two.
    // NormalizeCompany removes them before the check.
    FedRegon = AddText(firm, QStringLiteral("REGON:"), 17, 0);
    FedRegon->setObjectName(QStringLiteral("edRegon"));
    FedRegon->setToolTip(
        QStringLiteral("REGON firmy - 9 lub 14 cyfr, opcjonalny (np. deklaracje ZUS)"));
    FedBdo = AddText(firm, QStringLiteral("Numer BDO:"), 11, 0);
    FedBdo->setObjectName(QStringLiteral("edBdo"));
    FedBdo->setToolTip(QStringLiteral(
        "Numer rejestrowy BDO - 9 cyfr, opcjonalny; firma wpisana do rejestru BDO podaje go na fakturach"));
    FdeStartDate = AddDate(firm, QStringLiteral("Rozpoczęcie działalności:"));
    FdeStartDate->setObjectName(QStringLiteral("deStartDate"));
    FdeStartDate->setToolTip(QStringLiteral(
        "Data rozpoczęcia działalności (CEIDG) - np. nowa działalność w rozliczeniach PIT"));
    FedEmail = AddText(firm, EmailCaption, 255, 0);
    FedEmail->setObjectName(QStringLiteral("edEmail"));
    FedEmail->setToolTip(QStringLiteral(
        "Adres e-mail właściciela; w ewidencji przychodów działalności nierejestrowanej to on rozpoznaje osobę, więc jest wymagany"));
    FbtnFetchRegistry = AddButton(
        firm, QStringLiteral("Pobierz z rejestrów"), aiDownload, [this] { FetchFromRegistry(); },
        FetchButtonWidth);
    FbtnFetchRegistry->setObjectName(QStringLiteral("btnFetchRegistry"));
    FbtnFetchRegistry->setToolTip(QStringLiteral(
        "Nazwa, właściciel, adres, REGON i data rozpoczęcia działalności z CEIDG, REGON (GUS) i Wykazu podatników VAT - po NIP firmy"));

    FedFirstName = AddText(owner, QStringLiteral("Imię:"), 100, 0);
    FedFirstName->setObjectName(QStringLiteral("edFirstName"));
    FedLastName = AddText(owner, QStringLiteral("Nazwisko:"), 100, 0);
    FedLastName->setObjectName(QStringLiteral("edLastName"));
    FdeBirthDate = AddDate(owner, QStringLiteral("Data urodzenia:"));
    FdeBirthDate->setObjectName(QStringLiteral("deBirthDate"));
    FdeBirthDate->setToolTip(
        QStringLiteral("Data urodzenia właściciela - dane autoryzujące przy wysyłce JPK"));
    FedPhone = AddText(owner, QStringLiteral("Telefon:"), 0, 0);
    FedPhone->setObjectName(QStringLiteral("edPhone"));

    FedAddressLine1 = AddText(address, QStringLiteral("Adres:"), 512, 0);
    FedAddressLine1->setObjectName(QStringLiteral("edAddressLine1"));
    FedAddressLine1->setToolTip(QStringLiteral("Ulica i numer"));
    FedAddressLine2 = AddText(address, QStringLiteral("Kod i miejscowość:"), 512, 0);
    FedAddressLine2->setObjectName(QStringLiteral("edAddressLine2"));
    FedAddressLine2->setToolTip(QStringLiteral("Kod pocztowy i miejscowość"));
    TAppLayoutGroup *region = AddPanel(address, ldHorizontal);
    FedVoivodeship = AddText(region, QStringLiteral("Województwo:"), 36, 0);
    FedVoivodeship->setObjectName(QStringLiteral("edVoivodeship"));
    FedVoivodeship->setToolTip(QStringLiteral(
        "Województwo siedziby - adres podmiotu w plikach JPK_MAG i JPK_FA (pobierane z CEIDG / REGON)"));
    FedCounty = AddText(region, QStringLiteral("Powiat:"), 36, 0);
    FedCounty->setObjectName(QStringLiteral("edCounty"));
    FedCounty->setToolTip(QStringLiteral(
        "Powiat siedziby - adres podmiotu w plikach JPK_MAG i JPK_FA (pobierany z CEIDG / REGON)"));
    FedCommune = AddText(region, QStringLiteral("Gmina:"), 36, 0);
    FedCommune->setObjectName(QStringLiteral("edCommune"));
    FedCommune->setToolTip(QStringLiteral(
        "Gmina siedziby - adres podmiotu w plikach JPK_MAG i JPK_FA (pobierana z CEIDG / REGON)"));

    FedCorrAddressLine1 = AddText(correspondence, QStringLiteral("Adres:"), 512, 0);
    FedCorrAddressLine1->setObjectName(QStringLiteral("edCorrAddressLine1"));
    FedCorrAddressLine1->setToolTip(QStringLiteral(
        "Adres do korespondencji, jeśli inny niż adres firmy - ulica i numer (FA(3): AdresKoresp)"));
    FedCorrAddressLine2 = AddText(correspondence, QStringLiteral("Kod i miejscowość:"), 512, 0);
    FedCorrAddressLine2->setObjectName(QStringLiteral("edCorrAddressLine2"));
    FedCorrAddressLine2->setToolTip(
        QStringLiteral("Adres do korespondencji - kod pocztowy i miejscowość"));

    // The button has the result mrNone, so a click alone does not close the window. Only a
    // successful Save sets mrOk; after a refusal the window stays open with the message and the
    // typed data.
    FbtnSave = AddFooterButton(
        QStringLiteral("Zapisz"), aiSave,
        [this] {
            if (Save())
                SetModalResult(mrOk);
        },
        mrNone);
    FbtnSave->setObjectName(QStringLiteral("btnSave"));
    FbtnSave->setDefault(true);
    FbtnCancel = AddFooterButton(QStringLiteral("Anuluj"), aiCancel, nullptr, mrCancel);
    FbtnCancel->setObjectName(QStringLiteral("btnCancel"));

    // ShowCompany sets the list index itself, which emits this signal while the other controls
    // still hold old values. FLoading keeps the handler out until the form is filled.
    connect(FcbKind, &QComboBox::currentIndexChanged, this, [this] {
        if (FLoading)
            return;
        GuardSlot([this](const QString &AMessage) { SetStatus(AMessage, true); },
                  [this] { UpdateKindCaptions(); });
    });

    // Gives the form a complete empty record to work on before Initialize is called.
    FCompany = NewCompany(DefaultCompanyKind);
    ShowCompany(FCompany);
    UpdateKindCaptions();
    // Hidden until SetRegistryLookup receives a function that can be called.
    SetControlVisible(FbtnFetchRegistry, false);
    SetStatus(QString());
}

bool TfrmCompany::Execute(TCompany &ACompany, TCompanyRepository *ARepository,
                          const TCompanyRegistryLookupFunc &ARegistryLookup,
                          const TCompanyRightCheck &ARightCheck)
{
    TAppTheme::Initialize();
    TfrmCompany form;
    form.Initialize(ACompany, ARepository);
    form.SetRegistryLookup(ARegistryLookup);
    form.SetRightCheck(ARightCheck);
    // When Exec is set, it runs the form in place of the modal loop, and its return value is taken
    // as the dialog result.
    const int result = Exec ? Exec(form) : form.exec();
    if (result != mrOk)
        return false;
    // Reached only after mrOk, so cancelling leaves the caller's record as it was.
    ACompany = form.Company();
    return true;
}

void TfrmCompany::ExecuteReadOnly(const TCompany &ACompany)
{
    TAppTheme::Initialize();
    TfrmCompany form;
    // Without a repository there is nothing to write to, and the dialog result is ignored below.
    // SetReadOnly comes second because Initialize would enable the kind list again and clear the
    // read-only notice.
    form.Initialize(ACompany, nullptr);
    form.SetReadOnly(true);
    if (Exec)
        Exec(form);
    else
        form.exec();
}

void TfrmCompany::SetReadOnly(bool AReadOnly)
{
    FReadOnly = AReadOnly;
    // The search is recursive, so it reaches the edits inside the nested groups, and line edits
    // that are part of other controls too. Read-only edits, unlike disabled ones, still let the
    // user select and copy the text.
    const QList<QLineEdit *> edits = findChildren<QLineEdit *>();
    for (QLineEdit *edit : edits)
        edit->setReadOnly(AReadOnly);
    // A combo box has no read-only mode, so it is disabled. When read-only is switched off, the
    // conditions from Initialize apply again: the kind stays fixed for a company with an Id or
    // when the program locks it.
    SetControlEnabled(FcbKind, !AReadOnly && !CompanyAssigned(FCompany) && !CompanyKindLocked);
    SetControlVisible(FbtnFetchRegistry, !AReadOnly && static_cast<bool>(FRegistryLookup));
    SetControlVisible(FbtnSave, !AReadOnly);
    FbtnCancel->setText(AReadOnly ? QStringLiteral("Zamknij") : QStringLiteral("Anuluj"));
    SetStatus(AReadOnly ? ReadOnlyText : QString());
}

void TfrmCompany::Initialize(const TCompany &ACompany, TCompanyRepository *ARepository)
{
    FCompany = ACompany;
    // A null repository is allowed: Save then only validates and keeps the record in the form.
    FRepository = ARepository;
    ShowCompany(FCompany);
    // The kind decides whether the NIP or the e-mail identifies the company, so it can be chosen
    // only while the record has no Id.
    SetControlEnabled(FcbKind, !CompanyAssigned(FCompany) && !CompanyKindLocked);
    TitleLabel()->setText(CompanyAssigned(FCompany) ? QStringLiteral("Firma ") + FCompany.ShortName
                                                    : QStringLiteral("Nowa firma"));
    SetStatus(QString());
    UpdateKindCaptions();
}

void TfrmCompany::SetRegistryLookup(const TCompanyRegistryLookupFunc &ALookup)
{
    FRegistryLookup = ALookup;
    // Tests both conditions, as SetReadOnly does, so for this button the two methods may be called
    // in either order.
    SetControlVisible(FbtnFetchRegistry, !FReadOnly && static_cast<bool>(FRegistryLookup));
}

TCompany TfrmCompany::EditedCompany() const
{
    // Starts from FCompany so that values without a control, such as Id, CreatedAt and ModifiedAt,
    // are carried over.
    TCompany company = FCompany;
    company.Kind = ChosenKind();
    company.ShortName = FedShortName->text();
    company.Name = FedName->text();
    company.Nip = FedNip->text();
    company.Regon = FedRegon->text();
    // The row is hidden for the revenue records, so what it may still hold is not theirs.
    company.Bdo = company.Kind == ckRevenueRecords ? QString() : FedBdo->text();
    company.Email = FedEmail->text();
    company.FirstName = FedFirstName->text();
    company.LastName = FedLastName->text();
    company.BirthDate = FdeBirthDate->Date();
    company.Phone = FedPhone->text();
    company.AddressLine1 = FedAddressLine1->text();
    company.AddressLine2 = FedAddressLine2->text();
    company.Voivodeship = FedVoivodeship->text();
    company.County = FedCounty->text();
    company.Commune = FedCommune->text();
    company.CorrAddressLine1 = FedCorrAddressLine1->text();
    company.CorrAddressLine2 = FedCorrAddressLine2->text();
    company.StartDate = FdeStartDate->Date();
    // ValidateCompany normalises its own copy only, so the record has to be normalised here for
    // the saved values to be the ones that were checked.
    return NormalizeCompany(company);
}

bool TfrmCompany::Save()
{
    // The button is hidden in this mode, but Save can also be called directly.
    if (FReadOnly) {
        SetStatus(ReadOnlyText, true);
        return false;
    }
    // Comes before the controls are read, so that EditedCompany sees the committed values. A
    // refusal ends the save here.
    if (!CommitEditors())
        return false;
    TCompany company = EditedCompany();
    const TCompanyValidationResult validation = ValidateCompany(company);
    if (CompanyValidationFailed(validation)) {
        SetStatus(validation.Message, true);
        FocusField(validation.Field);
        return false;
    }
    // The accepted record stays in FCompany for the caller to take. The right check is not asked
    // on this path, since nothing is stored.
    if (!FRepository) {
        FCompany = company;
        return true;
    }
    QString refusal;
    // Asked just before writing, so a right withdrawn while the window was open still counts. The
    // check supplies the text of the refusal itself.
    if (FRightCheck && !FRightCheck(refusal)) {
        SetStatus(refusal, true);
        return false;
    }
    // Only ECompanyError becomes a status message. Other exceptions leave the method, with
    // FCompany still unchanged.
    try {
        FRepository->Save(company);
    } catch (const ECompanyError &e) {
        SetStatus(e.Message(), true);
        return false;
    }
    // Assigned after the write, so a failed save does not make the form treat the new values as
    // stored.
    FCompany = company;
    SetStatus(QStringLiteral("Zapisano firmę."));
    return true;
}

bool TfrmCompany::FetchFromRegistry()
{
    if (!FRegistryLookup) {
        SetStatus(
            QStringLiteral("Pobieranie danych z rejestrów nie jest dostępne w tym programie."),
            true);
        return false;
    }
    // The lookup receives what is typed now, not what was last saved, so values it does not change
    // are still there when the record is shown again.
    TCompany company = EditedCompany();
    // Only an empty NIP is stopped here; the check digit is not tested before the lookup.
    if (company.Nip.isEmpty()) {
        SetStatus(QStringLiteral("Wpisz NIP firmy - dane z rejestrów są pobierane po NIP."), true);
        FocusField(cpfNip);
        return false;
    }
    QString message;
    bool found = false;
    {
        // The inner block ends the life of the wait cursor before the form is refilled and the
        // status is set.
        const TAppWaitCursor wait;
        // A failed lookup must not close the editor or lose typed data, so standard exceptions are
        // turned into a message and handled like "not found".
        try {
            found = FRegistryLookup(company, message);
        } catch (const std::exception &e) {
            found = false;
            message = TAppGuard::ErrorText(e);
        }
    }
    // Fills only the controls. FCompany keeps its old values until Save, so the user can correct
    // the fetched data or cancel. When nothing was found, the local copy is dropped together with
    // any change the lookup made to it.
    if (found)
        ShowCompany(company);
    // The message is shown after a success too, but then not as an error.
    SetStatus(message, !found);
    return found;
}

QWidget *TfrmCompany::ControlOf(TCompanyField AField) const
{
    // There is no default branch, so a compiler can warn when a new TCompanyField value has no
    // control assigned. The return after the switch covers values outside the enum.
    switch (AField) {
    case cpfNone:
        return nullptr;
    case cpfKind:
        return FcbKind;
    case cpfShortName:
        return FedShortName;
    case cpfName:
        return FedName;
    case cpfNip:
        return FedNip;
    case cpfEmail:
        return FedEmail;
    case cpfFirstName:
        return FedFirstName;
    case cpfLastName:
        return FedLastName;
    case cpfBirthDate:
        return FdeBirthDate;
    case cpfPhone:
        return FedPhone;
    case cpfAddressLine1:
        return FedAddressLine1;
    case cpfAddressLine2:
        return FedAddressLine2;
    case cpfRegon:
        return FedRegon;
    case cpfStartDate:
        return FdeStartDate;
    case cpfBdo:
        return FedBdo;
    case cpfCorrAddressLine1:
        return FedCorrAddressLine1;
    case cpfCorrAddressLine2:
        return FedCorrAddressLine2;
    case cpfVoivodeship:
        return FedVoivodeship;
    case cpfCounty:
        return FedCounty;
    case cpfCommune:
        return FedCommune;
    }
    return nullptr;
}

void TfrmCompany::keyPressEvent(QKeyEvent *AEvent)
{
    // Unlike the other windows built in code, this editor is a classic dialog: Esc cancels.
    if (AEvent->key() == Qt::Key_Escape && AEvent->modifiers() == Qt::NoModifier) {
        // Accepting the event stops it from travelling on to the parent widget. Esc pressed with a
        // modifier key does not come here and goes to the base class.
        AEvent->accept();
        reject();
        return;
    }
    TAppCodeForm::keyPressEvent(AEvent);
}

void TfrmCompany::ShowCompany(const TCompany &ACompany)
{
    FLoading = true;
    // Resets the flag on every way out, including an exception; otherwise the kind list would stop
    // reacting to the user.
    const auto loaded = qScopeGuard([this] { FLoading = false; });
    FcbKind->setCurrentIndex(static_cast<int>(ACompany.Kind));
    FedShortName->setText(ACompany.ShortName);
    FedName->setText(ACompany.Name);
    // Shown with hyphens, which NormalizeCompany removes again when the field is read back.
    FedNip->setText(NipText(ACompany));
    FedRegon->setText(ACompany.Regon);
    FedBdo->setText(ACompany.Bdo);
    FedEmail->setText(ACompany.Email);
    FedFirstName->setText(ACompany.FirstName);
    FedLastName->setText(ACompany.LastName);
    ShowDate(FdeBirthDate, ACompany.BirthDate);
    FedPhone->setText(ACompany.Phone);
    FedAddressLine1->setText(ACompany.AddressLine1);
    FedAddressLine2->setText(ACompany.AddressLine2);
    FedVoivodeship->setText(ACompany.Voivodeship);
    FedCounty->setText(ACompany.County);
    FedCommune->setText(ACompany.Commune);
    FedCorrAddressLine1->setText(ACompany.CorrAddressLine1);
    FedCorrAddressLine2->setText(ACompany.CorrAddressLine2);
    ShowDate(FdeStartDate, ACompany.StartDate);
    // Called directly because the list handler was held back by FLoading, and setting an unchanged
    // index emits no signal at all.
    UpdateKindCaptions();
}

void TfrmCompany::UpdateKindCaptions()
{
    const bool revenue = ChosenKind() == ckRevenueRecords;
    SetCaption(FedNip, revenue ? OptionalNipCaption : NipCaption);
    SetCaption(FedEmail, revenue ? RequiredEmailCaption : EmailCaption);
    // The BDO row is hidden but not cleared, so switching the kind there and back keeps the typed
    // number.
    SetControlVisible(FedBdo, !revenue);
}

void TfrmCompany::FocusField(TCompanyField AField)
{
    FocusControl(ControlOf(AField));
}

TCompanyKind TfrmCompany::ChosenKind() const
{
    // The index is -1 when nothing is selected. The range test keeps the cast within the enum and
    // falls back to ckBusiness.
    const int index = FcbKind->currentIndex();
    if (index < 0 || index >= CompanyKindCount)
        return ckBusiness;
    return static_cast<TCompanyKind>(index);
}
