/*
 * Checks date ranges as plain values, then the filter whose boxes edit such a range. The value
 * tests feed tables of days into ForPreset, Contains and Text, while the filter tests build a
 * layout group, create the filter in its row and count OnChange calls. Presets, typed dates and
 * setters all end in one range, so many tests compare Range() together with the number of changes
 * reported. A fixed day is handed to the filter, except in the last test, which takes it from the
 * clock.
 */
#include <framework/uAppDateEdit.h>
#include <framework/uAppDateRange.h>
#include <framework/uAppError.h>
#include <framework/uDateUtils.h>

#include <QComboBox>
#include <QTest>

#include <gtest/gtest.h>
#include <support/TestSupport.h>

namespace {

TEST(AppDateRange, ComputesThePresetsAsWholeCalendarPeriods)
{
    const struct
    {
        TAppDateRangePreset Preset;
        QDate Today;
        QDate From;
        QDate To;
    } cases[] = {
        {drpThisMonth, QDate(2024, 2, 10), QDate(2024, 2, 1), QDate(2024, 2, 29)},
        {drpLastMonth, QDate(2024, 3, 31), QDate(2024, 2, 1), QDate(2024, 2, 29)},
        {drpLastMonth, QDate(2025, 1, 15), QDate(2024, 12, 1), QDate(2024, 12, 31)},
        {drpThisQuarter, QDate(2025, 11, 30), QDate(2025, 10, 1), QDate(2025, 12, 31)},
        {drpThisQuarter, QDate(2025, 4, 1), QDate(2025, 4, 1), QDate(2025, 6, 30)},
        {drpLastQuarter, QDate(2025, 2, 15), QDate(2024, 10, 1), QDate(2024, 12, 31)},
        {drpLastQuarter, QDate(2025, 8, 31), QDate(2025, 4, 1), QDate(2025, 6, 30)},
        {drpThisYear, QDate(2025, 6, 6), QDate(2025, 1, 1), QDate(2025, 12, 31)},
        {drpLastYear, QDate(2024, 2, 29), QDate(2023, 1, 1), QDate(2023, 12, 31)},
        {drpAll, QDate(2025, 6, 6), QDate(), QDate()},
        {drpCustom, QDate(2025, 6, 6), QDate(), QDate()},
    };
    for (const auto &c : cases) {
        // The day may lie anywhere in its period: 31 March 2024 gives the whole of February, 1 to
        // 29, and 15 January 2025 steps back into December 2024. drpAll and drpCustom both yield
        // two null dates, so the range alone does not tell them apart.
        const TAppDateRange range = TAppDateRange::ForPreset(c.Preset, c.Today);
        EXPECT_EQ(range.DateFrom, c.From) << c.Preset << " " << c.Today.toString().toStdString();
        EXPECT_EQ(range.DateTo, c.To) << c.Preset << " " << c.Today.toString().toStdString();
    }
}

TEST(AppDateRange, ContainsDaysWithinItsOpenOrClosedSides)
{
    const QDate from(2025, 1, 1);
    const QDate to(2025, 1, 31);
    const struct
    {
        TAppDateRange Range;
        QDateTime Moment;
        bool Contains;
    } cases[] = {
        {TAppDateRange::Make(from, to), QDateTime(QDate(2025, 1, 31), QTime(23, 59)), true},
        {TAppDateRange::Make(from, to), QDateTime(QDate(2025, 2, 1), QTime(0, 0)), false},
        {TAppDateRange::Make(from, to), QDateTime(QDate(2024, 12, 31), QTime(12, 0)), false},
        {TAppDateRange::Make(from, QDate()), QDateTime(QDate(2999, 1, 1), QTime(0, 0)), true},
        {TAppDateRange::Make(from, QDate()), QDateTime(QDate(2024, 12, 31), QTime(0, 0)), false},
        {TAppDateRange::Make(QDate(), to), QDateTime(QDate(1900, 1, 1), QTime(0, 0)), true},
        {TAppDateRange::Make(from, to), QDateTime(), false},
        {TAppDateRange::Make(QDate(), to), QDateTime(QDate(1899, 12, 30), QTime(8, 0)), false},
        {TAppDateRange::All(), QDateTime(), true},
        {TAppDateRange::All(), QDateTime(QDate(1899, 12, 30), QTime(8, 0)), true},
    };
    // The ends count as whole days: 23:59 on 31 January is inside, midnight on 1 February is not.
    // A missing moment fits only the range open on both sides; 30 December 1899 counts as missing
    // even with 8:00 on it, so it is refused although it lies before the closing day.
    for (const auto &c : cases)
        EXPECT_EQ(c.Range.Contains(c.Moment), c.Contains)
            << c.Moment.toString().toStdString() << " in " << c.Range.Text().toStdString();
    EXPECT_TRUE(TAppDateRange::Make(QDate(1899, 12, 30), QDate(1899, 12, 30)).IsAll());
}

TEST(AppDateRange, DescribesItselfInWords)
{
    // The expected texts are built with the same default locale, so the test holds whatever short
    // date format the machine uses.
    const QLocale locale;
    const QDate from(2025, 1, 1);
    const QDate to(2025, 1, 31);
    EXPECT_EQ(TAppDateRange::All().Text(), QStringLiteral("wszystkie daty"));
    EXPECT_EQ(TAppDateRange::Make(from, to).Text(),
              locale.toString(from, QLocale::ShortFormat) + QStringLiteral(" - ")
                  + locale.toString(to, QLocale::ShortFormat));
    EXPECT_EQ(TAppDateRange::Make(from, QDate()).Text(),
              QStringLiteral("od ") + locale.toString(from, QLocale::ShortFormat));
    EXPECT_EQ(TAppDateRange::Make(QDate(), to).Text(),
              QStringLiteral("do ") + locale.toString(to, QLocale::ShortFormat));
}

class AppDateRangeFilter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FRoot = new TAppLayoutGroup(nullptr, ldVertical);
        FRow = FRoot->AddGroup(QString(), ldHorizontal, false);
    }
    // Only the root is deleted by hand; the row comes from it through AddGroup, and filters from
    // Make receive it as their first argument and are not deleted in the tests.
    void TearDown() override { delete FRoot; }

    TAppDateRangeFilter *Make(const QStringList &AKinds = {},
                              TAppDateRangePreset APreset = drpThisYear)
    {
        auto *filter = new TAppDateRangeFilter(FRoot, FRow, QStringLiteral("Okres:"), APreset,
                                               AKinds, QDate(2025, 2, 15));
        // Set after the constructor, so applying the first preset is not counted in FChanges.
        filter->OnChange = [this] { ++FChanges; };
        return filter;
    }

    static void Type(TAppDateEdit *AEdit, const QString &AText)
    {
        AEdit->selectAll();
        QTest::keyClicks(AEdit, AText);
        QTest::keyClick(AEdit, Qt::Key_Return);
    }

    TTestEnvironment FEnvironment;
    TAppLayoutGroup *FRoot = nullptr;
    TAppLayoutGroup *FRow = nullptr;
    int FChanges = 0;
};

TEST_F(AppDateRangeFilter, PutsItsBoxesIntoTheGroupAndStartsWithThePreset)
{
    int changesDuringBuild = 0;
    TAppDateRangeFilter *filter = Make({QStringLiteral("Sprzedaży"), QStringLiteral("Wpisu")});
    filter->OnChange = [&changesDuringBuild] { ++changesDuringBuild; };
    const QList<TAppLayoutItem *> items = FRow->AllItems();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->Control(), filter->KindCombo());
    EXPECT_EQ(items[0]->Caption(), QStringLiteral("Data:"));
    EXPECT_EQ(items[1]->Caption(), QStringLiteral("Okres:"));
    EXPECT_EQ(items[2]->Caption(), QStringLiteral("Od:"));
    EXPECT_EQ(items[3]->Caption(), QStringLiteral("Do:"));
    // The preset's enum value serves as its index in the combo box, so the enum and the items must
    // keep the same order.
    EXPECT_EQ(filter->PresetCombo()->itemText(drpLastQuarter), QStringLiteral("Poprzedni kwartał"));
    EXPECT_EQ(filter->Preset(), drpThisYear);
    EXPECT_EQ(filter->Range(), TAppDateRange::Make(QDate(2025, 1, 1), QDate(2025, 12, 31)));
    EXPECT_EQ(filter->FromEdit()->text(), QStringLiteral("01.01.2025"));
    EXPECT_EQ(changesDuringBuild, 0);

    EXPECT_THROW(TAppDateRangeFilter(nullptr, nullptr, QString(), drpAll, {}), EArgumentError);
    try {
        TAppDateRangeFilter(nullptr, nullptr, QString(), drpAll, {});
    } catch (const EArgumentError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Filtr dat wymaga grupy układu okna."));
    }
}

TEST_F(AppDateRangeFilter, APresetChosenByHandSetsBothBoxesOnce)
{
    TAppDateRangeFilter *filter = Make();
    // setCurrentIndex does not emit activated, which Qt keeps for choices made by the user, so the
    // test emits it itself. With 15 February 2025 as the day, the last month is January, and
    // filling both boxes must give one OnChange call.
    filter->PresetCombo()->setCurrentIndex(drpLastMonth);
    emit filter->PresetCombo()->activated(drpLastMonth);
    EXPECT_EQ(filter->Range(), TAppDateRange::Make(QDate(2025, 1, 1), QDate(2025, 1, 31)));
    EXPECT_EQ(FChanges, 1);

    // "Inny zakres" keeps the boxes as they are.
    filter->PresetCombo()->setCurrentIndex(drpCustom);
    // ForPreset returns an open range for drpCustom, so the filter must not apply it here; January
    // stays and nothing is reported.
    emit filter->PresetCombo()->activated(drpCustom);
    EXPECT_EQ(filter->Range(), TAppDateRange::Make(QDate(2025, 1, 1), QDate(2025, 1, 31)));
    EXPECT_EQ(FChanges, 1);

    filter->SetPreset(drpAll);
    EXPECT_TRUE(filter->Range().IsAll());
    EXPECT_EQ(filter->FromEdit()->text(), QString());
    EXPECT_EQ(FChanges, 2);
}

TEST_F(AppDateRangeFilter, ADateTypedBeyondTheOtherPullsTheOtherAlong)
{
    TAppDateRangeFilter *filter = Make();
    // The filter starts with all of 2025. An end of 10 December 2024 lies before 1 January 2025,
    // so the start moves to that day too, and the two moves count as one change.
    Type(filter->ToEdit(), QStringLiteral("10.12.2024"));
    EXPECT_EQ(filter->Preset(), drpCustom);
    EXPECT_EQ(filter->Range(), TAppDateRange::Make(QDate(2024, 12, 10), QDate(2024, 12, 10)));
    EXPECT_EQ(FChanges, 1);

    Type(filter->FromEdit(), QStringLiteral("20.12.2024"));
    EXPECT_EQ(filter->Range(), TAppDateRange::Make(QDate(2024, 12, 20), QDate(2024, 12, 20)));
    EXPECT_EQ(FChanges, 2);

    // A null end means an open side, not a day before the start, so nothing is pulled along.
    filter->SetDateTo(QDate());
    EXPECT_EQ(filter->Range(), TAppDateRange::Make(QDate(2024, 12, 20), QDate()));
    EXPECT_EQ(FChanges, 3);

    // Text that is no date changes nothing.
    Type(filter->FromEdit(), QStringLiteral("40.12.2024"));
    EXPECT_EQ(filter->Range(), TAppDateRange::Make(QDate(2024, 12, 20), QDate()));
    EXPECT_EQ(FChanges, 3);
}

TEST_F(AppDateRangeFilter, WritingARangeShowsItsPresetAndBoxes)
{
    TAppDateRangeFilter *filter = Make();
    filter->SetRange(TAppDateRange::All());
    EXPECT_EQ(filter->PresetCombo()->currentText(), QStringLiteral("Wszystkie daty"));
    EXPECT_TRUE(filter->FromEdit()->IsEmpty());
    EXPECT_TRUE(filter->ToEdit()->IsEmpty());
    // No preset for 15 February 2025 gives 1 to 3 February, so the filter falls back to drpCustom.
    filter->SetRange(TAppDateRange::Make(QDate(2025, 2, 1), QDate(2025, 2, 3)));
    EXPECT_EQ(filter->Preset(), drpCustom);
    EXPECT_EQ(filter->ToEdit()->Date(), QDate(2025, 2, 3));
    EXPECT_EQ(FChanges, 2);
}

TEST_F(AppDateRangeFilter, TheDateKindChangesOnlyWithinItsKinds)
{
    TAppDateRangeFilter *single = Make({QStringLiteral("Sprzedaży")});
    EXPECT_EQ(single->KindCombo(), nullptr);
    EXPECT_EQ(single->DateKind(), 0);
    single->SetDateKind(1);
    EXPECT_EQ(FChanges, 0);

    TAppDateRangeFilter *filter = Make({QStringLiteral("Sprzedaży"), QStringLiteral("Wpisu")});
    // Zero is the kind already chosen, and the others lie outside the two kinds 0 and 1, so none
    // of them reports a change.
    for (const int kind : {0, -1, 2, 5})
        filter->SetDateKind(kind);
    EXPECT_EQ(FChanges, 0);
    filter->SetDateKind(1);
    EXPECT_EQ(filter->DateKind(), 1);
    EXPECT_EQ(FChanges, 1);
    filter->KindCombo()->setCurrentIndex(0);
    EXPECT_EQ(filter->DateKind(), 0);
    EXPECT_EQ(FChanges, 2);
}

TEST_F(AppDateRangeFilter, AMissingDayMeansToday)
{
    TDateUtils::SetClockForTests([] { return QDateTime(QDate(2023, 7, 4), QTime(9, 0)); });
    TAppDateRangeFilter filter(nullptr, FRow, QString(), drpThisMonth, {});
    // The clock is put back before Today() is read, so the filter must have taken the day while
    // being built and kept it.
    TDateUtils::SetClockForTests(nullptr);
    EXPECT_EQ(filter.Today(), QDate(2023, 7, 4));
    EXPECT_EQ(filter.Range(), TAppDateRange::Make(QDate(2023, 7, 1), QDate(2023, 7, 31)));
}

} // namespace
