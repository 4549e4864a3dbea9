/*
 * Builds grid rows from five small records and checks their order, grouping, search, footers and
 * totals. The fixture holds values and sort keys by column, and Column and Input wrap them into
 * the input of TAppGridRows::Build. Build turns that into a tree of nodes, which Dump writes out
 * as a line of text, so most tests are tables of inputs and expected lines. Column descriptions
 * point into the fixture's vectors, so they must not outlive it. Totals are asked for afterwards
 * over a range of the built order.
 */
#include <framework/uAppGridRows.h>
#include <framework/uMoney.h>
#include <framework/uStringUtils.h>

#include <QStringList>

#include <gtest/gtest.h>
#include <support/TestSupport.h>

namespace {

// The tables hold their Polish texts as plain UTF-8 literals, so they are decoded here before they
// are compared or searched.
QString Text(const char *AText)
{
    return QString::fromUtf8(AText);
}

QVariant Money(std::int64_t AGrosze)
{
    return QVariant::fromValue(TMoney::FromGrosze(AGrosze));
}

// Five sales: a city, a month and an amount; one amount is missing.
class AppGridRows : public ::testing::Test
{
protected:
    // The values are used as indexes into FValues, FSortKeys and the captions, so their order must
    // match all three.
    enum TColumn { City, Month, Amount };

    AppGridRows()
    {
        // Read downwards, record 0 is Łódź, styczeń, 100.00 and record 1 is Bydgoszcz, luty,
        // without an amount. Records 0 and 2 differ in city only by case, which the sorting and
        // grouping cases depend on.
        FValues[City] = {Text("Łódź"), Text("Bydgoszcz"), Text("łódź"), Text("Zabrze"),
                         Text("Ełk")};
        FValues[Month] = {Text("styczeń"), Text("luty"), Text("luty"), Text("styczeń"),
                          Text("luty")};
        FValues[Amount] = {Money(10000), QVariant(), Money(2500), Money(5050), Money(2000)};
        // Only the text columns get collation keys. The list for Amount stays empty, so amounts
        // have to be ordered by their values.
        for (const TColumn column : {City, Month}) {
            for (const QVariant &value : FValues[column])
                FSortKeys[column].push_back(TStringUtils::PolishSortKeyCI(value.toString()));
        }
    }

    TAppGridRowsColumn Column(TColumn AColumn, bool ADescending = false) const
    {
        static const char *const captions[] = {"Miasto", "Miesiąc", "Kwota"};
        TAppGridRowsColumn column;
        column.Caption = Text(captions[AColumn]);
        column.ValueType =
            AColumn == Amount ? TAppGridValueType::Currency : TAppGridValueType::String;
        column.Descending = ADescending;
        // Pointers, not copies: a test that replaces the fixture's values changes what an already
        // made column refers to.
        column.Values = &FValues[AColumn];
        column.SortKeys = &FSortKeys[AColumn];
        const std::vector<QVariant> *values = &FValues[AColumn];
        column.Text = [values](int ARecord) { return (*values)[std::size_t(ARecord)].toString(); };
        return column;
    }

    TAppGridRowsInput Input() const
    {
        TAppGridRowsInput input;
        input.RecordCount = 5;
        return input;
    }

    // The rows as text: a group is its text with its rows in brackets, a data row its record
    // number, a footer "F".
    static QString Dump(const TAppGridRows &ARows)
    {
        // A std::function, because the lambda calls itself for the children of a group, to any
        // depth.
        std::function<QString(const std::vector<int> &)> dump = [&](const std::vector<int> &A) {
            QStringList parts;
            for (const int node : A) {
                // What Data means depends on the kind of the node: a record number for a data row,
                // an index into Groups for a group row.
                const TAppGridRows::TNode &item = ARows.Nodes()[std::size_t(node)];
                if (item.Kind == TAppGridRowKind::Data) {
                    parts << QString::number(item.Data);
                } else if (item.Kind == TAppGridRowKind::GroupFooter) {
                    parts << QStringLiteral("F");
                } else {
                    const TAppGridRows::TGroup &group = ARows.Groups()[std::size_t(item.Data)];
                    parts << group.Text + QLatin1Char('[') + dump(group.Children)
                                 + QLatin1Char(']');
                }
            }
            return parts.join(QLatin1Char(' '));
        };
        return dump(ARows.Top());
    }

    std::vector<QVariant> FValues[3];
    std::vector<QCollatorSortKey> FSortKeys[3];
};

struct TOrderCase
{
    const char *Name;
    // Columns are kept as plain ints, since the enum is a protected member of the fixture and
    // cannot be named here. The test casts them back.
    std::vector<std::pair<int, bool>> Grouped; // column, descending
    std::vector<std::pair<int, bool>> Sorted;
    const char *Expected;
};

TEST_F(AppGridRows, OrdersGroupsFirstThenTheSortedColumnsInsideThem)
{
    // Records that compare equal keep their original order, as 0 and 2 do for the city. A group
    // shows the spelling of its first record: Łódź when record 0 leads it, łódź when record 2 is
    // alone under luty.
    const TOrderCase cases[] = {
        {"records as they came", {}, {}, "0 1 2 3 4"},
        // Polish order, without case: Ełk before Łódź, and both spellings of Łódź together.
        {"sorted by city", {}, {{City, false}}, "1 4 0 2 3"},
        {"missing amount first", {}, {{Amount, false}}, "1 4 2 3 0"},
        {"missing amount last when descending", {}, {{Amount, true}}, "0 3 2 4 1"},
        {"grouped by city",
         {{City, false}},
         {},
         "Miasto: Bydgoszcz[1] Miasto: Ełk[4] Miasto: Łódź[0 2] Miasto: Zabrze[3]"},
        {"grouped by month, descending, amounts inside",
         {{Month, true}},
         {{Amount, false}},
         "Miesiąc: styczeń[3 0] Miesiąc: luty[1 4 2]"},
        {"two levels",
         {{Month, false}, {City, false}},
         {},
         "Miesiąc: luty[Miasto: Bydgoszcz[1] Miasto: Ełk[4] Miasto: łódź[2]] "
         "Miesiąc: styczeń[Miasto: Łódź[0] Miasto: Zabrze[3]]"},
    };
    for (const TOrderCase &c : cases) {
        TAppGridRowsInput input = Input();
        for (const auto &[column, descending] : c.Grouped)
            input.Grouped.push_back(Column(TColumn(column), descending));
        for (const auto &[column, descending] : c.Sorted)
            input.Sorted.push_back(Column(TColumn(column), descending));
        // A new object for each case, so no expanded state or order is left over from the previous
        // one.
        TAppGridRows rows;
        rows.Build(input);
        EXPECT_EQ(Dump(rows), Text(c.Expected)) << c.Name;
    }
}

struct TFindCase
{
    const char *Find;
    bool MonthSearched;
    const char *Expected;
};

TEST_F(AppGridRows, KeepsTheRecordsWhoseSearchedTextsHoldTheFindText)
{
    const TFindCase cases[] = {
        {"", false, "0 1 2 3 4"}, {"ÓDŹ", false, "0 2"}, // without case, diacritics kept
        {"odz", false, ""},       {"luty", false, ""},   // the month is not searched
        {"luty", true, "1 2 4"},
    };
    for (const TFindCase &c : cases) {
        TAppGridRowsInput input = Input();
        // The find text is passed on as typed, while the searched texts come already folded. ÓDŹ
        // can match łódź only because Build folds the find text itself.
        input.FindText = Text(c.Find);
        for (const TColumn column : {City, Month}) {
            if (column == Month && !c.MonthSearched)
                continue;
            const std::vector<QVariant> *values = &FValues[column];
            input.SearchedTexts.push_back([values](int ARecord) {
                return (*values)[std::size_t(ARecord)].toString().toCaseFolded();
            });
        }
        TAppGridRows rows;
        rows.Build(input);
        EXPECT_EQ(Dump(rows), Text(c.Expected)) << c.Find;
        for (int record = 0; record < 5; ++record) {
            // RecordNode has a place for every record, also for those the search dropped, which
            // hold a negative number.
            const bool kept = rows.RecordNode()[std::size_t(record)] >= 0;
            // Looking for the digit is enough, since the record numbers have one digit and the
            // expected text holds nothing but such numbers and blanks.
            EXPECT_EQ(kept, QString::fromUtf8(c.Expected).contains(QString::number(record)))
                << c.Find << " " << record;
        }
    }
}

struct TFooterCase
{
    TAppGridGroupFooters Footers;
    bool HasItems;
    const char *Expected;
};

TEST_F(AppGridRows, PutsGroupFootersInsideOrAfterTheirGroup)
{
    // The place of F tells the kinds apart. Inside the brackets the footer is a child and
    // disappears when the group is collapsed, after them it is a sibling of the group and stays.
    const TFooterCase cases[] = {
        {TAppGridGroupFooters::Invisible, true, "Miesiąc: luty[1 2 4] Miesiąc: styczeń[0 3]"},
        {TAppGridGroupFooters::VisibleWhenExpanded, true,
         "Miesiąc: luty[1 2 4 F] Miesiąc: styczeń[0 3 F]"},
        {TAppGridGroupFooters::AlwaysVisible, true,
         "Miesiąc: luty[1 2 4] F Miesiąc: styczeń[0 3] F"},
        // Nothing to total: no footer rows at all.
        {TAppGridGroupFooters::AlwaysVisible, false, "Miesiąc: luty[1 2 4] Miesiąc: styczeń[0 3]"},
    };
    for (const TFooterCase &c : cases) {
        TAppGridRowsInput input = Input();
        input.Grouped.push_back(Column(Month));
        input.GroupFooters = c.Footers;
        input.HasGroupFooterItems = c.HasItems;
        TAppGridRows rows;
        rows.Build(input);
        EXPECT_EQ(Dump(rows), Text(c.Expected)) << int(c.Footers);
    }
}

struct TSummaryCase
{
    // Without a column a count takes in every record, with one only the records that have a value:
    // 3 against 2 for luty, where record 1 lacks its amount.
    TAppGridSummaryKind Kind;
    bool WithColumn;
    QVariant Luty;
    QVariant All;
};

TEST_F(AppGridRows, TotalsAGroupOrAllRecordsWithoutTheMissingValues)
{
    // Luty adds 25.00 and 20.00 to 45.00, an average of 22.50. All four amounts make 195.50, and
    // divided by 4, not by 5, that is 48.875, or 488750 ten-thousandths.
    const TSummaryCase cases[] = {
        {TAppGridSummaryKind::Sum, true, Money(4500), Money(19550)},
        {TAppGridSummaryKind::Min, true, Money(2000), Money(2000)},
        {TAppGridSummaryKind::Max, true, Money(2500), Money(10000)},
        // Kept to the ten-thousandth, not rounded to the grosz.
        {TAppGridSummaryKind::Average, true, Money(2250),
         QVariant::fromValue(TMoney::FromRaw(488750))},
        {TAppGridSummaryKind::Count, true, qint64(2), qint64(4)},
        {TAppGridSummaryKind::Count, false, qint64(3), qint64(5)},
    };
    TAppGridRowsInput input = Input();
    input.Grouped.push_back(Column(Month));
    TAppGridRows rows;
    rows.Build(input);
    // Months are sorted ascending, so luty comes before styczeń. The reference points into rows
    // and holds as long as Build is not called again.
    const TAppGridRows::TGroup &luty = rows.Groups().front();
    ASSERT_EQ(luty.Text, Text("Miesiąc: luty"));
    const TAppGridRowsColumn amount = Column(Amount);
    for (const TSummaryCase &c : cases) {
        const TAppGridRowsColumn *column = c.WithColumn ? &amount : nullptr;
        // First and Last bound a range of places in the built order, with the end excluded, as in
        // 0 to 5 for all five records.
        EXPECT_EQ(rows.Summarize(c.Kind, column, luty.First, luty.Last), c.Luty) << int(c.Kind);
        EXPECT_EQ(rows.Summarize(c.Kind, column, 0, 5), c.All) << int(c.Kind);
    }
}

TEST_F(AppGridRows, AMoneySumBeyondTheRangeIsNoValueAtAll)
{
    // One grosz more than the maximum already exceeds the range. The sum must then be an invalid
    // value, not a wrapped or cut off number.
    FValues[Amount] = {QVariant::fromValue(TMoney::Max()), Money(1), Money(1), Money(1), Money(1)};
    TAppGridRows rows;
    rows.Build(Input());
    const TAppGridRowsColumn amount = Column(Amount);
    EXPECT_FALSE(rows.Summarize(TAppGridSummaryKind::Sum, &amount, 0, 5).isValid());
    // Leaving out the first record avoids the overflow, so the same column gives an ordinary sum
    // of four grosze.
    EXPECT_EQ(rows.Summarize(TAppGridSummaryKind::Sum, &amount, 1, 5), Money(4));
}

TEST_F(AppGridRows, AnExpandedGroupStaysExpandedAcrossARebuildThatKeepsIt)
{
    TAppGridRowsInput input = Input();
    input.Grouped.push_back(Column(City));
    TAppGridRows rows;
    rows.Build(input);
    // The key is a separator character followed by the case-folded text, so it is found in lower
    // case although the group is shown as Łódź.
    const int lodz = rows.GroupOfKey(QChar(0x1F) + Text("łódź"));
    ASSERT_GE(lodz, 0);
    rows.SetExpanded(lodz, true);
    // Four group rows and the two records of the one expanded group.
    EXPECT_EQ(rows.VisibleNodes().size(), 4u + 2u);

    // The find leaves Łódź alone; the group is found again by its key.
    input.FindText = Text("ó");
    // Of the five cities only the two spellings of Łódź contain ó, since the o in Bydgoszcz has no
    // accent. One group of four remains, so its index cannot be relied on to find it again.
    input.SearchedTexts.push_back([this](int ARecord) {
        return FValues[City][std::size_t(ARecord)].toString().toCaseFolded();
    });
    rows.Build(input);
    ASSERT_EQ(rows.Groups().size(), 1u);
    EXPECT_TRUE(rows.Groups().front().Expanded);
    EXPECT_EQ(Dump(rows), Text("Miasto: Łódź[0 2]"));

    rows.CollapseAll();
    // Rebuilding after the collapse shows that the expanded state is taken from the last use and
    // not remembered from earlier builds. One group row is then all that is visible.
    rows.Build(input);
    EXPECT_FALSE(rows.Groups().front().Expanded);
    EXPECT_EQ(rows.VisibleNodes().size(), 1u);
}

} // namespace
