/*
 * Fills and reads grids by plain row and column numbers. Column numbers are resolved by creation
 * order in ColumnOrRaise, which throws on a bad one, while row numbers go to the view as given.
 * Adding or reformatting a column ends in TAppGridGrouping::ApplySummaries, so the sums follow the
 * current columns. Columns must exist before a cell is written, read or searched for.
 */
#include "uAppGridColumns.h"

#include "uAppGridGrouping.h"
#include "uDateUtils.h"
#include "uFormat.h"

namespace {

TAppGridColumn *ColumnOrRaise(const TAppGridView *AView, int AColumn)
{
    // A null view gives null here too, and the message then reports 0 columns. With three columns
    // the valid numbers are 0 to 2, so 3 throws.
    TAppGridColumn *column = TAppGridGrouping::ColumnByCreation(AView, AColumn);
    if (!column)
        throw EAppGridError(
            Format(QStringLiteral("Kolumna %d nie istnieje na liście (liczba kolumn: %d)."),
                   {AColumn, AView ? AView->ColumnCount() : 0}));
    return column;
}

void AlignRight(TAppGridColumn *AColumn)
{
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    AColumn->SetAlignment(right);
    AColumn->SetHeaderAlignment(right);
    AColumn->SetFooterAlignment(right);
    AColumn->SetGroupSummaryAlignment(right);
}

} // namespace

void GridSetup(TAppGridView *AView)
{
    if (!AView)
        return;
    AView->SetColumnAutoWidth(true);
    AView->SetEmptyText(QStringLiteral("<Brak danych>"));
    AView->SetIncrementalSearch(true);
    TAppGridGrouping::ConfigureView(AView);
}

TAppGridColumn *GridAddColumn(TAppGridView *AView, const QString &ACaption,
                              TAppGridValueType AValueType, int AWidth, bool AHidden)
{
    if (!AView)
        return nullptr;
    TAppGridColumn *column = AView->CreateColumn();
    column->SetCaption(ACaption);
    column->SetValueType(AValueType);
    column->SetVisible(!AHidden);
    // IsSummable tests this flag, so a hidden key column gets no automatic sum.
    column->SetVisibleForCustomization(!AHidden);
    if (AWidth > 0)
        column->SetWidth(AWidth);
    if (AValueType == TAppGridValueType::Currency || AValueType == TAppGridValueType::Integer
        || AValueType == TAppGridValueType::Float) {
        column->SetEditKind(TAppGridEditKind::Text);
        AlignRight(column);
    }
    // A list grouped or moved by the user takes new columns in as grouping allows.
    if (AView->AllowGrouping()) {
        column->SetAllowGrouping(!AHidden);
        column->SetAllowMoving(!AHidden);
    }
    // Has to come after the caption, the value type and the visibility are set, because IsSummable
    // decides from all three.
    TAppGridGrouping::ApplySummaries(AView);
    return column;
}

TAppGridColumn *GridAddDateColumn(TAppGridView *AView, const QString &ACaption, int AWidth)
{
    TAppGridColumn *column =
        GridAddColumn(AView, ACaption, TAppGridValueType::DateTime, AWidth, false);
    if (column)
        column->SetEditKind(TAppGridEditKind::Date);
    return column;
}

void GridSetColumnFormat(TAppGridColumn *AColumn, const QString &AFormat)
{
    if (!AColumn)
        return;
    // SummaryFormat takes a column's own format only with this edit kind; ApplySummaries below
    // then passes AFormat on to an automatic sum that already exists.
    AColumn->SetEditKind(TAppGridEditKind::Currency);
    AColumn->SetDisplayFormat(AFormat);
    AlignRight(AColumn);
    TAppGridGrouping::ApplySummaries(AColumn->View());
}

void GridSetRowCount(TAppGridView *AView, int ACount)
{
    if (AView)
        AView->SetRecordCount(ACount);
}

int GridRowCount(const TAppGridView *AView)
{
    return AView ? AView->RecordCount() : 0;
}

void GridSetValue(TAppGridView *AView, int ARow, int AColumn, const QVariant &AValue)
{
    AView->SetValue(ARow, ColumnOrRaise(AView, AColumn), AValue);
}

void GridSetDate(TAppGridView *AView, int ARow, int AColumn, const QDateTime &ADate)
{
    // Day number 0 empties the cell only at midnight: 08:30 on that day is still written as a
    // value.
    const bool zero = TDateUtils::IsZero(ADate)
                      || (TDateUtils::DayNumber(ADate.date()) == 0 && ADate.time() == QTime(0, 0));
    GridSetValue(AView, ARow, AColumn, zero ? QVariant() : QVariant(ADate));
}

void GridSetDate(TAppGridView *AView, int ARow, int AColumn, const QDate &ADate)
{
    const bool zero = TDateUtils::IsZero(ADate) || TDateUtils::DayNumber(ADate) == 0;
    GridSetValue(AView, ARow, AColumn, zero ? QVariant() : QVariant(ADate));
}

QVariant GridGetValue(const TAppGridView *AView, int ARow, int AColumn)
{
    return AView->Value(ARow, ColumnOrRaise(AView, AColumn));
}

int GridFocusedRow(const TAppGridView *AView)
{
    return TAppGridGrouping::FocusedRecordIndex(AView);
}

qint64 GridFocusedId(const TAppGridView *AView, int AColumn)
{
    const int record = GridFocusedRow(AView);
    if (record < 0)
        return 0;
    const QVariant value = GridGetValue(AView, record, AColumn);
    if (!value.isValid() || value.isNull())
        return 0;
    // Text that is no whole number gives 0, the same answer as no focused row, so an identifier of
    // 0 cannot be told apart from a missing one.
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    return ok ? number : 0;
}

bool GridLocateId(TAppGridView *AView, qint64 AValue, int AColumn)
{
    if (!AView)
        return false;
    // Resolved before the loop, so a wrong column number throws even when the list has no records.
    const TAppGridColumn *column = ColumnOrRaise(AView, AColumn);
    for (int record = 0; record < AView->RecordCount(); ++record) {
        const QVariant value = AView->Value(record, column);
        bool ok = false;
        // A failed conversion yields 0, so without the test of ok a text cell would match a search
        // for 0. The conversion must stay left of that test, since it sets ok.
        if (value.isNull() || value.toLongLong(&ok) != AValue || !ok)
            continue;
        // Only a record the list shows can be focused; a hidden one must not be acted on.
        if (AView->IsRecordVisible(record))
            return AView->FocusRecord(record);
    }
    return false;
}
