/*
 * Keeps one person's sales list in memory and shows it as a grid of entries, a grid of limit
 * periods and a coloured summary line. Initialize has to come before any load or command: it binds
 * the repository, the rights and the day, then LoadData reads the whole list into FAll and the
 * Fill methods rebuild the year list, both grids and the summary. Adding, editing and deleting
 * check the current rights, write through the repository and, once that succeeds, load again
 * instead of patching the lists. Changing the date range or the year recomputes the parts that
 * depend on it from FAll. FLoading mutes those change handlers while the code itself sets the
 * controls, and a non-empty FLoadError marks the list as unusable.
 */
#include "uRevenueRegisterForm.h"

#include "uPrintReport.h"
#include "uRevenueRegisterRepository.h"

#include <framework/uAppDateRange.h>
#include <framework/uAppDateText.h>
#include <framework/uAppDialog.h>
#include <framework/uAppGrid.h>
#include <framework/uAppGridColumns.h>
#include <framework/uAppGridSearch.h>
#include <framework/uAppGuard.h>
#include <framework/uAppLayout.h>
#include <framework/uAppTheme.h>
#include <framework/uDateUtils.h>
#include <framework/uFormat.h>
#include <users/uUser.h>
#include <users/uUserRepository.h>

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

namespace {

constexpr int ClientWidth = 1100;
constexpr int ClientHeight = 640;
constexpr int ListHeight = 300;
constexpr int YearWidth = 90;
constexpr int SearchWidth = 200;

// The values are column numbers, so their order must match the order in which the constructor adds
// the columns to FEntriesView. A column added in one place and not in the other would shift values
// into the wrong cells.
enum TEntryColumn {
    ecId,
    ecNumber,
    ecSaleDate,
    ecAmount,
    ecMonth,
    ecQuarter,
    ecRemaining,
    ecDescription,
    ecDocument
};

// Tied in the same way to the order of the columns added to FPeriodsView.
enum TPeriodColumn {
    pcStart,
    pcEnd,
    pcName,
    pcRevenue,
    pcLimit,
    pcUsedPercent,
    pcRemaining,
    pcExceededOn
};

const QString RegisterTitle = QStringLiteral("Kolvarina sprzedaży");
const QString NoEditRightText = QStringLiteral("Brak prawa zmian - kolvarina tylko do podglądu.");
const QString NoPrintRightText = QStringLiteral("Brak prawa wydruku ewidencji.");
const QString MoneyFormat = QStringLiteral(",0.00");

// The message of what the body raised; empty when it ran through.
template <typename Body> QString ErrorOf(Body &&ABody)
{
    // Callers use the text both as the failure flag and as the status message, so empty has to
    // mean success.
    QString message;
    GuardSlot([&message](const QString &AMessage) { message = AMessage; },
              std::forward<Body>(ABody));
    return message;
}

QVariant MoneyValue(TMoney AValue)
{
    // The amount travels as a TMoney inside the variant; the display format comes from the column,
    // not from here.
    return QVariant::fromValue(AValue);
}

void AddMoneyColumn(TAppGridView *AView, const QString &ACaption, int AWidth)
{
    GridSetColumnFormat(GridAddColumn(AView, ACaption, TAppGridValueType::Currency, AWidth, false),
                        MoneyFormat);
}

} // namespace

TfrmRevenueRegister::TfrmRevenueRegister(QWidget *AOwner)
    : TAppCodeForm(AOwner, RegisterTitle, QString())
{
    setObjectName(QStringLiteral("frmRevenueRegister"));
    resize(ClientWidth, ClientHeight);

    // The row is made first because the date filter, the two print buttons and the search box are
    // all placed in it.
    FFilterRow = TAppDateRangeFilter::AddPanel(Body());
    // OnChange is attached near the end of the constructor, so setting up the filter here cannot
    // start a fill before the grids exist.
    FDates = new TAppDateRangeFilter(this, FFilterRow, QStringLiteral("Zakres:"), drpThisYear, {},
                                     TDateUtils::Today());
    FbtnPrint = AddButton(
        FFilterRow, QStringLiteral("Drukuj ewidencję"), aiPrint, [this] { Print(); }, 0);
    FbtnPrint->setObjectName(QStringLiteral("btnPrint"));
    FbtnPrintYear = AddButton(
        FFilterRow, QStringLiteral("Zestawienie roczne"), aiBilling, [this] { PrintYear(); }, 0);
    FbtnPrintYear->setObjectName(QStringLiteral("btnPrintYear"));

    TAppLayoutGroup *summaryRow = AddPanel(Body(), ldHorizontal);
    // The summary wraps instead of ending in an ellipsis: once the limit is passed it carries
    // the seven days in which the activity must be registered, which no one must miss.
    FSummary = AddLabel(summaryRow, QString(), true);
    FSummary->setObjectName(QStringLiteral("lblSummary"));

    TAppLayoutGroup *tabs = AddGroup(Body(), QString(), ldTabbed);
    TAppLayoutGroup *entriesTab = AddGroup(tabs, QStringLiteral("Wpisy"), ldVertical);
    TAppLayoutGroup *commands = AddPanel(entriesTab, ldHorizontal);
    FbtnAdd = AddButton(
        commands, QStringLiteral("Dodaj"), aiAdd, [this] { AddEntry(); }, 0);
    FbtnAdd->setObjectName(QStringLiteral("btnAdd"));
    FbtnEdit = AddButton(
        commands, QStringLiteral("Zmień"), aiEdit, [this] { EditEntry(SelectedIndex()); }, 0);
    FbtnEdit->setObjectName(QStringLiteral("btnEdit"));
    FbtnDelete = AddButton(
        commands, QStringLiteral("Usuń"), aiDelete, [this] { DeleteEntry(SelectedIndex()); }, 0);
    FbtnDelete->setObjectName(QStringLiteral("btnDelete"));

    FEntriesView = AddGrid(entriesTab, ListHeight);
    FEntriesView->setObjectName(QStringLiteral("tvEntries"));
    // Carries the entry's Id in each row, so that FocusStored can find a stored entry again after
    // the grid has been refilled.
    GridAddColumn(FEntriesView, QStringLiteral("Id"), TAppGridValueType::Integer, 0, true);
    GridAddColumn(FEntriesView, QStringLiteral("Lp."), TAppGridValueType::Integer, 50, false);
    GridAddDateColumn(FEntriesView, QStringLiteral("Data sprzedaży"), 100);
    AddMoneyColumn(FEntriesView, QStringLiteral("Kwota sprzedaży"), 120);
    AddMoneyColumn(FEntriesView, QStringLiteral("Narastająco w miesiącu"), 150);
    AddMoneyColumn(FEntriesView, QStringLiteral("Narastająco w kwartale"), 150);
    AddMoneyColumn(FEntriesView, QStringLiteral("Do limitu okresu"), 130);
    GridAddColumn(FEntriesView, QStringLiteral("Opis"), TAppGridValueType::String, 260, false);
    GridAddColumn(FEntriesView, QStringLiteral("Dowód sprzedaży"), TAppGridValueType::String, 140,
                  false);
    // Only the entries are searched; the limit periods are few and have nothing to find.
    FGridSearch = new TAppGridSearch(this, FFilterRow, {FEntriesView}, SearchWidth);

    TAppLayoutGroup *limitTab = AddGroup(tabs, QStringLiteral("Limit przychodu"), ldVertical);
    TAppLayoutGroup *yearRow = AddPanel(limitTab, ldHorizontal);
    // Starts without items; FillYears puts the years in once a repository is bound.
    FYear = AddCombo(yearRow, QStringLiteral("Rok:"), {}, YearWidth);
    FYear->setObjectName(QStringLiteral("cbYear"));
    // The rule as the periods below apply it: half of the wage until June 2023.
    AddLabel(
        yearRow,
        QStringLiteral(
            "Od 2026 r. limit - 225% minimalnego wynagrodzenia w kwartale; wcześniej - w miesiącu (75%, do czerwca 2023 r. - 50%). Przekroczenie: wniosek o wpis do CEIDG w ciągu 7 dni."),
        true)
        ->setObjectName(QStringLiteral("lblLimitRule"));
    FPeriodsView = AddGrid(limitTab, ListHeight);
    FPeriodsView->setObjectName(QStringLiteral("tvPeriods"));
    GridAddDateColumn(FPeriodsView, QStringLiteral("Od"), 90);
    GridAddDateColumn(FPeriodsView, QStringLiteral("Do"), 90);
    GridAddColumn(FPeriodsView, QStringLiteral("Kwartał / miesiąc"), TAppGridValueType::String, 160,
                  false);
    AddMoneyColumn(FPeriodsView, QStringLiteral("Przychód"), 120);
    AddMoneyColumn(FPeriodsView, QStringLiteral("Limit"), 120);
    GridSetColumnFormat(GridAddColumn(FPeriodsView, QStringLiteral("Wykorzystanie limitu (%)"),
                                      TAppGridValueType::Float, 160, false),
                        QStringLiteral(",0.0"));
    AddMoneyColumn(FPeriodsView, QStringLiteral("Pozostało do limitu"), 140);
    GridAddDateColumn(FPeriodsView, QStringLiteral("Przekroczenie limitu"), 140);

    // The framework has no result of its own for "close"; a tab closes on any result.
    FbtnClose = AddFooterButton(QStringLiteral("Zamknij"), aiExit, nullptr, mrCancel);
    FbtnClose->setObjectName(QStringLiteral("btnClose"));

    // The default editor gets two callbacks: LimitInfo, which works out the limit with the edited
    // values included, and the store procedure, which lets the dialog save while it is still open.
    // SetEntryEditor can replace the whole function.
    FEntryEditor = [this](TRevenueEntry &AEntry, const TRevenueEntryStoreProc &AStore) {
        return TfrmRevenueEntry::Execute(
            AEntry,
            [this](const TRevenueEntry &AEdited, bool &AIsWarning) {
                return LimitInfo(AEdited, AIsWarning);
            },
            AStore);
    };
    FConfirm = [](const QString &AQuestion) {
        return TAppDialog::Confirm(AQuestion, RegisterTitle, false, QStringLiteral("Usuń"));
    };
    FPrinter = [this](const TPrintDocument &ADocument) {
        TPrintReport::ShowDocument(ADocument, this);
    };

    // A window left open past midnight, and so past the end of a month or quarter, shows
    // the limit of the new period.
    auto *dateTimer = new QTimer(this);
    dateTimer->setObjectName(QStringLiteral("tmrData"));
    dateTimer->setInterval(DateCheckIntervalMs);
    connect(dateTimer, &QTimer::timeout, this,
            [this] { RunGuarded([this] { CheckDateChange(); }); });
    dateTimer->start();

    // The filter can report a change before Initialize has bound a repository, or while the code
    // sets the preset itself; both are ignored. FillEntries has to run before FillSummary, because
    // the summary counts and sums FShown. The periods are left alone, as they depend on the year
    // box and not on this range.
    FDates->OnChange = [this] {
        RunGuarded([this] {
            if (FLoading || !FRepository)
                return;
            FollowToday();
            FillEntries();
            FillSummary();
        });
    };
    // The year affects the second tab alone, so neither the entries nor the summary is recomputed.
    connect(FYear, &QComboBox::currentIndexChanged, this, [this] {
        RunGuarded([this] {
            if (FLoading || !FRepository)
                return;
            FillPeriods();
        });
    });
    FEntriesView->OnCellDblClick = [this](TAppGridView *, const TAppGridHit &AHit,
                                          Qt::MouseButton AButton, Qt::KeyboardModifiers,
                                          bool &AHandled) {
        // Other buttons and clicks outside the data rows stay unhandled and keep the grid's own
        // behaviour.
        if (AButton != Qt::LeftButton || !AHit.IsDataRow())
            return;
        AHandled = true;
        RunGuarded([this] {
            const int index = SelectedIndex();
            // Without a selected record nothing happens, whereas EditEntry with -1 would put a
            // message in the status line.
            if (index >= 0)
                EditEntry(index);
        });
    };
    FEntriesView->OnKeyDown = [this](TAppGridView *, QKeyEvent *AKey, bool &AHandled) {
        // Enter is taken over just while a record is selected; otherwise AHandled stays as it was
        // and the grid deals with the key.
        if ((AKey->key() != Qt::Key_Return && AKey->key() != Qt::Key_Enter) || SelectedIndex() < 0)
            return;
        AHandled = true;
        AKey->accept();
        RunGuarded([this] { EditEntry(SelectedIndex()); });
    };
}

TfrmRevenueRegister::~TfrmRevenueRegister() = default;

TfrmRevenueRegister *
TfrmRevenueRegister::CreateForUser(std::unique_ptr<TRevenueRegisterRepository> ARepository,
                                   const TCompany &ACompany, const TUser &AUser, bool AAllowEdit,
                                   QWidget *AOwner, TUserRepository *AUsers)
{
    // Held by a unique_ptr until the end, so an exception from Initialize destroys the form
    // together with the repository it has already taken over.
    auto form = std::make_unique<TfrmRevenueRegister>(AOwner);
    // Taken before the move, which leaves ARepository empty.
    TRevenueRegisterRepository *repository = ARepository.get();
    form->FOwnedRepository = std::move(ARepository);
    // Set before Initialize, which then finds the owned pointer equal to the one it is given and
    // leaves it alone. With a null repository the flag stays false and Initialize raises.
    form->FOwnsRepository = repository != nullptr;
    form->Initialize(repository, ACompany, RevenueRegisterRights(AUser, AAllowEdit), AUser.Login);
    if (AUsers) {
        // The user and AAllowEdit are copied into the function, but AUsers is kept as a plain
        // pointer, so the user repository must outlive the window.
        form->SetCurrentRights([AUsers, AUser, AAllowEdit] {
            TUser stored;
            // An account deleted meanwhile has no rights left.
            ReadStoredAccount(*AUsers, AUser, stored);
            return RevenueRegisterRights(stored, AAllowEdit);
        });
    }
    return form.release();
}

void TfrmRevenueRegister::Initialize(TRevenueRegisterRepository *ARepository,
                                     const TCompany &ACompany, bool ACanEdit, const QString &AUser,
                                     const QDate &AToday)
{
    TRevenueRegisterRights rights;
    rights.Add = ACanEdit;
    rights.Edit = ACanEdit;
    rights.Delete = ACanEdit;
    rights.Print = true;
    Initialize(ARepository, ACompany, rights, AUser, AToday);
}

void TfrmRevenueRegister::Initialize(TRevenueRegisterRepository *ARepository,
                                     const TCompany &ACompany,
                                     const TRevenueRegisterRights &ARights, const QString &AUser,
                                     const QDate &AToday)
{
    // Checked before any field is assigned, so a refused call leaves an earlier binding intact.
    if (!ARepository)
        throw EArgumentError(QStringLiteral("Kolvarina sprzedaży wymaga repozytorium."));
    FRepository = ARepository;
    // An owning window that is bound to a different repository frees the old one and takes the new
    // one. The comparison matters: resetting a unique_ptr to the pointer it already holds would
    // delete the object still in use.
    if (FOwnsRepository && FOwnedRepository.get() != ARepository)
        FOwnedRepository.reset(ARepository);
    FCompany = ACompany;
    FRights = ARights;
    FUser = AUser;
    // Must be set before Today() is called below, since Today() prefers this day to the clock.
    FToday = AToday;
    SetTitle(RegisterTitle,
             Format(QStringLiteral("%s (%s)"), {FCompany.ShortName, FCompany.Email}));
    {
        // Setting the day and the preset may fire OnChange, which would fill the grid from a list
        // not yet read. The scope guard lowers the flag even if one of the calls raises, and the
        // block ends before LoadData.
        FLoading = true;
        const auto loaded = qScopeGuard([this] { FLoading = false; });
        FDates->SetToday(Today());
        FDates->SetPreset(drpThisYear);
    }
    // The result is not needed here: a failed read does not raise, it leaves an empty window with
    // the reason in the status line and in FLoadError.
    LoadData();
}

bool TfrmRevenueRegister::LoadData()
{
    FollowToday();
    FAll.clear();
    FSkipped.clear();
    // Nothing in the window shows who created an entry or when, so the list leaves them out.
    FLoadError =
        ErrorOf([this] { FAll = FRepository->GetListedEntries(QDate(), QDate(), &FSkipped); });
    // A read that failed halfway may have left some rows behind, so both lists are emptied again;
    // partial sums would look like real ones.
    if (!FLoadError.isEmpty()) {
        FAll.clear();
        FSkipped.clear();
        SetStatus(FLoadError, true);
    } else if (!FSkipped.isEmpty()) {
        SetStatus(SkippedEntriesText(FSkipped), true);
    }
    // The order matters. FillPeriods takes its year from the box that FillYears rebuilds, and
    // FillSummary uses the FShown that FillEntries builds. FillYears mutes the handler of the year
    // box, so the periods have to be filled explicitly here.
    FillYears();
    FillEntries();
    FillPeriods();
    FillSummary();
    return FLoadError.isEmpty();
}

QString TfrmRevenueRegister::LimitInfo(const TRevenueEntry &AEntry, bool &AIsWarning) const
{
    // An empty text with the warning off means there is nothing to say, as for an entry whose date
    // is not valid yet.
    AIsWarning = false;
    if (!AEntry.SaleDate.isValid())
        return {};
    if (!FLoadError.isEmpty()) {
        // Without the other entries the period's figures would be this entry's alone.
        AIsWarning = true;
        return QStringLiteral(
            "Nie można obliczyć limitu przychodu - nie wczytano wpisów ewidencji.");
    }
    // Builds the register as it would be after saving: the stored version of the entry is left out
    // and the edited one added. If the other entries make 1000 and this one goes from 100 to 250,
    // the list sums to 1250, not 1350. A new entry has Id 0 and replaces nothing.
    TRevenueEntries entries;
    entries.reserve(FAll.size() + 1);
    for (const TRevenueEntry &entry : FAll) {
        if (AEntry.Id == 0 || entry.Id != AEntry.Id)
            entries.append(entry);
    }
    entries.append(AEntry);
    const TRevenuePeriodSummary summary = LimitSummaryAt(entries, AEntry.SaleDate);
    // A period without a positive limit has nothing to measure against, so no text is returned.
    if (summary.Rule.Limit <= TMoney())
        return {};
    AIsWarning = summary.Exceeded() || summary.ReachesWarningShare();
    QString text = QStringLiteral("Razem z tym wpisem - ") + LimitText(summary) + QLatin1Char('.');
    if (summary.Exceeded())
        text += QStringLiteral(" Limit przekroczony!");
    return text;
}

int TfrmRevenueRegister::SelectedIndex() const
{
    // The row number from the grid is checked against FShown, so callers may use any result other
    // than -1 as an index without a further check.
    const int index = GridFocusedRow(FEntriesView);
    return index >= 0 && index < FShown.size() ? index : -1;
}

void TfrmRevenueRegister::RefreshRights()
{
    // While no function is set, the rights given to Initialize stay in force.
    if (FCurrentRights)
        FRights = FCurrentRights();
}

bool TfrmRevenueRegister::AddEntry()
{
    RefreshRights();
    if (!FRights.Add) {
        SetStatus(NoEditRightText, true);
        return false;
    }
    FollowToday();
    const TAppDateRange range = FDates->Range();
    const QDate today = Today();
    TRevenueEntry entry;
    // Proposes today when the range has no end or includes today, otherwise the last day of the
    // range. With a range of 1 to 31 March and today 10 May the new entry starts at 31 March, so
    // that it lands in the list on screen.
    entry.SaleDate = range.DateTo.isNull() || range.Contains(today) ? today : range.DateTo;
    if (!EditAndStore(entry))
        return false;
    // LoadData runs before FocusStored is entered, so the row is looked up in the refilled grid.
    // The Id and number are read from the entry that EditAndStore worked on by reference.
    FocusStored(entry.Id, LoadData());
    ReportStored(Format(QStringLiteral("Dodano wpis nr %d."), {entry.Number}));
    return true;
}

bool TfrmRevenueRegister::EditEntry(int AIndex)
{
    RefreshRights();
    if (!CheckSelection(AIndex, FRights.Edit))
        return false;
    // Works on a copy: a cancelled edit leaves the shown list untouched, and LoadData below
    // replaces FShown while the entry is still needed.
    TRevenueEntry entry = FShown.at(AIndex);
    if (!EditAndStore(entry))
        return false;
    FocusStored(entry.Id, LoadData());
    ReportStored(Format(QStringLiteral("Zapisano wpis nr %d."), {entry.Number}));
    return true;
}

bool TfrmRevenueRegister::DeleteEntry(int AIndex)
{
    RefreshRights();
    if (!CheckSelection(AIndex, FRights.Delete))
        return false;
    // Copied because the reload below rebuilds FShown, while the number is still needed for the
    // status text.
    const TRevenueEntry entry = FShown.at(AIndex);
    const QString question =
        Format(QStringLiteral("Usunąć wpis nr %d z %s na kwotę %s zł?"),
               {entry.Number, TAppDateText::FormatDate(entry.SaleDate), MoneyText(entry.Amount)});
    // Without a confirm function nothing is deleted.
    if (!FConfirm || !FConfirm(question))
        return false;
    // The question may have stood open for a long time.
    RefreshRights();
    if (!FRights.Delete) {
        SetStatus(NoEditRightText, true);
        return false;
    }
    // Tells two outcomes apart: an error leaves the list on screen as it is, while a call that ran
    // but returned false means there was no such entry, and the list is read again.
    bool deleted = false;
    const QString error =
        ErrorOf([this, &entry, &deleted] { deleted = FRepository->DeleteEntry(entry.Id); });
    if (!error.isEmpty()) {
        SetStatus(error, true);
        return false;
    }
    // Reloaded before the status is set, because LoadData writes its own status and ReportStored
    // depends on the FLoadError and FSkipped it leaves behind.
    LoadData();
    if (!deleted) {
        // Another program deleted it first: the list shows what is left.
        FEntriesView->ClearFocus();
        SetStatus(QStringLiteral("Wpis ewidencji nie istnieje - mógł zostać usunięty."), true);
        return false;
    }
    FEntriesView->ClearFocus();
    ReportStored(Format(QStringLiteral("Usunięto wpis nr %d."), {entry.Number}));
    return true;
}

bool TfrmRevenueRegister::Print()
{
    if (!CheckPrint())
        return false;
    // The printout is built from FAll and the two dates, not from the grid, so a search or a
    // changed sort order on screen does not affect it.
    const TAppDateRange range = FDates->Range();
    const QString error = ErrorOf([this, &range] {
        const TPrintDocument document =
            BuildRegisterPrintout(FCompany, range.DateFrom, range.DateTo, FAll);
        if (FPrinter)
            FPrinter(document);
    });
    if (!error.isEmpty()) {
        SetStatus(error, true);
        return false;
    }
    return true;
}

bool TfrmRevenueRegister::PrintYear()
{
    if (!CheckPrint())
        return false;
    // The year of the range shown, not of the limit tab: the summary goes with the list.
    const QDate end = FDates->Range().DateTo;
    // The end of the range decides: 1 July 2023 to 30 June 2024 gives the summary of 2024. A range
    // without an end gives the current year.
    const int year = end.isValid() ? end.year() : Today().year();
    const QString error = ErrorOf([this, year] {
        const TPrintDocument document = BuildAnnualSummary(FCompany, year, FAll);
        if (FPrinter)
            FPrinter(document);
    });
    if (!error.isEmpty()) {
        SetStatus(error, true);
        return false;
    }
    return true;
}

QDate TfrmRevenueRegister::Today() const
{
    return FToday.isValid() ? FToday : TDateUtils::Today();
}

void TfrmRevenueRegister::SetOwnsRepository(bool AOwns)
{
    // Set before Initialize, the flag makes Initialize take the repository over; set afterwards,
    // the bound repository is taken over here. Turning it off lets the pointer go without freeing
    // it, so the caller is then responsible for it, while FRepository keeps using it.
    FOwnsRepository = AOwns;
    if (AOwns && FRepository && !FOwnedRepository)
        FOwnedRepository.reset(FRepository);
    else if (!AOwns && FOwnedRepository)
        static_cast<void>(FOwnedRepository.release());
}

void TfrmRevenueRegister::ThemeChanged()
{
    // The summary colour was taken from the theme when it was last set, so it has to be chosen
    // again after the base class has handled the change.
    TAppCodeForm::ThemeChanged();
    ApplySummaryColor();
}

QWidget *TfrmRevenueRegister::InitialFocusControl() const
{
    return FEntriesView->Site();
}

void TfrmRevenueRegister::FillYears()
{
    // An empty list marks the first fill. Later it holds at least the current year, which is added
    // below even when reading the years fails.
    const bool first = FYears.isEmpty();
    const int todayYear = Today().year();
    // Read before FYears is replaced, because SelectedYear translates the index of the box through
    // the old list.
    const int remembered = first ? 0 : SelectedYear();
    QList<int> years;
    const QString error = ErrorOf([this, &years] { years = FRepository->GetYears(); });
    if (!error.isEmpty()) {
        years.clear();
        SetStatus(error, true);
    }
    std::sort(years.begin(), years.end());
    // Inserted at its sorted place: 2022 and 2024 with today in 2023 become 2022, 2023, 2024. The
    // order has to hold because the position in the box is used as an index into FYears.
    if (!years.contains(todayYear))
        years.insert(std::lower_bound(years.begin(), years.end(), todayYear), todayYear);
    FYears = years;

    int target = remembered;
    // On the first fill the limit tab opens on the year in which the date range ends; later fills
    // keep the user's choice.
    if (first) {
        const QDate end = FDates->Range().DateTo;
        target = end.isValid() ? end.year() : todayYear;
    }
    // The chosen year can disappear, for instance when its last entry is deleted. The current year
    // is certain to be in the list, so the lookup below finds an index.
    if (!FYears.contains(target))
        target = todayYear;

    // Clearing the box, adding items and choosing one each can emit currentIndexChanged, which
    // would compute the periods for years that are just passing through.
    FLoading = true;
    const auto loaded = qScopeGuard([this] { FLoading = false; });
    FYear->clear();
    for (const int year : std::as_const(FYears))
        FYear->addItem(QString::number(year));
    FYear->setCurrentIndex(int(FYears.indexOf(target)));
}

void TfrmRevenueRegister::FillEntries()
{
    const TAppDateRange range = FDates->Range();
    const TRevenueEntries sorted = SortEntries(FAll);
    // Paired with the sorted list by position, so both must come from the same FAll. The totals
    // are computed before filtering: with sales of 100 on 3 March and 50 on 20 March, a range
    // starting on 15 March shows one row whose monthly total is 150.
    const TRevenueRunnings running = RunningTotals(FAll);
    FShown.clear();
    FShownRunning.clear();
    // Counted first, so that the lists are made once at their size.
    const qsizetype shown =
        std::count_if(sorted.cbegin(), sorted.cend(), [&range](const TRevenueEntry &AEntry) {
            return range.Contains(AEntry.SaleDate);
        });
    FShown.reserve(shown);
    FShownRunning.reserve(shown);
    // The running totals are those of the whole register, whatever part of it is shown.
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        if (range.Contains(sorted.at(i).SaleDate)) {
            FShown.append(sorted.at(i));
            FShownRunning.append(running.at(i));
        }
    }

    FEntriesView->BeginUpdate();
    // Ends the update on every way out, also when filling a cell raises; otherwise the grid would
    // stay in its update state.
    const auto updated = qScopeGuard([this] { FEntriesView->EndUpdate(); });
    // The row count is set before the cells are written. Record n of the grid is FShown[n], which
    // SelectedIndex and the commands rely on.
    GridSetRowCount(FEntriesView, int(FShown.size()));
    for (int row = 0; row < FShown.size(); ++row) {
        const TRevenueEntry &entry = FShown.at(row);
        const TRevenueRunning &totals = FShownRunning.at(row);
        GridSetValue(FEntriesView, row, ecId, entry.Id);
        GridSetValue(FEntriesView, row, ecNumber, entry.Number);
        GridSetDate(FEntriesView, row, ecSaleDate, entry.SaleDate);
        GridSetValue(FEntriesView, row, ecAmount, MoneyValue(entry.Amount));
        GridSetValue(FEntriesView, row, ecMonth, MoneyValue(totals.Month));
        GridSetValue(FEntriesView, row, ecQuarter, MoneyValue(totals.Quarter));
        GridSetValue(FEntriesView, row, ecRemaining, MoneyValue(totals.Remaining()));
        GridSetValue(FEntriesView, row, ecDescription, entry.Description);
        GridSetValue(FEntriesView, row, ecDocument, entry.Document);
    }
}

void TfrmRevenueRegister::FillPeriods()
{
    // Periods of a list that could not be read would claim an untouched limit.
    FPeriods =
        FLoadError.isEmpty() ? PeriodSummaries(FAll, SelectedYear()) : TRevenuePeriodSummaries();
    FPeriodsView->BeginUpdate();
    const auto updated = qScopeGuard([this] { FPeriodsView->EndUpdate(); });
    GridSetRowCount(FPeriodsView, int(FPeriods.size()));
    for (int row = 0; row < FPeriods.size(); ++row) {
        const TRevenuePeriodSummary &period = FPeriods.at(row);
        GridSetDate(FPeriodsView, row, pcStart, period.Rule.PeriodStart);
        GridSetDate(FPeriodsView, row, pcEnd, period.Rule.PeriodEnd);
        GridSetValue(FPeriodsView, row, pcName, period.Rule.PeriodName());
        GridSetValue(FPeriodsView, row, pcRevenue, MoneyValue(period.Revenue));
        GridSetValue(FPeriodsView, row, pcLimit, MoneyValue(period.Rule.Limit));
        // The share comes in tenths of a percent, so 853 is shown as 85.3. Dividing as double
        // keeps that last digit.
        GridSetValue(FPeriodsView, row, pcUsedPercent, double(period.UsedPercentTenths()) / 10.0);
        GridSetValue(FPeriodsView, row, pcRemaining, MoneyValue(period.Remaining()));
        GridSetDate(FPeriodsView, row, pcExceededOn, period.ExceededOn);
    }
}

void TfrmRevenueRegister::FillSummary()
{
    // Cleared first so that a failed load does not keep the flags of an earlier one; the error
    // colour then follows from FLoadError itself.
    FLimitExceeded = false;
    FLimitWarning = false;
    QString text;
    if (!FLoadError.isEmpty()) {
        text = QStringLiteral(
            "Nie wczytano wpisów ewidencji - nie można pokazać sprzedaży ani limitu przychodu.");
    } else {
        const QDate today = Today();
        // Remembered so that CheckDateChange can tell when this text has become out of date.
        FSummaryDay = today;
        bool exceeded = false;
        const QString warning = LimitWarning(FAll, today, exceeded);
        // The two halves cover different entries: count and sum are those of the chosen range,
        // while the limit is worked out from FAll for today. Choosing last year's range therefore
        // still shows the current limit.
        text = Format(QStringLiteral("Wpisy w zakresie: %d, sprzedaż: %s zł. "),
                      {int(FShown.size()), MoneyText(RevenueInRange(FShown, QDate(), QDate()))});
        // A warning takes the place of the plain limit text, so the line never carries both.
        if (!warning.isEmpty())
            text += warning;
        else
            text += LimitText(LimitSummaryAt(FAll, today)) + QLatin1Char('.');
        FLimitExceeded = exceeded;
        FLimitWarning = !warning.isEmpty();
    }
    FSummary->setText(text);
    FSummary->setToolTip(text);
    ApplySummaryColor();
}

int TfrmRevenueRegister::SelectedYear() const
{
    // The box has index -1 while it is empty; the current year then serves as the answer.
    const int index = FYear->currentIndex();
    return index >= 0 && index < FYears.size() ? FYears.at(index) : Today().year();
}

void TfrmRevenueRegister::FollowToday()
{
    FDates->SetToday(Today());
}

void TfrmRevenueRegister::CheckDateChange()
{
    // Runs on each timer tick and does nothing while the day is the same. With a fixed day from
    // Initialize it never differs. After a failed load the summary holds no figures that a new day
    // could change.
    if (!FRepository || FLoading || !FLoadError.isEmpty() || Today() == FSummaryDay)
        return;
    FollowToday();
    FillSummary();
}

bool TfrmRevenueRegister::CheckSelection(int AIndex, bool AHasRight)
{
    // The range check covers the -1 of SelectedIndex. When both the right and the selection are
    // missing, the message is about the right.
    if (AHasRight && AIndex >= 0 && AIndex < FShown.size())
        return true;
    SetStatus(AHasRight ? QStringLiteral("Wybierz wpis na liście.") : NoEditRightText, true);
    return false;
}

bool TfrmRevenueRegister::EditAndStore(TRevenueEntry &AEntry)
{
    // Set by the store callback after a successful save, so that an entry the editor has already
    // stored is not saved a second time below.
    bool stored = false;
    // Decided before the editor runs, since saving may give the entry an Id and the later check
    // would then ask for the wrong right.
    const bool added = AEntry.Id == 0;
    // The entry window may stand open for a long time: the right is asked again right before
    // the entry is stored, and a refusal keeps the entry on the screen.
    const auto checkRight = [this, added] {
        RefreshRights();
        if (!(added ? FRights.Add : FRights.Edit))
            throw ERevenueError(NoEditRightText);
    };
    // A missing right or a failed save raises into the editor that called it, and stored stays
    // false. The callback refers to a local variable, so an editor must not keep it after it
    // returns.
    const TRevenueEntryStoreProc store = [this, &stored, checkRight](TRevenueEntry &AEdited) {
        checkRight();
        FRepository->SaveEntry(AEdited, FUser);
        stored = true;
    };
    // A cancelled edit, or no editor at all, ends here without a save and without a message.
    if (!FEntryEditor || !FEntryEditor(AEntry, store))
        return false;
    if (stored)
        return true;
    // Reached by an editor that accepted the entry without calling the store callback. It has
    // already returned, so the reason for a failure goes to the status line.
    const QString error = ErrorOf([this, &AEntry, checkRight] {
        checkRight();
        FRepository->SaveEntry(AEntry, FUser);
    });
    if (!error.isEmpty()) {
        SetStatus(error, true);
        return false;
    }
    return true;
}

// After a failed load the grid is empty, so the lookup is skipped and the focus is simply cleared.
void TfrmRevenueRegister::FocusStored(qint32 AId, bool ALoaded)
{
    // An entry outside the range has no row, and the row focused before is another entry.
    if (!ALoaded || !GridLocateId(FEntriesView, AId, ecId))
        FEntriesView->ClearFocus();
}

void TfrmRevenueRegister::ReportStored(const QString &AText)
{
    // The change is already stored in all three cases; they differ in what can be said about the
    // list. A full success gives the plain text, while skipped rows or a failed reload are added
    // to it and shown as an error.
    if (FLoadError.isEmpty() && FSkipped.isEmpty())
        SetStatus(AText);
    else if (FLoadError.isEmpty())
        // The rows left out stay in sight: the sums and the limit do without them.
        SetStatus(Format(QStringLiteral("%s %s"), {AText, SkippedEntriesText(FSkipped)}), true);
    else
        SetStatus(
            Format(QStringLiteral("%s Nie można odświeżyć listy wpisów: %s"), {AText, FLoadError}),
            true);
}

bool TfrmRevenueRegister::CheckPrint()
{
    // The right is checked before the state of the list, so a user without it gets that message
    // even when loading has failed.
    RefreshRights();
    if (!FRights.Print) {
        SetStatus(NoPrintRightText, true);
        return false;
    }
    // A printout of a list that could not be read would be an empty register.
    if (!FLoadError.isEmpty()) {
        SetStatus(Format(QStringLiteral("Nie można drukować - nie wczytano wpisów ewidencji: %s"),
                         {FLoadError}),
                  true);
        return false;
    }
    return true;
}

void TfrmRevenueRegister::RunGuarded(const std::function<void()> &ABody)
{
    // These bodies run inside timer and widget events, and Qt does not support exceptions passing
    // through its event loop, so they end as a status message here.
    GuardSlot([this](const QString &AMessage) { SetStatus(AMessage, true); }, ABody);
}

void TfrmRevenueRegister::ApplySummaryColor()
{
    // Starts from the normal colour so that an earlier red or warning colour goes away. The error
    // is tested first, because a passed limit also comes with a warning text and both flags can be
    // set.
    QColor color = TAppTheme::TextColor();
    if (!FLoadError.isEmpty() || FLimitExceeded)
        color = TAppTheme::ErrorColor();
    else if (FLimitWarning)
        color = TAppTheme::WarningColor();
    // Changes one role in a copy of the label's palette, which leaves its other colours as they
    // were.
    QPalette palette = FSummary->palette();
    palette.setColor(QPalette::WindowText, color);
    FSummary->setPalette(palette);
}
