/*
 * Saves the column layout of a grid and puts it back. Take copies the grid into a state and Write
 * stores it under a settings key; Read rebuilds the state from there and Apply sets it on a grid.
 * Read judges just the form of the stored texts, while Problem compares a state with the grid at
 * hand, and Apply calls it before touching anything. Column entries are in creation order
 * throughout, which is what ties an entry to its column whatever its place on the screen.
 */
#include "uAppGridStorage.h"

#include "uAppFormState.h"
#include "uAppGrid.h"
#include "uAppSettings.h"
#include "uAppWindows.h"

#include <QSet>

#include <algorithm>

namespace {

// Part of the stored format: ColumnText and ParseColumn match these names to values by place, so
// their order must agree with the value arrays in both. Renaming or adding one makes the layouts
// stored so far unreadable.
const QString ColumnValueNames[] = {
    QStringLiteral("Pozycja"),    QStringLiteral("Szerokosc"),
    QStringLiteral("Widoczna"),   QStringLiteral("Grupowanie"),
    QStringLiteral("Sortowanie"), QStringLiteral("KolejnoscSortowania"),
};

// Widths wider than any screen are no width a user made.
constexpr int MaxWidth = 20000;

// A visible third column 100 wide, neither grouped nor sorted, becomes
// "Pozycja=2;Szerokosc=100;Widoczna=1;Grupowanie=-1;Sortowanie=0;KolejnoscSortowania=-1".
QString ColumnText(const TAppGridColumnState &AColumn)
{
    const int values[] = {AColumn.Position,   AColumn.Width,     AColumn.Visible ? 1 : 0,
                          AColumn.GroupIndex, AColumn.SortOrder, AColumn.SortIndex};
    QStringList parts;
    for (std::size_t i = 0; i < std::size(values); ++i)
        parts.append(ColumnValueNames[i] + QLatin1Char('=') + QString::number(values[i]));
    return parts.join(QLatin1Char(';'));
}

// Strict counterpart of ColumnText: the number of parts, their order and their names must match,
// and each value must be a whole number. Whether the numbers make sense is left to Problem.
std::optional<TAppGridColumnState> ParseColumn(const QString &AText)
{
    const QStringList parts = AText.split(QLatin1Char(';'));
    if (parts.size() != qsizetype(std::size(ColumnValueNames)))
        return std::nullopt;
    int values[std::size(ColumnValueNames)] = {};
    for (std::size_t i = 0; i < std::size(ColumnValueNames); ++i) {
        const QString &part = parts.at(qsizetype(i));
        const QString prefix = ColumnValueNames[i] + QLatin1Char('=');
        if (!part.startsWith(prefix))
            return std::nullopt;
        bool ok = false;
        // An empty text, trailing characters or a number beyond int all clear ok, so such an entry
        // is refused instead of being read as 0.
        values[i] = part.mid(prefix.size()).toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    TAppGridColumnState column;
    column.Position = values[0];
    column.Width = values[1];
    column.Visible = values[2] != 0;
    column.GroupIndex = values[3];
    column.SortOrder = values[4];
    column.SortIndex = values[5];
    return column;
}

// Indices that must run 0, 1, 2 ... without gaps or repeats (-1 = not used).
bool IsContiguous(QList<int> AIndices)
{
    // Once sorted, each index must equal its place: 2, -1, 0, 1 passes as 0, 1, 2, while 0, 2 and
    // 0, 0 both fail at place 1. An empty list passes, so a layout without groups or sorting is
    // fine.
    AIndices.removeAll(-1);
    std::sort(AIndices.begin(), AIndices.end());
    for (qsizetype i = 0; i < AIndices.size(); ++i) {
        if (AIndices.at(i) != i)
            return false;
    }
    return true;
}

} // namespace

// Reads the grid without changing it. AView must not be null.
TAppGridLayoutState TAppGridStorage::Take(const TAppGridView *AView)
{
    TAppGridLayoutState state;
    state.Version = FormatVersion;
    state.Signature = AView->ColumnSignature();
    state.SourceDpi = TAppFormState::ViewDpi(AView);
    const QList<TAppGridColumn *> columns = AView->ColumnsByCreation();
    for (const TAppGridColumn *column : columns) {
        TAppGridColumnState item;
        item.Position = column->Index();
        // The stored width is scaled to the DPI of the view: 100 at 144 DPI is kept as 150. Apply
        // reverses this with the stored SourceDpi, not the current one, so the width survives a
        // move to another screen.
        item.Width = TAppWindows::MulDiv(column->Width(), state.SourceDpi, 96);
        item.Visible = column->Visible();
        item.GroupIndex = column->GroupIndex();
        item.SortOrder = int(column->SortOrder());
        item.SortIndex = column->SortIndex();
        state.Columns.append(item);
    }
    return state;
}

// Returns an empty string when the state fits the grid, otherwise a short reason. The version,
// signature and column count come first, because the loop then indexes both lists with the same i.
QString TAppGridStorage::Problem(const TAppGridView *AView, const TAppGridLayoutState &AState)
{
    if (AState.Version != FormatVersion)
        return QStringLiteral("wersja %1").arg(AState.Version);
    if (AState.Signature != AView->ColumnSignature())
        return QStringLiteral("inne kolumny");
    const QList<TAppGridColumn *> columns = AView->ColumnsByCreation();
    if (AState.Columns.size() != columns.size())
        return QStringLiteral("liczba kolumn");
    QList<int> positions;
    QList<int> groups;
    QList<int> sorts;
    bool anyShown = false;
    bool anyOffered = false;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const TAppGridColumnState &item = AState.Columns.at(i);
        const TAppGridColumn *column = columns.at(i);
        if (item.Width < 1 || item.Width > MaxWidth)
            return QStringLiteral("szerokość kolumny %1").arg(i);
        if (item.SortOrder < 0 || item.SortOrder > 2 || item.GroupIndex < -1 || item.SortIndex < -1)
            return QStringLiteral("sortowanie kolumny %1").arg(i);
        // A sort index and a sort order must come together or not at all, except on a grouped
        // column, which takes its turn from the group index. Order 1 with sort index -1 passes in
        // group 0 but not in an ungrouped column.
        if ((item.SortIndex >= 0) != (item.SortOrder != 0) && item.GroupIndex < 0)
            return QStringLiteral("sortowanie kolumny %1").arg(i);
        // What the window keeps to itself (a key column) stays as the window made it.
        if (!column->VisibleForCustomization()
            && (item.Visible != column->Visible() || item.GroupIndex >= 0))
            return QStringLiteral("kolumna ukryta %1").arg(i);
        if (item.GroupIndex >= 0 && !column->AllowGrouping())
            return QStringLiteral("grupowanie kolumny %1").arg(i);
        positions.append(item.Position);
        groups.append(item.GroupIndex);
        // Sort indices of grouped columns are ignored by Apply, so they must not count as gaps or
        // repeats here.
        if (item.GroupIndex < 0)
            sorts.append(item.SortIndex);
        if (column->VisibleForCustomization()) {
            anyOffered = true;
            anyShown = anyShown || item.Visible;
        }
    }
    // IsContiguous skips -1 as "not used", but every column needs a position, so -1 is refused
    // separately.
    if (positions.contains(-1) || !IsContiguous(positions))
        return QStringLiteral("kolejność kolumn");
    if (!IsContiguous(groups))
        return QStringLiteral("grupowanie");
    if (!IsContiguous(sorts))
        return QStringLiteral("sortowanie");
    // Refuses a layout that would hide each column the user can choose. A grid that offers none
    // for choosing is let through.
    if (anyOffered && !anyShown)
        return QStringLiteral("brak widocznych kolumn");
    return QString();
}

// All or nothing: a null view or a state that does not fit returns false with the grid unchanged.
// The later steps rely on the checks in Problem, such as unique indices and matching counts.
bool TAppGridStorage::Apply(TAppGridView *AView, const TAppGridLayoutState &AState)
{
    if (!AView || !Problem(AView, AState).isEmpty())
        return false;
    // Read yields 0 when no DPI was stored, and Problem does not test it; the widths are then
    // taken as made at the current DPI.
    const int dpi = AState.SourceDpi > 0 ? AState.SourceDpi : TAppFormState::ViewDpi(AView);
    const QList<TAppGridColumn *> columns = AView->ColumnsByCreation();
    // No return may be placed between this and EndUpdate, or the grid would stay in its update
    // state.
    AView->BeginUpdate();
    AView->ClearGrouping();
    AView->ClearSorting();
    // For columns A, B, C with positions 2, 0, 1 the order becomes B, C, A. The columns list
    // itself stays in creation order, as it is still needed to look up the entries.
    QList<TAppGridColumn *> order = columns;
    std::sort(order.begin(), order.end(), [&](TAppGridColumn *A, TAppGridColumn *B) {
        return AState.Columns.at(columns.indexOf(A)).Position
               < AState.Columns.at(columns.indexOf(B)).Position;
    });
    // Placed from left to right, so that a move goes behind the columns already settled.
    for (qsizetype i = 0; i < order.size(); ++i)
        AView->MoveColumn(order.at(i), int(i));
    QList<QPair<int, TAppGridColumn *>> grouped;
    QList<QPair<int, TAppGridColumn *>> sorted;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        TAppGridColumn *column = columns.at(i);
        const TAppGridColumnState &item = AState.Columns.at(i);
        // Scaling down can round to nothing: a width of 1 stored at 240 DPI gives 0.4. The outer
        // limit keeps the column at least 1 wide.
        column->SetWidth(std::max(1, TAppWindows::MulDiv(item.Width, 96, std::max(1, dpi))));
        column->SetVisible(item.Visible);
        // A grouped column goes into the first list alone, even if it also has a sort index.
        if (item.GroupIndex >= 0)
            grouped.append({item.GroupIndex, column});
        else if (item.SortIndex >= 0)
            sorted.append({item.SortIndex, column});
    }
    // Pairs sort by index first; the indices are unique, so the pointers do not decide.
    std::sort(grouped.begin(), grouped.end());
    std::sort(sorted.begin(), sorted.end());
    // Outer levels go first, so the levels before index exist when a column is grouped. An order
    // of 0 counts as ascending, since a group needs some order.
    for (const auto &[index, column] : std::as_const(grouped)) {
        AView->GroupBy(column, index);
        const int order = AState.Columns.at(columns.indexOf(column)).SortOrder;
        AView->SetSortOrder(
            column, order == 2 ? TAppGridSortOrder::Descending : TAppGridSortOrder::Ascending,
            true);
    }
    // SetSortOrder gets no index, so the order of these calls is what carries the sort priority.
    for (const auto &[index, column] : std::as_const(sorted)) {
        const int order = AState.Columns.at(columns.indexOf(column)).SortOrder;
        AView->SetSortOrder(
            column, order == 2 ? TAppGridSortOrder::Descending : TAppGridSortOrder::Ascending,
            true);
    }
    AView->EndUpdate();
    return true;
}

// Collects the complete layout and hands it over in one ReplaceKey call. The names are prefixed
// with AName and a backslash, which is why Read looks under AKey, a backslash and AName.
bool TAppGridStorage::Write(const TAppGridLayoutState &AState, const QString &AKey,
                            const QString &AName)
{
    QList<QPair<QString, QVariant>> values;
    const QString prefix = AName + QLatin1Char('\\');
    values.append({prefix + QStringLiteral("SourceDPI"), AState.SourceDpi});
    values.append({prefix + QStringLiteral("Wersja"), AState.Version});
    values.append({prefix + QStringLiteral("Kolumny"), AState.Signature});
    // Read takes the number of entries from this value, so it must agree with the Kolumna0,
    // Kolumna1... entries that follow.
    values.append({prefix + QStringLiteral("LiczbaKolumn"), int(AState.Columns.size())});
    for (qsizetype i = 0; i < AState.Columns.size(); ++i)
        values.append(
            {prefix + QStringLiteral("Kolumna%1").arg(i), ColumnText(AState.Columns.at(i))});
    return TAppSettings::ReplaceKey(AKey, values);
}

// Gives no layout when the key is absent, the count is unusable or a single column entry is
// malformed; a partial layout is not returned. The result still has to pass Problem before it
// suits a grid.
std::optional<TAppGridLayoutState> TAppGridStorage::Read(const QString &AKey, const QString &AName)
{
    const QString key = AKey + QLatin1Char('\\') + AName;
    if (!TAppSettings::KeyExists(key))
        return std::nullopt;
    TAppGridLayoutState state;
    state.SourceDpi = TAppSettings::ReadInteger(key, QStringLiteral("SourceDPI"), 0);
    state.Version = TAppSettings::ReadInteger(key, QStringLiteral("Wersja"), 0);
    state.Signature = TAppSettings::ReadString(key, QStringLiteral("Kolumny"));
    // The default of -1 makes a missing count fail the test below, whereas 0 would pass as a
    // layout without columns.
    const int count = TAppSettings::ReadInteger(key, QStringLiteral("LiczbaKolumn"), -1);
    // The upper bound keeps a damaged count from driving a very long loop of settings reads.
    if (count < 0 || count > 1000)
        return std::nullopt;
    for (int i = 0; i < count; ++i) {
        const std::optional<TAppGridColumnState> column =
            ParseColumn(TAppSettings::ReadString(key, QStringLiteral("Kolumna%1").arg(i)));
        if (!column)
            return std::nullopt;
        state.Columns.append(*column);
    }
    return state;
}
