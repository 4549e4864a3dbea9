/*
 * Turns the records of a list into sorted, grouped rows and sums up ranges of them. Build filters
 * record numbers by the find text, orders them by one precomputed key per grouped or sorted
 * column, then cuts the ordered range into nested groups, leaving nodes and groups that refer to
 * each other by index. The expanding, walking and summarizing methods work on what the last Build
 * left. Those indices hold until the next Build; what carries over is the set of expanded group
 * keys. Keep three numberings apart: record numbers, positions in the sorted order, and node or
 * group indices.
 */
#include "uAppGridRows.h"

#include "uAppError.h"
#include "uMoney.h"

#include <QDateTime>

#include <algorithm>
#include <numeric>

namespace {

// Puts dates and date-times on one scale, milliseconds since the epoch, so a column may mix both:
// a plain date counts as the start of its day.
qint64 MomentOf(const QVariant &AValue)
{
    if (AValue.metaType().id() == QMetaType::QDate)
        return AValue.toDate().startOfDay().toMSecsSinceEpoch();
    return AValue.toDateTime().toMSecsSinceEpoch();
}

// The sorting of one column over all records, taken out of the cells once per rebuild.
struct TSortKey
{
    // Money, dates, booleans and whole numbers all compare as Integer, which is why MakeSortKey
    // leaves the default Kind for them.
    enum TKind { Integer, Real, Text };
    TKind Kind = Integer;
    bool Descending = false;
    std::vector<std::int64_t> Integers;
    std::vector<double> Reals;
    // Borrowed from the column, not copied: the caller's sort keys must outlive this object. Set
    // for text columns, where it needs an entry for each record.
    const std::vector<QCollatorSortKey> *Texts = nullptr;
    std::vector<std::uint8_t> Nulls;

    // A and B are record numbers, not positions in the sorted order. The result is exactly -1, 0
    // or 1, and 0 also means that two records belong to the same group.
    int Compare(int A, int B) const
    {
        int result = 0;
        if (Nulls[A] || Nulls[B]) {
            // With A null and B filled this gives 0 - 1 = -1, so A goes first; two nulls give 0
            // and form one group. The negation below turns this round too, so a descending column
            // has its nulls last.
            result = int(Nulls[B]) - int(Nulls[A]); // nulls first
        } else if (Kind == Integer) {
            // Compared rather than subtracted, since the difference of two 64-bit values can
            // overflow.
            result = Integers[A] < Integers[B] ? -1 : (Integers[A] > Integers[B] ? 1 : 0);
        } else if (Kind == Real) {
            result = Reals[A] < Reals[B] ? -1 : (Reals[A] > Reals[B] ? 1 : 0);
        } else {
            result = (*Texts)[A].compare((*Texts)[B]);
            result = result < 0 ? -1 : (result > 0 ? 1 : 0);
        }
        return Descending ? -result : result;
    }
};

// Reads the cells of every record, also those the find hides, so that the key can be indexed by
// record number. The conversions are done here once instead of in each comparison of the sort.
TSortKey MakeSortKey(const TAppGridRowsColumn &AColumn)
{
    TSortKey key;
    key.Descending = AColumn.Descending;
    const std::vector<QVariant> &values = *AColumn.Values;
    const std::size_t count = values.size();
    key.Nulls.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        key.Nulls[i] = TAppGridRows::IsNullValue(values[i]) ? 1 : 0;
    switch (AColumn.ValueType) {
    case TAppGridValueType::String:
        key.Kind = TSortKey::Text;
        key.Texts = AColumn.SortKeys;
        break;
    case TAppGridValueType::Float:
        key.Kind = TSortKey::Real;
        key.Reals.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            key.Reals[i] = key.Nulls[i] ? 0.0 : values[i].toDouble();
        break;
    case TAppGridValueType::Currency:
        key.Integers.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            std::int64_t raw = 0;
            // A cell that holds something unreadable as money is marked null, so it sorts and
            // groups with the empty cells; raw stays 0 because MoneyOf leaves it alone on failure.
            if (!key.Nulls[i] && !TAppGridRows::MoneyOf(values[i], raw))
                key.Nulls[i] = 1;
            key.Integers[i] = raw;
        }
        break;
    case TAppGridValueType::DateTime:
        key.Integers.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            // A null date keeps the 0 from resize; Compare looks at Nulls first and does not read
            // it.
            if (key.Nulls[i])
                continue;
            // By day, 08:00 and 17:00 of one date get the same Julian day number, compare equal
            // and fall into one group. By moment they would differ.
            key.Integers[i] =
                AColumn.ByDay ? TAppGridRows::DateOf(values[i]).toJulianDay() : MomentOf(values[i]);
        }
        break;
    case TAppGridValueType::Boolean:
        key.Integers.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            key.Integers[i] = key.Nulls[i] ? 0 : (values[i].toBool() ? 1 : 0);
        break;
    case TAppGridValueType::Integer:
        key.Integers.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            key.Integers[i] = key.Nulls[i] ? 0 : values[i].toLongLong();
        break;
    }
    return key;
}

} // namespace

bool TAppGridRows::IsNullValue(const QVariant &AValue)
{
    return !AValue.isValid() || AValue.isNull();
}

// Returns false for a null, for a number that raises a range error and for a text that does not
// parse; ARaw is then left as it was, so callers set it beforehand if they use it regardless.
bool TAppGridRows::MoneyOf(const QVariant &AValue, std::int64_t &ARaw)
{
    if (IsNullValue(AValue))
        return false;
    // Tested first so that an exact amount is taken as it is, without a detour through a double or
    // a text.
    if (AValue.metaType() == QMetaType::fromType<TMoney>()) {
        ARaw = AValue.value<TMoney>().Raw();
        return true;
    }
    try {
        switch (AValue.metaType().id()) {
        case QMetaType::Double:
        case QMetaType::Float:
            ARaw = TMoney::FromDouble(AValue.toDouble()).Raw();
            return true;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
            // A whole number means złoty, not raw units: 5 becomes 50000 ten-thousandths.
            ARaw = TMoney::FromZlote(AValue.toLongLong()).Raw();
            return true;
        default:
            break;
        }
    } catch (const ERangeError &) {
        // Turned into a plain "no amount" so that one oversized cell does not abort a whole sort
        // or summary.
        return false;
    }
    const std::optional<TMoney> parsed = TMoney::Parse(AValue.toString());
    if (!parsed)
        return false;
    ARaw = parsed->Raw();
    return true;
}

QDate TAppGridRows::DateOf(const QVariant &AValue)
{
    if (AValue.metaType().id() == QMetaType::QDate)
        return AValue.toDate();
    return AValue.toDateTime().date();
}

// Works in local vectors and moves them into the members at the end, so an exception on the way
// leaves the previous rows in place. Each column's Values must cover RecordCount records, and a
// grouped column needs its Text function. FExpandedKeys is read here but not changed.
void TAppGridRows::Build(const TAppGridRowsInput &AInput)
{
    // The records the find keeps.
    std::vector<int> shown;
    shown.reserve(std::size_t(AInput.RecordCount));
    // Folded once here. The search below is case-sensitive, so the searched texts must already
    // come case-folded.
    const QString needle = AInput.FindText.toCaseFolded();
    if (needle.isEmpty()) {
        shown.resize(std::size_t(AInput.RecordCount));
        std::iota(shown.begin(), shown.end(), 0);
    } else {
        for (int record = 0; record < AInput.RecordCount; ++record) {
            for (const auto &text : AInput.SearchedTexts) {
                if (text(record).contains(needle)) {
                    shown.push_back(record);
                    // One matching text is enough; going on could add the same record twice.
                    break;
                }
            }
        }
    }

    // Their order: the grouped columns first, then the sorted ones.
    std::vector<TSortKey> keys;
    // Grouped columns must come first and in order: the grouping below takes keys[level] for
    // Grouped[level], and finds groups as runs of equal neighbours, which exist only if these
    // columns lead the sort.
    for (const TAppGridRowsColumn &column : AInput.Grouped)
        keys.push_back(MakeSortKey(column));
    for (const TAppGridRowsColumn &column : AInput.Sorted)
        keys.push_back(MakeSortKey(column));
    if (!keys.empty()) {
        // Stable, so records equal in all the keys stay in record order and do not jump about
        // between rebuilds.
        std::stable_sort(shown.begin(), shown.end(), [&keys](int A, int B) {
            for (const TSortKey &key : keys) {
                if (const int result = key.Compare(A, B))
                    return result < 0;
            }
            return false;
        });
    }

    // The rows: groups at each level, their records, and their footers.
    std::vector<TNode> nodes;
    std::vector<TGroup> groups;
    std::vector<int> top;
    std::vector<int> recordNode(std::size_t(AInput.RecordCount), -1);
    nodes.reserve(shown.size() + 16);
    const TAppGridGroupFooters footers =
        AInput.HasGroupFooterItems ? AInput.GroupFooters : TAppGridGroupFooters::Invisible;
    const int levels = int(AInput.Grouped.size());

    std::function<void(int, int, int, int, std::vector<int> &, const QString &)> build;
    // Splits positions AFirst..ALast-1 of shown by the column of ALevel and appends the resulting
    // nodes to AChildren. AParent is the node index of the enclosing group, or -1 at the top, and
    // AKey is that group's key. It is a std::function because it has to call itself.
    build = [&](int AFirst, int ALast, int ALevel, int AParent, std::vector<int> &AChildren,
                const QString &AKey) {
        // Below the last grouping level come the records. Without grouping, levels is 0 and the
        // first call lands here, giving a flat list.
        if (ALevel == levels) {
            for (int i = AFirst; i < ALast; ++i) {
                const int record = shown[std::size_t(i)];
                // Taken before the push, when the size equals the index the new node will get. In
                // the same way the size of AChildren is the node's row under its parent.
                recordNode[std::size_t(record)] = int(nodes.size());
                nodes.push_back({TAppGridRowKind::Data, AParent, int(AChildren.size()), record});
                AChildren.push_back(int(nodes.size()) - 1);
            }
            return;
        }
        const TSortKey &key = keys[std::size_t(ALevel)];
        const TAppGridRowsColumn &column = AInput.Grouped[std::size_t(ALevel)];
        for (int i = AFirst; i < ALast;) {
            int j = i + 1;
            // Finds the end of a run of equal values. For A, A, B from position 0, j stops at 2:
            // the first group is 0..1 and the next starts at 2.
            while (j < ALast && key.Compare(shown[std::size_t(i)], shown[std::size_t(j)]) == 0)
                ++j;
            const int groupIndex = int(groups.size());
            const int nodeIndex = int(nodes.size());
            nodes.push_back({TAppGridRowKind::Group, AParent, int(AChildren.size()), groupIndex});
            AChildren.push_back(nodeIndex);
            TGroup group;
            group.Node = nodeIndex;
            group.Level = ALevel;
            group.First = i;
            group.Last = j;
            const QString value = column.Text(shown[std::size_t(i)]);
            group.Text = column.Caption + QStringLiteral(": ") + value;
            // The separator keeps the levels apart: without it "ab" over "c" and "a" over "bc"
            // would share a key. Folding keeps the key when only the case of a value changes.
            group.Key = AKey + QChar(0x1F) + value.toCaseFolded();
            group.Expanded = FExpandedKeys.contains(group.Key);
            groups.push_back(std::move(group));
            // The key is copied: the groups of the deeper levels grow the vector it lives in.
            const QString groupKey = groups[std::size_t(groupIndex)].Key;
            // Collected in a local vector and moved in afterwards: a reference to the group's own
            // Children would dangle once the recursion grows groups. For the same reason the group
            // is looked up again by index.
            std::vector<int> children;
            build(i, j, ALevel + 1, nodeIndex, children, groupKey);
            // This footer is the last child of its group, so it belongs to what collapsing hides.
            // The AlwaysVisible one below is a sibling placed right after the group row, under the
            // same parent, and so stays when the group is collapsed.
            if (footers == TAppGridGroupFooters::VisibleWhenExpanded) {
                nodes.push_back(
                    {TAppGridRowKind::GroupFooter, nodeIndex, int(children.size()), groupIndex});
                children.push_back(int(nodes.size()) - 1);
            }
            groups[std::size_t(groupIndex)].Children = std::move(children);
            if (footers == TAppGridGroupFooters::AlwaysVisible) {
                nodes.push_back(
                    {TAppGridRowKind::GroupFooter, AParent, int(AChildren.size()), groupIndex});
                AChildren.push_back(int(nodes.size()) - 1);
            }
            i = j;
        }
    };
    build(0, int(shown.size()), 0, -1, top, QString());

    FSorted = std::move(shown);
    FNodes = std::move(nodes);
    FGroups = std::move(groups);
    FTop = std::move(top);
    FRecordNode = std::move(recordNode);
}

// Finds a remembered group again after a rebuild, when its index may have changed; -1 when the new
// rows have no such group.
int TAppGridRows::GroupOfKey(const QString &AKey) const
{
    for (std::size_t i = 0; i < FGroups.size(); ++i) {
        if (FGroups[i].Key == AKey)
            return int(i);
    }
    return -1;
}

// Changes both the flag that VisibleNodes reads and the key set that the next Build reads;
// changing one alone would show now or after the rebuild, but not both. An index out of range is
// ignored.
void TAppGridRows::SetExpanded(int AGroup, bool AExpanded)
{
    if (AGroup < 0 || AGroup >= int(FGroups.size()))
        return;
    TGroup &group = FGroups[std::size_t(AGroup)];
    group.Expanded = AExpanded;
    if (AExpanded)
        FExpandedKeys.insert(group.Key);
    else
        FExpandedKeys.remove(group.Key);
}

void TAppGridRows::CollapseAll()
{
    for (TGroup &group : FGroups)
        group.Expanded = false;
    // Also forgets groups that are not among the current rows, such as those the find hides, so
    // they come back collapsed.
    FExpandedKeys.clear();
}

// Walks depth first, so a group precedes its contents. Groups inside a collapsed one are left out
// but keep their own Expanded flag, and reappear as they were when the outer group opens.
std::vector<int> TAppGridRows::VisibleNodes() const
{
    std::vector<int> visible;
    std::function<void(const std::vector<int> &)> walk = [&](const std::vector<int> &ANodes) {
        for (const int node : ANodes) {
            const TNode &item = FNodes[std::size_t(node)];
            if (item.Kind == TAppGridRowKind::GroupFooter)
                continue;
            visible.push_back(node);
            if (item.Kind == TAppGridRowKind::Group) {
                const TGroup &group = FGroups[std::size_t(item.Data)];
                if (group.Expanded)
                    walk(group.Children);
            }
        }
    };
    walk(FTop);
    return visible;
}

// AFirst and ALast are positions, such as a group's First and Last, and are turned into record
// numbers through FSorted; they are not checked against its size. Count works for columns of any
// type, the other kinds for money, whole numbers and floats.
QVariant TAppGridRows::Summarize(TAppGridSummaryKind AKind, const TAppGridRowsColumn *AColumn,
                                 int AFirst, int ALast) const
{
    if (AKind == TAppGridSummaryKind::Count) {
        qint64 count = 0;
        for (int i = AFirst; i < ALast; ++i) {
            const int record = FSorted[std::size_t(i)];
            if (!AColumn || !IsNullValue((*AColumn->Values)[std::size_t(record)]))
                ++count;
        }
        return count;
    }
    if (!AColumn)
        return QVariant();
    const std::vector<QVariant> &values = *AColumn->Values;
    const auto valueAt = [&](int AIndex) -> const QVariant & {
        return values[std::size_t(FSorted[std::size_t(AIndex)])];
    };
    qint64 count = 0;
    switch (AColumn->ValueType) {
    case TAppGridValueType::Currency: {
        std::int64_t total = 0;
        // Starting at the opposite extremes lets the first amount replace both.
        std::int64_t low = INT64_MAX;
        std::int64_t high = INT64_MIN;
        for (int i = AFirst; i < ALast; ++i) {
            std::int64_t raw = 0;
            if (!MoneyOf(valueAt(i), raw))
                continue;
            ++count;
            low = std::min(low, raw);
            high = std::max(high, raw);
            if (__builtin_add_overflow(total, raw, &total))
                return QVariant(); // beyond any register; shown empty rather than wrong
        }
        // With no amounts a sum is zero money, while a minimum, maximum or average has no value.
        // Returning here also keeps a zero count out of the division.
        if (count == 0)
            return AKind == TAppGridSummaryKind::Sum ? QVariant::fromValue(TMoney()) : QVariant();
        if (AKind == TAppGridSummaryKind::Min)
            return QVariant::fromValue(TMoney::FromRaw(low));
        if (AKind == TAppGridSummaryKind::Max)
            return QVariant::fromValue(TMoney::FromRaw(high));
        if (AKind == TAppGridSummaryKind::Average)
            return QVariant::fromValue(TMoney::FromRaw(RoundedDivision(total, count)));
        return QVariant::fromValue(TMoney::FromRaw(total));
    }
    case TAppGridValueType::Integer: {
        std::int64_t total = 0;
        std::int64_t low = INT64_MAX;
        std::int64_t high = INT64_MIN;
        bool overflow = false;
        // Runs beside the exact total, as the basis of the average and as the sum to fall back on
        // when 64 bits are not enough.
        double real = 0;
        for (int i = AFirst; i < ALast; ++i) {
            const QVariant &value = valueAt(i);
            if (IsNullValue(value))
                continue;
            const std::int64_t number = value.toLongLong();
            ++count;
            low = std::min(low, number);
            high = std::max(high, number);
            real += double(number);
            // After the first overflow the short circuit stops adding to total, and the sum is
            // returned as a double, approximate but of the right size.
            overflow = overflow || __builtin_add_overflow(total, number, &total);
        }
        if (count == 0)
            return AKind == TAppGridSummaryKind::Sum ? QVariant(qint64(0)) : QVariant();
        if (AKind == TAppGridSummaryKind::Min)
            return qint64(low);
        if (AKind == TAppGridSummaryKind::Max)
            return qint64(high);
        // Divided as doubles to keep the fraction: 1 and 2 average 1.5.
        if (AKind == TAppGridSummaryKind::Average)
            return real / double(count);
        return overflow ? QVariant(real) : QVariant(qint64(total));
    }
    case TAppGridValueType::Float: {
        double total = 0;
        double low = 0;
        double high = 0;
        for (int i = AFirst; i < ALast; ++i) {
            const QVariant &value = valueAt(i);
            if (IsNullValue(value))
                continue;
            const double number = value.toDouble();
            // The first value sets both bounds; starting from 0 would give 0 as the minimum of 3
            // and 5.
            low = count == 0 ? number : std::min(low, number);
            high = count == 0 ? number : std::max(high, number);
            ++count;
            total += number;
        }
        if (count == 0)
            return AKind == TAppGridSummaryKind::Sum ? QVariant(0.0) : QVariant();
        if (AKind == TAppGridSummaryKind::Min)
            return low;
        if (AKind == TAppGridSummaryKind::Max)
            return high;
        if (AKind == TAppGridSummaryKind::Average)
            return total / double(count);
        return total;
    }
    default:
        return QVariant();
    }
}
