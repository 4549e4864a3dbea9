/*
 * Checks that a double click on a label puts its text on the clipboard and shows a short-lived
 * hint near the pointer. A fixture builds a window with two labels and a known clipboard text. The
 * tests then ask for the copyable text directly or send mouse events, and read the result from the
 * clipboard and from the shared events object that owns the hint and its timer.
 */
#include <framework/uAppLabelCopy.h>
#include <framework/uAppTheme.h>

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <support/FixedDesktop.h>
#include <support/TestSupport.h>

namespace {

class AppLabelCopy : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
        TAppTheme::Initialize();
        // A known text lets a test tell "nothing was copied" from "an empty text was copied".
        QGuiApplication::clipboard()->setText(QStringLiteral("przed"));
        auto *column = new QVBoxLayout(&FWindow);
        // The blanks around the text are deliberate: the copy is expected without them.
        FLabel = new QLabel(QStringLiteral("  NIP: 123-456-32-18  "), &FWindow);
        FOther = new QLabel(QStringLiteral("Kwota"), &FWindow);
        column->addWidget(FLabel);
        column->addWidget(FOther);
        FWindow.resize(300, 100);
        FWindow.show();
    }

    QString Clipboard() const { return QGuiApplication::clipboard()->text(); }

    // Declared before the window, so it is constructed first and destroyed last.
    TTestEnvironment FEnvironment;
    QWidget FWindow;
    QLabel *FLabel = nullptr;
    QLabel *FOther = nullptr;
};

TEST_F(AppLabelCopy, TellsWhichControlsHaveTextToCopy)
{
    auto *own = new QLabel(QStringLiteral("Szczegóły"), &FWindow);
    // This property makes a label opt out: it has text, yet nothing is offered for copying.
    own->setProperty("appOwnDoubleClick", true);
    auto *blank = new QLabel(QStringLiteral("   "), &FWindow);
    auto *rich = new QLabel(QStringLiteral("<b>Pogrubiony</b> tekst"), &FWindow);
    auto *buddy = new QLabel(QStringLiteral("&Nazwa:"), &FWindow);
    buddy->setBuddy(new QLineEdit(&FWindow));
    auto *edit = new QLineEdit(QStringLiteral("tekst pola"), &FWindow);
    const struct
    {
        const char *Name;
        const QWidget *Control;
        const char *Text;
    } cases[] = {
        {"label", FLabel, "NIP: 123-456-32-18"},
        {"own double click", own, ""},
        {"blank", blank, ""},
        {"rich text", rich, "Pogrubiony tekst"},
        {"accelerator", buddy, "Nazwa:"},
        {"edit", edit, ""},
        {"nothing", nullptr, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TAppLabelCopy::CopyableText(c.Control), QString::fromUtf8(c.Text)) << c.Name;
}

TEST_F(AppLabelCopy, ADoubleClickCopiesALabelAndShowsTheHintForAMoment)
{
    QTest::mouseDClick(FLabel, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(Clipboard(), QStringLiteral("NIP: 123-456-32-18"));
    TAppLabelCopyEvents *events = TAppLabelCopy::Events();
    ASSERT_NE(events, nullptr);
    ASSERT_NE(events->Hint(), nullptr);
    EXPECT_TRUE(events->Hint()->isVisible());
    EXPECT_EQ(events->Hint()->text(), QStringLiteral("Skopiowano do schowka"));
    EXPECT_EQ(events->Hint()->pos(), FLabel->mapToGlobal(QPoint(5, 5)) + QPoint(12, 16));
    EXPECT_TRUE(events->Timer()->isActive());
    EXPECT_EQ(events->Timer()->interval(), 1500);

    // A second copy moves the hint and starts its time again.
    ASSERT_TRUE(QTest::qWaitFor([events] { return events->Timer()->remainingTime() < 1450; },
                                TestPatienceMs));
    const int left = events->Timer()->remainingTime();
    QTest::mouseDClick(FOther, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_EQ(Clipboard(), QStringLiteral("Kwota"));
    EXPECT_EQ(events->Hint()->pos(), FOther->mapToGlobal(QPoint(3, 3)) + QPoint(12, 16));
    EXPECT_GT(events->Timer()->remainingTime(), left);

    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(QTest::qWaitFor([events] { return !events->Hint()->isVisible(); }, TestPatienceMs));
    // The clock starts slightly after the timer was restarted, so the bound is 100 ms below the
    // interval.
    EXPECT_GE(clock.elapsed(), 1400);
    EXPECT_FALSE(events->Timer()->isActive());
}

TEST_F(AppLabelCopy, CopiesADisabledLabelButNothingElse)
{
    FLabel->setEnabled(false);
    QTest::mouseDClick(FLabel, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(Clipboard(), QStringLiteral("NIP: 123-456-32-18"));

    // The copy above changed the clipboard, so the marker text is put back before checking that
    // the next two clicks copy nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("przed"));
    QTest::mouseDClick(&FWindow, Qt::LeftButton, Qt::NoModifier, QPoint(295, 95));
    QTest::mouseDClick(FOther, Qt::RightButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_EQ(Clipboard(), QStringLiteral("przed"));
}

} // namespace
