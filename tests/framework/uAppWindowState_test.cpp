/*
 * Opens, moves, closes and reopens small windows to check what is remembered of them: the
 * rectangle, the maximised state and the splitter positions. Closing or deleting a window stores
 * these under a key made of the program and the window's class name, and showing the next window
 * of that class applies them. The two window classes differ in whether their height can stretch.
 * Scale, theme and hooks are static and are reset around each test.
 */
#include <framework/uAppDialog.h>
#include <framework/uAppFormFit.h>
#include <framework/uAppFormState.h>
#include <framework/uAppScale.h>
#include <framework/uAppSettings.h>
#include <framework/uAppTheme.h>
#include <framework/uAppWindowState.h>
#include <framework/uAppWindows.h>

#include <QApplication>
#include <QBoxLayout>
#include <QLineEdit>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>

#include <gtest/gtest.h>
#include <support/FixedDesktop.h>
#include <support/TestSupport.h>

namespace {

// A sizeable window of the program: its content in the main layout, a list that stretches
// and, beside it, notes behind a splitter.
class TfrmStateList : public QWidget
{
    Q_OBJECT

public:
    TfrmStateList()
    {
        QWidget *content = TAppFormFit::CreateMainLayout(this)->widget();
        auto *column = new QVBoxLayout(content);
        Splitter = new QSplitter(Qt::Horizontal, content);
        auto *list = new QTableView(Splitter);
        // The model is a child of the list and goes with it, since a view does not own its model.
        list->setModel(new QStandardItemModel(5, 3, list));
        list->setMinimumWidth(120);
        Notes = new QPlainTextEdit(Splitter);
        Notes->setMinimumWidth(100);
        // Fixes the order, list first and notes second; the tests read the list's width from
        // sizes().first().
        Splitter->addWidget(list);
        Splitter->addWidget(Notes);
        // Extra width goes to the notes, at index 1.
        Splitter->setStretchFactor(1, 1);
        column->addWidget(Splitter);
        Content = content;
    }

    // Borrowed pointers; the widgets belong to the window through their parents.
    QWidget *Content = nullptr;
    QSplitter *Splitter = nullptr;
    QPlainTextEdit *Notes = nullptr;
};

// A window of fields only: it is as high as its content.
class TfrmStateFields : public QWidget
{
    Q_OBJECT

public:
    TfrmStateFields()
    {
        QWidget *content = TAppFormFit::CreateMainLayout(this)->widget();
        auto *column = new QVBoxLayout(content);
        for (int i = 0; i < 3; ++i)
            column->addWidget(new QLineEdit(content));
        // The floor against which a window stored too narrow is measured later.
        content->setMinimumWidth(300);
    }
};

class AppWindowState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
        TAppTheme::Initialize();
        // At scale 100 stored sizes equal the pixels on the screen, which keeps the expected
        // numbers simple.
        TAppScale::SetScale(100, false);
    }
    void TearDown() override
    {
        TAppWindowState::ResetKeyProbe = nullptr;
        TAppDialog::Exec = nullptr;
        TAppScale::SetScale(100, false);
    }

    // The class name comes from the meta-object, so a window class needs Q_OBJECT; without it the
    // name would be that of QWidget and different windows would share a key.
    template <typename T> static QString KeyOf()
    {
        return QStringLiteral("Okna\\framework_ui_tests\\")
               + QString::fromLatin1(T::staticMetaObject.className());
    }

    // Gives -1 if nothing is stored, which keeps a missing value apart from a stored 0.
    template <typename T> static int Stored(const char *AName)
    {
        return TAppFormState::ReadInteger(KeyOf<T>(), QString::fromLatin1(AName), -1);
    }

    TTestEnvironment FEnvironment;
};

TEST_F(AppWindowState, AWindowReopensWhereTheUserLeftIt)
{
    QRect fitted;
    {
        TfrmStateList first;
        first.show();
        fitted = first.geometry();
        // Showing a window stores nothing; that happens when it closes.
        EXPECT_EQ(
            TAppFormState::ReadInteger(KeyOf<TfrmStateList>(), QStringLiteral("Szerokosc"), -1),
            -1);
        first.setGeometry(40, 90, 720, 410);
        first.close();
        EXPECT_EQ(Stored<TfrmStateList>("SzerokoscPx"), 720);
        // The centre is stored: 40 + 720 / 2 = 400.
        EXPECT_EQ(Stored<TfrmStateList>("SrodekX"), 400);
    }
    // Repeated openings must not drift: a rounding or frame error of one pixel would add up with
    // each close.
    for (int opening = 0; opening < 3; ++opening) {
        TfrmStateList again;
        again.show();
        EXPECT_EQ(again.geometry(), QRect(40, 90, 720, 410)) << opening;
        again.close();
    }
    // Makes sure that the rectangle above was restored and is not simply the fitted one.
    EXPECT_NE(fitted, QRect(40, 90, 720, 410));
}

TEST_F(AppWindowState, CtrlAndShiftOpenTheWindowAtItsFittedSize)
{
    QRect fitted;
    {
        TfrmStateList first;
        first.show();
        fitted = first.geometry();
        first.setGeometry(40, 90, 720, 410);
        first.close();
    }
    // Answers in place of the keyboard that the reset keys are held down.
    TAppWindowState::ResetKeyProbe = [] { return true; };
    TfrmStateList reset;
    reset.show();
    EXPECT_EQ(reset.geometry(), fitted);
    reset.close();
    // Closing then replaces the stored width of 720 with the fitted one.
    EXPECT_EQ(Stored<TfrmStateList>("SzerokoscPx"), fitted.width());
}

TEST_F(AppWindowState, MessageDialogsAndTabbedWindowsAreNeverRemembered)
{
    // Shows and closes the dialog without a modal loop, so it passes through the same steps that
    // store other windows.
    TAppDialog::Exec = [](TfrmAppDialog &ADialog) {
        ADialog.show();
        ADialog.close();
        return ADialog.result();
    };
    TAppDialog::Information(QStringLiteral("Zapisano."));
    EXPECT_FALSE(TAppSettings::KeyExists(
        TAppFormState::FullKey(QStringLiteral("Okna\\framework_ui_tests\\TfrmAppDialog"))));

    QMdiArea area;
    // Handed to the area below, which deletes it; as a tab it is not a window of its own and
    // stores nothing.
    auto *child = new TfrmStateList;
    area.addSubWindow(child);
    area.show();
    area.close();
    EXPECT_FALSE(TAppSettings::KeyExists(TAppFormState::FullKey(KeyOf<TfrmStateList>())));
}

TEST_F(AppWindowState, AMaximisedWindowReopensAtItsNormalRectangleAndMaximised)
{
    {
        TfrmStateList first;
        first.show();
        first.setGeometry(40, 100, 700, 400);
        first.showMaximized();
        // The window state may change only when events are handled, so this comes before closing.
        QApplication::processEvents();
        first.close();
        EXPECT_EQ(Stored<TfrmStateList>("Zmaksymalizowane"), 1);
    }
    TfrmStateList again;
    again.show();
    QApplication::processEvents();
    EXPECT_TRUE(again.isMaximized());
    // The rectangle from before maximising is kept, so leaving the maximised state returns to it.
    EXPECT_EQ(again.normalGeometry(), QRect(40, 100, 700, 400));
    again.close();

    TfrmStateList normal;
    normal.show();
    // This window opens maximised from the stored state and has to leave it before its normal
    // rectangle can be set.
    normal.showNormal();
    normal.setGeometry(50, 110, 680, 380);
    normal.close();
    TfrmStateList designedMaximised;
    // The stored state wins over the caller's: the window was last closed normal, so it does not
    // open maximised.
    designedMaximised.showMaximized();
    QApplication::processEvents();
    EXPECT_FALSE(designedMaximised.isMaximized());
    EXPECT_EQ(designedMaximised.geometry(), QRect(50, 110, 680, 380));
}

TEST_F(AppWindowState, AWindowOfFieldsKeepsItsFittedHeightAndNoWindowShrinksBelowItsContent)
{
    int fittedHeight = 0;
    {
        TfrmStateFields first;
        first.show();
        fittedHeight = first.height();
        // Both sizes change, but only the width of 600 comes back; the height follows the content
        // again.
        first.setGeometry(100, 100, 600, 500);
        first.close();
    }
    TfrmStateFields again;
    again.show();
    EXPECT_EQ(again.width(), 600);
    EXPECT_EQ(again.height(), fittedHeight);
    // A width of 150 is less than the content's 300, so reopening has to widen the window to its
    // minimum.
    again.setGeometry(100, 100, 150, fittedHeight);
    again.close();

    TfrmStateFields narrow;
    narrow.show();
    EXPECT_EQ(narrow.width(), TAppFormFit::MinWindowSize(&narrow).width());
    EXPECT_GE(narrow.width(), 300);
}

TEST_F(AppWindowState, SplittersComeBackAtTheCurrentScaleWithRoomLeftForTheOtherSide)
{
    TAppScale::SetScale(150, false);
    // Stored for scale 100: at 150 the list gets 200 * 150 / 100 = 300 pixels, and closing turns
    // 300 back into 200.
    TAppFormState::WriteInteger(KeyOf<TfrmStateList>(), QStringLiteral("Rozdzielacz1"), 200);
    TfrmStateList wide;
    wide.show();
    TAppWindowState::RestoreSplitters(&wide);
    EXPECT_EQ(wide.Splitter->sizes().first(), 300);
    wide.close();
    EXPECT_EQ(TAppFormState::ReadInteger(KeyOf<TfrmStateList>(), QStringLiteral("Rozdzielacz1"), 0),
              200);

    // Scaled to 3000, this is more than the window has; the list is cut back so that the notes
    // keep their minimum width plus 90 pixels.
    TAppFormState::WriteInteger(KeyOf<TfrmStateList>(), QStringLiteral("Rozdzielacz1"), 2000);
    TfrmStateList limited;
    limited.show();
    const QList<int> sizes = limited.Splitter->sizes();
    // The larger of the layout's hint and the minimum set on the widget.
    const int notesMinimum =
        limited.Notes->minimumSizeHint().expandedTo(limited.Notes->minimumSize()).width();
    EXPECT_EQ(sizes.first(), sizes.first() + sizes.last() - notesMinimum - 90);
    EXPECT_EQ(sizes.last(), notesMinimum + 90);
}

TEST_F(AppWindowState, ASplitterClosedToNothingStoresZeroWhichIsNeverApplied)
{
    {
        TfrmStateList first;
        first.show();
        // Collapses the list completely. The 0 is stored as it is but ignored at the next opening,
        // or the list would stay out of sight.
        first.Splitter->setSizes({0, 400});
        first.close();
    }
    EXPECT_EQ(Stored<TfrmStateList>("Rozdzielacz1"), 0);
    TfrmStateList again;
    again.show();
    EXPECT_GT(again.Splitter->sizes().first(), 0);
}

TEST_F(AppWindowState, AWindowDeletedWhileOpenIsStoredUnderItsOwnClass)
{
    auto *form = new TfrmStateList;
    form->show();
    form->setGeometry(30, 140, 710, 420);
    // Deleted without close(). Once the QWidget destructor runs, the object reports QWidget as its
    // class, so the key must rest on the name known earlier; the check below makes sure that
    // nothing lands under QWidget.
    delete form;
    EXPECT_EQ(Stored<TfrmStateList>("SzerokoscPx"), 710);
    EXPECT_FALSE(TAppSettings::KeyExists(
        TAppFormState::FullKey(QStringLiteral("Okna\\framework_ui_tests\\QWidget"))));
}

} // namespace

#include "uAppWindowState_test.moc"
