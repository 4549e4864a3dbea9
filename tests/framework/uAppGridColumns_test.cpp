#include <framework/uAppDateText.h>
#include <framework/uAppGridColumns.h>
#include <framework/uAppGridGrouping.h>
#include <framework/uMoney.h>

#include <QHeaderView>
#include <QTreeView>

#include <gtest/gtest.h>
#include <support/TestSupport.h>

namespace {

// A list as a code-built window makes it: a hidden key, a text, an amount and a date.
class AppGridColumns : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GridSetup(&View);
        GridAddColumn(&View, QStringLiteral("Id"), TAppGridValueType::Integer, 0, true);
        GridAddColumn(&View, QStringLiteral("Opis"), TAppGridValueType::String, 200, false);
        GridAddColumn(&View, QStringLiteral("Kwota"), TAppGridValueType::Currency, 100, false);
        GridAddDateColumn(&View, QStringLiteral("Data"), 90);
        GridSetRowCount(&View, 3);
        for (int row = 0; row < 3; ++row) {
            GridSetValue(&View, row, 0, 100 + row);
            GridSetValue(&View, row, 1, QStringLiteral("Sprzedaż %1").arg(row));
            GridSetValue(&View, row, 2, QVariant::fromValue(TMoney::FromZlote(row + 1)));
        }
    }

    TTestEnvironment Environment;
    TAppGridView View;
};

TEST_F(AppGridColumns, ColumnsAreAddressedByCreationOrderAfterTheUserMovedThem)
{
    View.MoveColumn(TAppGridGrouping::ColumnByCreation(&View, 2), 0);
    EXPECT_EQ(View.Column(0)->Caption(), QStringLiteral("Kwota"));
    GridSetValue(&View, 1, 2, QVariant::fromValue(TMoney::FromZlote(7)));
    EXPECT_EQ(GridGetValue(&View, 1, 2).value<TMoney>(), TMoney::FromZlote(7));
    EXPECT_EQ(View.DisplayText(1, View.Column(0)), QStringLiteral("7,00"));
    EXPECT_EQ(GridGetValue(&View, 1, 1).toString(), QStringLiteral("Sprzedaż 1"));
    EXPECT_EQ(TAppGridGrouping::ColumnIndexByCreation(&View, 2), 0);
    EXPECT_EQ(TAppGridGrouping::ColumnIndexByCreation(&View, 0), 1);
}

TEST_F(AppGridColumns, AColumnThatDoesNotExistIsAClearError)
{
    try {
        GridSetValue(&View, 0, 4, 1);
        FAIL() << "no error";
    } catch (const EAppGridError &e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Kolumna 4 nie istnieje na liście (liczba kolumn: 4)."));
    }
}

TEST_F(AppGridColumns, TheFocusedRowIsARecordOrNone)
{
    EXPECT_EQ(GridFocusedRow(&View), -1);
    EXPECT_EQ(GridFocusedId(&View, 0), 0);
    ASSERT_TRUE(GridLocateId(&View, 102, 0));
    EXPECT_EQ(GridFocusedRow(&View), 2);
    EXPECT_EQ(GridFocusedId(&View, 0), 102);
    EXPECT_EQ(View.Site()->selectionModel()->selectedRows().size(), 1);
    // A group row is no record.
    View.GroupBy(TAppGridGrouping::ColumnByCreation(&View, 1));
    View.FocusViewRow(0);
    EXPECT_EQ(GridFocusedRow(&View), -1);
    EXPECT_EQ(GridFocusedId(&View, 0), 0);
}

TEST_F(AppGridColumns, AnEmptyIdentifierReadsAsZero)
{
    GridSetValue(&View, 1, 0, QVariant());
    View.FocusRecord(1);
    EXPECT_EQ(GridFocusedId(&View, 0), 0);
    GridSetValue(&View, 1, 0, QString());
    EXPECT_EQ(GridFocusedId(&View, 0), 0);
}

TEST_F(AppGridColumns, LocatingAMissingOrHiddenIdentifierChangesNothing)
{
    ASSERT_TRUE(GridLocateId(&View, 101, 0));
    EXPECT_FALSE(GridLocateId(&View, 999, 0));
    EXPECT_EQ(GridFocusedRow(&View), 1);
    // Record 2 is filtered out: it is never focused behind the user's back.
    View.SetFindText(QStringLiteral("Sprzedaż 1"));
    EXPECT_FALSE(GridLocateId(&View, 102, 0));
    EXPECT_EQ(GridFocusedRow(&View), 1);
    // The first shown record with the value wins over a hidden one before it.
    GridSetValue(&View, 0, 0, 101);
    EXPECT_TRUE(GridLocateId(&View, 101, 0));
    EXPECT_EQ(GridFocusedRow(&View), 1);
}

TEST_F(AppGridColumns, DatesAreEmptyForTheZeroDateAndShowTheDayAlone)
{
    const QDateTime moment(QDate(2024, 5, 17), QTime(14, 30));
    GridSetDate(&View, 0, 3, moment);
    GridSetDate(&View, 1, 3, QDateTime());
    GridSetDate(&View, 2, 3, QDate());
    EXPECT_EQ(GridGetValue(&View, 0, 3).toDateTime(), moment);
    EXPECT_TRUE(GridGetValue(&View, 1, 3).isNull());
    EXPECT_TRUE(GridGetValue(&View, 2, 3).isNull());
    const TAppGridColumn *date = TAppGridGrouping::ColumnByCreation(&View, 3);
    EXPECT_EQ(View.DisplayText(0, date), TAppDateText::FormatDate(QDate(2024, 5, 17)));
    EXPECT_EQ(View.DisplayText(1, date), QString());
}

TEST_F(AppGridColumns, AHiddenKeyIsNeitherShownNorOffered)
{
    const TAppGridColumn *id = TAppGridGrouping::ColumnByCreation(&View, 0);
    EXPECT_FALSE(id->Visible());
    EXPECT_FALSE(id->VisibleForCustomization());
    EXPECT_FALSE(id->AllowGrouping());
    EXPECT_TRUE(View.Header()->isSectionHidden(0));
}

TEST_F(AppGridColumns, NumbersAreRightAlignedAndFormatsReachCellsAndSums)
{
    TAppGridColumn *amount = TAppGridGrouping::ColumnByCreation(&View, 2);
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    EXPECT_EQ(amount->Alignment(), right);
    EXPECT_EQ(amount->HeaderAlignment(), right);
    EXPECT_EQ(amount->FooterAlignment(), right);
    EXPECT_EQ(amount->GroupSummaryAlignment(), right);
    EXPECT_EQ(TAppGridGrouping::ColumnByCreation(&View, 1)->Alignment(),
              Qt::AlignLeft | Qt::AlignVCenter);
    // The new column took part in the sums at once.
    EXPECT_TRUE(View.ShowFooter());
    EXPECT_EQ(View.FooterText(amount), QStringLiteral("6,00"));
    GridSetColumnFormat(amount, QStringLiteral(",0.00 zł;-,0.00 zł"));
    EXPECT_EQ(View.DisplayText(0, amount), QStringLiteral("1,00 zł"));
    EXPECT_EQ(View.FooterText(amount), QStringLiteral("6,00 zł"));
}

} // namespace
