/*
 * Checks a length limit attached to a plain text memo, one memo going through all steps in turn.
 * The text left by one step is the start of the next, so the order of the steps matters.
 */
#include <framework/uAppMemoLimit.h>

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>
#include <support/TestSupport.h>

namespace {

// Typing, pasting and text set by the program all stop at the limit; what lies after the
// place of a paste is kept.
TEST(AppMemoLimit, TypedAndPastedTextStopsAtTheLimit)
{
    QPlainTextEdit memo;
    TAppMemoLimit::Attach(&memo, 10);
    EXPECT_EQ(TAppMemoLimit::MaxLength(&memo), 10);
    memo.show();
    memo.setFocus();
    QTest::keyClicks(&memo, QStringLiteral("abcdefghijKL"));
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("abcdefghij"));

    memo.setPlainText(QStringLiteral("start end"));
    QTextCursor cursor = memo.textCursor();
    // "start end" has 9 characters, so with a limit of 10 one more fits. Only the first letter of
    // the pasted text goes in at position 6, and the cursor ends at 7.
    cursor.setPosition(6);
    memo.setTextCursor(cursor);
    QApplication::clipboard()->setText(QStringLiteral("ŁÓDŹ-1234"));
    QTest::keyClick(&memo, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("start Łend"));
    EXPECT_EQ(memo.textCursor().position(), 7);
    cursor.setPosition(2);
    memo.setTextCursor(cursor);
    QTest::keyClick(&memo, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("start Łend")) << "a full memo takes nothing";

    memo.setPlainText(QStringLiteral("0123456789XYZ"));
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("0123456789"));
    // Five digits, a line break and four digits make exactly 10, so the letter typed at the end is
    // refused.
    memo.setPlainText(QStringLiteral("12345\n6789"));
    QTest::keyClick(&memo, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(&memo, Qt::Key_A);
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("12345\n6789")) << "a line break counts";

    // Attaching again replaces the limit: two more characters now fit, 12 in all.
    TAppMemoLimit::Attach(&memo, 12);
    QTest::keyClicks(&memo, QStringLiteral("ab"));
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("12345\n6789ab"));
}

} // namespace
