#pragma once

#include "uCompany.h"
#include "uPrintDocument.h"
#include "uRevenueEntryForm.h"
#include "uRevenueRegister.h"
#include "uRevenueRegisterRepository.h"

#include <framework/uAppCodeForm.h>

#include <QDate>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class TAppDateRangeFilter;
class TAppGridSearch;
class TAppGridView;
class TUserRepository;
struct TUser;

// Edits one entry; true when the user saved it. AStore stores the entry (raising when it
// cannot): an editor that calls it before it closes keeps a refused entry on the screen. An
// entry the editor returns without having stored it is stored by the window.
using TRevenueEntryEditorFunc =
    std::function<bool(TRevenueEntry &AEntry, const TRevenueEntryStoreProc &AStore)>;
using TRevenuePrinterProc = std::function<void(const TPrintDocument &ADocument)>;
using TRevenueConfirmFunc = std::function<bool(const QString &AQuestion)>;
// The rights of the window's user as they are now.
using TRevenueRightsFunc = std::function<TRevenueRegisterRights()>;

// The sales register of one person: the entries of a date range in register order with the
// running totals of the month and quarter and what is left to the limit of each entry's
// period, and on a second tab the limit periods of a chosen year. Every entry of the person
// is kept in memory and every figure is computed from that list; the database is read again
// only by LoadData, which every change ends with.
class TfrmRevenueRegister : public TAppCodeForm
{
    Q_OBJECT

public:
    explicit TfrmRevenueRegister(QWidget *AOwner = nullptr);
    ~TfrmRevenueRegister() override;

    // How often a window that follows the clock looks whether the day has changed; read when
    // a window is created.
    static inline int DateCheckIntervalMs = 60000;

    // The register window of the logged-in user for the chosen person: it owns ARepository,
    // grants each command by the user's own permission of the register's function (adding,
    // changing and deleting only while AAllowEdit), writes the user's login into new entries
    // and takes today from the clock whenever it needs it. With AUsers every command asks the
    // user's account as it is stored now, so that a right taken away on another computer
    // counts at once. Raises what Initialize raises (also without a repository), the window
    // and the repository then being freed.
    static TfrmRevenueRegister *
    CreateForUser(std::unique_ptr<TRevenueRegisterRepository> ARepository, const TCompany &ACompany,
                  const TUser &AUser, bool AAllowEdit, QWidget *AOwner = nullptr,
                  TUserRepository *AUsers = nullptr);

    // Binds the window to the person and loads it. ACanEdit grants adding, changing and
    // deleting; printing is allowed. A null AToday makes the window follow the clock.
    // Raises EArgumentError without a repository.
    void Initialize(TRevenueRegisterRepository *ARepository, const TCompany &ACompany,
                    bool ACanEdit, const QString &AUser, const QDate &AToday = QDate());
    // The same with each command's own right, as RevenueRegisterRights gives them for the
    // logged-in user.
    void Initialize(TRevenueRegisterRepository *ARepository, const TCompany &ACompany,
                    const TRevenueRegisterRights &ARights, const QString &AUser,
                    const QDate &AToday = QDate());
    // True when the entries could be read.
    bool LoadData();
    QString LimitInfo(const TRevenueEntry &AEntry, bool &AIsWarning) const;
    // The record of the focused data row, an index into Entries() whatever the grid's sort
    // or search; -1 when none.
    int SelectedIndex() const;

    bool AddEntry();
    bool EditEntry(int AIndex);
    bool DeleteEntry(int AIndex);
    bool Print();
    bool PrintYear();

    // The day the window counts as today: the one given to Initialize, else the clock's.
    QDate Today() const;
    const TRevenueEntries &Entries() const { return FShown; }
    const TRevenueRunnings &ShownRunning() const { return FShownRunning; }
    const TRevenueEntries &AllEntries() const { return FAll; }
    const TRevenuePeriodSummaries &Periods() const { return FPeriods; }
    const QList<int> &Years() const { return FYears; }
    TAppDateRangeFilter *Dates() const { return FDates; }
    QComboBox *YearCombo() const { return FYear; }
    QLabel *SummaryLabel() const { return FSummary; }
    TAppGridView *EntriesView() const { return FEntriesView; }
    TAppGridView *PeriodsView() const { return FPeriodsView; }
    TAppGridSearch *GridSearch() const { return FGridSearch; }
    QPushButton *AddEntryButton() const { return FbtnAdd; }
    QPushButton *EditEntryButton() const { return FbtnEdit; }
    QPushButton *DeleteEntryButton() const { return FbtnDelete; }
    QPushButton *PrintButton() const { return FbtnPrint; }
    QPushButton *PrintYearButton() const { return FbtnPrintYear; }
    QPushButton *CloseButton() const { return FbtnClose; }
    bool CanEdit() const { return FRights.Edit; }
    const TRevenueRegisterRights &Rights() const { return FRights; }
    bool IsLoaded() const { return FLoadError.isEmpty(); }

    bool OwnsRepository() const { return FOwnsRepository; }
    // When set, the window frees the repository it is bound to when it is destroyed.
    void SetOwnsRepository(bool AOwns);
    const TRevenueEntryEditorFunc &EntryEditor() const { return FEntryEditor; }
    void SetEntryEditor(const TRevenueEntryEditorFunc &AEditor) { FEntryEditor = AEditor; }
    const TRevenueConfirmFunc &Confirm() const { return FConfirm; }
    void SetConfirm(const TRevenueConfirmFunc &AConfirm) { FConfirm = AConfirm; }
    const TRevenuePrinterProc &Printer() const { return FPrinter; }
    // Asked before every command and again right before an entry is stored or deleted; the
    // rights given to Initialize stand while none is set.
    void SetCurrentRights(const TRevenueRightsFunc &ARights) { FCurrentRights = ARights; }
    void SetPrinter(const TRevenuePrinterProc &APrinter) { FPrinter = APrinter; }

    void ThemeChanged() override;
    // The entries: the arrows choose one and Enter changes it.
    QWidget *InitialFocusControl() const override;

private:
    void FillYears();
    void FillEntries();
    void FillPeriods();
    void FillSummary();
    int SelectedYear() const;
    // Takes the clock's day for the presets of the date range as well.
    void FollowToday();
    bool CheckSelection(int AIndex, bool AHasRight);
    // Takes the rights as they are now, when the window is told how to ask.
    void RefreshRights();
    // Edits and stores one entry; false, with the reason in the status line, when it was
    // not stored.
    bool EditAndStore(TRevenueEntry &AEntry);
    void FocusStored(qint32 AId, bool ALoaded);
    // The status after a stored change: the success text, and that the list could not be
    // read again when that failed.
    void ReportStored(const QString &AText);
    bool CheckPrint();
    void RunGuarded(const std::function<void()> &ABody);
    void ApplySummaryColor();
    void CheckDateChange();

    TRevenueRegisterRepository *FRepository = nullptr;
    std::unique_ptr<TRevenueRegisterRepository> FOwnedRepository;
    bool FOwnsRepository = false;
    TCompany FCompany;
    TRevenueRegisterRights FRights;
    QDate FToday;      // null: follow the clock
    QDate FSummaryDay; // the day the summary line was computed for
    QString FUser;
    TRevenueEntries FAll;
    TSkippedRevenueEntries FSkipped;
    TRevenueEntries FShown;
    TRevenueRunnings FShownRunning;
    TRevenuePeriodSummaries FPeriods;
    QList<int> FYears;
    QString FLoadError;
    bool FLoading = false;
    bool FLimitExceeded = false;
    bool FLimitWarning = false;

    TAppDateRangeFilter *FDates = nullptr;
    QLabel *FSummary = nullptr;
    TAppGridView *FEntriesView = nullptr;
    TAppGridView *FPeriodsView = nullptr;
    TAppGridSearch *FGridSearch = nullptr;
    QComboBox *FYear = nullptr;
    QPushButton *FbtnPrint = nullptr;
    QPushButton *FbtnPrintYear = nullptr;
    QPushButton *FbtnAdd = nullptr;
    QPushButton *FbtnEdit = nullptr;
    QPushButton *FbtnDelete = nullptr;
    QPushButton *FbtnClose = nullptr;
    TAppLayoutGroup *FFilterRow = nullptr;

    TRevenueEntryEditorFunc FEntryEditor;
    TRevenueConfirmFunc FConfirm;
    TRevenuePrinterProc FPrinter;
    TRevenueRightsFunc FCurrentRights;
};
