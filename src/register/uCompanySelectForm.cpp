/*
 * Lets the user choose a company from a grid and, with the right to do so, add or edit one. Run
 * sets up the window, shows it modally and hands the focused company back after a confirmed
 * choice. LoadCompanies fills FCompanies and the grid together, and the two are matched by the id
 * column, not by row number. Adding and editing go through Recheck, which asks for the right again
 * and drops the window to viewing when it is refused. UpdateInfo brings the buttons and the side
 * text in line with the selection and the rights, so it has to follow each change of either.
 */
#include "uCompanySelectForm.h"

#include "uCompanyRepository.h"

#include <framework/uAppGrid.h>
#include <framework/uAppGridColumns.h>
#include <framework/uAppGuard.h>
#include <framework/uAppTheme.h>
#include <framework/uFormat.h>
#include <users/uUserRepository.h>

#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

namespace {

constexpr int ClientWidth = 840;
constexpr int ClientHeight = 480;
constexpr int ListHeight = 300;
constexpr int SideButtonWidth = 170;
constexpr int FooterButtonWidth = 110;

// These values are the column positions in the grid, so they must keep the order of the
// GridAddColumn calls in the constructor.
enum TCompanyColumn { ccId, ccShortName, ccIdentity, ccKind };

const QString ChooseFromListText = QStringLiteral("Wybierz firmę z listy.");
const QString ManageRefusedText = QStringLiteral(
    "Firmy dodaje i zmienia administrator albo użytkownik z prawem zmian w ewidencji i dostępem do wszystkich firm.");

} // namespace

TfrmCompanySelect::TfrmCompanySelect(QWidget *AOwner)
    : TAppCodeForm(AOwner, QStringLiteral("Wybór firmy"), QString())
{
    setObjectName(QStringLiteral("frmCompanySelect"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    resize(ClientWidth, ClientHeight);

    TAppLayoutGroup *companies = AddGroup(Body(), QStringLiteral("Firmy"), ldHorizontal);
    FtvCompanies = AddGrid(companies, ListHeight);
    FtvCompanies->setObjectName(QStringLiteral("tvCompanies"));
    // Selection and focus work through this id, so a grid row need not sit at the same position as
    // its company in FCompanies.
    GridAddColumn(FtvCompanies, QStringLiteral("Id"), TAppGridValueType::Integer, 0, true);
    GridAddColumn(FtvCompanies, QStringLiteral("Firma"), TAppGridValueType::String, 160, false);
    GridAddColumn(FtvCompanies, QStringLiteral("NIP / e-mail"), TAppGridValueType::String, 140,
                  false);
    GridAddColumn(FtvCompanies, QStringLiteral("Rodzaj"), TAppGridValueType::String, 130, false);

    TAppLayoutGroup *side = AddPanel(companies, ldVertical);
    side->SetAlignHorz(ahRight);
    FbtnNew = AddButton(
        side, QStringLiteral("Nowa firma"), aiAdd, [this] { AddCompany(); }, SideButtonWidth);
    FbtnNew->setObjectName(QStringLiteral("btnNew"));
    FbtnEdit = AddButton(
        side, QStringLiteral("Dane firmy"), aiSettings, [this] { EditSelected(); },
        SideButtonWidth);
    FbtnEdit->setObjectName(QStringLiteral("btnEdit"));
    FlblInfo = AddLabel(side, QString(), false);
    FlblInfo->setObjectName(QStringLiteral("lblInfo"));
    FlblInfo->setWordWrap(true);
    FlblInfo->setFixedWidth(SideButtonWidth);

    // The button has the result mrNone, so a click does not close the window by itself;
    // SelectClicked closes it once a company is confirmed.
    FbtnSelect = AddFooterButton(
        QStringLiteral("Wybierz"), aiOk, [this] { SelectClicked(); }, mrNone);
    FbtnSelect->setObjectName(QStringLiteral("btnSelect"));
    FbtnSelect->setFixedWidth(FooterButtonWidth);
    FbtnSelect->setDefault(true);
    FbtnCancel = AddFooterButton(QStringLiteral("Anuluj"), aiCancel, nullptr, mrCancel);
    FbtnCancel->setObjectName(QStringLiteral("btnCancel"));
    FbtnCancel->setFixedWidth(FooterButtonWidth);

    // The members are read when the function runs, not here, so the repository, lookup and right
    // check set after construction are the ones used.
    FEditCompany = [this](TCompany &ACompany) {
        return TfrmCompany::Execute(ACompany, FRepository, FRegistryLookup, FRightCheck);
    };
    FViewCompany = [](const TCompany &ACompany) { TfrmCompany::ExecuteReadOnly(ACompany); };

    // Passed to GuardSlot as the place for error messages, so they appear in the status line of
    // this window.
    const auto showError = [this](const QString &AMessage) { SetStatus(AMessage, true); };
    connect(FtvCompanies, &TAppGridView::FocusedRecordChanged, this,
            [this, showError] { GuardSlot(showError, [this] { UpdateInfo(); }); });
    FtvCompanies->OnCellDblClick = [this, showError](TAppGridView *, const TAppGridHit &AHit,
                                                     Qt::MouseButton AButton, Qt::KeyboardModifiers,
                                                     bool &AHandled) {
        // A double click with another button or outside the data rows stays unhandled and is left
        // to the grid.
        if (AButton != Qt::LeftButton || !AHit.IsDataRow())
            return;
        AHandled = true;
        GuardSlot(showError, [this] { SelectClicked(); });
    };
    // Runs last because it touches the grid, the buttons and the label, which must all exist by
    // then.
    UpdateInfo();
}

// For callers without a user: changes are allowed and no right check is set.
bool TfrmCompanySelect::Execute(TCompanyRepository *ARepository, TCompany &ACompany,
                                const TCompanyRegistryLookupFunc &ARegistryLookup,
                                const TCompanyFilterFunc &AFilter)
{
    return Run(ARepository, ACompany, true, {}, ARegistryLookup, AFilter);
}

// The given user decides what the window offers at first; the check reads the stored account again
// before a change, so a right withdrawn in the meantime counts.
bool TfrmCompanySelect::Execute(TCompanyRepository *ARepository, TCompany &ACompany,
                                const TUser &AUser, TUserRepository *AUsers,
                                const TCompanyRegistryLookupFunc &ARegistryLookup,
                                const TCompanyFilterFunc &AFilter)
{
    TCompanyRightCheck check;
    // Without a user repository the check stays empty and the rights in AUser alone decide.
    if (AUsers) {
        // The user is captured as a copy but the repository as a pointer, so the repository must
        // live as long as the window.
        check = [AUsers, AUser](QString &AMessage) {
            TUser stored;
            if (ReadStoredAccount(*AUsers, AUser, stored) && CanManageCompanies(stored))
                return true;
            AMessage = ManageRefusedText;
            return false;
        };
    }
    return Run(ARepository, ACompany, CanManageCompanies(AUser), check, ARegistryLookup, AFilter);
}

bool TfrmCompanySelect::Run(TCompanyRepository *ARepository, TCompany &ACompany, bool ACanManage,
                            const TCompanyRightCheck &ARightCheck,
                            const TCompanyRegistryLookupFunc &ARegistryLookup,
                            const TCompanyFilterFunc &AFilter)
{
    TAppTheme::Initialize();
    TfrmCompanySelect form;
    form.SetRegistryLookup(ARegistryLookup);
    form.SetFilter(AFilter);
    form.SetCanManage(ACanManage);
    form.SetRightCheck(ARightCheck);
    // Comes after the setters, because loading the list already applies the filter.
    form.Initialize(ARepository, ACompany.Id);
    // A function set in Exec takes the place of the modal loop and supplies its result.
    const int result = Exec ? Exec(form) : form.exec();
    TCompany selected;
    // ACompany is written only after this test, so cancelling or ending without a selection leaves
    // the caller's record unchanged.
    if (result != mrOk || !form.SelectedCompany(selected))
        return false;
    ACompany = selected;
    return true;
}

void TfrmCompanySelect::Initialize(TCompanyRepository *ARepository, qint32 ASelectedId)
{
    FRepository = ARepository;
    LoadCompanies(ASelectedId);
}

void TfrmCompanySelect::LoadCompanies(qint32 ASelectedId)
{
    // Read before anything is cleared: a list that cannot be read again leaves the one shown
    // usable.
    const TCompanies stored = FRepository ? FRepository->GetCompanies() : TCompanies();
    FCompanies.clear();
    FHiddenCount = 0;
    for (const TCompany &company : stored) {
        // The order matters: without a filter the first test succeeds and the empty function is
        // not called. With 5 stored companies, 2 accepted by the filter and 1 of the others added
        // in this window, 3 are shown and FHiddenCount is 2.
        if (!FFilter || FAddedIds.contains(company.Id) || FFilter(company))
            FCompanies.append(company);
        else
            ++FHiddenCount;
    }

    FtvCompanies->BeginUpdate();
    GridSetRowCount(FtvCompanies, int(FCompanies.size()));
    for (int row = 0; row < FCompanies.size(); ++row) {
        const TCompany &company = FCompanies.at(row);
        GridSetValue(FtvCompanies, row, ccId, company.Id);
        GridSetValue(FtvCompanies, row, ccShortName, company.ShortName);
        GridSetValue(FtvCompanies, row, ccIdentity, IdentityText(company));
        GridSetValue(FtvCompanies, row, ccKind, CompanyKindCaption(company.Kind));
    }
    FtvCompanies->EndUpdate();

    // When the wanted company is not in the list, for instance with id 0, the first row gets the
    // focus so that there is still something to choose.
    if (FCompanies.isEmpty())
        FtvCompanies->ClearFocus();
    else if (CompanyListIndexOf(FCompanies, ASelectedId) < 0)
        FtvCompanies->FocusRecord(0);
    SelectById(ASelectedId);
}

// An id that is not listed leaves the focus where it is. The side text is refreshed in either
// case, since locating the row already in focus need not report a change.
void TfrmCompanySelect::SelectById(qint32 AId)
{
    if (CompanyListIndexOf(FCompanies, AId) >= 0)
        GridLocateId(FtvCompanies, AId, ccId);
    UpdateInfo();
}

bool TfrmCompanySelect::SelectedCompany(TCompany &ACompany) const
{
    const qint64 id = GridFocusedId(FtvCompanies, ccId);
    // An id below 1 counts as no selection, so it is not looked up in the list.
    const qsizetype index = id < 1 ? -1 : CompanyListIndexOf(FCompanies, qint32(id));
    if (index < 0) {
        ACompany = TCompany();
        return false;
    }
    ACompany = FCompanies.at(index);
    return true;
}

// Shows the value that identifies the company: the e-mail for revenue records, the NIP for the
// other kind.
QString TfrmCompanySelect::IdentityText(const TCompany &ACompany)
{
    if (ACompany.Kind == ckRevenueRecords)
        return ACompany.Email;
    return QStringLiteral("NIP ") + NipText(ACompany);
}

bool TfrmCompanySelect::Recheck()
{
    // Starts as the general refusal, so there is a text even when FCanManage is already false and
    // the check is not asked; the check may replace it.
    QString refusal = ManageRefusedText;
    if (FCanManage && (!FRightCheck || FRightCheck(refusal)))
        return true;
    // The refusal holds from here on: "Nowa firma" disappears and EditSelected shows the data
    // read-only.
    SetCanManage(false);
    SetStatus(refusal, true);
    return false;
}

bool TfrmCompanySelect::AddCompany()
{
    if (!Recheck())
        return false;
    TCompany company = NewCompany(DefaultCompanyKind);
    // True means that the company was saved, so it has its database id, which the lines below
    // need.
    if (!FEditCompany || !FEditCompany(company))
        return false;
    // Shown whatever the filter says: the user has just made it and may want to choose it.
    FAddedIds.append(company.Id);
    // Must follow the entry in FAddedIds, or the filter could hide the new company at once.
    LoadCompanies(company.Id);
    SetStatus(Format(QStringLiteral("Dodano firmę %s."), {company.ShortName}));
    return true;
}

bool TfrmCompanySelect::EditSelected()
{
    TCompany company;
    if (!SelectedCompany(company)) {
        SetStatus(ChooseFromListText, true);
        return false;
    }
    // Whoever may not change the person still sees the data printed on the register.
    if (!FCanManage) {
        if (FViewCompany)
            FViewCompany(company);
        // False because nothing was changed, although the data was shown.
        return false;
    }
    // A right lost since the window opened ends this attempt with a message; the next click then
    // opens the read-only view.
    if (!Recheck())
        return false;
    if (!FEditCompany || !FEditCompany(company))
        return false;
    // Reads the list again instead of changing one row. If the filter no longer accepts the edited
    // company, it leaves the list and the first row takes the focus.
    LoadCompanies(company.Id);
    SetStatus(Format(QStringLiteral("Zapisano firmę %s."), {company.ShortName}));
    return true;
}

// Changes nothing but the status line. The hint depends on the case: choose from the list, add a
// company, or turn to the administrator when the user may not add one.
bool TfrmCompanySelect::ConfirmSelection()
{
    TCompany company;
    if (SelectedCompany(company))
        return true;
    if (!FCompanies.isEmpty())
        SetStatus(ChooseFromListText, true);
    else if (FCanManage)
        SetStatus(QStringLiteral("Dodaj firmę, aby rozpocząć pracę."), true);
    else
        SetStatus(QStringLiteral("Brak firmy do wyboru - firmy dodaje administrator."), true);
    return false;
}

void TfrmCompanySelect::UpdateInfo()
{
    TCompany company;
    const bool selected = SelectedCompany(company);
    SetControlVisible(FbtnNew, FCanManage);
    // Does not depend on FCanManage, because without the right the same button opens the read-only
    // view.
    SetControlEnabled(FbtnEdit, selected);
    SetControlEnabled(FbtnSelect, selected);
    // An empty list has two meanings, told apart by FHiddenCount. With no stored companies a user
    // who may manage is invited to add the first; with 3 stored and all 3 filtered out even that
    // user gets the warning about access.
    if (selected) {
        QString text = CompanyKindCaption(company.Kind);
        if (!company.Nip.isEmpty())
            text += QStringLiteral("\r\nNIP: ") + NipText(company);
        if (!company.Email.isEmpty())
            text += QStringLiteral("\r\nE-mail: ") + company.Email;
        ShowInfo(text, false);
    } else if (!FCompanies.isEmpty()) {
        ShowInfo(ChooseFromListText, false);
    } else if (FHiddenCount == 0 && FCanManage) {
        ShowInfo(QStringLiteral(
                     "Brak firm w bazie danych - dodaj pierwszą firmę przyciskiem „Nowa firma”."),
                 false);
    } else {
        // Also for a user who may not add companies: only the administrator can help then.
        ShowInfo(
            QStringLiteral(
                "Nie masz dostępu do żadnej firmy z bazy danych - firmy przydziela administrator w oknie użytkownika (zakładka „Firmy”)."),
            true);
    }
}

// Refreshes at once, since the visibility of "Nowa firma" follows this flag.
void TfrmCompanySelect::SetCanManage(bool ACanManage)
{
    FCanManage = ACanManage;
    UpdateInfo();
}

void TfrmCompanySelect::ThemeChanged()
{
    TAppCodeForm::ThemeChanged();
    // ShowInfo sets the label's colour by hand, so it has to be taken again from the new theme.
    UpdateInfo();
}

void TfrmCompanySelect::keyPressEvent(QKeyEvent *AEvent)
{
    // The Enter key of the numeric keypad arrives with KeypadModifier, so it counts as plain; with
    // Ctrl, Alt or Shift the key goes to the base class.
    const bool plain =
        AEvent->modifiers() == Qt::NoModifier || AEvent->modifiers() == Qt::KeypadModifier;
    if (plain && AEvent->key() == Qt::Key_Escape) {
        AEvent->accept();
        reject();
        return;
    }
    // Enter chooses even while "Wybierz" is disabled, so that an empty list says what to do.
    if (plain && (AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter)) {
        AEvent->accept();
        GuardSlot([this](const QString &AMessage) { SetStatus(AMessage, true); },
                  [this] { SelectClicked(); });
        return;
    }
    TAppCodeForm::keyPressEvent(AEvent);
}

void TfrmCompanySelect::SelectClicked()
{
    // Without a confirmed company the window stays open with the hint in the status line.
    if (ConfirmSelection())
        done(mrOk);
}

void TfrmCompanySelect::ShowInfo(const QString &AText, bool AIsWarning)
{
    FInfoIsWarning = AIsWarning;
    FlblInfo->setText(AText);
    QPalette palette = FlblInfo->palette();
    // The normal colour is set explicitly too; otherwise a text that follows a warning would keep
    // the warning colour.
    palette.setColor(QPalette::WindowText,
                     AIsWarning ? TAppTheme::WarningColor() : TAppTheme::TextColor());
    FlblInfo->setPalette(palette);
}
