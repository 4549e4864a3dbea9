/*
 * Checks which list columns get automatic sums, how those sums live beside a window's own totals,
 * and how lists are configured and stretched when their window is shown. GridAddColumn and
 * ExcludeFromSummaries bring the sums up to date themselves, while a change made directly on the
 * view or its summary items needs a call of ApplySummaries. Automatic items are told from a
 * window's own by SummaryTag. Child objects of a view or column serve as markers, and repeated
 * calls must not add a second one. The window tests install a fixed appearance and initialize the
 * theme before showing a form.
 */
#include <framework/uAppGridColumns.h>
#include <framework/uAppGridGrouping.h>
#include <framework/uAppLayout.h>
#include <framework/uAppScale.h>
#include <framework/uAppTheme.h>
#include <framework/uMoney.h>

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>

#include <gtest/gtest.h>
#include <support/FixedDesktop.h>
#include <support/TestSupport.h>

namespace {

// Summed is the expected answer of IsSummable for a visible column with this caption and type.
struct TSummableCase
{
    const char *Caption;
    TAppGridValueType Type;
    bool Summed;
};

TEST(AppGridSummable, AmountsAndCountsAreSummedAndNothingElse)
{
    using T = TAppGridValueType;
    // The type decides first: "Kwota" is summed as Currency but not as String or DateTime.
    // Currency and Float are then summed unless the caption speaks against it, as "Cena netto"
    // does, while an Integer needs a count word, so "Dni" passes and "Koszt" does not. "Udział
    // 10%" and "Wzrost o 10%" end alike, so it is the first word that rules out the former.
    const TSummableCase cases[] = {
        {"Kwota", T::Currency, true},
        {"Wartość brutto", T::Float, true},
        {"Dni", T::Integer, true},
        {"Liczba dokumentów", T::Integer, true},
        {"Ilość szt.", T::Integer, true},
        {"Liczba sztuk", T::Integer, true},
        {"Pracownicy", T::Integer, true},
        {"Rok", T::Integer, false},
        {"Nr", T::Integer, false},
        {"Dni zwłoki", T::Integer, false},
        {"Cena netto", T::Currency, false},
        {"Stawka VAT", T::Float, false},
        {"Udział 10%", T::Float, false},
        {"VAT %", T::Float, false},
        {"Wzrost o 10%", T::Float, true}, // a percent sign right after a digit is no rate
        {"Saldo", T::Currency, false},
        {"Kwota", T::String, false},
        {"Kwota", T::DateTime, false},
        // An identifier is no count, whatever it counts.
        {"Numer dokumentu", T::Integer, false},
        {"Id kontrahenta", T::Integer, false},
        {"Kod", T::Integer, false},
        {"Nr pozycji", T::Integer, false},
        {"Rok dokumentu", T::Integer, false},
        // Count words are words: "szt" is not found inside "koszt".
        {"Koszt", T::Integer, false},
        {"Kosztorys pozycje", T::Integer, true},
        {"Dokumenty z różnicą", T::Integer, true},
    };
    TAppGridView view;
    for (const TSummableCase &c : cases) {
        TAppGridColumn *column = view.CreateColumn();
        // The captions hold Polish letters in UTF-8; read as Latin-1, words such as "Ilość" would
        // no longer match.
        column->SetCaption(QString::fromUtf8(c.Caption));
        column->SetValueType(c.Type);
        EXPECT_EQ(TAppGridGrouping::IsSummable(column), c.Summed) << c.Caption;
    }
}

TEST(AppGridSummable, ColumnsTheUserCannotSeeOrThatAreExcludedAreNotSummed)
{
    TAppGridView view;
    TAppGridColumn *key =
        GridAddColumn(&view, QStringLiteral("Kwota"), TAppGridValueType::Currency, 0, true);
    // The type and caption alone would allow a sum; being hidden is what rules this column out.
    EXPECT_FALSE(TAppGridGrouping::IsSummable(key));
    TAppGridColumn *amount =
        GridAddColumn(&view, QStringLiteral("Kwota"), TAppGridValueType::Currency, 0, false);
    // GridAddColumn has already applied the summaries, and the hidden key got no item.
    EXPECT_EQ(view.FooterSummary().Count(), 1);
    TAppGridGrouping::ExcludeFromSummaries(amount);
    // The second call must find the marker of the first: one TAppGridSummaryExcluded child is
    // expected below, not two.
    TAppGridGrouping::ExcludeFromSummaries(amount);
    EXPECT_FALSE(TAppGridGrouping::IsSummable(amount));
    EXPECT_EQ(amount->findChildren<TAppGridSummaryExcluded *>().size(), 1);
    // The item is gone without a call of ApplySummaries, and with no item left the footer hides
    // too.
    EXPECT_EQ(view.FooterSummary().Count(), 0);
    EXPECT_FALSE(view.ShowFooter());
}

TEST(AppGridSummable, TheFormatFollowsTheColumn)
{
    TAppGridView view;
    TAppGridColumn *money =
        GridAddColumn(&view, QStringLiteral("Kwota"), TAppGridValueType::Currency, 0, false);
    TAppGridColumn *real =
        GridAddColumn(&view, QStringLiteral("Waga"), TAppGridValueType::Float, 0, false);
    TAppGridColumn *count =
        GridAddColumn(&view, QStringLiteral("Dni"), TAppGridValueType::Integer, 0, false);
    // The default follows the value type: two fixed decimals for money, up to four for a float and
    // none for a count. A format set on the column takes precedence.
    EXPECT_EQ(TAppGridGrouping::SummaryFormat(money), QStringLiteral(",0.00"));
    EXPECT_EQ(TAppGridGrouping::SummaryFormat(real), QStringLiteral(",0.####"));
    EXPECT_EQ(TAppGridGrouping::SummaryFormat(count), QStringLiteral(",0"));
    GridSetColumnFormat(money, QStringLiteral(",0.00 zł"));
    EXPECT_EQ(TAppGridGrouping::SummaryFormat(money), QStringLiteral(",0.00 zł"));
    // The footer item was made before the format changed, so GridSetColumnFormat must also update
    // existing items. The assertion below keeps a missing item from being read at a negative
    // index.
    const int item = view.FooterSummary().IndexOfColumn(money);
    ASSERT_GE(item, 0);
    EXPECT_EQ(view.FooterSummary().Item(item).Format, QStringLiteral(",0.00 zł"));
}

class AppGridSummaries : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Columns are numbered by creation: Client is 0, Amount 1 and Days 2. The tests pass these
        // numbers to GridSetValue, so a column added between them would shift the values.
        GridSetup(&View);
        Client =
            GridAddColumn(&View, QStringLiteral("Klient"), TAppGridValueType::String, 0, false);
        Amount =
            GridAddColumn(&View, QStringLiteral("Kwota"), TAppGridValueType::Currency, 0, false);
        Days = GridAddColumn(&View, QStringLiteral("Dni"), TAppGridValueType::Integer, 0, false);
    }

    // Counts automatic items alone; the tests give a window's own items the tags 7 and 1 to keep
    // them apart.
    int TaggedItems(const TAppGridSummaryItems &AItems) const
    {
        int count = 0;
        for (int i = 0; i < AItems.Count(); ++i)
            count += AItems.Item(i).Tag == TAppGridGrouping::SummaryTag ? 1 : 0;
        return count;
    }

    // Declared before View, so it is set up before the view is built and outlives it.
    TTestEnvironment Environment;
    TAppGridView View;
    TAppGridColumn *Client = nullptr;
    TAppGridColumn *Amount = nullptr;
    TAppGridColumn *Days = nullptr;
};

TEST_F(AppGridSummaries, SummableColumnsGetFooterAndGroupFooterSums)
{
    // Amount and Days give two items; Client is text and gives none. The same two columns are
    // summed once in the footer and once for the groups, where InGroupFooter places them in the
    // group's footer row.
    EXPECT_EQ(TaggedItems(View.FooterSummary()), 2);
    EXPECT_EQ(TaggedItems(View.DefaultGroupSummary()), 2);
    EXPECT_TRUE(View.DefaultGroupSummary().Item(0).InGroupFooter);
    EXPECT_FALSE(View.FooterSummary().Item(0).InGroupFooter);
    EXPECT_TRUE(View.ShowFooter());
    EXPECT_EQ(View.GroupFooters(), TAppGridGroupFooters::VisibleWhenExpanded);
    // Applying again changes nothing.
    TAppGridGrouping::ApplySummaries(&View);
    // The automatic items are replaced rather than added to, otherwise there would be four.
    EXPECT_EQ(View.FooterSummary().Count(), 2);
    // A visible mode the window chose stays.
    View.SetGroupFooters(TAppGridGroupFooters::AlwaysVisible);
    TAppGridGrouping::ApplySummaries(&View);
    EXPECT_EQ(View.GroupFooters(), TAppGridGroupFooters::AlwaysVisible);
}

TEST_F(AppGridSummaries, AWindowsOwnTotalTakesThePlaceOfTheAutomaticOne)
{
    TAppGridSummaryItem own;
    own.Tag = 7;
    own.Column = Amount;
    own.Kind = TAppGridSummaryKind::Max;
    own.Format = QStringLiteral("max ,0.00");
    // For a moment Amount has two items, the automatic sum and this one. ApplySummaries drops the
    // automatic one, leaving this item and the sum of Days.
    View.FooterSummary().Add(own);
    TAppGridGrouping::ApplySummaries(&View);
    ASSERT_EQ(View.FooterSummary().Count(), 2);
    const int index = View.FooterSummary().IndexOfColumn(Amount);
    EXPECT_EQ(View.FooterSummary().Item(index).Tag, 7);
    EXPECT_EQ(View.FooterSummary().Item(index).Format, QStringLiteral("max ,0.00"));
    GridSetRowCount(&View, 2);
    GridSetValue(&View, 0, 1, QVariant::fromValue(TMoney::FromZlote(3)));
    GridSetValue(&View, 1, 1, QVariant::fromValue(TMoney::FromZlote(5)));
    // The larger of 3 and 5 is shown; a sum would read 8,00, so this proves that the window's Kind
    // is used and not just its format.
    EXPECT_EQ(View.FooterText(Amount), QStringLiteral("max 5,00"));
}

TEST_F(AppGridSummaries, AListOfPositionsOrSwitchedOffHasNoSums)
{
    TAppGridSummaryItem own;
    own.Tag = 1;
    own.Column = Amount;
    View.FooterSummary().Add(own);
    // Adding this column is enough to remove the automatic sums already there, in the footer and
    // in the groups.
    TAppGridColumn *position =
        GridAddColumn(&View, QStringLiteral("POZYCJA"), TAppGridValueType::String, 0, false);
    EXPECT_TRUE(TAppGridGrouping::HasPositionColumn(&View));
    EXPECT_EQ(TaggedItems(View.FooterSummary()), 0);
    EXPECT_EQ(TaggedItems(View.DefaultGroupSummary()), 0);
    EXPECT_EQ(View.FooterSummary().Count(), 1); // the window's own item stays
    // The footer stays for the window's own item, but no group item is left, so the group footers
    // are hidden.
    EXPECT_TRUE(View.ShowFooter());
    EXPECT_EQ(View.GroupFooters(), TAppGridGroupFooters::Invisible);

    View.DeleteColumn(position);
    TAppGridGrouping::ApplySummaries(&View);
    // Only Days gets its sum back, because Amount is still covered by the window's own item.
    EXPECT_EQ(TaggedItems(View.FooterSummary()), 1);
    // The marker takes effect at the next ApplySummaries and removes the sums even though the
    // columns would qualify.
    new TAppGridSummaryOff(&View);
    TAppGridGrouping::ApplySummaries(&View);
    EXPECT_EQ(TaggedItems(View.FooterSummary()), 0);
}

TEST_F(AppGridSummaries, WithoutSummableColumnsFooterAndGroupFootersAreHidden)
{
    TAppGridGrouping::ExcludeFromSummaries(Amount);
    TAppGridGrouping::ExcludeFromSummaries(Days);
    // Client cannot be summed, so excluding the other two leaves nothing to show.
    EXPECT_FALSE(View.ShowFooter());
    EXPECT_EQ(View.GroupFooters(), TAppGridGroupFooters::Invisible);
}

TEST(AppGridColumnOrder, TheFirstCreatedColumnIsFoundWhereverItWasMoved)
{
    TAppGridView view;
    for (const char *caption : {"A", "B", "C", "D"})
        GridAddColumn(&view, QString::fromUtf8(caption), TAppGridValueType::String, 0, false);
    TAppGridColumn *first = TAppGridGrouping::ColumnByCreation(&view, 0);
    // The shown order is now B, C, D, A. Creation number 0 therefore leads to position 3, while
    // creation number 1 is still B.
    view.MoveColumn(first, 3);
    EXPECT_EQ(TAppGridGrouping::ColumnIndexByCreation(&view, 0), 3);
    EXPECT_EQ(TAppGridGrouping::ColumnByCreation(&view, 0), first);
    EXPECT_EQ(TAppGridGrouping::ColumnByCreation(&view, 1)->Caption(), QStringLiteral("B"));
    EXPECT_EQ(TAppGridGrouping::ColumnByCreation(&view, 4), nullptr);
    EXPECT_EQ(TAppGridGrouping::ColumnByCreation(&view, -1), nullptr);
    // An unknown creation number comes back unchanged, whereas ColumnByCreation gives nullptr. A
    // caller must not take the returned number as proof that the column exists.
    EXPECT_EQ(TAppGridGrouping::ColumnIndexByCreation(&view, 9), 9);
    EXPECT_EQ(TAppGridGrouping::FocusedRecordIndex(nullptr), -1);
}

// A window with its list below a label: the list takes the height the window has to spare.
class TfrmGroupingList : public QWidget
{
    Q_OBJECT

public:
    // The list sits in a layout inside the outer one, so stretching it has to reach through two
    // levels. GridSetup is not called here, which leaves the list unconfigured until the window is
    // shown or a test sets it up.
    TfrmGroupingList()
    {
        auto *column = new QVBoxLayout(this);
        column->addWidget(new QLabel(QStringLiteral("Lista"), this));
        auto *inner = new QVBoxLayout;
        List = new TAppGridView(this);
        GridAddColumn(List, QStringLiteral("Kwota"), TAppGridValueType::Currency, 0, false);
        inner->addWidget(List);
        column->addLayout(inner);
    }

    TAppGridView *List = nullptr;
};

TEST(AppGridForms, EveryShownWindowGetsItsListsConfiguredOnce)
{
    TTestEnvironment environment;
    TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
    TAppTheme::Initialize();
    // The lists are configured through this hook when a form is about to show, so without it the
    // checks after show() would have no meaning.
    ASSERT_TRUE(TAppScale::OnFormShowing);
    TfrmGroupingList form;
    EXPECT_FALSE(form.List->ShowGroupByBox());
    form.show();
    EXPECT_TRUE(form.List->ShowGroupByBox());
    EXPECT_TRUE(form.List->AllowGrouping());
    // The order keeper is a child of the list. Showing the window again must find it rather than
    // create another.
    EXPECT_EQ(form.List->findChildren<TAppGridOrderKeeper *>().size(), 1);
    EXPECT_TRUE(form.List->ShowFooter());
    form.hide();
    form.show();
    EXPECT_EQ(form.List->findChildren<TAppGridOrderKeeper *>().size(), 1);
    // The result counts the lists found, not those newly configured: it is 1 although this list
    // was set up at the first show. A null form counts as 0.
    EXPECT_EQ(TAppGridGrouping::ConfigureGrids(&form), 1);
    EXPECT_EQ(TAppGridGrouping::ConfigureGrids(nullptr), 0);
}

// A window that switched grouping off for its list saw the group-by box come back when it
// was shown; it stays off every time the window shows.
TEST(AppGridForms, GroupingSwitchedOffByTheWindowStaysOff)
{
    TTestEnvironment environment;
    TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
    TAppTheme::Initialize();
    TfrmGroupingList form;
    GridSetup(form.List);
    // Set after GridSetup, so these are the window's last words on grouping before it is shown.
    form.List->SetShowGroupByBox(false);
    form.List->SetAllowGrouping(false);
    // Two rounds, because the second show must respect the choice as well as the first.
    for (int round = 0; round < 2; ++round) {
        form.show();
        EXPECT_FALSE(form.List->ShowGroupByBox()) << round;
        // Asked while the form is shown, as a child of a hidden window is never visible and the
        // check would prove nothing.
        EXPECT_FALSE(form.List->GroupPanel()->isVisible()) << round;
        EXPECT_FALSE(form.List->AllowGrouping()) << round;
        EXPECT_FALSE(form.List->ColumnsByCreation().at(0)->AllowGrouping()) << round;
        form.hide();
    }
    // A list its window left alone is grouped as every list is.
    TfrmGroupingList other;
    // Same setup without switching grouping off, which shows that the panel above is missing
    // because of the window's choice and not because of GridSetup.
    GridSetup(other.List);
    other.show();
    EXPECT_TRUE(other.List->GroupPanel()->isVisible());
}

TEST(AppGridForms, AListStretchesWithTheLayoutsAroundIt)
{
    TfrmGroupingList form;
    // True means that something was changed. The second call at the end finds the list already
    // stretched and returns false.
    EXPECT_TRUE(TAppGridGrouping::StretchGridItem(form.List));
    auto *column = static_cast<QVBoxLayout *>(form.layout());
    // Item 0 is the label and item 1 the inner layout, so the stretch was passed up to the outer
    // layout and the list gets the spare height.
    EXPECT_EQ(column->stretch(1), 1);
    EXPECT_EQ(form.List->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    EXPECT_FALSE(TAppGridGrouping::StretchGridItem(form.List));
}

TEST(AppGridForms, AListInAWindowBuiltInCodeTakesTheHeightOfItsGroups)
{
    // The tree is root, body, row and item. A single level that is not avClient would keep the
    // spare height from the list, so the alignment must be set all the way up.
    TAppLayoutGroup root(nullptr, ldVertical);
    TAppLayoutGroup *body = root.AddGroup(QString(), ldVertical, false);
    TAppLayoutGroup *row = body->AddGroup(QStringLiteral("Lista"), ldHorizontal);
    auto *list = new TAppGridView;
    TAppLayoutItem *item = row->AddItem(list, QString(), ahClient);
    EXPECT_TRUE(TAppGridGrouping::StretchGridItem(list));
    // The casts give the elements one common pointer type, without which the type of the braced
    // list could not be deduced.
    for (const TAppLayoutElement *element :
         {static_cast<TAppLayoutElement *>(item), static_cast<TAppLayoutElement *>(row),
          static_cast<TAppLayoutElement *>(body), static_cast<TAppLayoutElement *>(&root)})
        EXPECT_EQ(element->AlignVert(), avClient);
    EXPECT_FALSE(TAppGridGrouping::StretchGridItem(list));
}

} // namespace

#include "uAppGridGrouping_test.moc"
