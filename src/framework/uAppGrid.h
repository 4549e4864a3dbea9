#pragma once

#include "uAppError.h"
#include "uAppGridRows.h"

#include <QCollatorSortKey>
#include <QFont>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QHeaderView;
class QKeyEvent;
class QTreeView;
class TAppGridFooter;
class TAppGridGroupPanel;
class TAppGridHeader;
class TAppGridModel;
class TAppGridSite;
class TAppGridView;

// A list asked for a record it does not have.
class EAppGridError : public EAppError
{
public:
    using EAppError::EAppError;
};

// How a column shows its values: plain text, a number with the column's display format, a
// date without its time, or a tick box (a missing value shows unticked).
enum class TAppGridEditKind { Text, Currency, Date, CheckBox };

// One column of a list. Columns are known by their identifier, given in creation order and
// never reused, so a program finds its column however the user moved the columns about.
// Widths are at 100 %; the view converts them to the window scale of the window it sits in.
class TAppGridColumn : public QObject
{
    Q_OBJECT

public:
    TAppGridView *View() const { return FView; }
    int Id() const { return FId; }
    // The current position among all columns, hidden ones included.
    int Index() const;

    QString Caption() const { return FCaption; }
    void SetCaption(const QString &ACaption);
    TAppGridValueType ValueType() const { return FValueType; }
    void SetValueType(TAppGridValueType AType);
    TAppGridEditKind EditKind() const { return FEditKind; }
    void SetEditKind(TAppGridEditKind AKind);
    // The number format of a Currency column ("," groups thousands, see TAppNumberFormat).
    QString DisplayFormat() const { return FDisplayFormat; }
    void SetDisplayFormat(const QString &AFormat);
    // What a cell without a value shows ("nigdy" for a moment that never came); nothing by
    // default. Tick boxes show no text either way.
    QString NullText() const { return FNullText; }
    void SetNullText(const QString &AText);

    bool Visible() const { return FVisible; }
    void SetVisible(bool AVisible);
    // A column the user may show and hide; key columns of the program are not.
    bool VisibleForCustomization() const { return FVisibleForCustomization; }
    void SetVisibleForCustomization(bool AValue);

    int Width() const { return FWidth; }
    void SetWidth(int AWidth);
    int MinWidth() const { return FMinWidth; }
    void SetMinWidth(int AWidth);
    bool Resizable() const { return FResizable; }
    void SetResizable(bool AValue);
    // Whether the width follows the view's width when columns fill the view.
    bool AutoWidthSizable() const { return FAutoWidthSizable; }
    void SetAutoWidthSizable(bool AValue);

    bool AllowGrouping() const { return FAllowGrouping; }
    void SetAllowGrouping(bool AValue);
    bool AllowMoving() const { return FAllowMoving; }
    void SetAllowMoving(bool AValue);
    int GroupIndex() const { return FGroupIndex; } // -1 when the list is not grouped by it
    TAppGridSortOrder SortOrder() const { return FSortOrder; }
    int SortIndex() const { return FSortIndex; } // -1 when the list is not sorted by it

    Qt::Alignment Alignment() const { return FAlignment; }
    void SetAlignment(Qt::Alignment AAlignment);
    Qt::Alignment HeaderAlignment() const { return FHeaderAlignment; }
    void SetHeaderAlignment(Qt::Alignment AAlignment);
    Qt::Alignment FooterAlignment() const { return FFooterAlignment; }
    void SetFooterAlignment(Qt::Alignment AAlignment);
    Qt::Alignment GroupSummaryAlignment() const { return FGroupSummaryAlignment; }
    void SetGroupSummaryAlignment(Qt::Alignment AAlignment);
    QString HeaderHint() const { return FHeaderHint; }
    void SetHeaderHint(const QString &AHint);
    // A column the search filter never looks at.
    bool FindExcluded() const { return FFindExcluded; }
    void SetFindExcluded(bool AValue);
    // Whether the search filter reads this column: shown, searchable, not a tick box.
    bool IsSearchable() const;

    // The text a cell of this column shows for AValue.
    QString DisplayText(const QVariant &AValue) const;

private:
    friend class TAppGridView;
    friend class TAppGridModel;
    friend class TAppGridDelegate;

    TAppGridColumn(TAppGridView *AView, int AId);
    void Changed(bool ALayout, bool ATexts);
    const QString &CachedText(int ARecord) const;
    const QString &CachedFolded(int ARecord) const;
    void ForgetTexts();

    TAppGridView *FView = nullptr;
    int FId = 0;
    QString FCaption;
    TAppGridValueType FValueType = TAppGridValueType::String;
    TAppGridEditKind FEditKind = TAppGridEditKind::Text;
    QString FDisplayFormat;
    QString FNullText;
    bool FVisible = true;
    bool FVisibleForCustomization = true;
    int FWidth = 64;
    int FMinWidth = 20;
    bool FResizable = true;
    bool FAutoWidthSizable = true;
    bool FAllowGrouping = true;
    bool FAllowMoving = true;
    int FGroupIndex = -1;
    // The user dragged this column's edge in a list whose columns fill the view: it keeps the
    // width the user gave it instead of fitting its texts.
    bool FUserWidth = false;
    TAppGridSortOrder FSortOrder = TAppGridSortOrder::None;
    int FSortIndex = -1;
    Qt::Alignment FAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    Qt::Alignment FHeaderAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    Qt::Alignment FFooterAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    Qt::Alignment FGroupSummaryAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    QString FHeaderHint;
    bool FFindExcluded = false;

    // The cells, by record index, and what is derived from them on demand.
    std::vector<QVariant> FValues;
    mutable std::vector<QString> FTexts;
    mutable std::vector<QString> FFolded;
    mutable std::vector<std::uint8_t> FTextState; // bit 1: text made, bit 2: folded made
    mutable std::vector<QCollatorSortKey> FSortKeys;
    mutable bool FSortKeysValid = false;
    // The width of the longest cell text in pixels of the list's font; -1 until measured.
    mutable int FTextFit = -1;
    // The caption's width in the header's font, with what it was measured for.
    mutable int FCaptionFit = -1;
    mutable QString FCaptionFitText;
    mutable QFont FCaptionFitFont;
    mutable int FCaptionFitDpi = 0;
};

// A total of one column: in the footer, in the group rows, or in the group footers. Items
// with their own Tag belong to whoever created them.
struct TAppGridSummaryItem
{
    int Tag = 0;
    QPointer<TAppGridColumn> Column;
    TAppGridSummaryKind Kind = TAppGridSummaryKind::Sum;
    bool InGroupFooter = false; // group items only: shown in the group footer, not the row
    QString Format;             // TAppNumberFormat; empty: as the column shows its cells
};

class TAppGridSummaryItems
{
public:
    int Count() const { return int(FItems.size()); }
    const TAppGridSummaryItem &Item(int AIndex) const { return FItems.at(AIndex); }
    int Add(const TAppGridSummaryItem &AItem);
    void SetItem(int AIndex, const TAppGridSummaryItem &AItem);
    void SetFormat(int AIndex, const QString &AFormat);
    void Delete(int AIndex);
    void Clear();
    // The first item linked to the column, -1 when none is.
    int IndexOfColumn(const TAppGridColumn *AColumn) const;

private:
    friend class TAppGridView;
    explicit TAppGridSummaryItems(TAppGridView *AView)
        : FView(AView)
    {}

    TAppGridView *FView = nullptr;
    QList<TAppGridSummaryItem> FItems;
};

struct TAppGridViewRow
{
    TAppGridRowKind Kind = TAppGridRowKind::Data;
    int Level = 0;   // 0 for rows outside groups
    int Record = -1; // the record of a data row, -1 otherwise
    QString Text;    // a group row: "caption: value"
    bool Expanded = false;
};

// Where a point of the list falls.
struct TAppGridHit
{
    TAppGridRowKind Kind = TAppGridRowKind::Data;
    bool OnRow = false;
    int Record = -1; // the record of a data row, -1 for a group row or no row
    TAppGridColumn *Column = nullptr;

    bool IsDataRow() const { return OnRow && Kind == TAppGridRowKind::Data && Record >= 0; }
};

// The program's list: a table of records and columns that the window fills itself (it sets the
// record count and writes every cell), with grouping by dragging a column header into the
// group-by panel above the list, sorting by a click on a header, a footer and group footers
// with totals, a search filter, and columns that the user may move, resize, show and hide.
//
// Record index and row are two things: a record is the place a window wrote its values to
// (0 .. RecordCount - 1, kept whatever the list shows); a row is what the list shows, in its
// current order, where filtered records have no row and group rows have no record. Every
// call that takes or returns a record says so.
class TAppGridView : public QFrame
{
    Q_OBJECT

public:
    explicit TAppGridView(QWidget *AParent = nullptr);
    ~TAppGridView() override;

    // Columns, in their current order (Column(i)->Index() == i).
    TAppGridColumn *CreateColumn();
    int ColumnCount() const { return int(FOrder.size()); }
    TAppGridColumn *Column(int AIndex) const;
    QList<TAppGridColumn *> Columns() const { return FOrder; }
    // Columns in creation order.
    QList<TAppGridColumn *> ColumnsByCreation() const { return FColumns; }
    void MoveColumn(TAppGridColumn *AColumn, int AIndex);
    void DeleteColumn(TAppGridColumn *AColumn);
    void ClearColumns();

    // Records. Changes between BeginUpdate and EndUpdate are shown once, at the end.
    int RecordCount() const { return FRecordCount; }
    void SetRecordCount(int ACount);
    QVariant Value(int ARecord, const TAppGridColumn *AColumn) const;
    void SetValue(int ARecord, TAppGridColumn *AColumn, const QVariant &AValue);
    QString DisplayText(int ARecord, const TAppGridColumn *AColumn) const;
    void BeginUpdate();
    void EndUpdate();
    bool IsUpdating() const { return FUpdateCount > 0; }

    // Look and behaviour.
    bool ColumnAutoWidth() const { return FColumnAutoWidth; }
    void SetColumnAutoWidth(bool AValue);
    QString EmptyText() const { return FEmptyText; }
    void SetEmptyText(const QString &AText);
    bool ShowHeader() const;
    void SetShowHeader(bool AValue);
    bool ShowGroupByBox() const { return FShowGroupByBox; }
    void SetShowGroupByBox(bool AValue);
    bool AllowGrouping() const { return FAllowGrouping; }
    void SetAllowGrouping(bool AValue);
    bool AllowColumnMoving() const { return FAllowColumnMoving; }
    void SetAllowColumnMoving(bool AValue);
    bool AllowSorting() const { return FAllowSorting; }
    void SetAllowSorting(bool AValue);
    bool ShowFooter() const { return FShowFooter; }
    void SetShowFooter(bool AValue);
    TAppGridGroupFooters GroupFooters() const { return FGroupFooters; }
    void SetGroupFooters(TAppGridGroupFooters AMode);
    bool IncrementalSearch() const { return FIncrementalSearch; }
    void SetIncrementalSearch(bool AValue);

    // Totals. Changes between BeginSummaryUpdate and EndSummaryUpdate are applied once.
    TAppGridSummaryItems &FooterSummary() { return FFooterItems; }
    const TAppGridSummaryItems &FooterSummary() const { return FFooterItems; }
    TAppGridSummaryItems &DefaultGroupSummary() { return FGroupItems; }
    const TAppGridSummaryItems &DefaultGroupSummary() const { return FGroupItems; }
    void BeginSummaryUpdate();
    void EndSummaryUpdate();
    // The value of a footer item over the records the list shows.
    QVariant FooterValue(int AItem) const;
    // The text of the footer under a column ("" when it has no total).
    QString FooterText(const TAppGridColumn *AColumn) const;
    // The text of a group's total of a column, in the group's footer (AInFooter) or its row.
    QString GroupSummaryText(int ARow, const TAppGridColumn *AColumn, bool AInFooter) const;

    // Grouping and sorting.
    QList<TAppGridColumn *> GroupedColumns() const;
    void GroupBy(TAppGridColumn *AColumn, int AGroupIndex = -1);
    void Ungroup(TAppGridColumn *AColumn);
    void ClearGrouping();
    QList<TAppGridColumn *> SortedColumns() const;
    // Sorts by a column; without AKeepOthers the other columns (except grouped ones) lose
    // their sorting.
    void SetSortOrder(TAppGridColumn *AColumn, TAppGridSortOrder AOrder, bool AKeepOthers = false);
    void ClearSorting();
    // A click on a header: ascending, then descending; with Ctrl the sorting is removed and
    // with Shift the column is added to the others.
    void SortByClick(TAppGridColumn *AColumn, Qt::KeyboardModifiers AModifiers);

    // The search filter: only records whose shown text of some searchable column contains
    // the text (without regard to case) keep a row. Empty: every record.
    QString FindText() const { return FFindText; }
    void SetFindText(const QString &AText);
    bool IsRecordVisible(int ARecord) const;
    int VisibleRecordCount() const;

    // Rows as the list shows them now: group rows and data rows of expanded groups, in
    // display order (group footers are not rows).
    int ViewRowCount() const;
    TAppGridViewRow ViewRow(int ARow) const;
    int ViewRowOfRecord(int ARecord) const; // -1 when the record has no shown row
    void SetRowExpanded(int ARow, bool AExpanded);
    void ExpandAll();
    void CollapseAll();

    // The focused row. FocusedRecordIndex is -1 when no row or a group row is focused.
    int FocusedRecordIndex() const;
    int FocusedViewRow() const;
    bool IsGroupRowFocused() const;
    // Focuses and selects the row of a record, opening the groups above it; false (nothing
    // changed) when the record is filtered out or does not exist.
    bool FocusRecord(int ARecord);
    bool FocusViewRow(int ARow);
    void ClearFocus();

    // Column widths fitted to caption and contents; all shown columns when AColumn is none.
    // In a list whose columns fill the view this is the rule anyway: a column the user sized
    // goes back to fitting its texts.
    void ApplyBestFit(TAppGridColumn *AColumn = nullptr);
    // The pixel width a column takes in a list whose columns fill the view: its caption and
    // its longest text with their margins, up to a cap, never below its minimum.
    int FittedWidth(const TAppGridColumn *AColumn) const;
    // The widest text a fitted column is widened for, at 100 %.
    static constexpr int MaxFittedWidth = 420;
    // How many texts fitting has measured in this process (each shaping costs).
    static quint64 MeasuredTexts();
    // How many times a caption was shaped for a column's fitted width.
    static quint64 MeasuredCaptions();
    // How many times the columns of a list were laid out in this process.
    static quint64 ColumnLayouts();
    // How many letters fitting has measured one by one in this process.
    static quint64 MeasuredLetters();

    // The row and column at a point of the list's viewport.
    TAppGridHit HitTest(const QPoint &AViewportPos) const;

    // The parts of the list.
    QTreeView *Site() const;
    QHeaderView *Header() const;
    QWidget *GroupPanel() const;
    QWidget *Footer() const;
    // The pixel size of a width at 100 % in this view's window scale.
    int ScaledWidth(int AWidth) const;
    // The ordered list of column identifiers with their captions, hidden columns included:
    // "2|Nr|Data".
    QString ColumnSignature() const;

    // Clicks and keys reach these first; a handler that sets AHandled stops the list's own
    // handling. The check list and windows chain their handlers here.
    using TCellHandler =
        std::function<void(TAppGridView *AView, const TAppGridHit &AHit, Qt::MouseButton AButton,
                           Qt::KeyboardModifiers AModifiers, bool &AHandled)>;
    using TKeyHandler = std::function<void(TAppGridView *AView, QKeyEvent *AKey, bool &AHandled)>;
    TCellHandler OnCellClick;
    TCellHandler OnCellDblClick;
    TKeyHandler OnKeyDown;
    // Asked for every data cell it paints: a dimmed cell is drawn in the disabled colours (a
    // tick box as an inactive box), and a hint becomes the cell's tooltip. A window marks so
    // what is kept but has no effect.
    using TCellStyle =
        std::function<void(const TAppGridView *AView, int ARecord, const TAppGridColumn *AColumn,
                           bool &ADimmed, QString &AHint)>;
    TCellStyle OnCellStyle;
    // What OnCellStyle says of a cell; not dimmed and without a hint when it is not set.
    bool IsCellDimmed(int ARecord, const TAppGridColumn *AColumn, QString *AHint = nullptr) const;

    // Holding back FocusedRecordChanged: while a relay is set the view hands every change to
    // it instead of emitting the signal (mouse-wheel routing delivers it once input stops).
    using TFocusRelay = std::function<void(int APreviousRecord, int AFocusedRecord)>;
    void SetFocusRelay(const void *AOwner, TFocusRelay ARelay);
    const void *FocusRelayOwner() const { return FFocusRelayOwner; }
    bool HasFocusListeners() const;
    void EmitFocusedRecordChanged(int APreviousRecord, int AFocusedRecord);

signals:
    // The focused row changed (by the user or the program); records are -1 for no row or a
    // group row.
    void FocusedRecordChanged(int APreviousRecord, int AFocusedRecord);
    // Columns were moved, resized, shown, hidden, grouped or sorted.
    void ColumnsChanged();

protected:
    bool event(QEvent *AEvent) override;

private:
    friend class TAppGridColumn;
    friend class TAppGridSummaryItems;
    friend class TAppGridModel;
    friend class TAppGridHeaderModel;
    friend class TAppGridDelegate;
    friend class TAppGridSite;
    friend class TAppGridHeader;
    friend class TAppGridGroupPanel;
    friend class TAppGridFooter;

    using TGroup = TAppGridRows::TGroup;
    using TNode = TAppGridRows::TNode;

    void ColumnChanged(TAppGridColumn *AColumn, bool ALayout, bool ATexts);
    void ValuesChanged(TAppGridColumn *AColumn);
    void SummaryChanged();
    void ScheduleRebuild();
    void ScheduleRefresh();
    void ScheduleLayout();
    void EnsureBuilt() const;
    void Rebuild();
    void Refresh();
    void LayoutColumns();
    void SyncHeader();
    void UpdateParts();
    bool IsShownInHeader(const TAppGridColumn *AColumn) const;
    int Logical(const TAppGridColumn *AColumn) const;
    TAppGridColumn *ColumnAtLogical(int ALogical) const;
    void RenumberGroups();
    // After the grouping changed: the rows, the columns and the group panel follow.
    void GroupingChanged();
    void RenumberSorts();
    void UserResizedSection(int ALogical, int ANewSize);
    int IndentOf(const TAppGridColumn *AColumn) const;

    int NodeOfIndex(const QModelIndex &AIndex) const;
    QModelIndex IndexOfNode(int ANode) const;
    void CurrentChanged();
    void NodeExpanded(int ANode, bool AExpanded);
    void EnsureVisibleRows() const;
    static TAppGridRowsColumn RowsColumn(const TAppGridColumn *AColumn);
    QVariant Summarize(const TAppGridSummaryItem &AItem, int AFirst, int ALast) const;
    QString SummaryText(const TAppGridSummaryItem &AItem, const QVariant &AValue) const;
    QString GroupRowSummaries(int AGroup) const;
    QString GroupFooterText(int AGroup, const TAppGridColumn *AColumn) const;
    QString GroupRowText(int AGroup) const;
    int FocusIdentity(QString &AGroupKey) const;

    QList<TAppGridColumn *> FColumns; // creation order
    QList<TAppGridColumn *> FOrder;   // current order
    int FNextId = 0;
    int FRecordCount = 0;
    int FUpdateCount = 0;
    int FSummaryUpdateCount = 0;
    bool FDirty = false;

    bool FColumnAutoWidth = false;
    QString FEmptyText = QStringLiteral("<Brak danych>");
    bool FShowGroupByBox = false;
    bool FAllowGrouping = false;
    bool FAllowColumnMoving = true;
    bool FAllowSorting = true;
    bool FShowFooter = false;
    TAppGridGroupFooters FGroupFooters = TAppGridGroupFooters::Invisible;
    bool FIncrementalSearch = false;
    QString FFindText;

    TAppGridSummaryItems FFooterItems{this};
    TAppGridSummaryItems FGroupItems{this};

    // What the list shows, rebuilt from the records when sorting, grouping, the filter or a
    // sorted value changes.
    mutable bool FRebuildPending = false;
    bool FRebuildQueued = false;
    bool FRefreshQueued = false;
    bool FLayoutQueued = false;
    bool FRebuilding = false;
    bool FLayingOut = false;
    // The advances of the cells' letters fitting has read, in pages of 256 letters, with the
    // font and resolution they were read in; every column fitted in that font reads them here.
    mutable std::vector<std::unique_ptr<qreal[]>> FLetterPages;
    mutable QFont FLetterFont;
    mutable int FLetterDpi = 0;
    TAppGridRows FRows;
    mutable std::vector<int> FVisibleRows; // nodes of the shown rows
    mutable bool FVisibleRowsValid = false;
    mutable std::vector<QVariant> FFooterValues;
    mutable bool FFooterValid = false;
    mutable std::vector<std::vector<QVariant>> FGroupValues;
    mutable bool FGroupValuesValid = false;

    int FLastFocusRecord = -1;
    QString FLastFocusGroup;
    const void *FFocusRelayOwner = nullptr;
    TFocusRelay FFocusRelay;

    TAppGridModel *FModel = nullptr;
    TAppGridSite *FSite = nullptr;
    TAppGridHeader *FHeader = nullptr;
    TAppGridGroupPanel *FGroupPanel = nullptr;
    TAppGridFooter *FFooter = nullptr;
};
