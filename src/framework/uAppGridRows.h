#pragma once

#include <QCollatorSortKey>
#include <QDate>
#include <QSet>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <vector>

// What a column holds. Money is TMoney in the cells (QVariant::fromValue), so that sums are
// exact; a double or a whole number written into a money column is taken as złoty.
enum class TAppGridValueType { String, Integer, Float, Currency, DateTime, Boolean };
enum class TAppGridSortOrder { None, Ascending, Descending };
enum class TAppGridSummaryKind { Sum, Count, Min, Max, Average };
enum class TAppGridGroupFooters { Invisible, VisibleWhenExpanded, AlwaysVisible };
// A row the view shows: a data row (one record), a group row, or the footer of a group.
enum class TAppGridRowKind { Data, Group, GroupFooter };

// What the rows know of one column. The list's column objects keep the shown texts and the
// sort keys of their values between rebuilds; the rows only read them.
struct TAppGridRowsColumn
{
    QString Caption;
    TAppGridValueType ValueType = TAppGridValueType::String;
    // A date column groups and sorts by the day it shows, not by the moment it holds.
    bool ByDay = false;
    bool Descending = false;
    const std::vector<QVariant> *Values = nullptr;
    // Text columns: the Polish sort key of each value.
    const std::vector<QCollatorSortKey> *SortKeys = nullptr;
    // The text the column shows for a record; a group row shows it after the caption.
    std::function<QString(int ARecord)> Text;
};

struct TAppGridRowsInput
{
    int RecordCount = 0;
    // A record is kept when one of the searched texts holds the find text (both case-folded).
    QString FindText;
    std::vector<std::function<QString(int ARecord)>> SearchedTexts;
    // Grouping levels in order, then the sorted columns that are not grouped.
    std::vector<TAppGridRowsColumn> Grouped;
    std::vector<TAppGridRowsColumn> Sorted;
    TAppGridGroupFooters GroupFooters = TAppGridGroupFooters::Invisible;
    // Without a summary item for the group footers there is nothing to show in one.
    bool HasGroupFooterItems = false;
};

// The rows of a list: the records the find keeps, in the order of the grouped and sorted
// columns, as a tree of group rows, data rows and group footers, and the summaries of any
// range of them. It knows no view, so the rules of grouping and totals are tested as values;
// the list widget rebuilds it whenever sorting, grouping, the filter or a sorted value changes.
class TAppGridRows
{
public:
    struct TGroup
    {
        int Node = -1;
        int Level = 0;
        int First = 0; // range in Sorted()
        int Last = 0;  // one past the end
        QString Text;
        // Names the group by its values at every level, so that it stays expanded (or
        // focused) across a rebuild that keeps it.
        QString Key;
        std::vector<int> Children;
        bool Expanded = false;
    };
    struct TNode
    {
        TAppGridRowKind Kind = TAppGridRowKind::Data;
        int Parent = -1;
        int Row = 0;
        int Data = 0; // record of a data row, group of a group row or footer
    };

    void Build(const TAppGridRowsInput &AInput);

    const std::vector<int> &Sorted() const { return FSorted; }
    // The node of each record, -1 when the find hides it.
    const std::vector<int> &RecordNode() const { return FRecordNode; }
    const std::vector<TNode> &Nodes() const { return FNodes; }
    const std::vector<TGroup> &Groups() const { return FGroups; }
    const std::vector<int> &Top() const { return FTop; }
    int GroupOfKey(const QString &AKey) const;

    // Remembered by the group's key, so a rebuild keeps it.
    void SetExpanded(int AGroup, bool AExpanded);
    void CollapseAll();
    // Group and data rows as they are shown: below expanded groups only, without footers.
    std::vector<int> VisibleNodes() const;

    // Over the records AFirst..ALast-1 of Sorted(). Count counts the values that are there,
    // or every record without a column; sums of money are exact and a sum beyond the range
    // of money is no value at all rather than a wrong one.
    QVariant Summarize(TAppGridSummaryKind AKind, const TAppGridRowsColumn *AColumn, int AFirst,
                       int ALast) const;

    // How cells are read, the same for sorting, totals and display.
    static bool IsNullValue(const QVariant &AValue);
    // A money cell as ten-thousandths: TMoney itself, or złoty written as a number or a text.
    static bool MoneyOf(const QVariant &AValue, std::int64_t &ARaw);
    static QDate DateOf(const QVariant &AValue);

private:
    std::vector<int> FSorted;
    std::vector<int> FRecordNode;
    std::vector<TNode> FNodes;
    std::vector<TGroup> FGroups;
    std::vector<int> FTop;
    QSet<QString> FExpandedKeys;
};
