#include <framework/uAppDateText.h>
#include <framework/uAppGrid.h>
#include <framework/uAppGridParts.h>
#include <framework/uAppScale.h>
#include <framework/uMoney.h>

#include <QApplication>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>
#include <support/TestSupport.h>

namespace {

struct TSale
{
    int Id;
    const char *Client;
    std::int64_t Grosze;
    QDate Date;
};

// Six sales of three clients; records are written in this order.
const TSale Sales[] = {
    {11, "Kowalski", 10, QDate(2024, 3, 5)},   {12, "Nowak", 250000, QDate(2024, 1, 2)},
    {13, "kowalski", 10, QDate(2024, 2, 1)},   {14, "Łukasz", 1999, QDate(2024, 3, 5)},
    {15, "Nowak", 123456, QDate(2024, 2, 28)}, {16, "Lucjan", 10, QDate(2024, 1, 15)},
};

class AppGrid : public ::testing::Test
{
protected:
    void SetUp() override
    {
        View = new TAppGridView;
        View->resize(600, 400);
        Id = AddColumn(QStringLiteral("Id"), TAppGridValueType::Integer);
        Client = AddColumn(QStringLiteral("Klient"), TAppGridValueType::String);
        Amount = AddColumn(QStringLiteral("Kwota"), TAppGridValueType::Currency);
        Date = AddColumn(QStringLiteral("Data"), TAppGridValueType::DateTime);
        Date->SetEditKind(TAppGridEditKind::Date);
        Fill();
    }
    void TearDown() override { delete View; }

    TAppGridColumn *AddColumn(const QString &ACaption, TAppGridValueType AType)
    {
        TAppGridColumn *column = View->CreateColumn();
        column->SetCaption(ACaption);
        column->SetValueType(AType);
        return column;
    }

    void Fill()
    {
        View->BeginUpdate();
        View->SetRecordCount(int(std::size(Sales)));
        for (int i = 0; i < int(std::size(Sales)); ++i) {
            View->SetValue(i, Id, Sales[i].Id);
            View->SetValue(i, Client, QString::fromUtf8(Sales[i].Client));
            View->SetValue(i, Amount, QVariant::fromValue(TMoney::FromGrosze(Sales[i].Grosze)));
            View->SetValue(i, Date, Sales[i].Date);
        }
        View->EndUpdate();
    }

    QList<int> RowRecords() const
    {
        QList<int> records;
        for (int row = 0; row < View->ViewRowCount(); ++row)
            records.append(View->ViewRow(row).Record);
        return records;
    }

    QStringList RowTexts() const
    {
        QStringList texts;
        for (int row = 0; row < View->ViewRowCount(); ++row) {
            const TAppGridViewRow info = View->ViewRow(row);
            texts.append(info.Kind == TAppGridRowKind::Group ? info.Text
                                                             : View->DisplayText(info.Record, Id));
        }
        return texts;
    }

    void AddFooterSum(TAppGridColumn *AColumn, bool AInGroupFooter = false)
    {
        TAppGridSummaryItem item;
        item.Column = AColumn;
        item.InGroupFooter = AInGroupFooter;
        if (AInGroupFooter)
            View->DefaultGroupSummary().Add(item);
        else
            View->FooterSummary().Add(item);
    }

    TTestEnvironment Environment;
    TAppGridView *View = nullptr;
    TAppGridColumn *Id = nullptr;
    TAppGridColumn *Client = nullptr;
    TAppGridColumn *Amount = nullptr;
    TAppGridColumn *Date = nullptr;
};

TEST_F(AppGrid, RowsFollowTheSortWhileRecordsKeepTheirIndex)
{
    View->SetSortOrder(Amount, TAppGridSortOrder::Descending);
    EXPECT_EQ(RowRecords(), (QList<int>{1, 4, 3, 0, 2, 5}));
    // Equal amounts keep the order they were written in, in both directions.
    View->SetSortOrder(Amount, TAppGridSortOrder::Ascending);
    EXPECT_EQ(RowRecords(), (QList<int>{0, 2, 5, 3, 4, 1}));
    ASSERT_TRUE(View->FocusRecord(4));
    EXPECT_EQ(View->FocusedRecordIndex(), 4);
    EXPECT_EQ(View->FocusedViewRow(), 4);
    EXPECT_EQ(View->Value(4, Id).toInt(), 15);
    View->SetSortOrder(Date, TAppGridSortOrder::Ascending);
    EXPECT_EQ(RowRecords(), (QList<int>{1, 5, 2, 4, 0, 3}));
    EXPECT_EQ(View->FocusedRecordIndex(), 4);
    EXPECT_EQ(View->FocusedViewRow(), 3);
}

TEST_F(AppGrid, TextsSortInPolishOrderWithoutRegardToCase)
{
    View->SetSortOrder(Client, TAppGridSortOrder::Ascending);
    QStringList clients;
    for (const int record : RowRecords())
        clients.append(View->DisplayText(record, Client));
    EXPECT_EQ(clients, (QStringList{QStringLiteral("Kowalski"), QStringLiteral("kowalski"),
                                    QStringLiteral("Lucjan"), QStringLiteral("Łukasz"),
                                    QStringLiteral("Nowak"), QStringLiteral("Nowak")}));
}

TEST_F(AppGrid, GroupsAreRowsOfTheirOwnAndHoldTheirRecords)
{
    View->GroupBy(Client);
    EXPECT_EQ(RowTexts(),
              (QStringList{QStringLiteral("Klient: Kowalski"), QStringLiteral("Klient: Lucjan"),
                           QStringLiteral("Klient: Łukasz"), QStringLiteral("Klient: Nowak")}));
    EXPECT_EQ(RowRecords(), (QList<int>{-1, -1, -1, -1}));
    View->SetRowExpanded(3, true);
    EXPECT_EQ(RowRecords(), (QList<int>{-1, -1, -1, -1, 1, 4}));
    EXPECT_EQ(View->ViewRow(4).Level, 1);
    // A grouped column shows in the group rows, not among the columns.
    EXPECT_TRUE(View->Header()->isSectionHidden(1));
    EXPECT_TRUE(Client->Visible());

    View->GroupBy(Date, 0);
    View->ExpandAll();
    EXPECT_EQ(View->ViewRow(0).Text,
              QStringLiteral("Data: ") + TAppDateText::FormatDate(QDate(2024, 1, 2)));
    EXPECT_EQ(View->ViewRow(1).Text, QStringLiteral("Klient: Nowak"));
    EXPECT_EQ(View->ViewRow(2).Record, 1);

    View->Ungroup(Date);
    View->Ungroup(Client);
    EXPECT_EQ(RowRecords(), (QList<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_FALSE(View->Header()->isSectionHidden(1));
}

TEST_F(AppGrid, TheFocusStaysOnItsRecordAcrossGroupingAndOpensItsGroup)
{
    QSignalSpy changes(View, &TAppGridView::FocusedRecordChanged);
    ASSERT_TRUE(View->FocusRecord(4));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0), (QVariantList{-1, 4}));
    View->GroupBy(Client);
    EXPECT_EQ(View->FocusedRecordIndex(), 4);
    EXPECT_EQ(View->ViewRow(View->FocusedViewRow()).Record, 4);
    EXPECT_TRUE(View->ViewRow(3).Expanded); // the Nowak group
    EXPECT_EQ(changes.size(), 1);
    ASSERT_TRUE(View->FocusViewRow(0));
    EXPECT_TRUE(View->IsGroupRowFocused());
    EXPECT_EQ(View->FocusedRecordIndex(), -1);
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes.at(1), (QVariantList{4, -1}));
}

TEST_F(AppGrid, TheFilterKeepsRecordsWhoseShownTextContainsTheText)
{
    struct TCase
    {
        const char *Text;
        QList<int> Records;
    };
    const TCase cases[] = {
        {"KOWAL", {0, 2}},              // without regard to case
        {"łuk", {3}},                   // Polish letters too
        {"1 234,5", {4}},               // money as it is shown, not as it is held
        {"19,99", {3}},    {"16", {5}}, // the identifier column is shown, so it is searched
        {"xyz", {}},
    };
    for (const TCase &c : cases) {
        View->SetFindText(QString::fromUtf8(c.Text));
        EXPECT_EQ(RowRecords(), c.Records) << c.Text;
        EXPECT_EQ(View->VisibleRecordCount(), c.Records.size()) << c.Text;
    }
    // Dates as they are shown.
    View->SetFindText(TAppDateText::FormatDate(QDate(2024, 3, 5)));
    EXPECT_EQ(RowRecords(), (QList<int>{0, 3}));
    // A hidden column and a tick column are never searched.
    Id->SetVisible(false);
    View->SetFindText(QStringLiteral("16"));
    EXPECT_EQ(RowRecords(), QList<int>{});
    TAppGridColumn *tick = AddColumn(QStringLiteral("Zaznaczenie"), TAppGridValueType::Boolean);
    View->SetValue(0, tick, true);
    View->SetFindText(QStringLiteral("tak"));
    EXPECT_EQ(RowRecords(), QList<int>{});
    View->SetFindText(QString());
    EXPECT_EQ(View->VisibleRecordCount(), 6);
}

TEST_F(AppGrid, AFilteredOutRecordLosesTheFocusAndCannotBeFocused)
{
    ASSERT_TRUE(View->FocusRecord(1));
    QSignalSpy changes(View, &TAppGridView::FocusedRecordChanged);
    View->SetFindText(QStringLiteral("kowalski"));
    EXPECT_EQ(View->FocusedRecordIndex(), -1);
    EXPECT_EQ(View->FocusedViewRow(), -1);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0), (QVariantList{1, -1}));
    EXPECT_FALSE(View->FocusRecord(1));
    EXPECT_FALSE(View->IsRecordVisible(1));
    EXPECT_EQ(View->ViewRowOfRecord(1), -1);
    EXPECT_TRUE(View->FocusRecord(2));
    EXPECT_EQ(View->ViewRowOfRecord(2), 1);
    // A value changed so that the record no longer matches takes the focus away as well.
    View->SetValue(2, Client, QStringLiteral("Zieliński"));
    EXPECT_EQ(View->FocusedRecordIndex(), -1);
    EXPECT_EQ(RowRecords(), QList<int>{0});
}

TEST_F(AppGrid, MoneyIsSummedExactlyOverTheShownRecords)
{
    // 0,0001 zł a thousand times: a sum of doubles would not come back as 0,10 exactly.
    View->SetRecordCount(1000);
    for (int i = 0; i < 1000; ++i) {
        View->SetValue(i, Amount, QVariant::fromValue(TMoney::FromRaw(1)));
        View->SetValue(i, Client, i % 2 ? QStringLiteral("X") : QStringLiteral("Y"));
    }
    AddFooterSum(Amount);
    const QVariant total = View->FooterValue(0);
    ASSERT_EQ(total.metaType(), QMetaType::fromType<TMoney>());
    EXPECT_EQ(total.value<TMoney>().Raw(), 1000);
    EXPECT_EQ(View->FooterText(Amount), QStringLiteral("0,10"));
    View->SetFindText(QStringLiteral("x"));
    EXPECT_EQ(View->FooterValue(0).value<TMoney>().Raw(), 500);
    EXPECT_EQ(View->FooterText(Client), QString());
}

TEST_F(AppGrid, GroupFootersSumEachGroupAndAreNoRowsToFocus)
{
    AddFooterSum(Amount, true);
    View->SetGroupFooters(TAppGridGroupFooters::VisibleWhenExpanded);
    View->GroupBy(Client);
    EXPECT_EQ(View->GroupSummaryText(0, Amount, true), QStringLiteral("0,20"));
    EXPECT_EQ(View->GroupSummaryText(3, Amount, true), QStringLiteral("3 734,56"));
    EXPECT_EQ(View->GroupSummaryText(3, Id, true), QString());
    View->ExpandAll();
    // Kowalski, its two records, Lucjan, one record, ...: footers are not among the rows.
    EXPECT_EQ(View->ViewRowCount(), 10);
    // The keys step over a group footer onto the next group.
    ASSERT_TRUE(View->FocusRecord(2));
    QTest::keyClick(View->Site(), Qt::Key_Down);
    EXPECT_TRUE(View->IsGroupRowFocused());
    EXPECT_EQ(View->ViewRow(View->FocusedViewRow()).Text, QStringLiteral("Klient: Lucjan"));
}

TEST_F(AppGrid, WindowItemsMayTotalInTheGroupRow)
{
    TAppGridSummaryItem item;
    item.Column = Amount;
    item.Format = QStringLiteral(",0.00 zł");
    View->DefaultGroupSummary().Add(item);
    View->GroupBy(Client);
    EXPECT_EQ(View->GroupSummaryText(3, Amount, false), QStringLiteral("3 734,56 zł"));
    const QModelIndex nowak = View->Site()->model()->index(3, 0, QModelIndex());
    EXPECT_EQ(nowak.data().toString(), QStringLiteral("Klient: Nowak (Kwota: 3 734,56 zł)"));
}

TEST_F(AppGrid, RecordsOutsideTheListRaiseAClearError)
{
    try {
        View->SetValue(6, Id, 1);
        FAIL() << "no error";
    } catch (const EAppGridError &e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Wiersz 6 nie istnieje na liście (liczba wierszy: 6)."));
    }
    EXPECT_THROW(View->Value(-1, Id), EAppGridError);
}

TEST_F(AppGrid, FewerRecordsDropTheirRowsAndTheirFocusAtOnce)
{
    ASSERT_TRUE(View->FocusRecord(5));
    View->SetRecordCount(3);
    EXPECT_EQ(View->ViewRowCount(), 3);
    EXPECT_EQ(View->FocusedRecordIndex(), -1);
    View->SetRecordCount(0);
    EXPECT_EQ(View->ViewRowCount(), 0);
    EXPECT_EQ(View->Site()->model()->rowCount(), 0);
}

TEST_F(AppGrid, HeaderClicksSortAndCtrlClickRemovesTheSort)
{
    View->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(View));
    // Clicks on the middle of a column's header, as the mouse gives them.
    const auto click = [this](int ALogical, Qt::KeyboardModifiers AModifiers) {
        QHeaderView *header = View->Header();
        const QPoint pos(header->sectionViewportPosition(ALogical)
                             + header->sectionSize(ALogical) / 2,
                         header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, AModifiers, pos);
    };
    click(2, Qt::NoModifier);
    EXPECT_EQ(Amount->SortOrder(), TAppGridSortOrder::Ascending);
    click(2, Qt::NoModifier);
    EXPECT_EQ(Amount->SortOrder(), TAppGridSortOrder::Descending);
    click(3, Qt::ShiftModifier);
    EXPECT_EQ(View->SortedColumns(), (QList<TAppGridColumn *>{Amount, Date}));
    click(1, Qt::NoModifier);
    EXPECT_EQ(View->SortedColumns(), QList<TAppGridColumn *>{Client});
    EXPECT_TRUE(View->Header()->isSortIndicatorShown());
    EXPECT_EQ(View->Header()->sortIndicatorSection(), 1);
    click(1, Qt::ControlModifier);
    EXPECT_TRUE(View->SortedColumns().isEmpty());
    EXPECT_EQ(RowRecords(), (QList<int>{0, 1, 2, 3, 4, 5}));
}

TEST_F(AppGrid, ColumnsDroppedOnThePanelGroupAndBackOnTheHeaderUngroup)
{
    View->SetAllowGrouping(true);
    View->SetShowGroupByBox(true);
    View->show();
    auto *panel = static_cast<TAppGridGroupPanel *>(View->GroupPanel());
    auto *header = static_cast<TAppGridHeader *>(View->Header());
    panel->DropColumn(Client, 0);
    EXPECT_EQ(View->GroupedColumns(), QList<TAppGridColumn *>{Client});
    // A second column dropped left of the first becomes the outer grouping.
    panel->DropColumn(Date, 0);
    EXPECT_EQ(View->GroupedColumns(), (QList<TAppGridColumn *>{Date, Client}));
    Amount->SetAllowGrouping(false);
    panel->DropColumn(Amount, 1000);
    EXPECT_EQ(View->GroupedColumns().size(), 2);
    // Dropped on the header before "Id": no longer grouped, now the first column.
    header->DropColumn(Date, true, header->sectionViewportPosition(0) + 1);
    EXPECT_EQ(View->GroupedColumns(), QList<TAppGridColumn *>{Client});
    EXPECT_EQ(View->Columns(), (QList<TAppGridColumn *>{Date, Id, Client, Amount}));
    EXPECT_EQ(header->visualIndex(3), 0);
}

// A list too narrow for the grouping hint gives its panel a second line instead of cutting the
// hint; a wide list, and a grouped one whose panel holds chips, keep the panel one line high.
TEST_F(AppGrid, TheGroupingHintWrapsInANarrowListInsteadOfBeingCut)
{
    View->SetAllowGrouping(true);
    View->SetShowGroupByBox(true);
    View->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(View));
    auto *panel = static_cast<TAppGridGroupPanel *>(View->GroupPanel());
    const int oneLine = panel->sizeHint().height();
    const QFontMetrics metrics(panel->font());
    ASSERT_LT(metrics.horizontalAdvance(AppGridGroupByBoxText()), 560);
    EXPECT_EQ(panel->height(), oneLine);

    // A window the program fits keeps its content's width as its minimum; the list stands
    // here for one laid out narrow inside a window.
    View->setMinimumSize(0, 0);
    View->resize(220, 400);
    QApplication::processEvents();
    ASSERT_EQ(View->width(), 220);
    EXPECT_GE(panel->height(), oneLine + metrics.lineSpacing());
    EXPECT_GE(View->Site()->height(), 100);

    panel->DropColumn(Client, 0);
    QApplication::processEvents();
    EXPECT_EQ(panel->height(), oneLine);
    View->Ungroup(Client);
    QApplication::processEvents();
    EXPECT_GE(panel->height(), oneLine + metrics.lineSpacing());

    View->resize(600, 400);
    QApplication::processEvents();
    EXPECT_EQ(panel->height(), oneLine);
}

TEST_F(AppGrid, TheGroupingHintIsLaidOutOncePerWidthAndAgainInANewFont)
{
    View->SetAllowGrouping(true);
    View->SetShowGroupByBox(true);
    auto *panel = static_cast<TAppGridGroupPanel *>(View->GroupPanel());
    // What the panel answered before it kept its answers: the hint wrapped anew every time.
    const auto expected = [this, panel](int AWidth) {
        const int line = panel->sizeHint().height();
        const int room = std::max(1, AWidth - 3 * View->ScaledWidth(6));
        const QRect wrapped = panel->fontMetrics().boundingRect(
            QRect(0, 0, room, QWIDGETSIZE_MAX), int(Qt::AlignLeft | Qt::TextWordWrap),
            AppGridGroupByBoxText());
        return std::max(line, line - panel->fontMetrics().height() + wrapped.height());
    };
    const quint64 before = TAppGridGroupPanel::HintLayouts();
    for (int round = 0; round < 3; ++round) {
        for (const int width : {120, 220, 600}) {
            SCOPED_TRACE(width);
            EXPECT_EQ(panel->heightForWidth(width), expected(width));
        }
    }
    EXPECT_EQ(TAppGridGroupPanel::HintLayouts() - before, 3u);

    QFont larger = panel->font();
    larger.setPointSizeF(larger.pointSizeF() * 1.5);
    panel->setFont(larger);
    EXPECT_EQ(panel->heightForWidth(220), expected(220));
    EXPECT_EQ(TAppGridGroupPanel::HintLayouts() - before, 4u);
}

TEST_F(AppGrid, ColumnsMovedOnTheHeaderKeepTheirCreationOrder)
{
    View->show();
    auto *header = static_cast<TAppGridHeader *>(View->Header());
    header->DropColumn(Amount, false, header->sectionViewportPosition(0) + 1);
    EXPECT_EQ(View->Columns(), (QList<TAppGridColumn *>{Amount, Id, Client, Date}));
    EXPECT_EQ(View->ColumnsByCreation(), (QList<TAppGridColumn *>{Id, Client, Amount, Date}));
    EXPECT_EQ(Amount->Index(), 0);
    EXPECT_EQ(View->ColumnSignature(), QStringLiteral("4|Id|Klient|Kwota|Data"));
    Amount->SetAllowMoving(false);
    header->DropColumn(Amount, false, 100000);
    EXPECT_EQ(Amount->Index(), 0);
}

// Columns that fill the list fit their texts; the text column takes the rest. A column the user
// widens by its edge keeps that width, and the text column gives the room.
TEST_F(AppGrid, ColumnsFillTheWidthAndAColumnTheUserResizedKeepsItsWidth)
{
    View->SetColumnAutoWidth(true);
    View->show();
    QApplication::processEvents();
    QHeaderView *header = View->Header();
    const int width = View->Site()->viewport()->width();
    EXPECT_EQ(header->length(), width);
    EXPECT_EQ(header->sectionSize(2), View->FittedWidth(Amount));
    EXPECT_GT(header->sectionSize(1), View->FittedWidth(Client));

    // The user drags the edge between Kwota and Data 30 pixels to the right.
    const int edge = header->sectionViewportPosition(2) + header->sectionSize(2) - 1;
    const int client = header->sectionSize(1);
    const int amount = header->sectionSize(2);
    QTest::mousePress(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(edge, 5));
    QTest::mouseMove(header->viewport(), QPoint(edge + 30, 5));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(edge + 30, 5));
    EXPECT_EQ(header->sectionSize(2), amount + 30);
    EXPECT_EQ(header->sectionSize(1), client - 30);
    EXPECT_EQ(header->length(), width);
    // The width stays when the list is laid out again.
    View->resize(View->width() + 1, View->height());
    View->resize(View->width() - 1, View->height());
    QApplication::processEvents();
    EXPECT_NEAR(header->sectionSize(2), amount + 30, 1);
    EXPECT_EQ(header->length(), width);
}

// Fitting a column shapes its texts; a text that repeats down the column is measured once and
// the width is that of its longest text all the same.
TEST_F(AppGrid, AFittedColumnMeasuresEachOfItsTextsOnce)
{
    const QStringList texts = {QStringLiteral("Kowalski"), QStringLiteral("Żółtowska-Nowak"),
                               QStringLiteral("Łukasz")};
    View->BeginUpdate();
    View->SetRecordCount(600);
    for (int record = 0; record < 600; ++record)
        View->SetValue(record, Client, texts.at(record % texts.size()));
    View->EndUpdate();
    const quint64 before = TAppGridView::MeasuredTexts();
    const int width = View->FittedWidth(Client);
    // The three texts and the footer's (empty) one.
    EXPECT_LE(TAppGridView::MeasuredTexts() - before, 4u);

    // The same width as a list holding only its longest text.
    View->SetRecordCount(1);
    View->SetValue(0, Client, texts.at(1));
    EXPECT_EQ(View->FittedWidth(Client), width);
}

// A year's register has thousands of different texts in a column; shaping each one to find
// the widest made opening it several times slower than showing it. Only the texts that can be
// the widest are shaped, and the width is still that of the widest one, kerning included.
TEST_F(AppGrid, AFittedColumnShapesItsCaptionOnceInEachFont)
{
    View->SetColumnAutoWidth(true);
    View->show();
    QApplication::processEvents();
    const QList<TAppGridColumn *> shown{Id, Client, Amount, Date};
    const auto widths = [this, &shown] {
        QList<int> fitted;
        for (const TAppGridColumn *column : shown)
            fitted.append(View->FittedWidth(column));
        return fitted;
    };
    const QList<int> first = widths();
    // Layouts of the columns again and again, as resizing a window makes them.
    const quint64 before = TAppGridView::MeasuredCaptions();
    for (int i = 0; i < 5; ++i) {
        View->resize(View->width() + 10, View->height());
        QApplication::processEvents();
    }
    EXPECT_EQ(widths(), first);
    EXPECT_EQ(TAppGridView::MeasuredCaptions() - before, 0u);

    // A new caption, and a new font, are measured anew.
    Client->SetCaption(QStringLiteral("Nabywca usługi i jego adres"));
    QApplication::processEvents();
    EXPECT_GT(View->FittedWidth(Client), first.at(1));
    EXPECT_EQ(TAppGridView::MeasuredCaptions() - before, 1u);
    QFont larger = View->Header()->font();
    larger.setPointSizeF(larger.pointSizeF() * 1.5);
    View->Header()->setFont(larger);
    QApplication::processEvents();
    EXPECT_GT(View->FittedWidth(Amount), first.at(2));
    EXPECT_EQ(TAppGridView::MeasuredCaptions() - before, 1u + 4u);
}

// A window adds its columns one by one before it is shown: the columns of a hidden list are laid
// out (and fitted) once when they are complete, not again for every column added; a list on
// screen lays a new column out at once. The widths are those of the columns laid out one by one.
TEST_F(AppGrid, AHiddenListLaysItsColumnsOutOnceWhenTheyAreComplete)
{
    View->SetColumnAutoWidth(true);
    View->show();
    QApplication::processEvents();
    QHeaderView *header = View->Header();
    QList<int> shown;
    for (int i = 0; i < 4; ++i)
        shown.append(header->sectionSize(i));

    auto *hidden = new TAppGridView;
    hidden->resize(View->size());
    hidden->SetColumnAutoWidth(true);
    const quint64 before = TAppGridView::ColumnLayouts();
    const QList<QPair<QString, TAppGridValueType>> columns = {
        {QStringLiteral("Id"), TAppGridValueType::Integer},
        {QStringLiteral("Klient"), TAppGridValueType::String},
        {QStringLiteral("Kwota"), TAppGridValueType::Currency},
        {QStringLiteral("Data"), TAppGridValueType::DateTime}};
    QList<TAppGridColumn *> added;
    for (const auto &[caption, type] : columns) {
        TAppGridColumn *column = hidden->CreateColumn();
        column->SetCaption(caption);
        column->SetValueType(type);
        added.append(column);
    }
    added.at(3)->SetEditKind(TAppGridEditKind::Date);
    hidden->BeginUpdate();
    hidden->SetRecordCount(int(std::size(Sales)));
    for (int i = 0; i < int(std::size(Sales)); ++i) {
        hidden->SetValue(i, added.at(0), Sales[i].Id);
        hidden->SetValue(i, added.at(1), QString::fromUtf8(Sales[i].Client));
        hidden->SetValue(i, added.at(2), QVariant::fromValue(TMoney::FromGrosze(Sales[i].Grosze)));
        hidden->SetValue(i, added.at(3), Sales[i].Date);
    }
    hidden->EndUpdate();
    EXPECT_EQ(TAppGridView::ColumnLayouts() - before, 0u);
    QApplication::processEvents();
    EXPECT_EQ(TAppGridView::ColumnLayouts() - before, 1u);
    hidden->show();
    QApplication::processEvents();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(hidden->Header()->sectionSize(i), shown.at(i)) << i;

    // On screen a new column takes its place at once.
    const quint64 onScreen = TAppGridView::ColumnLayouts();
    View->CreateColumn();
    EXPECT_GT(TAppGridView::ColumnLayouts() - onScreen, 0u);
    EXPECT_EQ(header->length(), View->Site()->viewport()->width());
    delete hidden;
}

// Fitting adds up the advances of a text's letters to find the texts that can be the widest.
// Each letter is read once in a font: the columns of a list share their letters (figures,
// signs), and fitting them again after their values change reads none of them again; a new
// font reads them anew.
TEST_F(AppGrid, FittingReadsEachLetterOnceInAFont)
{
    const QList<TAppGridColumn *> columns{Id, Client, Amount, Date};
    const auto fit = [&] {
        QList<int> widths;
        for (const TAppGridColumn *column : columns)
            widths.append(View->FittedWidth(column));
        return widths;
    };
    const auto refit = [&] {
        // A value set again makes every column fit its texts anew.
        for (TAppGridColumn *column : columns)
            View->SetValue(0, column, View->Value(0, column));
        return fit();
    };
    const quint64 start = TAppGridView::MeasuredLetters();
    const QList<int> first = fit();
    const quint64 read = TAppGridView::MeasuredLetters() - start;
    EXPECT_GT(read, 0u);
    EXPECT_EQ(refit(), first);
    EXPECT_EQ(TAppGridView::MeasuredLetters() - start, read);

    QFont larger = View->Site()->font();
    larger.setPointSizeF(larger.pointSizeF() * 1.5);
    View->Site()->setFont(larger);
    const QList<int> wider = refit();
    EXPECT_GT(wider.at(1), first.at(1));
    EXPECT_EQ(TAppGridView::MeasuredLetters() - start, 2 * read);
}

TEST_F(AppGrid, AFittedColumnShapesOnlyTheTextsThatCanBeTheWidest)
{
    const QStringList kinds = {QStringLiteral("AVAVAVAV To"),    QStringLiteral("WWWW"),
                               QStringLiteral("iiiiiiiiiiiiii"), QStringLiteral("Żółtowska-Nowak"),
                               QStringLiteral("1 234,56"),       QStringLiteral("LTAVTyTo ffi fl")};
    const int count = 3000;
    View->BeginUpdate();
    View->SetRecordCount(count);
    QString widest;
    const QFontMetrics metrics = View->Site()->fontMetrics();
    for (int record = 0; record < count; ++record) {
        const QString text = kinds.at(record % kinds.size()) + QLatin1Char(' ')
                             + QString::number(record * 7919 % count);
        View->SetValue(record, Client, text);
        if (metrics.horizontalAdvance(text) > metrics.horizontalAdvance(widest))
            widest = text;
    }
    View->EndUpdate();
    const quint64 before = TAppGridView::MeasuredTexts();
    const int width = View->FittedWidth(Client);
    EXPECT_LT(TAppGridView::MeasuredTexts() - before, quint64(count / 20));

    // Texts that tie with the widest by their letters count by them: kerning moves a text by
    // a fraction of a pixel.
    View->SetRecordCount(1);
    View->SetValue(0, Client, widest);
    EXPECT_GE(width, View->FittedWidth(Client)) << widest.toStdString();
    EXPECT_LE(width, View->FittedWidth(Client) + 1) << widest.toStdString();
}

TEST_F(AppGrid, WidthsAreAtOneHundredPercentAndShownAtTheWindowScale)
{
    Client->SetWidth(200);
    auto *form = new QWidget;
    View->setParent(form);
    (new TAppScaleMarker(form))->SetPercent(150);
    View->show();
    QApplication::processEvents();
    EXPECT_EQ(View->Header()->sectionSize(1), 300);
    EXPECT_EQ(View->ScaledWidth(10), 15);
    View->setParent(nullptr);
    delete form;
}

TEST_F(AppGrid, TheGroupIndentWidensTheFirstColumnButNeverEntersItsWidth)
{
    View->SetAllowGrouping(true);
    Id->SetWidth(50);
    View->show();
    QApplication::processEvents();
    QHeaderView *header = View->Header();
    View->ApplyBestFit(Id);
    const int fitted = Id->Width();
    ASSERT_EQ(header->sectionSize(0), fitted);

    View->GroupBy(Client);
    const int indent = View->Site()->indentation() * 2;
    EXPECT_EQ(header->sectionSize(0), fitted + indent);
    // Fitted while grouped, the width is the same room for the cells; otherwise a layout
    // saved while grouped would come back too wide without the groups.
    View->ApplyBestFit(Id);
    EXPECT_EQ(Id->Width(), fitted);
    // The user widens the first column by 20 pixels while grouped.
    const int edge = header->sectionViewportPosition(0) + header->sectionSize(0) - 1;
    QTest::mousePress(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(edge, 5));
    QTest::mouseMove(header->viewport(), QPoint(edge + 20, 5));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(edge + 20, 5));
    EXPECT_EQ(Id->Width(), fitted + 20);

    View->GroupBy(Date);
    EXPECT_EQ(header->sectionSize(0), fitted + 20 + View->Site()->indentation() * 3);
    View->Ungroup(Date);
    View->Ungroup(Client);
    EXPECT_EQ(header->sectionSize(0), fitted + 20);
    EXPECT_EQ(Id->Width(), fitted + 20);
}

TEST_F(AppGrid, AClickIsOneClickAndADoubleClickNoSecondClick)
{
    View->show();
    QApplication::processEvents();
    QList<int> clicks;
    QList<int> doubleClicks;
    View->OnCellClick = [&](TAppGridView *, const TAppGridHit &AHit, Qt::MouseButton,
                            Qt::KeyboardModifiers, bool &) { clicks.append(AHit.Record); };
    View->OnCellDblClick = [&](TAppGridView *, const TAppGridHit &AHit, Qt::MouseButton,
                               Qt::KeyboardModifiers, bool &AHandled) {
        doubleClicks.append(AHit.Record);
        AHandled = true;
    };
    QWidget *viewport = View->Site()->viewport();
    const QRect row = View->Site()->visualRect(View->Site()->model()->index(2, 2, QModelIndex()));
    const TAppGridHit hit = View->HitTest(row.center());
    EXPECT_EQ(hit.Record, 2);
    EXPECT_EQ(hit.Column, Amount);
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, row.center());
    EXPECT_EQ(clicks, QList<int>{2});
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, row.center());
    EXPECT_EQ(doubleClicks, QList<int>{2});
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, row.center());
    EXPECT_EQ(clicks, QList<int>{2});
}

TEST_F(AppGrid, TheRelayTakesFocusChangesInsteadOfTheSignal)
{
    QSignalSpy changes(View, &TAppGridView::FocusedRecordChanged);
    EXPECT_TRUE(View->HasFocusListeners());
    QList<int> relayed;
    int owner = 0;
    View->SetFocusRelay(&owner, [&](int, int ARecord) { relayed.append(ARecord); });
    EXPECT_EQ(View->FocusRelayOwner(), &owner);
    View->FocusRecord(3);
    View->FocusRecord(0);
    EXPECT_EQ(relayed, (QList<int>{3, 0}));
    EXPECT_TRUE(changes.isEmpty());
    View->SetFocusRelay(&owner, nullptr);
    EXPECT_EQ(View->FocusRelayOwner(), nullptr);
    View->FocusRecord(1);
    EXPECT_EQ(changes.size(), 1);
}

TEST_F(AppGrid, AnEmptyListSaysSo)
{
    View->SetRecordCount(0);
    View->show();
    QApplication::processEvents();
    EXPECT_EQ(View->EmptyText(), QStringLiteral("<Brak danych>"));
    EXPECT_EQ(View->FocusedRecordIndex(), -1);
    EXPECT_EQ(View->ViewRowCount(), 0);
    EXPECT_FALSE(View->FocusViewRow(0));
}

// A moment that never came reads as a word and sorts before every date; a dimmed cell is
// drawn in the disabled colour with its hint, whatever row the sort put it on.
TEST_F(AppGrid, EmptyCellsShowTheNullTextAndDimmedCellsTheirHint)
{
    View->SetValue(2, Date, QVariant());
    Date->SetNullText(QStringLiteral("nigdy"));
    EXPECT_EQ(View->DisplayText(2, Date), QStringLiteral("nigdy"));
    EXPECT_EQ(View->DisplayText(0, Date), TAppDateText::FormatDate(QDate(2024, 3, 5)));
    View->SetSortOrder(Date, TAppGridSortOrder::Ascending);
    EXPECT_EQ(View->ViewRow(0).Record, 2);

    View->OnCellStyle = [this](const TAppGridView *, int ARecord, const TAppGridColumn *AColumn,
                               bool &ADimmed, QString &AHint) {
        if (ARecord == 3 && AColumn == Client) {
            ADimmed = true;
            AHint = QStringLiteral("Nie działa");
        }
    };
    View->show();
    QApplication::processEvents();
    const QAbstractItemModel *model = View->Site()->model();
    const int row = View->ViewRowOfRecord(3);
    const QModelIndex dimmed = model->index(row, Client->Index());
    EXPECT_EQ(model->data(dimmed, Qt::ToolTipRole).toString(), QStringLiteral("Nie działa"));
    EXPECT_EQ(model->data(dimmed, Qt::ForegroundRole).value<QColor>(),
              View->palette().color(QPalette::Disabled, QPalette::Text));
    const QModelIndex plain = model->index(View->ViewRowOfRecord(4), Client->Index());
    EXPECT_FALSE(model->data(plain, Qt::ToolTipRole).isValid());
    EXPECT_FALSE(model->data(plain, Qt::ForegroundRole).isValid());
    EXPECT_TRUE(View->IsCellDimmed(3, Client));
    EXPECT_FALSE(View->IsCellDimmed(3, Id));
}

} // namespace
