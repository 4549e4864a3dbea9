#include <framework/uAppDateText.h>
#include <framework/uAppGridColumns.h>
#include <framework/uAppGridGrouping.h>
#include <framework/uAppScale.h>
#include <framework/uAppTheme.h>
#include <framework/uMoney.h>

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

#include <gtest/gtest.h>
#include <support/FixedDesktop.h>
#include <support/TestSupport.h>
#include <support/WindowTexts.h>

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

// A window with a list whose texts are of very different lengths: a long name, short codes,
// an amount, and a caption longer than any of its values.
class FittedList : public QWidget
{
public:
    FittedList()
    {
        auto *column = new QVBoxLayout(this);
        List = new TAppGridView(this);
        column->addWidget(List);
        GridSetup(List);
        GridAddColumn(List, QStringLiteral("Nr"), TAppGridValueType::Integer, 0, true);
        GridAddColumn(List, QStringLiteral("Kod"), TAppGridValueType::String, 30, false);
        GridAddColumn(List, QStringLiteral("Nazwa"), TAppGridValueType::String, 40, false);
        GridAddColumn(List, QStringLiteral("Kwota"), TAppGridValueType::Currency, 30, false);
        GridAddColumn(List, QStringLiteral("Do limitu okresu"), TAppGridValueType::String, 20,
                      false);
        const QStringList names = {QStringLiteral("Kolvarina przychodów"),
                                   QStringLiteral("Kolvarina sprzedaży (towary)"),
                                   QStringLiteral("Ewa")};
        GridSetRowCount(List, int(names.size()));
        for (int row = 0; row < names.size(); ++row) {
            GridSetValue(List, row, 0, row + 1);
            GridSetValue(List, row, 1, QStringLiteral("WSZYSTKIE-%1").arg(row));
            GridSetValue(List, row, 2, names.at(row));
            GridSetValue(List, row, 3, QVariant::fromValue(TMoney::FromZlote(123456 * (row + 1))));
            GridSetValue(List, row, 4, QStringLiteral("tak"));
        }
    }
    int SectionOf(int AColumn) const { return List->Header()->sectionSize(AColumn); }

    TAppGridView *List = nullptr;
};

// Columns shared out over the list's width were cut at their captions and texts beside room
// that other columns did not need. Each column now fits its caption and its longest text, the
// widest text column takes what is left, and a list too narrow scrolls sideways.
TEST(AppGridFittedColumns, EachColumnFitsItsTextsAndTheRestGoesToTheWidestText)
{
    TTestEnvironment environment;
    TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
    TAppTheme::Initialize();
    const int screen = QGuiApplication::primaryScreen()->availableGeometry().width();
    for (const int scale : TAppScale::Scales) {
        TAppScale::SetScale(scale, false);
        FittedList window;
        TAppScale::ApplyTo(&window);
        window.resize(screen - 20, TAppScale::Scaled(300, scale));
        window.show();
        const std::string at = std::to_string(scale) + " %";
        int needed = 0;
        for (const TAppGridColumn *column : window.List->ColumnsByCreation())
            needed += column->Visible() ? window.List->FittedWidth(column) : 0;
        ASSERT_LT(needed, window.List->Site()->viewport()->width()) << at << ": room to spare";
        EXPECT_EQ(CutGridTextsAfterEvents(window.List), QStringList()) << at;
        QTreeView *site = window.List->Site();
        EXPECT_EQ(window.List->Header()->length(), site->viewport()->width()) << at;
        EXPECT_FALSE(GridScrollsSideways(window.List)) << at;
        // The short columns keep their fitted widths; the long name takes the room.
        for (const int column : {1, 3, 4})
            EXPECT_EQ(window.SectionOf(column),
                      window.List->FittedWidth(window.List->ColumnsByCreation().at(column)))
                << at << " column " << column;
        EXPECT_GT(window.SectionOf(2),
                  window.List->FittedWidth(window.List->ColumnsByCreation().at(2)))
            << at;

        // Texts too long for the screen: the window can grow no further, the list scrolls
        // sideways and cuts nothing but what is longer than a column is ever widened for.
        FittedList narrow;
        const QString longName = QStringLiteral("Kolvarina sprzedaży towarów i usług ").repeated(2);
        GridSetValue(narrow.List, 0, 1, longName.left(40));
        GridSetValue(narrow.List, 0, 2, longName.left(60));
        TAppScale::ApplyTo(&narrow);
        narrow.resize(screen / 2, TAppScale::Scaled(300, scale));
        narrow.show();
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return GridScrollsSideways(narrow.List); }, TestPatienceMs))
            << at;
        EXPECT_EQ(CutGridTexts(narrow.List), QStringList()) << at << ", narrow";
        // A text changed later widens its column.
        const QString longer = QStringLiteral("WSZYSTKIE-0 (także dodane później)");
        GridSetValue(window.List, 0, 1, longer);
        EXPECT_EQ(CutGridTextsAfterEvents(window.List), QStringList()) << at << ", longer";
    }
    TAppScale::SetScale(100, false);
}

// A text longer than any list is wide is cut at a width the rest of the list can live with.
TEST(AppGridFittedColumns, AVeryLongTextIsCappedAndTheUsersWidthIsKept)
{
    TTestEnvironment environment;
    FittedList window;
    const QString huge = QStringLiteral("bardzo długa nazwa ").repeated(20);
    GridSetValue(window.List, 1, 2, huge);
    window.resize(600, 300);
    window.show();
    TAppGridColumn *name = window.List->ColumnsByCreation().at(2);
    QApplication::processEvents();
    EXPECT_EQ(window.List->FittedWidth(name),
              window.List->ScaledWidth(TAppGridView::MaxFittedWidth));

    // The user narrows the code column by its edge: it keeps that width.
    QHeaderView *header = window.List->Header();
    const int edge = header->sectionViewportPosition(1) + header->sectionSize(1) - 1;
    const int before = window.SectionOf(1);
    QTest::mousePress(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(edge, header->height() / 2));
    QMouseEvent move(QEvent::MouseMove, QPointF(edge - 20, header->height() / 2),
                     header->viewport()->mapToGlobal(QPointF(edge - 20, header->height() / 2)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &move);
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                        QPoint(edge - 20, header->height() / 2));
    QApplication::processEvents();
    EXPECT_EQ(window.SectionOf(1), before - 20);
    GridSetValue(window.List, 2, 4, QStringLiteral("nie"));
    QApplication::processEvents();
    EXPECT_EQ(window.SectionOf(1), before - 20) << "kept after a change of the texts";
}

} // namespace
