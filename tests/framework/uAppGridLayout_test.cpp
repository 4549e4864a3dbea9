/*
 * Drives real windows holding grid lists to check how a list's column order, visibility, widths,
 * grouping and sorting are kept between two openings. Showing a window gives its list a layout
 * entry, whose key and name lead to the stored layout. Closing the window writes that layout, and
 * showing a newly built window with the same columns applies it. Most tests therefore build a
 * form, rearrange it, close it and look at either a second form or the settings. The remaining
 * tests send context menu events to the header and read the menu caught by the fixture's hook.
 * Scale, theme, menu hook and process kind are static state, so the fixture sets up or restores
 * what the next test relies on.
 */
#include <framework/uAppFormState.h>
#include <framework/uAppGridColumns.h>
#include <framework/uAppGridGrouping.h>
#include <framework/uAppGridLayout.h>
#include <framework/uAppGridParts.h>
#include <framework/uAppScale.h>
#include <framework/uAppSettings.h>
#include <framework/uAppTheme.h>
#include <framework/uAppWindows.h>

#include <QApplication>
#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QFile>
#include <QHeaderView>
#include <QMenu>

#include <gtest/gtest.h>
#include <support/FixedDesktop.h>
#include <support/TestSupport.h>

namespace {

// A register-like window: a hidden key, three shown columns and one shown only on demand.
class TfrmLayoutSales : public QWidget
{
    Q_OBJECT

public:
    // With AWithNote the window gets a sixth column, Uwagi. The class name, and so the settings
    // key, stays the same while the column set differs.
    explicit TfrmLayoutSales(bool AWithNote = false)
    {
        auto *column = new QVBoxLayout(this);
        List = new TAppGridView(this);
        GridSetup(List);
        GridAddColumn(List, QStringLiteral("Id"), TAppGridValueType::Integer, 0, true);
        GridAddColumn(List, QStringLiteral("Klient"), TAppGridValueType::String, 150, false);
        GridAddColumn(List, QStringLiteral("Kwota"), TAppGridValueType::Currency, 100, false);
        GridAddDateColumn(List, QStringLiteral("Data"), 90);
        TAppGridColumn *document =
            GridAddColumn(List, QStringLiteral("Dokument"), TAppGridValueType::String, 80, false);
        // Hidden before the window is first shown, so this belongs to the window's own design and
        // not to the user's choices. The header menu test relies on that difference.
        document->SetVisible(false);
        if (AWithNote)
            GridAddColumn(List, QStringLiteral("Uwagi"), TAppGridValueType::String, 80, false);
        column->addWidget(List);
        resize(640, 400);
    }

    TAppGridColumn *ColumnOf(const QString &ACaption) const
    {
        // Searching by creation order makes the lookup independent of where the user moved the
        // column. The caption must match exactly, and a caption that is not found gives null,
        // which callers dereference unchecked.
        const QList<TAppGridColumn *> columns = List->ColumnsByCreation();
        for (TAppGridColumn *column : columns) {
            if (column->Caption() == ACaption)
                return column;
        }
        return nullptr;
    }

    QStringList Order() const
    {
        QStringList captions;
        // These are the captions in the current arrangement. Hidden and grouped columns keep their
        // place in it, so Id, Data and Dokument appear in the expected lists too.
        const QList<TAppGridColumn *> columns = List->Columns();
        for (const TAppGridColumn *column : columns)
            captions.append(column->Caption());
        return captions;
    }

    TAppGridView *List = nullptr;
};

// Two lists without names.
class TfrmLayoutTwoLists : public QWidget
{
    Q_OBJECT

public:
    TfrmLayoutTwoLists()
    {
        auto *column = new QVBoxLayout(this);
        // Both lists get the same columns, so their names can differ only by the list's place in
        // the window.
        for (TAppGridView **list : {&First, &Second}) {
            *list = new TAppGridView(this);
            GridAddColumn(*list, QStringLiteral("Nr"), TAppGridValueType::Integer, 0, false);
            GridAddColumn(*list, QStringLiteral("Data"), TAppGridValueType::DateTime, 0, false);
            column->addWidget(*list);
        }
    }

    TAppGridView *First = nullptr;
    TAppGridView *Second = nullptr;
};

// Fixture for the tests that need windows. It fixes theme and scale before a test and catches
// header menus, so a test can read and trigger their actions.
class AppGridLayout : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fixed desktop has to be in place before Initialize, so that the theme starts from
        // it.
        TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
        TAppTheme::Initialize();
        TAppScale::SetScale(100, false);
        // The hook hands over the menu that a click on the header has built. Shown keeps the
        // latest one, so a second click replaces it, and it stays null if no menu was opened.
        TAppGridHeaderMenu::OnPopup = [this](QMenu *AMenu, const QPoint &) { Shown = AMenu; };
    }
    void TearDown() override
    {
        // The hook captures this fixture, which is destroyed after the test. Left in place it
        // would write through a dangling pointer at the next popup.
        TAppGridHeaderMenu::OnPopup = nullptr;
        TAppScale::SetScale(100, false);
        // An empty optional withdraws the override, so a test that pretended to have no windows
        // does not affect the following ones.
        TAppWindows::SetGuiProcessForTests(std::nullopt);
    }

    // The user's arrangement: Kwota first, Data hidden, wider Klient, grouped by Klient and
    // sorted by Kwota descending.
    static void Arrange(TfrmLayoutSales &AForm)
    {
        // The order goes from Id, Klient, Kwota, Data, Dokument to Kwota, Id, Klient, Data,
        // Dokument. A first column of Kwota is what later tests take as the sign of an applied
        // arrangement, and Id as the sign of the designed one.
        AForm.List->MoveColumn(AForm.ColumnOf(QStringLiteral("Kwota")), 0);
        // This goes through the layout's own function, the one that refuses to hide the last shown
        // column, and not through the column's SetVisible as the constructor does.
        TAppGridLayout::SetColumnVisible(AForm.ColumnOf(QStringLiteral("Data")), false);
        AForm.ColumnOf(QStringLiteral("Klient"))->SetWidth(222);
        AForm.List->GroupBy(AForm.ColumnOf(QStringLiteral("Klient")));
        AForm.List->SetSortOrder(AForm.ColumnOf(QStringLiteral("Kwota")),
                                 TAppGridSortOrder::Descending);
    }

    static QStringList MenuTexts(const QMenu *AMenu)
    {
        // Separators become a dash, so one list comparison checks the texts, their order and the
        // grouping of the items.
        QStringList texts;
        const QList<QAction *> actions = AMenu->actions();
        for (const QAction *action : actions)
            texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    }

    // The text is compared as the action holds it, with an ampersand of the caption doubled. An
    // unknown text gives null.
    static QAction *ActionOf(const QMenu *AMenu, const QString &AText)
    {
        const QList<QAction *> actions = AMenu->actions();
        for (QAction *action : actions) {
            if (action->text() == AText)
                return action;
        }
        return nullptr;
    }

    void RightClickHeader(TAppGridView *AView, int ALogical,
                          QContextMenuEvent::Reason AReason = QContextMenuEvent::Mouse)
    {
        QHeaderView *header = AView->Header();
        // The point lies three pixels inside the section's left edge, in viewport coordinates.
        // ALogical is the section's logical index: 1 is Klient and 3 is Data in the sales window.
        const QPoint pos(header->sectionViewportPosition(ALogical) + 3, 3);
        QContextMenuEvent event(AReason, pos, header->viewport()->mapToGlobal(pos));
        // sendEvent delivers synchronously, so Shown can be checked as soon as this helper
        // returns.
        QApplication::sendEvent(header->viewport(), &event);
    }

    // As a member it is built before SetUp runs and destroyed after TearDown, so it surrounds
    // everything a test does with settings and windows.
    TTestEnvironment Environment;
    QMenu *Shown = nullptr;
};

// Stored layouts are found by a name that contains this hash. A different result for the same text
// would leave existing layouts unfound, so the values are pinned to the published ones, with and
// without a seed.
TEST(AppGridLayoutHash, IsLookup3)
{
    EXPECT_EQ(TAppGridLayout::Hash(QByteArray()), 0xdeadbeefu);
    EXPECT_EQ(TAppGridLayout::Hash(QByteArray("Four score and seven years ago")), 0x17770551u);
    EXPECT_EQ(TAppGridLayout::Hash(QByteArray("Four score and seven years ago"), 1), 0xcd628161u);
    // Texts are hashed as two bytes per character.
    EXPECT_EQ(TAppGridLayout::HashText(QStringLiteral("ab")),
              TAppGridLayout::Hash(QByteArray("a\0b\0", 4)));
}

TEST_F(AppGridLayout, ListsAreNamedByTheirNameOrPlaceAndTheirColumns)
{
    TfrmLayoutTwoLists form;
    form.show();
    // The hashed text begins with the column count and the captions. The hash is written as eight
    // upper-case hexadecimal digits with leading zeros, so names have a fixed length after the
    // underscore.
    const QString hash = QStringLiteral("%1")
                             .arg(TAppGridLayout::HashText(QStringLiteral("2|Nr|Data#|0|1")), 8, 16,
                                  QLatin1Char('0'))
                             .toUpper();
    // Unnamed lists are numbered from one by their place in the window. The hash part is equal
    // here because both have the same columns.
    EXPECT_EQ(TAppGridLayout::EntryOfView(form.First)->Name, QStringLiteral("Lista1_") + hash);
    EXPECT_EQ(TAppGridLayout::EntryOfView(form.Second)->Name, QStringLiteral("Lista2_") + hash);
    // The key is made of the section for lists, the program's name and the window's class name, so
    // two lists of one window share the key and are told apart by name.
    EXPECT_EQ(TAppGridLayout::EntryOfView(form.First)->Key,
              QStringLiteral("Listy\\framework_ui_tests\\TfrmLayoutTwoLists"));
    form.hide();

    TfrmLayoutTwoLists named;
    // The object name has to be set before the window is shown, as the entry is looked up right
    // after that. It replaces the numbered part, while the hash of the columns still follows.
    named.Second->setObjectName(QStringLiteral("grdEntries"));
    named.show();
    EXPECT_TRUE(
        TAppGridLayout::EntryOfView(named.Second)->Name.startsWith(QStringLiteral("grdEntries_")));
}

TEST_F(AppGridLayout, TheUsersArrangementSurvivesAReopening)
{
    {
        TfrmLayoutSales form;
        form.show();
        Arrange(form);
        // The first form is closed and destroyed before the second one is built, so whatever the
        // second shows can only have come from the settings.
        form.close();
    }
    TfrmLayoutSales form;
    form.show();
    EXPECT_EQ(form.Order(),
              (QStringList{QStringLiteral("Kwota"), QStringLiteral("Id"), QStringLiteral("Klient"),
                           QStringLiteral("Data"), QStringLiteral("Dokument")}));
    EXPECT_FALSE(form.ColumnOf(QStringLiteral("Data"))->Visible());
    EXPECT_EQ(form.ColumnOf(QStringLiteral("Klient"))->Width(), 222);
    EXPECT_EQ(form.List->GroupedColumns(),
              QList<TAppGridColumn *>{form.ColumnOf(QStringLiteral("Klient"))});
    EXPECT_EQ(form.ColumnOf(QStringLiteral("Kwota"))->SortOrder(), TAppGridSortOrder::Descending);
    // The window's own layout is still at hand.
    ASSERT_TRUE(TAppGridLayout::Reset(form.List));
    EXPECT_EQ(form.Order(),
              (QStringList{QStringLiteral("Id"), QStringLiteral("Klient"), QStringLiteral("Kwota"),
                           QStringLiteral("Data"), QStringLiteral("Dokument")}));
    EXPECT_TRUE(form.List->GroupedColumns().isEmpty());
    EXPECT_EQ(form.ColumnOf(QStringLiteral("Kwota"))->SortOrder(), TAppGridSortOrder::None);
    EXPECT_TRUE(form.ColumnOf(QStringLiteral("Data"))->Visible());
    const TAppGridLayoutEntry *entry = TAppGridLayout::EntryOfView(form.List);
    // Reset also removes the stored layout. Otherwise the next opening would bring the discarded
    // arrangement back.
    EXPECT_FALSE(TAppSettings::KeyExists(TAppFormState::GridKey(entry->Key, entry->Name)));
}

TEST_F(AppGridLayout, OnlyAClosingStoresTheLayout)
{
    TfrmLayoutSales form;
    form.show();
    Arrange(form);
    const TAppGridLayoutEntry *entry = TAppGridLayout::EntryOfView(form.List);
    // The key is worked out once, before the window changes parents, so every later check looks at
    // the same place.
    const QString key = TAppFormState::GridKey(entry->Key, entry->Name);
    // Hidings that keep the window: maximized, hidden and shown again, restored, taken into
    // another widget.
    form.showMaximized();
    form.hide();
    form.show();
    form.showNormal();
    QWidget host;
    host.show();
    form.setParent(&host);
    // setParent hides a widget even if it was visible before, so it has to be shown again. That
    // implicit hiding must not count as a closing either.
    form.show();
    EXPECT_FALSE(TAppSettings::KeyExists(key));

    // A window closed while its host hides it is never hidden itself: the asking stores.
    host.hide();
    form.close();
    EXPECT_TRUE(TAppSettings::KeyExists(key));
    // The host is declared after the form and so destroyed first, and a QWidget deletes its
    // children. Without this line it would delete a form that lives on the stack.
    form.setParent(nullptr);
}

TEST_F(AppGridLayout, AClosingOfAShownWindowStoresOnce)
{
    TfrmLayoutSales form;
    form.show();
    Arrange(form);
    // Taken after showing and arranging, so the difference counts only what the closing writes.
    const quint64 before = TAppSettings::FileWrites();
    form.close();
    // Closing a visible window brings both a close event and a hide event. Both are occasions to
    // store, yet the file may be written just once.
    EXPECT_EQ(TAppSettings::FileWrites(), before + 1);
    const TAppGridLayoutEntry *entry = TAppGridLayout::EntryOfView(form.List);
    const QString key = TAppFormState::GridKey(entry->Key, entry->Name);
    EXPECT_TRUE(TAppSettings::KeyExists(key));
    // Shown again and hidden, it stores nothing more.
    ASSERT_TRUE(TAppSettings::DeleteKey(key));
    ASSERT_FALSE(TAppSettings::KeyExists(key));
    form.show();
    form.hide();
    EXPECT_FALSE(TAppSettings::KeyExists(key));
}

TEST_F(AppGridLayout, WidthsStoredAtOneScaleComeBackAtAnother)
{
    // At 125 percent the density is 96 * 1.25 = 120, the number expected below both from the view
    // and in the stored SourceDPI.
    TAppScale::SetScale(125, false);
    {
        TfrmLayoutSales form;
        form.show();
        TAppGridView *list = form.List;
        EXPECT_EQ(TAppFormState::ViewDpi(list), 120);
        form.ColumnOf(QStringLiteral("Klient"))->SetWidth(200);
        form.close();
        const TAppGridLayoutEntry *entry = TAppGridLayout::EntryOfView(list);
        // GridKey names the key of the layout, while its values lie one level deeper, in a subkey
        // that repeats the entry's name.
        const QString key =
            TAppFormState::GridKey(entry->Key, entry->Name) + QLatin1Char('\\') + entry->Name;
        EXPECT_EQ(TAppSettings::ReadInteger(key, QStringLiteral("SourceDPI"), 0), 120);
    }
    TAppScale::SetScale(100, false);
    TfrmLayoutSales form;
    form.show();
    // Width is counted independently of the scale: 200 set at 125 percent is 200 again at 100
    // percent, and not 160 as a conversion from 120 to 96 would give.
    EXPECT_EQ(form.ColumnOf(QStringLiteral("Klient"))->Width(), 200);
}

TEST_F(AppGridLayout, ANewColumnSetIgnoresTheOldLayoutAndStoresUnderANewName)
{
    QString oldName;
    {
        TfrmLayoutSales form;
        form.show();
        Arrange(form);
        // Copied as a string, since the form and its entry are gone by the time the two names are
        // compared.
        oldName = TAppGridLayout::EntryOfView(form.List)->Name;
        form.close();
    }
    TfrmLayoutSales form(true);
    form.show();
    const TAppGridLayoutEntry *entry = TAppGridLayout::EntryOfView(form.List);
    EXPECT_NE(entry->Name, oldName);
    // Id in front and no grouping show that nothing of the old arrangement was carried over, not
    // even for the five columns that both windows have.
    EXPECT_EQ(form.Order().first(), QStringLiteral("Id"));
    EXPECT_TRUE(form.List->GroupedColumns().isEmpty());
    form.close();
    EXPECT_TRUE(TAppSettings::KeyExists(TAppFormState::GridKey(entry->Key, entry->Name)));
    // The old layout stays beside the new one, so a window with the former column set would still
    // find it.
    EXPECT_TRUE(TAppSettings::KeyExists(TAppFormState::GridKey(entry->Key, oldName)));
}

// A stored layout is taken whole or not at all. Each damage is made to an otherwise valid
// arrangement, so a refusal can be put down to that single change.
TEST_F(AppGridLayout, ADamagedOrForeignLayoutLeavesTheDesignedOne)
{
    struct TDamage
    {
        const char *What;
        std::function<void(TAppGridLayoutState &)> Spoil;
    };
    // Columns are in creation order here: 0 is the key Id, 1 is Klient and 2 is Kwota. The foreign
    // signature keeps the count of five, so the captions must be compared as well. Klient is the
    // sole grouped column, so moving its group index from 0 to 1 leaves level 0 empty.
    const TDamage damages[] = {
        {"another version", [](TAppGridLayoutState &S) { S.Version = 2; }},
        {"other columns",
         [](TAppGridLayoutState &S) { S.Signature = QStringLiteral("5|A|B|C|D|E"); }},
        {"a column missing", [](TAppGridLayoutState &S) { S.Columns.removeLast(); }},
        {"two in one place",
         [](TAppGridLayoutState &S) { S.Columns[1].Position = S.Columns[2].Position; }},
        {"a width of nothing", [](TAppGridLayoutState &S) { S.Columns[1].Width = 0; }},
        {"the key column shown", [](TAppGridLayoutState &S) { S.Columns[0].Visible = true; }},
        {"a gap in grouping", [](TAppGridLayoutState &S) { S.Columns[1].GroupIndex = 1; }},
        {"nothing shown",
         [](TAppGridLayoutState &S) {
             for (TAppGridColumnState &C : S.Columns)
                 C.Visible = false;
         }},
    };
    for (const TDamage &damage : damages) {
        TfrmLayoutSales form;
        form.show();
        Arrange(form);
        const TAppGridLayoutEntry *entry = TAppGridLayout::EntryOfView(form.List);
        const QString key = TAppFormState::GridKey(entry->Key, entry->Name);
        TAppGridLayoutState state = TAppGridStorage::Take(form.List);
        damage.Spoil(state);
        // Hidden, not closed: a closing would store the list's good state, while the spoiled one
        // written next is what the reopened window has to find.
        form.hide();
        ASSERT_TRUE(TAppGridStorage::Write(state, key, entry->Name));

        TfrmLayoutSales reopened;
        reopened.show();
        // The arrangement had Kwota in front and was grouped by Klient. Id in front, no grouping
        // and a hidden key together show the designed layout, untouched by the valid parts of the
        // stored one.
        EXPECT_EQ(reopened.Order().first(), QStringLiteral("Id")) << damage.What;
        EXPECT_TRUE(reopened.List->GroupedColumns().isEmpty()) << damage.What;
        EXPECT_FALSE(reopened.ColumnOf(QStringLiteral("Id"))->Visible()) << damage.What;
        reopened.hide();
        // Removes the stored lists, so the next damage starts from empty settings.
        TAppFormState::DeleteKey(QStringLiteral("Listy"));
    }
    // A value that is no layout at all.
    TfrmLayoutSales form;
    form.show();
    const TAppGridLayoutEntry *entry = TAppGridLayout::EntryOfView(form.List);
    const QString key =
        TAppFormState::GridKey(entry->Key, entry->Name) + QLatin1Char('\\') + entry->Name;
    form.hide();
    // A position that is not a number, in one column's value and with nothing stored for the
    // others, must be passed over without an error.
    TAppSettings::Write(key, QStringLiteral("Kolumna1"), QStringLiteral("Pozycja=x"));
    TfrmLayoutSales reopened;
    reopened.show();
    EXPECT_EQ(reopened.Order().first(), QStringLiteral("Id"));
}

TEST_F(AppGridLayout, OnlyLayoutsTakenAtAScaleDensityAreApplied)
{
    struct TCase
    {
        int SourceDpi;
        bool Applied;
    };
    // Accepted are densities within one of 96, 120 or 144, that is 100, 125 and 150 percent. 168
    // would be 175 percent and is refused, and so is 98, two away from 96. Zero stands for a
    // layout stored without any SourceDPI, which is accepted.
    const TCase cases[] = {{95, true},  {96, true},  {97, true},   {119, true}, {121, true},
                           {143, true}, {145, true}, {168, false}, {98, false}, {0, true}};
    for (const TCase &c : cases) {
        TfrmLayoutSales form;
        GridSetup(form.List);
        const QString key = QStringLiteral("Listy\\Test");
        const QString name = QStringLiteral("Lista1");
        form.List->MoveColumn(form.ColumnOf(QStringLiteral("Data")), 0);
        // The form is never shown here, so storing and restoring are called directly under a key
        // chosen by the test, without an entry or a closing.
        TAppFormState::StoreGrid(form.List, key, name);
        const QString values = TAppFormState::GridKey(key, name) + QLatin1Char('\\') + name;
        if (c.SourceDpi > 0)
            TAppSettings::Write(values, QStringLiteral("SourceDPI"), c.SourceDpi);
        else
            TAppSettings::DeleteValue(values, QStringLiteral("SourceDPI"));
        // Puts Data back to its designed place, index 3. After the restore it is at 0 if the
        // layout was applied and still at 3 if it was refused.
        form.List->MoveColumn(form.ColumnOf(QStringLiteral("Data")), 3);
        EXPECT_EQ(TAppFormState::RestoreGrid(form.List, key, name), c.Applied) << c.SourceDpi;
        EXPECT_EQ(form.ColumnOf(QStringLiteral("Data"))->Index() == 0, c.Applied) << c.SourceDpi;
        // A refused layout is also deleted from the settings, while an applied one stays.
        EXPECT_EQ(TAppSettings::KeyExists(TAppFormState::GridKey(key, name)), c.Applied)
            << c.SourceDpi;
        TAppFormState::DeleteKey(key);
    }
}

TEST_F(AppGridLayout, AClosingWindowStoresItsPlaceAndItsListsInOneWrite)
{
    TfrmLayoutTwoLists form;
    form.show();
    form.setGeometry(50, 60, 700, 500);
    form.First->MoveColumn(form.First->ColumnsByCreation().at(1), 0);
    // Counted after the window was moved and a column rearranged, so neither can add to the single
    // write expected from the closing.
    const quint64 before = TAppSettings::FileWrites();
    form.close();
    EXPECT_EQ(TAppSettings::FileWrites() - before, 1u);

    // Everything is in the file itself, not only in the process's copy of it.
    QFile file(TAppSettings::FileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("SzerokoscPx=700"))) << qPrintable(text);
    // The second list was not touched by the user, yet its layout is written along with the first.
    for (const TAppGridView *list : {form.First, form.Second}) {
        const TAppGridLayoutEntry *entry = TAppGridLayout::EntryOfView(list);
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(text.contains(entry->Name)) << qPrintable(entry->Name);
    }

    // A window that closes again unchanged writes once more, with the same place.
    form.show();
    const quint64 again = TAppSettings::FileWrites();
    form.close();
    EXPECT_EQ(TAppSettings::FileWrites() - again, 1u);
    // The default of -1 cannot be mistaken for a stored width, so a missing value fails the check.
    EXPECT_EQ(
        TAppFormState::ReadInteger(QStringLiteral("Okna\\framework_ui_tests\\TfrmLayoutTwoLists"),
                                   QStringLiteral("SzerokoscPx"), -1),
        700);
}

TEST_F(AppGridLayout, ALayoutThatCannotBeStoredIsLostQuietly)
{
    TfrmLayoutSales form;
    form.show();
    Arrange(form);
    TAppSettings::SetReadOnlyForTests(true);
    // The direct call reports the failure by an exception. The closing below meets the same
    // read-only settings, but has to complete and hide the window without letting an exception
    // out.
    EXPECT_THROW(
        TAppFormState::StoreGrid(form.List, QStringLiteral("Listy\\X"), QStringLiteral("L")),
        ERegistryException);
    form.close();
    EXPECT_FALSE(form.isVisible());
    // TearDown does not lift this, so the test does it before checking that no attempt left a
    // partial key behind.
    TAppSettings::SetReadOnlyForTests(false);
    EXPECT_FALSE(TAppSettings::KeyExists(QStringLiteral("Listy")));
}

TEST_F(AppGridLayout, AProgramWithoutWindowsNeitherReadsNorWritesLayouts)
{
    {
        TfrmLayoutSales form;
        form.show();
        Arrange(form);
        form.close();
    }
    // The first window has stored a layout with Kwota in front, so there is something to read. Id
    // in front afterwards shows that it was not read, and SaveAllowed that a closing would not
    // store.
    TAppWindows::SetGuiProcessForTests(false);
    TfrmLayoutSales form;
    form.show();
    EXPECT_EQ(form.Order().first(), QStringLiteral("Id"));
    EXPECT_FALSE(TAppGridLayout::EntryOfView(form.List)->SaveAllowed());
}

TEST_F(AppGridLayout, TheHeaderMenuHidesPicksFitsAndResets)
{
    TfrmLayoutSales form;
    // In a menu text a single ampersand marks the shortcut letter, so the caption's own one must
    // be doubled to be seen. The column is found under its new caption from here on.
    form.ColumnOf(QStringLiteral("Klient"))->SetCaption(QStringLiteral("Klient & firma"));
    form.show();
    RightClickHeader(form.List, 1);
    ASSERT_TRUE(Shown);
    EXPECT_EQ(MenuTexts(Shown), (QStringList{QStringLiteral("Ukryj kolumnę „Klient && firma”"),
                                             QStringLiteral("Kolumny"), QStringLiteral("-"),
                                             QStringLiteral("Dopasuj szerokość kolumn"),
                                             QStringLiteral("Przywróć układ domyślny")}));
    const QMenu *columns = ActionOf(Shown, QStringLiteral("Kolumny"))->menu();
    // The key is never offered; Dokument, hidden by the window itself, neither.
    EXPECT_EQ(MenuTexts(columns), (QStringList{QStringLiteral("Klient && firma"),
                                               QStringLiteral("Kwota"), QStringLiteral("Data")}));
    EXPECT_TRUE(ActionOf(Shown, QStringLiteral("Przywróć układ domyślny"))->isEnabled());

    ActionOf(Shown, QStringLiteral("Ukryj kolumnę „Klient && firma”"))->trigger();
    EXPECT_FALSE(form.ColumnOf(QStringLiteral("Klient & firma"))->Visible());
    // This item belongs to the submenu opened before Klient was hidden. Triggering it switches
    // Kwota off, which leaves Data as the single shown column.
    ActionOf(columns, QStringLiteral("Kwota"))->trigger();
    EXPECT_EQ(TAppGridLayout::VisibleColumnCount(form.List), 1);

    // With one column left neither its hiding nor its item is possible.
    RightClickHeader(form.List, 3);
    EXPECT_FALSE(ActionOf(Shown, QStringLiteral("Ukryj kolumnę „Data”"))->isEnabled());
    const QMenu *again = ActionOf(Shown, QStringLiteral("Kolumny"))->menu();
    EXPECT_FALSE(ActionOf(again, QStringLiteral("Data"))->isEnabled());
    // Kwota is hidden now, so its item would show it again, and that remains possible.
    EXPECT_TRUE(ActionOf(again, QStringLiteral("Kwota"))->isEnabled());
    // The refusal is in the function itself too, so a caller that does not go through the menu
    // cannot empty the list either.
    EXPECT_FALSE(TAppGridLayout::SetColumnVisible(form.ColumnOf(QStringLiteral("Data")), false));

    ActionOf(Shown, QStringLiteral("Przywróć układ domyślny"))->trigger();
    // Three are shown again: Klient, Kwota and Data. Id and Dokument return to hidden, as the
    // window designed them.
    EXPECT_EQ(TAppGridLayout::VisibleColumnCount(form.List), 3);
}

TEST_F(AppGridLayout, AListWithoutAnEntryOffersEveryColumnAndNoReset)
{
    TAppGridView list;
    GridAddColumn(&list, QStringLiteral("A"), TAppGridValueType::String, 0, false);
    TAppGridColumn *b =
        GridAddColumn(&list, QStringLiteral("B"), TAppGridValueType::String, 0, false);
    // Hidden by code like Dokument in the sales window, but with no entry there is no captured
    // design to tell this from a user's choice, so B is offered in the menu.
    b->SetVisible(false);
    TAppGridHeaderMenu::Attach(&list);
    // Attaching twice must leave one menu object, or a single click would be answered twice.
    TAppGridHeaderMenu::Attach(&list);
    EXPECT_EQ(list.findChildren<TAppGridHeaderMenu *>().size(), 1);
    list.show();
    RightClickHeader(&list, 0);
    ASSERT_TRUE(Shown);
    EXPECT_FALSE(ActionOf(Shown, QStringLiteral("Przywróć układ domyślny"))->isEnabled());
    EXPECT_EQ(MenuTexts(ActionOf(Shown, QStringLiteral("Kolumny"))->menu()),
              (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_FALSE(TAppGridLayout::Reset(&list));
}

TEST_F(AppGridLayout, OnlyAMouseClickOnAHeaderOpensTheMenu)
{
    TfrmLayoutSales form;
    form.show();
    // The same place on the header as a mouse click would hit, so the reason of the event is what
    // makes the difference.
    RightClickHeader(form.List, 1, QContextMenuEvent::Keyboard);
    EXPECT_EQ(Shown, nullptr);
    bool own = false;
    // With this policy Qt turns a context menu event on the list's body into a signal. It has to
    // arrive, which shows that the header menu does not take clicks meant for the window's own
    // menu.
    form.List->Site()->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(form.List->Site(), &QWidget::customContextMenuRequested, [&] { own = true; });
    const QPoint cell(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, cell,
                            form.List->Site()->viewport()->mapToGlobal(cell));
    QApplication::sendEvent(form.List->Site()->viewport(), &event);
    EXPECT_EQ(Shown, nullptr);
    EXPECT_TRUE(own);
}

TEST_F(AppGridLayout, ResetAfterTheWindowRebuiltItsColumnsDoesNothing)
{
    TfrmLayoutSales form;
    form.show();
    Arrange(form);
    // The column is added after the layout was captured, so the captured one no longer describes
    // the list. Reset then leaves the user's arrangement alone, and saving is blocked until the
    // next showing.
    GridAddColumn(form.List, QStringLiteral("Uwagi"), TAppGridValueType::String, 0, false);
    EXPECT_FALSE(TAppGridLayout::Reset(form.List));
    EXPECT_EQ(form.Order().first(), QStringLiteral("Kwota"));
    EXPECT_FALSE(TAppGridLayout::EntryOfView(form.List)->SaveAllowed());
    // Shown again, the window's new columns are captured afresh.
    form.hide();
    form.show();
    EXPECT_TRUE(TAppGridLayout::EntryOfView(form.List)->SaveAllowed());
}

} // namespace

#include "uAppGridLayout_test.moc"
