/*
 * Implements a list that stores its values by column and shows them as rows that can be searched,
 * sorted and grouped. A change drops the caches it affects and schedules a rebuild, repaint or
 * layout; Rebuild hands the columns to FRows inside a model reset, then restores open groups and
 * focus. Methods that read rows from outside first call EnsureBuilt or EnsureVisibleRows, which
 * carry out a pending rebuild at once. FColumns holds the columns in the header's logical order
 * and FOrder in their order on screen, so a position in one must not be used in the other.
 */
#include "uAppGrid.h"

#include "uAppDateText.h"
#include "uAppError.h"
#include "uAppGridParts.h"
#include "uAppNumberFormat.h"
#include "uAppScale.h"
#include "uAppWindows.h"
#include "uFormat.h"
#include "uMoney.h"
#include "uStringUtils.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QScrollBar>
#include <QSet>
#include <QStyleOptionHeader>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace {

// Texts measured to fit a column, counted for the tests of what fitting costs.
quint64 GMeasuredTexts = 0;
quint64 GMeasuredCaptions = 0;
// Counts the runs of LayoutColumns of all views in the process.
quint64 GColumnLayouts = 0;
// Counts the letters whose advance FittedWidth had to measure because its table did not hold them
// yet.
quint64 GMeasuredLetters = 0;

QString DefaultNumberFormat(TAppGridValueType AType)
{
    switch (AType) {
    case TAppGridValueType::Currency:
        return QStringLiteral(",0.00");
    case TAppGridValueType::Float:
        return QStringLiteral("0.###############");
    default:
        return QStringLiteral("0");
    }
}

[[noreturn]] void RaiseBadRecord(int ARecord, int ACount)
{
    throw EAppGridError(
        Format(QStringLiteral("Wiersz %d nie istnieje na liście (liczba wierszy: %d)."),
               {ARecord, ACount}));
}

} // namespace

// Columns -----------------------------------------------------------------------------------

TAppGridColumn::TAppGridColumn(TAppGridView *AView, int AId)
    : QObject(AView)
    , FView(AView)
    , FId(AId)
{}

// The position on screen with hidden and grouped columns counted, so it can differ from the place
// the user sees.
int TAppGridColumn::Index() const
{
    return int(FView->FOrder.indexOf(const_cast<TAppGridColumn *>(this)));
}

// ALayout asks for new widths and a ColumnsChanged signal, ATexts throws away the cached cell
// texts. Even with both false the totals are worked out again and the list is at least repainted.
void TAppGridColumn::Changed(bool ALayout, bool ATexts)
{
    FView->ColumnChanged(this, ALayout, ATexts);
}

void TAppGridColumn::SetCaption(const QString &ACaption)
{
    if (FCaption == ACaption)
        return;
    FCaption = ACaption;
    // No cell text depends on the caption, and FittedWidth notices a new one by comparing it with
    // the caption it measured last.
    Changed(true, false);
}

void TAppGridColumn::SetValueType(TAppGridValueType AType)
{
    if (FValueType == AType)
        return;
    FValueType = AType;
    // The sort keys are made for string columns only, so a change of type leaves none that can be
    // relied on.
    FSortKeysValid = false;
    FSortKeys.clear();
    Changed(false, true);
}

void TAppGridColumn::SetEditKind(TAppGridEditKind AKind)
{
    if (FEditKind == AKind)
        return;
    FEditKind = AKind;
    // The edit kind decides how DisplayText writes a value, so the cached texts go even though the
    // values stay.
    Changed(false, true);
}

void TAppGridColumn::SetDisplayFormat(const QString &AFormat)
{
    if (FDisplayFormat == AFormat)
        return;
    FDisplayFormat = AFormat;
    Changed(false, true);
}

void TAppGridColumn::SetNullText(const QString &AText)
{
    if (FNullText == AText)
        return;
    FNullText = AText;
    Changed(false, true);
}

void TAppGridColumn::SetVisible(bool AVisible)
{
    if (FVisible == AVisible)
        return;
    FVisible = AVisible;
    // Visibility also decides whether a column is searched; ColumnChanged rebuilds the rows
    // whenever a search is active.
    Changed(true, false);
}

void TAppGridColumn::SetVisibleForCustomization(bool AValue)
{
    if (FVisibleForCustomization == AValue)
        return;
    FVisibleForCustomization = AValue;
    Changed(false, false);
}

void TAppGridColumn::SetWidth(int AWidth)
{
    // Raised to the minimum before the comparison, so asking again for a width below it counts as
    // no change. Widths are kept at 100 % and scaled when the header is laid out.
    AWidth = std::max(AWidth, FMinWidth);
    if (FWidth == AWidth)
        return;
    FWidth = AWidth;
    Changed(true, false);
}

void TAppGridColumn::SetMinWidth(int AWidth)
{
    // The width is raised together with the minimum, which keeps FWidth at or above FMinWidth.
    FMinWidth = std::max(0, AWidth);
    if (FWidth < FMinWidth)
        FWidth = FMinWidth;
    Changed(true, false);
}

void TAppGridColumn::SetResizable(bool AValue)
{
    FResizable = AValue;
    Changed(true, false);
}

void TAppGridColumn::SetAutoWidthSizable(bool AValue)
{
    FAutoWidthSizable = AValue;
    Changed(true, false);
}

void TAppGridColumn::SetAllowGrouping(bool AValue)
{
    FAllowGrouping = AValue;
}

void TAppGridColumn::SetAllowMoving(bool AValue)
{
    FAllowMoving = AValue;
}

void TAppGridColumn::SetAlignment(Qt::Alignment AAlignment)
{
    FAlignment = AAlignment;
    Changed(false, false);
}

void TAppGridColumn::SetHeaderAlignment(Qt::Alignment AAlignment)
{
    FHeaderAlignment = AAlignment;
    Changed(true, false);
}

void TAppGridColumn::SetFooterAlignment(Qt::Alignment AAlignment)
{
    FFooterAlignment = AAlignment;
    Changed(false, false);
}

void TAppGridColumn::SetGroupSummaryAlignment(Qt::Alignment AAlignment)
{
    FGroupSummaryAlignment = AAlignment;
    Changed(false, false);
}

void TAppGridColumn::SetHeaderHint(const QString &AHint)
{
    FHeaderHint = AHint;
    Changed(true, false);
}

void TAppGridColumn::SetFindExcluded(bool AValue)
{
    if (FFindExcluded == AValue)
        return;
    FFindExcluded = AValue;
    Changed(false, false);
}

bool TAppGridColumn::IsSearchable() const
{
    // Looks at FVisible and not at the header, so a grouped column is still searched although its
    // section is hidden. A check box cell has no text to find.
    return FVisible && !FFindExcluded && FEditKind != TAppGridEditKind::CheckBox
           && FValueType != TAppGridValueType::Boolean;
}

QString TAppGridColumn::DisplayText(const QVariant &AValue) const
{
    // Handled before anything else, so the conversions below do not meet a null value.
    if (TAppGridRows::IsNullValue(AValue))
        return FEditKind == TAppGridEditKind::CheckBox ? QString() : FNullText;
    switch (FEditKind) {
    case TAppGridEditKind::CheckBox:
        return QString();
    case TAppGridEditKind::Date:
        return TAppDateText::FormatDate(TAppGridRows::DateOf(AValue));
    case TAppGridEditKind::Currency: {
        const QString format =
            FDisplayFormat.isEmpty() ? DefaultNumberFormat(FValueType) : FDisplayFormat;
        std::int64_t raw = 0;
        // An amount is formatted from its raw integer, without a detour through a floating-point
        // number. What MoneyOf cannot read goes to FormatVariant as it is.
        if (FValueType == TAppGridValueType::Currency && TAppGridRows::MoneyOf(AValue, raw))
            return TAppNumberFormat::Format(format, TMoney::FromRaw(raw));
        return TAppNumberFormat::FormatVariant(format, AValue);
    }
    case TAppGridEditKind::Text:
        break;
    }
    // Plain text cells come here. They do not use FDisplayFormat, which counts only for the
    // Currency edit kind above.
    switch (FValueType) {
    case TAppGridValueType::String:
        return AValue.toString();
    case TAppGridValueType::Integer:
        return QString::number(AValue.toLongLong());
    case TAppGridValueType::Float:
        return TAppNumberFormat::Format(DefaultNumberFormat(FValueType), AValue.toDouble());
    case TAppGridValueType::Currency: {
        std::int64_t raw = 0;
        if (TAppGridRows::MoneyOf(AValue, raw))
            return TAppNumberFormat::Format(DefaultNumberFormat(FValueType), TMoney::FromRaw(raw));
        return AValue.toString();
    }
    case TAppGridValueType::DateTime:
        // A QDate has no time of day; taken as a date and time it would show a midnight nobody
        // entered.
        if (AValue.metaType().id() == QMetaType::QDate)
            return TAppDateText::FormatDate(AValue.toDate());
        return TAppDateText::FormatDateTime(AValue.toDateTime());
    case TAppGridValueType::Boolean:
        return AValue.toBool() ? QStringLiteral("Tak") : QStringLiteral("Nie");
    }
    return AValue.toString();
}

// Formats a text the first time it is asked for. ARecord is not checked, so the caller must keep
// it within the record count. The reference holds until the texts are forgotten or sized anew.
const QString &TAppGridColumn::CachedText(int ARecord) const
{
    // ForgetTexts empties the vectors, so a differing size means that nothing is cached. In a
    // state, bit 1 stands for a ready text and bit 2 for its case-folded form.
    if (FTexts.size() != FValues.size()) {
        FTexts.assign(FValues.size(), QString());
        FFolded.clear();
        FTextState.assign(FValues.size(), 0);
    }
    if (!(FTextState[ARecord] & 1)) {
        FTexts[ARecord] = DisplayText(FValues[ARecord]);
        FTextState[ARecord] |= 1;
    }
    return FTexts[ARecord];
}

const QString &TAppGridColumn::CachedFolded(int ARecord) const
{
    // This call comes first because it also brings FTextState to its size, which the test of bit 2
    // below needs.
    const QString &text = CachedText(ARecord);
    if (FFolded.size() != FValues.size())
        FFolded.assign(FValues.size(), QString());
    if (!(FTextState[ARecord] & 2)) {
        FFolded[ARecord] = text.toCaseFolded();
        FTextState[ARecord] |= 2;
    }
    return FFolded[ARecord];
}

void TAppGridColumn::ForgetTexts()
{
    // -1 marks the widest text as not measured. The sort keys stay, as they are made from the
    // values and not from the displayed texts.
    FTextFit = -1;
    FTexts.clear();
    FFolded.clear();
    FTextState.clear();
}

// Summary items -----------------------------------------------------------------------------

int TAppGridSummaryItems::Add(const TAppGridSummaryItem &AItem)
{
    FItems.append(AItem);
    FView->SummaryChanged();
    return int(FItems.size()) - 1;
}

void TAppGridSummaryItems::SetItem(int AIndex, const TAppGridSummaryItem &AItem)
{
    FItems[AIndex] = AItem;
    FView->SummaryChanged();
}

void TAppGridSummaryItems::SetFormat(int AIndex, const QString &AFormat)
{
    if (FItems.at(AIndex).Format == AFormat)
        return;
    FItems[AIndex].Format = AFormat;
    FView->SummaryChanged();
}

void TAppGridSummaryItems::Delete(int AIndex)
{
    FItems.removeAt(AIndex);
    FView->SummaryChanged();
}

void TAppGridSummaryItems::Clear()
{
    if (FItems.isEmpty())
        return;
    FItems.clear();
    FView->SummaryChanged();
}

int TAppGridSummaryItems::IndexOfColumn(const TAppGridColumn *AColumn) const
{
    // A null column finds nothing, although items without a column may be in the list.
    for (qsizetype i = 0; i < FItems.size(); ++i) {
        if (AColumn && FItems.at(i).Column == AColumn)
            return int(i);
    }
    return -1;
}

// The view ----------------------------------------------------------------------------------

TAppGridView::TAppGridView(QWidget *AParent)
    : QFrame(AParent)
{
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);

    FModel = new TAppGridModel(this);
    auto *headerModel = new TAppGridHeaderModel(this);
    FGroupPanel = new TAppGridGroupPanel(this);
    FGroupPanel->setObjectName(QStringLiteral("grdGroupPanel"));
    FGroupPanel->setVisible(false);
    FSite = new TAppGridSite(this);
    FSite->setObjectName(QStringLiteral("grdSite"));
    FHeader = new TAppGridHeader(this);
    FSite->setHeader(FHeader);
    // The tree view takes its own sorting off on a new header, and with it the clicks: the
    // list sorts itself on a click, so the header stays clickable.
    FHeader->setSectionsClickable(true);
    FSite->setModel(FModel);
    // The header works on the columns alone, so rebuilding the rows keeps its state.
    FHeader->setModel(headerModel);
    FFooter = new TAppGridFooter(this);
    FFooter->setObjectName(QStringLiteral("grdFooter"));
    FFooter->setVisible(false);
    layout->addWidget(FGroupPanel);
    layout->addWidget(FSite, 1);
    layout->addWidget(FFooter);
    // Focus given to the view goes on to the tree, which handles the keys.
    setFocusProxy(FSite);

    connect(FHeader, &QHeaderView::sectionResized, this, [this](int ALogical, int, int ANew) {
        // Sizes set by LayoutColumns and SyncHeader raise this signal too. The two tests let only
        // a drag by the user become the column's own width.
        if (!FLayingOut && FHeader->IsUserResizing())
            UserResizedSection(ALogical, ANew);
        FFooter->update();
    });
    connect(FHeader, &QHeaderView::sectionClicked, this, [this](int ALogical) {
        if (TAppGridColumn *column = ColumnAtLogical(ALogical))
            SortByClick(column, QGuiApplication::keyboardModifiers());
        // The header flips its sort mark by itself on a click. This sets it back to what the
        // columns say, also when sorting is switched off.
        SyncHeader();
    });
    // A double click on a column's edge fits that column, as the header menu fits all.
    disconnect(FHeader, &QHeaderView::sectionHandleDoubleClicked, FSite,
               &QTreeView::resizeColumnToContents);
    connect(FHeader, &QHeaderView::sectionHandleDoubleClicked, this, [this](int ALogical) {
        if (TAppGridColumn *column = ColumnAtLogical(ALogical))
            ApplyBestFit(column);
    });
    connect(FSite->horizontalScrollBar(), &QScrollBar::valueChanged, FFooter,
            qOverload<>(&QWidget::update));
    // A click by the user and a setExpanded call in this class both arrive here, so FRows learns
    // the state from which the next Rebuild opens the groups.
    connect(FSite, &QTreeView::expanded, this,
            [this](const QModelIndex &AIndex) { NodeExpanded(NodeOfIndex(AIndex), true); });
    connect(FSite, &QTreeView::collapsed, this,
            [this](const QModelIndex &AIndex) { NodeExpanded(NodeOfIndex(AIndex), false); });
}

TAppGridView::~TAppGridView()
{
    // The site goes first: its selection model must not call back into a half-gone view.
    FFocusRelay = nullptr;
    delete FSite;
    FSite = nullptr;
}

TAppGridColumn *TAppGridView::CreateColumn()
{
    auto *column = new TAppGridColumn(this, FNextId++);
    // Every existing record gets a null value, which keeps the size of FValues equal to the record
    // count in each column. The range checks against FRecordCount rely on that.
    column->FValues.resize(std::size_t(FRecordCount));
    auto *headerModel = static_cast<TAppGridHeaderModel *>(FHeader->model());
    // The lists change between the begin and the end of the reset, so the header does not work
    // with sections that no longer match the columns.
    headerModel->BeginReset();
    FColumns.append(column);
    FOrder.append(column);
    headerModel->EndReset();
    Rebuild();
    // A window adds its columns one by one before it shows them; their widths (fitting every
    // column to its texts) are worked out once, when they are complete or shown, not again for
    // each column added. Which sections show follows at once.
    if (isVisible()) {
        LayoutColumns();
    } else {
        SyncHeader();
        ScheduleLayout();
    }
    return column;
}

TAppGridColumn *TAppGridView::Column(int AIndex) const
{
    return AIndex >= 0 && AIndex < FOrder.size() ? FOrder.at(AIndex) : nullptr;
}

void TAppGridView::MoveColumn(TAppGridColumn *AColumn, int AIndex)
{
    const int from = int(FOrder.indexOf(AColumn));
    if (from < 0)
        return;
    AIndex = std::clamp(AIndex, 0, int(FOrder.size()) - 1);
    if (from == AIndex)
        return;
    // Only the order on screen changes. The logical index in FColumns stays, and LayoutColumns
    // moves the header's section to its new place.
    FOrder.move(from, AIndex);
    LayoutColumns();
    emit ColumnsChanged();
}

void TAppGridView::DeleteColumn(TAppGridColumn *AColumn)
{
    if (!AColumn || AColumn->View() != this)
        return;
    // Summary items point at their column, so those of this column go before it is deleted. They
    // are taken out of the list directly, without a notice for each, and from the end so that the
    // remaining indexes hold.
    for (TAppGridSummaryItems *items : {&FFooterItems, &FGroupItems}) {
        for (int i = items->Count() - 1; i >= 0; --i) {
            if (items->FItems.at(i).Column == AColumn)
                items->FItems.removeAt(i);
        }
    }
    auto *headerModel = static_cast<TAppGridHeaderModel *>(FHeader->model());
    headerModel->BeginReset();
    FColumns.removeOne(AColumn);
    FOrder.removeOne(AColumn);
    headerModel->EndReset();
    delete AColumn;
    // The deleted column may leave a gap in the group or sort numbers, which is closed before the
    // rows are built from them.
    RenumberGroups();
    RenumberSorts();
    // Done at once and not scheduled, as the rows were last built from pointers into the deleted
    // column.
    Rebuild();
    LayoutColumns();
    emit ColumnsChanged();
}

void TAppGridView::ClearColumns()
{
    if (FColumns.isEmpty())
        return;
    // All summary items go, including those that name no column.
    FFooterItems.FItems.clear();
    FGroupItems.FItems.clear();
    auto *headerModel = static_cast<TAppGridHeaderModel *>(FHeader->model());
    headerModel->BeginReset();
    // The columns are deleted through a copy after the reset, when neither list refers to them any
    // more.
    const QList<TAppGridColumn *> columns = FColumns;
    FColumns.clear();
    FOrder.clear();
    headerModel->EndReset();
    qDeleteAll(columns);
    Rebuild();
    LayoutColumns();
    emit ColumnsChanged();
}

void TAppGridView::SetRecordCount(int ACount)
{
    ACount = std::max(0, ACount);
    if (ACount == FRecordCount)
        return;
    FRecordCount = ACount;
    // Records below the new count keep their values and new ones start as null. Texts, widest text
    // and sort keys are dropped because they cover the old set of records.
    for (TAppGridColumn *column : std::as_const(FColumns)) {
        column->FValues.resize(std::size_t(ACount));
        column->ForgetTexts();
        column->FSortKeysValid = false;
    }
    if (FColumnAutoWidth)
        ScheduleLayout();
    FFooterValid = false;
    FGroupValuesValid = false;
    // Rows of records that are gone must not be shown even for a moment.
    if (FUpdateCount > 0) {
        FDirty = true;
        FRebuildPending = true;
    } else {
        Rebuild();
    }
}

QVariant TAppGridView::Value(int ARecord, const TAppGridColumn *AColumn) const
{
    // A column of another view is ignored quietly, whereas a record out of range raises an
    // exception.
    if (!AColumn || AColumn->View() != this)
        return QVariant();
    if (ARecord < 0 || ARecord >= FRecordCount)
        RaiseBadRecord(ARecord, FRecordCount);
    return AColumn->FValues[std::size_t(ARecord)];
}

void TAppGridView::SetValue(int ARecord, TAppGridColumn *AColumn, const QVariant &AValue)
{
    if (!AColumn || AColumn->View() != this)
        return;
    if (ARecord < 0 || ARecord >= FRecordCount)
        RaiseBadRecord(ARecord, FRecordCount);
    const auto record = std::size_t(ARecord);
    AColumn->FValues[record] = AValue;
    // The states are empty until a text has been asked for. Zero clears both bits, so the text and
    // its folded form are made anew.
    if (record < AColumn->FTextState.size())
        AColumn->FTextState[record] = 0;
    AColumn->FSortKeysValid = false;
    AColumn->FTextFit = -1;
    ValuesChanged(AColumn);
}

QString TAppGridView::DisplayText(int ARecord, const TAppGridColumn *AColumn) const
{
    if (!AColumn || AColumn->View() != this)
        return QString();
    if (ARecord < 0 || ARecord >= FRecordCount)
        RaiseBadRecord(ARecord, FRecordCount);
    return AColumn->CachedText(ARecord);
}

void TAppGridView::BeginUpdate()
{
    ++FUpdateCount;
}

void TAppGridView::EndUpdate()
{
    if (FUpdateCount == 0)
        return;
    // Only the outermost of nested calls acts, and only when something changed meanwhile. A call
    // without a matching BeginUpdate was turned away above.
    if (--FUpdateCount > 0 || !FDirty)
        return;
    FDirty = false;
    // EnsureBuilt may have rebuilt the rows during the batch; then a repaint is enough.
    if (FRebuildPending)
        Rebuild();
    else
        Refresh();
}

void TAppGridView::SetColumnAutoWidth(bool AValue)
{
    if (FColumnAutoWidth == AValue)
        return;
    FColumnAutoWidth = AValue;
    LayoutColumns();
}

void TAppGridView::SetEmptyText(const QString &AText)
{
    FEmptyText = AText;
    FSite->viewport()->update();
}

bool TAppGridView::ShowHeader() const
{
    return !FSite->isHeaderHidden();
}

void TAppGridView::SetShowHeader(bool AValue)
{
    FSite->setHeaderHidden(!AValue);
}

void TAppGridView::SetShowGroupByBox(bool AValue)
{
    FShowGroupByBox = AValue;
    UpdateParts();
}

void TAppGridView::SetAllowGrouping(bool AValue)
{
    FAllowGrouping = AValue;
}

void TAppGridView::SetAllowColumnMoving(bool AValue)
{
    FAllowColumnMoving = AValue;
}

void TAppGridView::SetAllowSorting(bool AValue)
{
    FAllowSorting = AValue;
}

void TAppGridView::SetShowFooter(bool AValue)
{
    FShowFooter = AValue;
    UpdateParts();
}

void TAppGridView::SetGroupFooters(TAppGridGroupFooters AMode)
{
    if (FGroupFooters == AMode)
        return;
    FGroupFooters = AMode;
    ScheduleRebuild();
}

void TAppGridView::SetIncrementalSearch(bool AValue)
{
    FIncrementalSearch = AValue;
}

void TAppGridView::BeginSummaryUpdate()
{
    // Counted apart from BeginUpdate: it holds back only the notices about summary items.
    ++FSummaryUpdateCount;
}

void TAppGridView::EndSummaryUpdate()
{
    if (FSummaryUpdateCount > 0 && --FSummaryUpdateCount == 0)
        SummaryChanged();
}

void TAppGridView::SummaryChanged()
{
    if (FSummaryUpdateCount > 0)
        return;
    FFooterValid = false;
    FGroupValuesValid = false;
    // Group footers are rows of their own: a new or removed group footer item changes them.
    if (FGroupFooters != TAppGridGroupFooters::Invisible && !GroupedColumns().isEmpty())
        ScheduleRebuild();
    else
        ScheduleRefresh();
}

QVariant TAppGridView::FooterValue(int AItem) const
{
    EnsureBuilt();
    if (AItem < 0 || AItem >= FFooterItems.Count())
        return QVariant();
    // All items are worked out together the first time one is asked for. They cover the rows in
    // Sorted, the same ones VisibleRecordCount counts, so the totals follow the search.
    if (!FFooterValid) {
        FFooterValues.clear();
        for (int i = 0; i < FFooterItems.Count(); ++i)
            FFooterValues.push_back(Summarize(FFooterItems.Item(i), 0, int(FRows.Sorted().size())));
        FFooterValid = true;
    }
    return FFooterValues[std::size_t(AItem)];
}

QString TAppGridView::FooterText(const TAppGridColumn *AColumn) const
{
    QStringList texts;
    for (int i = 0; i < FFooterItems.Count(); ++i) {
        const TAppGridSummaryItem &item = FFooterItems.Item(i);
        // An item without a column appears in no footer text; several items of one column are
        // joined by a semicolon.
        if (item.Column && item.Column == AColumn)
            texts.append(SummaryText(item, FooterValue(i)));
    }
    return texts.join(QStringLiteral("; "));
}

QString TAppGridView::GroupSummaryText(int ARow, const TAppGridColumn *AColumn,
                                       bool AInFooter) const
{
    EnsureVisibleRows();
    if (ARow < 0 || ARow >= int(FVisibleRows.size()))
        return QString();
    const TNode &node = FRows.Nodes()[std::size_t(FVisibleRows[std::size_t(ARow)])];
    if (node.Kind != TAppGridRowKind::Group)
        return QString();
    // Footer totals come from a cache kept per group, while those of the group row are summed anew
    // on each call.
    if (AInFooter)
        return GroupFooterText(node.Data, AColumn);
    QStringList texts;
    for (int i = 0; i < FGroupItems.Count(); ++i) {
        const TAppGridSummaryItem &item = FGroupItems.Item(i);
        // A null AColumn asks for the items that belong to no column.
        if (!item.InGroupFooter && item.Column == AColumn) {
            const TGroup &group = FRows.Groups()[std::size_t(node.Data)];
            texts.append(SummaryText(item, Summarize(item, group.First, group.Last)));
        }
    }
    return texts.join(QStringLiteral("; "));
}

QList<TAppGridColumn *> TAppGridView::GroupedColumns() const
{
    QList<TAppGridColumn *> grouped;
    for (TAppGridColumn *column : FColumns) {
        if (column->FGroupIndex >= 0)
            grouped.append(column);
    }
    std::sort(grouped.begin(), grouped.end(), [](const TAppGridColumn *A, const TAppGridColumn *B) {
        return A->FGroupIndex < B->FGroupIndex;
    });
    return grouped;
}

void TAppGridView::GroupBy(TAppGridColumn *AColumn, int AGroupIndex)
{
    if (!AColumn || AColumn->View() != this)
        return;
    QList<TAppGridColumn *> grouped = GroupedColumns();
    // The column is taken out first, so AGroupIndex counts places among the others. With A, B, C
    // grouped, moving A to 1 gives B, A, C. A negative or too large index appends.
    grouped.removeOne(AColumn);
    if (AGroupIndex < 0 || AGroupIndex > grouped.size())
        AGroupIndex = int(grouped.size());
    grouped.insert(AGroupIndex, AColumn);
    for (qsizetype i = 0; i < grouped.size(); ++i)
        grouped[i]->FGroupIndex = int(i);
    // Groups are built in sorted order, so a column that had no order gets the ascending one.
    if (AColumn->FSortOrder == TAppGridSortOrder::None)
        AColumn->FSortOrder = TAppGridSortOrder::Ascending;
    GroupingChanged();
}

void TAppGridView::Ungroup(TAppGridColumn *AColumn)
{
    if (!AColumn || AColumn->FGroupIndex < 0)
        return;
    AColumn->FGroupIndex = -1;
    // A column the user also sorts by keeps its order; one that was ordered just for its groups
    // loses it.
    if (AColumn->FSortIndex < 0)
        AColumn->FSortOrder = TAppGridSortOrder::None;
    RenumberGroups();
    GroupingChanged();
}

void TAppGridView::ClearGrouping()
{
    const QList<TAppGridColumn *> grouped = GroupedColumns();
    for (TAppGridColumn *column : grouped) {
        column->FGroupIndex = -1;
        if (column->FSortIndex < 0)
            column->FSortOrder = TAppGridSortOrder::None;
    }
    if (grouped.isEmpty())
        return;
    GroupingChanged();
}

void TAppGridView::GroupingChanged()
{
    // The rows may wait for the event loop, but the header changes at once, as a grouped column
    // leaves it and an ungrouped one returns.
    ScheduleRebuild();
    LayoutColumns();
    // Grouped, the panel holds its chips on one line; empty, its hint may wrap.
    FGroupPanel->updateGeometry();
    emit ColumnsChanged();
}

void TAppGridView::RenumberGroups()
{
    const QList<TAppGridColumn *> grouped = GroupedColumns();
    // GroupedColumns comes in the order of the old numbers, so renumbering keeps that order and
    // only closes gaps: 0 and 2 become 0 and 1.
    for (qsizetype i = 0; i < grouped.size(); ++i)
        grouped[i]->FGroupIndex = int(i);
}

QList<TAppGridColumn *> TAppGridView::SortedColumns() const
{
    QList<TAppGridColumn *> sorted;
    for (TAppGridColumn *column : FColumns) {
        // A column that was sorted before it was grouped keeps its sort index and is listed here
        // too. Rebuild and SyncHeader leave it out themselves.
        if (column->FSortIndex >= 0)
            sorted.append(column);
    }
    std::sort(sorted.begin(), sorted.end(), [](const TAppGridColumn *A, const TAppGridColumn *B) {
        return A->FSortIndex < B->FSortIndex;
    });
    return sorted;
}

void TAppGridView::RenumberSorts()
{
    const QList<TAppGridColumn *> sorted = SortedColumns();
    for (qsizetype i = 0; i < sorted.size(); ++i)
        sorted[i]->FSortIndex = int(i);
}

void TAppGridView::SetSortOrder(TAppGridColumn *AColumn, TAppGridSortOrder AOrder, bool AKeepOthers)
{
    if (!AColumn || AColumn->View() != this)
        return;
    if (!AKeepOthers) {
        for (TAppGridColumn *column : std::as_const(FColumns)) {
            if (column == AColumn || column->FSortIndex < 0)
                continue;
            // A grouped column loses its place among the sorted ones but not its direction, which
            // its groups still need.
            column->FSortIndex = -1;
            if (column->FGroupIndex < 0)
                column->FSortOrder = TAppGridSortOrder::None;
        }
    }
    if (AOrder == TAppGridSortOrder::None) {
        AColumn->FSortIndex = -1;
        // A grouped column keeps an order: its groups are always sorted.
        AColumn->FSortOrder =
            AColumn->FGroupIndex >= 0 ? TAppGridSortOrder::Ascending : TAppGridSortOrder::None;
    } else {
        AColumn->FSortOrder = AOrder;
        // One more than the number of sorted columns is behind all of them, and RenumberSorts
        // closes the gap: with 0 and 1 taken, the column gets 3 and ends as 2.
        if (AColumn->FSortIndex < 0 && AColumn->FGroupIndex < 0)
            AColumn->FSortIndex = int(SortedColumns().size()) + 1;
    }
    RenumberSorts();
    ScheduleRebuild();
    SyncHeader();
    emit ColumnsChanged();
}

void TAppGridView::ClearSorting()
{
    for (TAppGridColumn *column : std::as_const(FColumns)) {
        column->FSortIndex = -1;
        if (column->FGroupIndex < 0)
            column->FSortOrder = TAppGridSortOrder::None;
    }
    ScheduleRebuild();
    SyncHeader();
    emit ColumnsChanged();
}

void TAppGridView::SortByClick(TAppGridColumn *AColumn, Qt::KeyboardModifiers AModifiers)
{
    if (!FAllowSorting || !AColumn)
        return;
    // Control takes the column out of the sorting and leaves the others. A plain click sorts by
    // this column alone, and Shift adds it to the others or turns its direction.
    if (AModifiers & Qt::ControlModifier) {
        SetSortOrder(AColumn, TAppGridSortOrder::None, true);
        return;
    }
    // Anything but ascending becomes ascending, so the first click sorts upwards and later ones
    // alternate.
    const TAppGridSortOrder next = AColumn->FSortOrder == TAppGridSortOrder::Ascending
                                       ? TAppGridSortOrder::Descending
                                       : TAppGridSortOrder::Ascending;
    SetSortOrder(AColumn, next, AModifiers & Qt::ShiftModifier);
}

void TAppGridView::SetFindText(const QString &AText)
{
    if (FFindText == AText)
        return;
    FFindText = AText;
    ScheduleRebuild();
    FSite->viewport()->update();
}

bool TAppGridView::IsRecordVisible(int ARecord) const
{
    // A record inside a closed group counts as visible here, because it has a node. A negative
    // node marks one that the search leaves out.
    EnsureBuilt();
    return ARecord >= 0 && ARecord < int(FRows.RecordNode().size())
           && FRows.RecordNode()[std::size_t(ARecord)] >= 0;
}

bool TAppGridView::IsCellDimmed(int ARecord, const TAppGridColumn *AColumn, QString *AHint) const
{
    bool dimmed = false;
    QString hint;
    // The callback is optional. AHint is written in any case, so a caller's old hint does not
    // survive.
    if (OnCellStyle && ARecord >= 0 && ARecord < FRecordCount && AColumn)
        OnCellStyle(this, ARecord, AColumn, dimmed, hint);
    if (AHint)
        *AHint = hint;
    return dimmed;
}

int TAppGridView::VisibleRecordCount() const
{
    EnsureBuilt();
    return int(FRows.Sorted().size());
}

int TAppGridView::ViewRowCount() const
{
    EnsureVisibleRows();
    return int(FVisibleRows.size());
}

TAppGridViewRow TAppGridView::ViewRow(int ARow) const
{
    EnsureVisibleRows();
    // A row out of range returns this default instead of raising an exception.
    TAppGridViewRow row;
    if (ARow < 0 || ARow >= int(FVisibleRows.size()))
        return row;
    const TNode &node = FRows.Nodes()[std::size_t(FVisibleRows[std::size_t(ARow)])];
    row.Kind = node.Kind;
    if (node.Kind == TAppGridRowKind::Group) {
        // For a group row the node's Data is an index into the groups; for a data row it is the
        // record number.
        const TGroup &group = FRows.Groups()[std::size_t(node.Data)];
        row.Level = group.Level;
        row.Text = group.Text;
        row.Expanded = group.Expanded;
    } else {
        row.Record = node.Data;
        // A row lies one level below its group: with two grouping columns the groups have levels 0
        // and 1 and the records level 2. Without a parent it is 0.
        row.Level =
            node.Parent < 0
                ? 0
                : FRows.Groups()[std::size_t(FRows.Nodes()[std::size_t(node.Parent)].Data)].Level
                      + 1;
    }
    return row;
}

int TAppGridView::ViewRowOfRecord(int ARecord) const
{
    EnsureVisibleRows();
    if (ARecord < 0 || ARecord >= int(FRows.RecordNode().size()))
        return -1;
    const int node = FRows.RecordNode()[std::size_t(ARecord)];
    if (node < 0)
        return -1;
    // The record has a node but may sit in a closed group, in which case it is not among the
    // visible rows and -1 is returned. The search runs through the visible rows one by one.
    const auto it = std::find(FVisibleRows.begin(), FVisibleRows.end(), node);
    return it == FVisibleRows.end() ? -1 : int(it - FVisibleRows.begin());
}

void TAppGridView::SetRowExpanded(int ARow, bool AExpanded)
{
    EnsureVisibleRows();
    if (ARow < 0 || ARow >= int(FVisibleRows.size()))
        return;
    const int node = FVisibleRows[std::size_t(ARow)];
    // Only the tree is told. Its expanded or collapsed signal leads to NodeExpanded, which updates
    // FRows and drops the list of visible rows.
    if (FRows.Nodes()[std::size_t(node)].Kind == TAppGridRowKind::Group)
        FSite->setExpanded(IndexOfNode(node), AExpanded);
}

void TAppGridView::ExpandAll()
{
    EnsureBuilt();
    for (const TGroup &group : FRows.Groups())
        FSite->setExpanded(IndexOfNode(group.Node), true);
}

void TAppGridView::CollapseAll()
{
    EnsureBuilt();
    FSite->collapseAll();
    // FRows keeps its own record of open groups, from which Rebuild opens the tree. It is told
    // here in one call instead of through a signal for each group.
    FRows.CollapseAll();
    FVisibleRowsValid = false;
}

int TAppGridView::FocusedRecordIndex() const
{
    EnsureBuilt();
    const int node = NodeOfIndex(FSite->currentIndex());
    if (node < 0 || FRows.Nodes()[std::size_t(node)].Kind != TAppGridRowKind::Data)
        return -1;
    const int record = FRows.Nodes()[std::size_t(node)].Data;
    // EnsureBuilt does nothing while a rebuild is running, so the number is checked against the
    // current count before it is given out.
    return record < FRecordCount ? record : -1;
}

int TAppGridView::FocusedViewRow() const
{
    EnsureVisibleRows();
    const int node = NodeOfIndex(FSite->currentIndex());
    if (node < 0)
        return -1;
    const auto it = std::find(FVisibleRows.begin(), FVisibleRows.end(), node);
    return it == FVisibleRows.end() ? -1 : int(it - FVisibleRows.begin());
}

bool TAppGridView::IsGroupRowFocused() const
{
    EnsureBuilt();
    const int node = NodeOfIndex(FSite->currentIndex());
    return node >= 0 && FRows.Nodes()[std::size_t(node)].Kind == TAppGridRowKind::Group;
}

bool TAppGridView::FocusRecord(int ARecord)
{
    EnsureBuilt();
    if (ARecord < 0 || ARecord >= int(FRows.RecordNode().size()))
        return false;
    const int node = FRows.RecordNode()[std::size_t(ARecord)];
    if (node < 0)
        return false;
    // Opens every group above the record, following the parents up to -1; a row in a closed group
    // could not be scrolled to.
    for (int parent = FRows.Nodes()[std::size_t(node)].Parent; parent >= 0;
         parent = FRows.Nodes()[std::size_t(parent)].Parent)
        FSite->setExpanded(IndexOfNode(parent), true);
    const QModelIndex index = IndexOfNode(node);
    // Makes the row current and selects the whole of it, in place of any earlier selection.
    FSite->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect
                                                        | QItemSelectionModel::Rows);
    FSite->scrollTo(index);
    return true;
}

bool TAppGridView::FocusViewRow(int ARow)
{
    EnsureVisibleRows();
    if (ARow < 0 || ARow >= int(FVisibleRows.size()))
        return false;
    // Unlike FocusRecord, this can put the focus on a group row or a group footer. The row is in
    // view already, so no group has to be opened.
    const QModelIndex index = IndexOfNode(FVisibleRows[std::size_t(ARow)]);
    FSite->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect
                                                        | QItemSelectionModel::Rows);
    FSite->scrollTo(index);
    return true;
}

void TAppGridView::ClearFocus()
{
    FSite->selectionModel()->clear();
}

// Sets the stored widths from the contents, for one column or, with null, for all that the header
// shows. Every text of the rows found is measured in full, unlike in FittedWidth, which estimates
// first.
void TAppGridView::ApplyBestFit(TAppGridColumn *AColumn)
{
    EnsureBuilt();
    const QFontMetrics cells = FSite->fontMetrics();
    const QFontMetrics captions = FHeader->fontMetrics();
    // The scale is a divisor at the end, so it must not be 0.
    const int scale = std::max(1, TAppScale::WidgetScale(this));
    const int cellMargin = ScaledWidth(12);
    const QList<TAppGridColumn *> columns = AColumn ? QList<TAppGridColumn *>{AColumn} : FOrder;
    for (TAppGridColumn *column : columns) {
        if (!IsShownInHeader(column))
            continue;
        // The width a user dragged no longer binds, so the automatic layout may fit this column
        // again.
        column->FUserWidth = false;
        int width = captions.horizontalAdvance(column->FCaption) + ScaledWidth(16);
        // Room for the sort mark beside the caption.
        if (column->FSortIndex >= 0 || column->FGroupIndex >= 0)
            width += ScaledWidth(16);
        if (column->FEditKind == TAppGridEditKind::CheckBox) {
            width = std::max(width, style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, FSite)
                                        + cellMargin);
        } else {
            for (const int record : FRows.Sorted())
                width = std::max(width,
                                 cells.horizontalAdvance(column->CachedText(record)) + cellMargin);
        }
        width = std::max(width, cells.horizontalAdvance(FooterText(column)) + cellMargin);
        // The measured pixels go back to the stored unit: 300 at a scale of 150 % becomes 200.
        column->FWidth = std::max(column->FMinWidth, TAppWindows::MulDiv(width, 100, scale));
    }
    LayoutColumns();
    emit ColumnsChanged();
}

quint64 TAppGridView::MeasuredTexts()
{
    return GMeasuredTexts;
}

quint64 TAppGridView::MeasuredCaptions()
{
    return GMeasuredCaptions;
}

quint64 TAppGridView::ColumnLayouts()
{
    return GColumnLayouts;
}

quint64 TAppGridView::MeasuredLetters()
{
    return GMeasuredLetters;
}

int TAppGridView::FittedWidth(const TAppGridColumn *AColumn) const
{
    // The result is the largest of caption, widest text and minimum width, in pixels of the
    // current scale and not at 100 % as FWidth is. Texts of all records count, also of those a
    // search hides.
    if (!AColumn)
        return 0;
    EnsureBuilt();
    const QFontMetrics cells = FSite->fontMetrics();
    // The header's margins as the style draws them, with the sort mark of a list that a click
    // on the caption sorts, and the margins of a cell's text; one pixel more, as text is
    // measured in fractions of a pixel.
    QStyleOptionHeader option;
    option.initFrom(FHeader);
    option.state |= QStyle::State_Horizontal;
    option.orientation = Qt::Horizontal;
    if (FAllowSorting || AColumn->FSortIndex >= 0)
        option.sortIndicator = QStyleOptionHeader::SortDown;
    // The width of 1000 is only a frame to measure in: if the style leaves 970 of it for the
    // label, the header needs 30 beside the caption.
    option.rect = QRect(0, 0, 1000, std::max(1, FHeader->height()));
    const int headerRoom =
        option.rect.width()
        - FHeader->style()->subElementRect(QStyle::SE_HeaderLabel, &option, FHeader).width();
    // Every layout of the columns asks again; the caption is shaped once in each font.
    const QFont &captionFont = FHeader->font();
    // The caption is measured again when its text, the font or the density changed. The density is
    // compared separately because an equal font gives other widths on a screen with another
    // density.
    if (AColumn->FCaptionFit < 0 || AColumn->FCaptionFitText != AColumn->FCaption
        || AColumn->FCaptionFitFont != captionFont
        || AColumn->FCaptionFitDpi != FHeader->logicalDpiY()) {
        ++GMeasuredCaptions;
        AColumn->FCaptionFit = FHeader->fontMetrics().horizontalAdvance(AColumn->FCaption);
        AColumn->FCaptionFitText = AColumn->FCaption;
        AColumn->FCaptionFitFont = captionFont;
        AColumn->FCaptionFitDpi = FHeader->logicalDpiY();
    }
    const int caption = AColumn->FCaptionFit + headerRoom + 1;
    // With a style margin of 2 this is 2 * (2 + 1) + 1 = 7 pixels.
    const int cellMargin =
        2 * (FSite->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, FSite) + 1) + 1;
    // A check box column shows no texts, so the search for the widest one is skipped.
    if (AColumn->FEditKind == TAppGridEditKind::CheckBox)
        return std::max(
            {caption, style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, FSite) + cellMargin,
             ScaledWidth(AColumn->FMinWidth)});
    if (AColumn->FTextFit < 0) {
        // Shaping a text is what costs, and a year's register has thousands of different
        // ones. A text's width is within a few per cent of the sum of its letters' advances
        // (kerning and ligatures move it little), so those sums, read from a table of the
        // font's letters, pick the texts that can be the widest, and only they are shaped;
        // a column repeats its texts (roles, "nigdy", states), so each once.
        QSet<QString> measured;
        // Starts below any width, so the first text measured becomes the longest; wherever the
        // result is used it is raised to at least 0.
        int longest = std::numeric_limits<int>::min();
        const auto measure = [&](const QString &AText) {
            if (measured.contains(AText))
                return;
            measured.insert(AText);
            ++GMeasuredTexts;
            longest = std::max(longest, cells.horizontalAdvance(AText));
        };
        // Letters outside the table (other scripts, pairs of surrogates) are shaped at once.
        // The table is kept for the next column and layout in the same font: the columns of a
        // list share most of their letters.
        constexpr char16_t TableEnd = 0x3000;
        // The table has 0x3000 / 256 = 48 pages, and each is allocated when the first letter from
        // it turns up. Latin texts thus fill only a few.
        constexpr int PageSize = 256;
        const QFont &cellFont = FSite->font();
        if (FLetterPages.empty() || FLetterFont != cellFont || FLetterDpi != FSite->logicalDpiY()) {
            FLetterPages.clear();
            FLetterPages.resize(TableEnd / PageSize);
            FLetterFont = cellFont;
            FLetterDpi = FSite->logicalDpiY();
        }
        const QFontMetricsF letters(cellFont);
        const auto estimate = [&](const QString &AText) {
            qreal sum = 0;
            for (const QChar letter : AText) {
                const char16_t code = letter.unicode();
                // A negative sum tells the caller that this text cannot be estimated and has to be
                // measured.
                if (code >= TableEnd)
                    return qreal(-1);
                std::unique_ptr<qreal[]> &page = FLetterPages[code / PageSize];
                if (!page) {
                    page = std::make_unique<qreal[]>(PageSize);
                    std::fill_n(page.get(), PageSize, qreal(-1));
                }
                qreal &advance = page[code % PageSize];
                // A page is filled with -1, which no measured advance is expected to be, so each
                // letter is measured at its first use.
                if (advance < 0) {
                    ++GMeasuredLetters;
                    advance = letters.horizontalAdvance(letter);
                }
                sum += advance;
            }
            return sum;
        };
        const QString footer = FooterText(AColumn);
        // Index 0 is the footer text and index i the text of record i - 1, hence the one extra
        // entry in estimates. References spare a copy of each text.
        const auto textOf = [&](int AIndex) -> const QString & {
            return AIndex == 0 ? footer : AColumn->CachedText(AIndex - 1);
        };
        std::vector<qreal> estimates(std::size_t(FRecordCount) + 1);
        qreal widest = 0;
        for (int index = 0; index <= FRecordCount; ++index) {
            qreal &guess = estimates[std::size_t(index)];
            guess = estimate(textOf(index));
            // Such a text takes the longest width measured so far, which is at least its own. If
            // it becomes a candidate later, measure finds it in the set and skips it.
            if (guess < 0) {
                measure(textOf(index));
                guess = std::max(longest, 0);
            }
            widest = std::max(widest, guess);
        }
        std::vector<int> candidates;
        // The estimate may be off by a few per cent, so texts somewhat below the widest stay in
        // play. A widest sum of 200 gives 173, and the 2 pixels widen the margin for short texts:
        // 10 gives 6.75.
        const qreal threshold = widest * 0.875 - 2;
        for (int index = 0; index <= FRecordCount; ++index)
            if (estimates[std::size_t(index)] >= threshold)
                candidates.push_back(index);
        // Numbers, amounts and dates tie: a long register has thousands of texts of one width.
        // The widest by their letters are shaped; for the rest their letters' width stands,
        // which shaping changes by kerning only, a fraction of a pixel.
        constexpr std::size_t MaxShaped = 64;
        if (candidates.size() > MaxShaped) {
            const auto wider = [&](int ALeft, int ARight) {
                return estimates[std::size_t(ALeft)] > estimates[std::size_t(ARight)];
            };
            // Brings the 64 largest estimates to the front without sorting the rest, which is
            // cheaper than a full sort.
            std::nth_element(candidates.begin(), candidates.begin() + MaxShaped, candidates.end(),
                             wider);
            for (std::size_t i = 0; i < MaxShaped; ++i)
                measure(textOf(candidates[i]));
            for (std::size_t i = MaxShaped; i < candidates.size(); ++i) {
                const qreal guess = estimates[std::size_t(candidates[i])];
                // Rounded up, so the column does not come out narrower than the sum of the
                // letters.
                if (guess > longest && !measured.contains(textOf(candidates[i])))
                    longest = int(std::ceil(guess));
            }
        } else {
            for (const int index : candidates)
                measure(textOf(index));
        }
        // Kept until a value, the texts or the font change; an empty column gets 0.
        AColumn->FTextFit = std::max(longest, 0);
    }
    // The upper limit holds for the texts only. A longer caption or a larger minimum width still
    // makes the column wider.
    const int text = std::min(AColumn->FTextFit + cellMargin, ScaledWidth(MaxFittedWidth));
    return std::max({caption, text, ScaledWidth(AColumn->FMinWidth)});
}

TAppGridHit TAppGridView::HitTest(const QPoint &AViewportPos) const
{
    EnsureBuilt();
    TAppGridHit hit;
    const QModelIndex index = FSite->indexAt(AViewportPos);
    const int node = NodeOfIndex(index);
    // Below the last row there is no node, and the hit stays at its defaults.
    if (node < 0)
        return hit;
    hit.OnRow = true;
    hit.Kind = FRows.Nodes()[std::size_t(node)].Kind;
    if (hit.Kind == TAppGridRowKind::Data)
        hit.Record = FRows.Nodes()[std::size_t(node)].Data;
    // A group row runs across the columns, so it names none. For other rows the header turns the
    // horizontal position into a column.
    if (hit.Kind != TAppGridRowKind::Group)
        hit.Column = ColumnAtLogical(FHeader->logicalIndexAt(AViewportPos.x()));
    return hit;
}

QTreeView *TAppGridView::Site() const
{
    return FSite;
}

QHeaderView *TAppGridView::Header() const
{
    return FHeader;
}

QWidget *TAppGridView::GroupPanel() const
{
    return FGroupPanel;
}

QWidget *TAppGridView::Footer() const
{
    return FFooter;
}

int TAppGridView::ScaledWidth(int AWidth) const
{
    return TAppWindows::MulDiv(AWidth, TAppScale::WidgetScale(this), 100);
}

// Follows FColumns, the order of creation, so moving, hiding or resizing a column leaves the
// signature as it was. Two columns A and B give "2|A|B".
QString TAppGridView::ColumnSignature() const
{
    QString text = QString::number(FColumns.size());
    for (const TAppGridColumn *column : FColumns)
        text += QLatin1Char('|') + column->FCaption;
    return text;
}

void TAppGridView::SetFocusRelay(const void *AOwner, TFocusRelay ARelay)
{
    // Setting an empty relay also clears the owner, so no owner remains without a relay.
    FFocusRelayOwner = ARelay ? AOwner : nullptr;
    FFocusRelay = std::move(ARelay);
}

bool TAppGridView::HasFocusListeners() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&TAppGridView::FocusedRecordChanged));
}

void TAppGridView::EmitFocusedRecordChanged(int APreviousRecord, int AFocusedRecord)
{
    // A relay takes the place of the signal: while one is set, FocusedRecordChanged is not emitted
    // from here.
    if (FFocusRelay)
        FFocusRelay(APreviousRecord, AFocusedRecord);
    else
        emit FocusedRecordChanged(APreviousRecord, AFocusedRecord);
}

bool TAppGridView::event(QEvent *AEvent)
{
    switch (AEvent->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
        // The widest texts were measured in the old font. Captions need no reset, because
        // FittedWidth compares their font itself.
        for (TAppGridColumn *column : std::as_const(FColumns))
            column->FTextFit = -1;
        ScheduleLayout();
        break;
    case QEvent::Show:
        // The window scale changes fonts first and sizes afterwards; widths follow once both
        // are in place.
        ScheduleLayout();
        break;
    default:
        break;
    }
    return QFrame::event(AEvent);
}

// Changes ----------------------------------------------------------------------------------

void TAppGridView::ColumnChanged(TAppGridColumn *AColumn, bool ALayout, bool ATexts)
{
    if (ATexts)
        AColumn->ForgetTexts();
    // A changed text can alter a width only while the columns fit their contents, so a fixed
    // layout is left alone.
    if (ALayout || (ATexts && FColumnAutoWidth)) {
        static_cast<TAppGridHeaderModel *>(FHeader->model())->CaptionsChanged();
        ScheduleLayout();
        emit ColumnsChanged();
    }
    FFooterValid = false;
    FGroupValuesValid = false;
    // The rows can change only through the search, a group or the sorting. In other cases
    // repainting the same rows is enough.
    if (!FFindText.isEmpty() || AColumn->FGroupIndex >= 0 || AColumn->FSortIndex >= 0)
        ScheduleRebuild();
    else
        ScheduleRefresh();
}

void TAppGridView::ValuesChanged(TAppGridColumn *AColumn)
{
    if (FColumnAutoWidth)
        ScheduleLayout();
    FFooterValid = false;
    FGroupValuesValid = false;
    // Narrower than in ColumnChanged: a value in a column that is not searched cannot change which
    // rows are found.
    if (AColumn->FGroupIndex >= 0 || AColumn->FSortIndex >= 0
        || (!FFindText.isEmpty() && AColumn->IsSearchable()))
        ScheduleRebuild();
    else
        ScheduleRefresh();
}

void TAppGridView::ScheduleRebuild()
{
    // Set before the test for a batch, so that EnsureBuilt can rebuild even between BeginUpdate
    // and EndUpdate.
    FRebuildPending = true;
    if (FUpdateCount > 0) {
        FDirty = true;
        return;
    }
    if (FRebuildQueued)
        return;
    // One queued call serves every change made before the event loop runs, so filling many cells
    // one by one costs a single rebuild.
    FRebuildQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FRebuildQueued = false;
            // The flag is tested again because EnsureBuilt may have done the work in the meantime.
            if (FRebuildPending && FUpdateCount == 0)
                Rebuild();
        },
        Qt::QueuedConnection);
}

void TAppGridView::ScheduleRefresh()
{
    if (FUpdateCount > 0) {
        FDirty = true;
        return;
    }
    if (FRefreshQueued)
        return;
    FRefreshQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FRefreshQueued = false;
            Refresh();
        },
        Qt::QueuedConnection);
}

void TAppGridView::ScheduleLayout()
{
    // BeginUpdate does not hold this back, as the layout waits for the event loop anyway.
    if (FLayoutQueued)
        return;
    FLayoutQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // LayoutColumns clears the flag, so when it was called directly in the meantime this
            // queued call does nothing.
            if (FLayoutQueued)
                LayoutColumns();
        },
        Qt::QueuedConnection);
}

void TAppGridView::EnsureBuilt() const
{
    // Const methods use the rows like a cache, hence the cast. The second test stops a rebuild
    // from starting another when the tree asks for rows during the model reset.
    if (FRebuildPending && !FRebuilding)
        const_cast<TAppGridView *>(this)->Rebuild();
}

void TAppGridView::Refresh()
{
    FSite->viewport()->update();
    FFooter->update();
}

void TAppGridView::UpdateParts()
{
    FGroupPanel->setVisible(FShowGroupByBox);
    FGroupPanel->updateGeometry();
    FGroupPanel->update();
    FFooter->setVisible(FShowFooter);
    FFooter->update();
}

// Rows -------------------------------------------------------------------------------------

int TAppGridView::FocusIdentity(QString &AGroupKey) const
{
    // Describes the focus by record number or group key, as node numbers do not survive a rebuild.
    // A data row gives its record, a group row gives -1 and its key, and a footer row or no row
    // gives -1 and an empty key.
    AGroupKey.clear();
    const int node = NodeOfIndex(FSite->currentIndex());
    if (node < 0)
        return -1;
    const TNode &item = FRows.Nodes()[std::size_t(node)];
    if (item.Kind == TAppGridRowKind::Data)
        return item.Data;
    if (item.Kind == TAppGridRowKind::Group)
        AGroupKey = FRows.Groups()[std::size_t(item.Data)].Key;
    return -1;
}

void TAppGridView::Rebuild()
{
    if (FRebuilding)
        return;
    // Cleared at the start, so a change that arrives while the rows are being built sets it again
    // and is not lost.
    FRebuildPending = false;
    QString focusGroup;
    // Read before the model reset, which takes the tree's current row away.
    const int focusRecord = FocusIdentity(focusGroup);

    TAppGridRowsInput input;
    input.RecordCount = FRecordCount;
    input.FindText = FFindText;
    if (!FFindText.isEmpty()) {
        // The search goes through case-folded texts, supplied by functions so that a text is made
        // only when it is looked at.
        for (const TAppGridColumn *column : std::as_const(FColumns)) {
            if (column->IsSearchable())
                input.SearchedTexts.push_back(
                    [column](int ARecord) { return column->CachedFolded(ARecord); });
        }
    }
    const QList<TAppGridColumn *> grouped = GroupedColumns();
    for (const TAppGridColumn *column : grouped)
        input.Grouped.push_back(RowsColumn(column));
    for (const TAppGridColumn *column : SortedColumns()) {
        // A grouped column is left out here since its direction already counts among the grouping
        // columns.
        if (column->FGroupIndex < 0)
            input.Sorted.push_back(RowsColumn(column));
    }
    input.GroupFooters = FGroupFooters;
    for (int i = 0; i < FGroupItems.Count(); ++i)
        input.HasGroupFooterItems = input.HasGroupFooterItems || FGroupItems.Item(i).InGroupFooter;
    const int levels = int(grouped.size());

    FRebuilding = true;
    // The nodes are replaced inside the reset, so the tree holds no index into the old ones.
    FModel->BeginReset();
    FRows.Build(input);
    FVisibleRowsValid = false;
    FFooterValid = false;
    FGroupValuesValid = false;
    FModel->EndReset();
    FSite->setRootIsDecorated(levels > 0);
    // After the reset the tree is closed; the Expanded flags in FRows say which groups to open
    // again.
    for (const TGroup &group : FRows.Groups()) {
        if (group.Expanded)
            FSite->setExpanded(IndexOfNode(group.Node), true);
    }
    // The focus stays on its record, or its group, as long as that is shown; a record the
    // filter hides takes the focus with it, so no call ever acts on a hidden row.
    int focusNode = -1;
    if (focusRecord >= 0 && focusRecord < int(FRows.RecordNode().size()))
        focusNode = FRows.RecordNode()[std::size_t(focusRecord)];
    if (focusNode < 0 && !focusGroup.isEmpty()) {
        if (const int group = FRows.GroupOfKey(focusGroup); group >= 0)
            focusNode = FRows.Groups()[std::size_t(group)].Node;
    }
    if (focusNode >= 0) {
        // The groups around the focused row are opened even if they were closed, or the focus
        // would rest on a row nobody sees.
        for (int parent = FRows.Nodes()[std::size_t(focusNode)].Parent; parent >= 0;
             parent = FRows.Nodes()[std::size_t(parent)].Parent)
            FSite->setExpanded(IndexOfNode(parent), true);
        FSite->selectionModel()->setCurrentIndex(IndexOfNode(focusNode),
                                                 QItemSelectionModel::ClearAndSelect
                                                     | QItemSelectionModel::Rows);
    }
    // Switched off before CurrentChanged, which returns at once while it is set. Moves of the
    // focus during the rebuild thus lead to one notice at most, with the final record.
    FRebuilding = false;
    FVisibleRowsValid = false;
    FFooter->update();
    FGroupPanel->update();
    CurrentChanged();
}

void TAppGridView::CurrentChanged()
{
    if (FRebuilding)
        return;
    QString group;
    const int record = FocusIdentity(group);
    // The group key is compared as well: going from one group row to another leaves the record at
    // -1 but is still a change.
    if (record == FLastFocusRecord && group == FLastFocusGroup)
        return;
    const int previous = FLastFocusRecord;
    // Stored before the notice goes out, so a handler that moves the focus again starts from the
    // new state.
    FLastFocusRecord = record;
    FLastFocusGroup = group;
    EmitFocusedRecordChanged(previous, record);
}

void TAppGridView::NodeExpanded(int ANode, bool AExpanded)
{
    if (ANode < 0 || FRows.Nodes()[std::size_t(ANode)].Kind != TAppGridRowKind::Group)
        return;
    // Only the flag and the list of visible rows change; the nodes stay as they were built.
    FRows.SetExpanded(FRows.Nodes()[std::size_t(ANode)].Data, AExpanded);
    FVisibleRowsValid = false;
}

void TAppGridView::EnsureVisibleRows() const
{
    // Comes before the test of the flag, as a rebuild makes the list of visible rows invalid.
    EnsureBuilt();
    if (FVisibleRowsValid)
        return;
    FVisibleRows = FRows.VisibleNodes();
    FVisibleRowsValid = true;
}

int TAppGridView::NodeOfIndex(const QModelIndex &AIndex) const
{
    // The node number travels in the index's internal id, which means something only for an index
    // of this view's own model.
    if (!AIndex.isValid() || AIndex.model() != FModel)
        return -1;
    const auto node = AIndex.internalId();
    return node < FRows.Nodes().size() ? int(node) : -1;
}

QModelIndex TAppGridView::IndexOfNode(int ANode) const
{
    return FModel->IndexOfNode(ANode);
}

// Totals -----------------------------------------------------------------------------------

TAppGridRowsColumn TAppGridView::RowsColumn(const TAppGridColumn *AColumn)
{
    // The result points at the column's values and keys and its function refers to the column, so
    // it must not be used once the column is deleted.
    TAppGridRowsColumn rows;
    rows.Caption = AColumn->FCaption;
    rows.ValueType = AColumn->FValueType;
    rows.ByDay = AColumn->EditKind() == TAppGridEditKind::Date;
    rows.Descending = AColumn->FSortOrder == TAppGridSortOrder::Descending;
    rows.Values = &AColumn->FValues;
    // Keys for the Polish, case-insensitive order are made once for all values and kept until a
    // value, the record count or the type changes.
    if (AColumn->FValueType == TAppGridValueType::String && !AColumn->FSortKeysValid) {
        AColumn->FSortKeys.clear();
        AColumn->FSortKeys.reserve(AColumn->FValues.size());
        for (const QVariant &value : AColumn->FValues)
            AColumn->FSortKeys.push_back(TStringUtils::PolishSortKeyCI(value.toString()));
        AColumn->FSortKeysValid = true;
    }
    rows.SortKeys = &AColumn->FSortKeys;
    rows.Text = [AColumn](int ARecord) { return AColumn->CachedText(ARecord); };
    return rows;
}

QVariant TAppGridView::Summarize(const TAppGridSummaryItem &AItem, int AFirst, int ALast) const
{
    const TAppGridColumn *column = AItem.Column;
    // An item without a column can still be worked out over the range of rows, such as a count.
    if (!column)
        return FRows.Summarize(AItem.Kind, nullptr, AFirst, ALast);
    if (AItem.Kind != TAppGridSummaryKind::Count && column->View() != this)
        return QVariant();
    // Totals read only the values: no sort keys, no texts.
    TAppGridRowsColumn values;
    values.ValueType = column->FValueType;
    values.Values = &column->FValues;
    return FRows.Summarize(AItem.Kind, &values, AFirst, ALast);
}

QString TAppGridView::SummaryText(const TAppGridSummaryItem &AItem, const QVariant &AValue) const
{
    // A missing total shows as nothing, not as zero.
    if (TAppGridRows::IsNullValue(AValue))
        return QString();
    if (AItem.Kind == TAppGridSummaryKind::Count)
        return TAppNumberFormat::FormatVariant(
            AItem.Format.isEmpty() ? QStringLiteral(",0") : AItem.Format, AValue);
    // Without a format of its own a total is written the way the cells of its column are.
    if (AItem.Format.isEmpty())
        return AItem.Column ? AItem.Column->DisplayText(AValue) : AValue.toString();
    return TAppNumberFormat::FormatVariant(AItem.Format, AValue);
}

QString TAppGridView::GroupFooterText(int AGroup, const TAppGridColumn *AColumn) const
{
    if (AGroup < 0 || AGroup >= int(FRows.Groups().size()))
        return QString();
    // This sizes the outer list only; the totals of a group are worked out when its footer is
    // first asked for.
    if (!FGroupValuesValid) {
        FGroupValues.assign(FRows.Groups().size(), std::vector<QVariant>());
        FGroupValuesValid = true;
    }
    std::vector<QVariant> &values = FGroupValues[std::size_t(AGroup)];
    const TGroup &group = FRows.Groups()[std::size_t(AGroup)];
    // An empty list marks a group whose totals are not worked out yet.
    if (values.size() != std::size_t(FGroupItems.Count())) {
        values.clear();
        for (int i = 0; i < FGroupItems.Count(); ++i) {
            const TAppGridSummaryItem &item = FGroupItems.Item(i);
            // Items shown elsewhere get an empty place, so that index i means the same item in
            // both lists.
            values.push_back(item.InGroupFooter ? Summarize(item, group.First, group.Last)
                                                : QVariant());
        }
    }
    QStringList texts;
    for (int i = 0; i < FGroupItems.Count(); ++i) {
        const TAppGridSummaryItem &item = FGroupItems.Item(i);
        if (item.InGroupFooter && item.Column && item.Column == AColumn)
            texts.append(SummaryText(item, values[std::size_t(i)]));
    }
    return texts.join(QStringLiteral("; "));
}

QString TAppGridView::GroupRowSummaries(int AGroup) const
{
    if (AGroup < 0 || AGroup >= int(FRows.Groups().size()))
        return QString();
    const TGroup &group = FRows.Groups()[std::size_t(AGroup)];
    QStringList texts;
    for (int i = 0; i < FGroupItems.Count(); ++i) {
        const TAppGridSummaryItem &item = FGroupItems.Item(i);
        if (item.InGroupFooter)
            continue;
        const QString text = SummaryText(item, Summarize(item, group.First, group.Last));
        if (text.isEmpty())
            continue;
        // Items of different columns stand side by side in the group row, so each is named by its
        // caption, except those without a column.
        texts.append(item.Column ? item.Column->FCaption + QStringLiteral(": ") + text : text);
    }
    return texts.join(QStringLiteral(", "));
}

QString TAppGridView::GroupRowText(int AGroup) const
{
    if (AGroup < 0 || AGroup >= int(FRows.Groups().size()))
        return QString();
    const QString summaries = GroupRowSummaries(AGroup);
    const QString &text = FRows.Groups()[std::size_t(AGroup)].Text;
    // A group "A" with a plain count of 3 reads "A (3)".
    return summaries.isEmpty() ? text : text + QStringLiteral(" (") + summaries + QLatin1Char(')');
}

// Columns on screen -------------------------------------------------------------------------

bool TAppGridView::IsShownInHeader(const TAppGridColumn *AColumn) const
{
    // As in the usual group-by lists, a grouped column shows in the group rows instead.
    return AColumn->FVisible && AColumn->FGroupIndex < 0;
}

int TAppGridView::Logical(const TAppGridColumn *AColumn) const
{
    return int(FColumns.indexOf(const_cast<TAppGridColumn *>(AColumn)));
}

TAppGridColumn *TAppGridView::ColumnAtLogical(int ALogical) const
{
    return ALogical >= 0 && ALogical < FColumns.size() ? FColumns.at(ALogical) : nullptr;
}

void TAppGridView::SyncHeader()
{
    // The earlier value is put back at the end, so the method can run inside a layout without
    // ending its protection. While the flag is set, new section sizes are not taken for the
    // user's.
    const bool layingOut = FLayingOut;
    FLayingOut = true;
    // The places before i are right already, so a section moves only to the left. With B, A, C
    // shown and A, B, C wanted, A moves to 0 and the rest is in order.
    for (qsizetype i = 0; i < FOrder.size(); ++i) {
        const int visual = FHeader->visualIndex(Logical(FOrder.at(i)));
        if (visual != i)
            FHeader->moveSection(visual, int(i));
    }
    int tree = -1;
    for (const TAppGridColumn *column : std::as_const(FOrder)) {
        const int logical = Logical(column);
        const bool shown = IsShownInHeader(column);
        if (FHeader->isSectionHidden(logical) == shown)
            FHeader->setSectionHidden(logical, !shown);
        FHeader->setSectionResizeMode(logical, column->FResizable ? QHeaderView::Interactive
                                                                  : QHeaderView::Fixed);
        if (shown && tree < 0)
            tree = logical;
    }
    // The group indent and the open/close arrows belong to the first column shown.
    if (tree >= 0 && FSite->treePosition() != tree)
        FSite->setTreePosition(tree);
    // The header has room for one sort mark, so it goes to the first column sorted by that is not
    // grouped.
    TAppGridColumn *sorted = nullptr;
    for (TAppGridColumn *column : SortedColumns()) {
        if (column->FGroupIndex < 0) {
            sorted = column;
            break;
        }
    }
    FHeader->setSortIndicatorShown(sorted != nullptr);
    if (sorted)
        FHeader->setSortIndicator(Logical(sorted),
                                  sorted->FSortOrder == TAppGridSortOrder::Descending
                                      ? Qt::DescendingOrder
                                      : Qt::AscendingOrder);
    FLayingOut = layingOut;
}

void TAppGridView::LayoutColumns()
{
    ++GColumnLayouts;
    // Cleared at the start: this run serves a layout already queued, while one asked for during it
    // is queued anew.
    FLayoutQueued = false;
    SyncHeader();
    FLayingOut = true;
    QList<TAppGridColumn *> shown;
    for (TAppGridColumn *column : std::as_const(FOrder)) {
        if (IsShownInHeader(column))
            shown.append(column);
    }
    const TAppGridColumn *first = shown.isEmpty() ? nullptr : shown.first();
    const int indent = first ? IndentOf(first) : 0;
    if (!FColumnAutoWidth) {
        // With fixed widths each section gets its stored width at the current scale; the first
        // also gets the indent on top.
        for (const TAppGridColumn *column : std::as_const(shown))
            FHeader->resizeSection(Logical(column),
                                   ScaledWidth(column->FWidth) + (column == first ? indent : 0));
    } else {
        // Every column is as wide as its caption and its longest text; what the view has to
        // spare goes to its widest text column, and a view too narrow for all of them
        // scrolls sideways instead of cutting them.
        QList<int> widths;
        int total = indent;
        for (const TAppGridColumn *column : std::as_const(shown)) {
            int width = FittedWidth(column);
            // A column the user sized, or one that must not be sized, keeps its own width instead
            // of being fitted.
            if (!column->FAutoWidthSizable || !column->FResizable || column->FUserWidth)
                width = std::max(ScaledWidth(column->FWidth), ScaledWidth(column->FMinWidth));
            widths.append(width);
            total += width;
        }
        // The spare room goes to the widest string column that may still be sized. Only a strictly
        // wider one replaces it, so of two equal ones the left is taken.
        qsizetype receiver = -1;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const TAppGridColumn *column = shown.at(i);
            if (column->FValueType != TAppGridValueType::String || column->FUserWidth
                || !column->FAutoWidthSizable || !column->FResizable
                || column->FEditKind == TAppGridEditKind::CheckBox)
                continue;
            if (receiver < 0 || widths.at(i) > widths.at(receiver))
                receiver = i;
        }
        // Without such a column the last one that may be sized takes the room, whatever its type.
        // The test of receiver in the condition ends the loop once one is found.
        for (qsizetype i = shown.size() - 1; receiver < 0 && i >= 0; --i) {
            const TAppGridColumn *column = shown.at(i);
            if (!column->FUserWidth && column->FAutoWidthSizable && column->FResizable)
                receiver = i;
        }
        const int space = FSite->viewport()->width();
        // With 600 pixels needed and 800 available the receiver gets 200 more. In a view that is
        // too narrow nothing is taken away.
        if (receiver >= 0 && total < space)
            widths[receiver] += space - total;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const TAppGridColumn *column = shown.at(i);
            FHeader->resizeSection(Logical(column), widths.at(i) + (column == first ? indent : 0));
        }
    }
    FLayingOut = false;
    FFooter->update();
}

int TAppGridView::IndentOf(const TAppGridColumn *AColumn) const
{
    // The first column shown also holds the indent of the group levels; a column's width is
    // the room for its cells beside that indent.
    const int levels = int(GroupedColumns().size());
    if (levels == 0 || !AColumn)
        return 0;
    for (const TAppGridColumn *column : std::as_const(FOrder)) {
        // The records lie one step below each group level and the decorated root adds another: two
        // levels at 20 pixels give 60. Every column after the first gets 0.
        if (IsShownInHeader(column))
            return column == AColumn ? FSite->indentation() * (levels + 1) : 0;
    }
    return 0;
}

void TAppGridView::UserResizedSection(int ALogical, int ANewSize)
{
    TAppGridColumn *column = ColumnAtLogical(ALogical);
    if (!column)
        return;
    const int scale = std::max(1, TAppScale::WidgetScale(this));
    // The indent belongs to the tree and not to the column, so it is taken off before converting
    // to 100 %. A section of 360 pixels with an indent of 60 at 150 % is stored as 200.
    column->FWidth =
        std::max(column->FMinWidth, TAppWindows::MulDiv(ANewSize - IndentOf(column), 100, scale));
    if (FColumnAutoWidth) {
        // The column keeps what the user gave it; the widest text column takes up the rest.
        column->FUserWidth = true;
        LayoutColumns();
    }
    emit ColumnsChanged();
}
