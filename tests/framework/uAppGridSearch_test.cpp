/*
 * Checks a search box that filters several lists at once and a combo box that highlights the first
 * item containing the typed text. Keys typed into the box start a timer; when it fires, or on
 * Enter, the trimmed text becomes the lists' find text, and their visible record counts show the
 * result. The combo box tests send keys to its line edit or popup, run the queued events, then
 * compare the highlight, the typed text and the item Enter takes. Expected counts and indexes
 * follow from the texts set up in the two fixtures, so changing those texts changes the numbers.
 */
#include <framework/uAppError.h>
#include <framework/uAppGridColumns.h>
#include <framework/uAppGridSearch.h>
#include <framework/uAppLayout.h>
#include <framework/uAppSearchCombo.h>
#include <framework/uMoney.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <memory>
#include <support/TestSupport.h>

namespace {

// Types Polish text as keystrokes (QTest::keyClicks takes ASCII only).
void TypeText(QWidget *AWidget, const QString &AText)
{
    // One QChar makes one keystroke, which is enough for Polish letters; a character stored as a
    // surrogate pair would arrive as two. The letter travels in the event's text, as the key code
    // is Key_unknown.
    for (const QChar c : AText)
        QTest::sendKeyEvent(QTest::Click, AWidget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// A window with a layout group holding the search box and two lists it filters.
class AppGridSearch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Group = new TAppLayoutGroup(nullptr, ldVertical);
        // Looping over the addresses of the members gives both lists the same three rows, so one
        // expected count serves for either. The amounts come to 100, 200 and 300 zł.
        for (TAppGridView **list : {&Sales, &Clients}) {
            *list = new TAppGridView(Group);
            GridSetup(*list);
            GridAddColumn(*list, QStringLiteral("Opis"), TAppGridValueType::String, 0, false);
            GridAddColumn(*list, QStringLiteral("Kwota"), TAppGridValueType::Currency, 0, false);
            TAppGridColumn *tick = GridAddColumn(*list, QStringLiteral("Zapłacono"),
                                                 TAppGridValueType::Boolean, 0, false);
            tick->SetEditKind(TAppGridEditKind::CheckBox);
            GridSetRowCount(*list, 3);
            const char *texts[] = {"Usługa ogrodnicza", "Sprzedaż jabłek", "Usługa transportowa"};
            for (int row = 0; row < 3; ++row) {
                GridSetValue(*list, row, 0, QString::fromUtf8(texts[row]));
                GridSetValue(*list, row, 1,
                             QVariant::fromValue(TMoney::FromZlote(100 * (row + 1))));
                GridSetValue(*list, row, 2, true);
            }
        }
        Search = new TAppGridSearch(Group, Group, {Sales}, 200);
        Search->AddView(Clients);
        // Added a second time on purpose: a repeated list must not upset the filtering.
        Search->AddView(Clients);
        Group->show();
        Search->Edit()->setFocus();
    }
    // TearDown runs before the fixture's members are destroyed, so the widgets go while
    // Environment still exists.
    void TearDown() override { delete Group; }

    TTestEnvironment Environment;
    TAppLayoutGroup *Group = nullptr;
    TAppGridView *Sales = nullptr;
    TAppGridView *Clients = nullptr;
    TAppGridSearch *Search = nullptr;
};

TEST_F(AppGridSearch, TypingFiltersEveryListOnceTheDelayHasPassed)
{
    TypeText(Search->Edit(), QStringLiteral("usł"));
    EXPECT_TRUE(Search->Timer()->isActive());
    EXPECT_EQ(Search->Timer()->interval(), 300);
    // Typing alone has only started the timer, so all three rows are still shown.
    EXPECT_EQ(Sales->VisibleRecordCount(), 3);
    // The delay runs on a real timer here.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Search->Timer()->isActive(); }, TestPatienceMs));
    // "usł" is found in "Usługa ogrodnicza" and "Usługa transportowa" whatever the case, but not
    // in "Sprzedaż jabłek": two rows of three.
    EXPECT_EQ(Sales->VisibleRecordCount(), 2);
    EXPECT_EQ(Clients->VisibleRecordCount(), 2);
    EXPECT_EQ(Sales->FindText(), QStringLiteral("usł"));
}

TEST_F(AppGridSearch, EnterFiltersAtOnceAndEscClearsThenReachesTheWindow)
{
    TypeText(Search->Edit(), QStringLiteral("  300,00 "));
    QTest::keyClick(Search->Edit(), Qt::Key_Return);
    // Enter also stops the timer the typing started, so no delayed run is left pending.
    EXPECT_FALSE(Search->Timer()->isActive());
    // The blanks around the typed text are dropped before it reaches the lists; "300,00" then
    // matches only the third row's amount as it is shown.
    EXPECT_EQ(Sales->FindText(), QStringLiteral("300,00"));
    EXPECT_EQ(Sales->VisibleRecordCount(), 1);

    bool reachedWindow = false;
    // Stands in for the window's own key handling: a key the box does not accept goes on to its
    // parent, where this filter notes Escape.
    struct TWindowKeys : QObject
    {
        bool *Reached;
        bool eventFilter(QObject *, QEvent *AEvent) override
        {
            if (AEvent->type() == QEvent::KeyPress
                && static_cast<QKeyEvent *>(AEvent)->key() == Qt::Key_Escape)
                *Reached = true;
            // False lets the event continue, so watching changes nothing. The filter object is
            // destroyed before TearDown deletes Group, and Qt then removes it from Group by
            // itself.
            return false;
        }
    } window;
    window.Reached = &reachedWindow;
    Group->installEventFilter(&window);
    QTest::keyClick(Search->Edit(), Qt::Key_Escape);
    EXPECT_EQ(Search->Edit()->text(), QString());
    // Clearing with Escape brings the rows back at once, without waiting for the timer.
    EXPECT_EQ(Sales->VisibleRecordCount(), 3);
    EXPECT_FALSE(reachedWindow);
    // The box is empty now, so it has nothing to clear and this second Escape passes up to the
    // group.
    QTest::keyClick(Search->Edit(), Qt::Key_Escape);
    EXPECT_TRUE(reachedWindow);
}

TEST_F(AppGridSearch, BlanksAloneRemoveTheFilterAndTicksNeverMatch)
{
    // All three rows are ticked, so if ticks were searched as words this could show three rows
    // instead of none.
    Search->SetText(QStringLiteral("tak"));
    EXPECT_EQ(Sales->VisibleRecordCount(), 0);
    Search->SetText(QStringLiteral("   "));
    EXPECT_EQ(Sales->FindText(), QString());
    EXPECT_EQ(Sales->VisibleRecordCount(), 3);
}

TEST_F(AppGridSearch, AListAddedLaterIsFilteredAtOnce)
{
    Search->SetText(QStringLiteral("jabł"));
    // Being local, this list is destroyed before TearDown deletes its parent Group, and so is not
    // deleted twice.
    TAppGridView late(Group);
    GridAddColumn(&late, QStringLiteral("Opis"), TAppGridValueType::String, 0, false);
    GridSetRowCount(&late, 2);
    GridSetValue(&late, 0, 0, QStringLiteral("Jabłka"));
    GridSetValue(&late, 1, 0, QStringLiteral("Gruszki"));
    Search->AddView(&late);
    EXPECT_EQ(late.VisibleRecordCount(), 1);
    EXPECT_EQ(TAppGridSearch::Find(Group), Search);
}

TEST(AppGridSearchBox, NeedsALayoutGroup)
{
    try {
        TAppGridSearch search(nullptr, nullptr, {}, 100);
        // Reached only when the constructor did not throw.
        FAIL() << "no error";
    } catch (const EArgumentError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Pole wyszukiwania wymaga grupy układu okna."));
    }
}

// A window owns its search, and the box inside the window's layout goes first.
TEST(AppGridSearchBox, GoesWithItsWindowWhenTheBoxIsDestroyedFirst)
{
    TTestEnvironment environment;
    auto window = std::make_unique<TAppLayoutGroup>(nullptr, ldVertical);
    auto *group = new TAppLayoutGroup(window.get(), ldVertical);
    auto *list = new TAppGridView(group);
    GridSetup(list);
    // Created after the inner group, so the window, which deletes its children in order, destroys
    // the group and its box before the search. The search's destructor then has to manage without
    // the box.
    auto *search = new TAppGridSearch(window.get(), group, {list}, 100);
    window->show();
    // A QPointer turns null when its object is destroyed, so it can be checked after the window
    // has gone.
    QPointer<QLineEdit> box = search->Edit();
    window.reset();
    EXPECT_TRUE(box.isNull());
}

// A combo box of company names with incremental filtering, as a window builds it.
class AppSearchCombo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Combo = new QComboBox;
        Combo->addItems({QStringLiteral("Anna Kowalska"), QStringLiteral("Jan Nowak"),
                         QStringLiteral("Janina Kowal"), QStringLiteral("Piotr Zieliński")});
        // Adding items to an empty combo box selects the first one; with nothing selected, a later
        // index must come from the search.
        Combo->setCurrentIndex(-1);
        TAppSearchCombo::SetIncrementalFiltering(Combo);
        TAppSearchCombo::Attach(Combo);
        // The second Attach must not create a second search; the first test counts them.
        TAppSearchCombo::Attach(Combo);
        Search = TAppSearchCombo::Find(Combo);
        Combo->show();
        Combo->activateWindow();
        Combo->setFocus();
        // Only a focused line edit takes the items its completer highlights.
        ASSERT_TRUE(QTest::qWaitForWindowActive(Combo, TestPatienceMs));
    }
    void TearDown() override { delete Combo; }

    void Type(const QString &AText)
    {
        TypeText(Combo->lineEdit(), AText);
        // Lets the work queued by the keys finish before a test looks at the popup.
        QApplication::processEvents();
    }
    QAbstractItemView *Popup() const { return Combo->completer()->popup(); }
    // Where a user's key goes: the list of matches holds the keyboard while it is shown, and
    // its completer passes the typed keys on to the line edit.
    QWidget *KeyTarget() const
    {
        return Popup()->isVisible() ? Popup() : QApplication::focusWidget();
    }
    // Unlike Type, which sends the whole text to the line edit, this finds the target anew for
    // each letter, because the popup may open or close after any of them.
    void Press(const QString &AText)
    {
        for (const QChar c : AText) {
            QTest::sendKeyEvent(QTest::Click, KeyTarget(), Qt::Key_unknown, QString(c),
                                Qt::NoModifier);
            QApplication::processEvents();
        }
    }
    void Press(Qt::Key AKey, Qt::KeyboardModifiers AModifiers = Qt::NoModifier)
    {
        QTest::keyClick(KeyTarget(), AKey, AModifiers);
        QApplication::processEvents();
    }

    QComboBox *Combo = nullptr;
    TAppSearchCombo *Search = nullptr;
};

TEST_F(AppSearchCombo, TheFirstMatchStaysHighlightedAndEnterTakesIt)
{
    ASSERT_TRUE(Search);
    EXPECT_EQ(Combo->findChildren<TAppSearchCombo *>().size(), 1);
    Type(QStringLiteral("kow"));
    ASSERT_TRUE(Popup()->isVisible());
    // "kow" is in items 0 and 2; the first in list order is highlighted.
    EXPECT_EQ(Search->HighlightedIndex(), 0);
    Type(QStringLiteral("al "));
    EXPECT_EQ(Search->HighlightedIndex(), -1); // "kowal " matches nothing
    QTest::keyClick(Combo->lineEdit(), Qt::Key_Backspace);
    QApplication::processEvents();
    EXPECT_EQ(Search->HighlightedIndex(), 0);
    QTest::keyClick(Popup(), Qt::Key_Return);
    EXPECT_EQ(Combo->currentIndex(), 0);
    EXPECT_EQ(Combo->currentText(), QStringLiteral("Anna Kowalska"));
}

TEST_F(AppSearchCombo, TheHighlightedMatchLeavesTheTypedTextAsTyped)
{
    // Key by key, each after the list of matches has followed the one before.
    for (const QChar c : QStringLiteral("jani"))
        Type(QString(c));
    EXPECT_EQ(Combo->lineEdit()->text(), QStringLiteral("jani"));
    ASSERT_TRUE(Popup()->isVisible());
    // The index counts the combo box's items, not the rows of the popup: "jani" leaves a single
    // match, yet its index is 2.
    EXPECT_EQ(Search->HighlightedIndex(), 2);
    QTest::keyClick(Popup(), Qt::Key_Return);
    EXPECT_EQ(Combo->currentIndex(), 2);
    EXPECT_EQ(Combo->currentText(), QStringLiteral("Janina Kowal"));
}

TEST_F(AppSearchCombo, AMatchChosenWithTheArrowsIsKept)
{
    Type(QStringLiteral("jan"));
    ASSERT_TRUE(Popup()->isVisible());
    EXPECT_EQ(Search->HighlightedIndex(), 1);
    // "jan" matches items 1 and 2, so Down moves from the first match to the second.
    QTest::keyClick(Popup(), Qt::Key_Down);
    EXPECT_EQ(Search->HighlightedIndex(), 2);
    QTest::keyClick(Popup(), Qt::Key_Return);
    EXPECT_EQ(Combo->currentText(), QStringLiteral("Janina Kowal"));
    EXPECT_EQ(Combo->currentIndex(), 2);
}

TEST_F(AppSearchCombo, KeysTypedIntoTheListStayAsTypedAndEnterTakesTheFirstMatch)
{
    struct TypedCase
    {
        const char *text;
        int chosen;
    };
    const TypedCase cases[] = {
        {"jani", 2},
        {"kow", 0},
        {"nowak", 1},
        {"ński", 3},
    };
    for (const auto &c : cases) {
        // Decoded first so that the loop counts letters, not bytes: "ński" is four letters but
        // five bytes in UTF-8.
        const QString text = QString::fromUtf8(c.text);
        // Clears the previous case's choice and text, so that neither can satisfy the checks of
        // this one.
        Combo->setCurrentIndex(-1);
        Combo->setEditText(QString());
        for (qsizetype typed = 1; typed <= text.size(); ++typed) {
            Press(text.mid(typed - 1, 1));
            ASSERT_TRUE(Popup()->isVisible()) << c.text;
            EXPECT_EQ(Combo->lineEdit()->text(), text.left(typed)) << c.text;
        }
        EXPECT_EQ(Search->HighlightedIndex(), c.chosen) << c.text;
        Press(Qt::Key_Return);
        EXPECT_FALSE(Popup()->isVisible()) << c.text;
        EXPECT_EQ(Combo->currentIndex(), c.chosen) << c.text;
        EXPECT_EQ(Combo->currentText(), Combo->itemText(c.chosen)) << c.text;
    }
}

TEST_F(AppSearchCombo, KeysMoveTheHighlightAndLeaveTheTypedText)
{
    struct MoveCase
    {
        const char *name;
        QList<QPair<Qt::Key, Qt::KeyboardModifiers>> keys;
        int chosen;
    };
    // Each case starts on item 1 of the two matches of "jan", items 1 and 2, so Page Down and
    // Ctrl+End both stop at 2.
    const MoveCase cases[] = {
        {"down", {{Qt::Key_Down, Qt::NoModifier}}, 2},
        {"down, up", {{Qt::Key_Down, Qt::NoModifier}, {Qt::Key_Up, Qt::NoModifier}}, 1},
        {"page down", {{Qt::Key_PageDown, Qt::NoModifier}}, 2},
        {"ctrl+end", {{Qt::Key_End, Qt::ControlModifier}}, 2},
    };
    for (const auto &c : cases) {
        Combo->setCurrentIndex(-1);
        Combo->setEditText(QString());
        Press(QStringLiteral("jan"));
        ASSERT_EQ(Search->HighlightedIndex(), 1) << c.name;
        for (const auto &[key, modifiers] : c.keys)
            Press(key, modifiers);
        EXPECT_EQ(Search->HighlightedIndex(), c.chosen) << c.name;
        EXPECT_EQ(Combo->lineEdit()->text(), QStringLiteral("jan")) << c.name;
        Press(Qt::Key_Return);
        EXPECT_EQ(Combo->currentIndex(), c.chosen) << c.name;
    }
}

TEST_F(AppSearchCombo, AKeyTypedAfterTheArrowsAddsToTheTypedText)
{
    Press(QStringLiteral("ja"));
    Press(Qt::Key_Down);
    ASSERT_EQ(Search->HighlightedIndex(), 2);
    // The letter joins the typed "ja", not the highlighted name, and the highlight returns to the
    // first match, item 1, although item 2 still matches "jan".
    Press(QStringLiteral("n"));
    EXPECT_EQ(Combo->lineEdit()->text(), QStringLiteral("jan"));
    EXPECT_EQ(Search->HighlightedIndex(), 1);
    Press(Qt::Key_Return);
    EXPECT_EQ(Combo->currentText(), QStringLiteral("Jan Nowak"));
}

TEST_F(AppSearchCombo, OnlyItemsOfTheListCanBeChosen)
{
    Combo->setCurrentIndex(3);
    Combo->lineEdit()->setText(QStringLiteral("Ktoś inny"));
    // Emitted by hand to stand for the end of editing: text that is no item gives way to the item
    // chosen before, and the index stays 3.
    emit Combo->lineEdit()->editingFinished();
    EXPECT_EQ(Combo->currentIndex(), 3);
    EXPECT_EQ(Combo->currentText(), QStringLiteral("Piotr Zieliński"));
}

TEST(AppSearchComboAttach, AComboWithoutIncrementalFilteringIsLeftAlone)
{
    QWidget form;
    auto *plain = new QComboBox(&form);
    auto *filtered = new QComboBox(&form);
    // Only this combo box is marked, so AttachAll must give it a search and pass over the other
    // child of the same form.
    TAppSearchCombo::SetIncrementalFiltering(filtered);
    TAppSearchCombo::AttachAll(&form);
    EXPECT_EQ(TAppSearchCombo::Find(plain), nullptr);
    EXPECT_NE(TAppSearchCombo::Find(filtered), nullptr);
}

} // namespace
