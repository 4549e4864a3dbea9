/*
 * Checks the shared text helpers: trimming and squeezing, splitting around quotes, decoding by
 * byte order mark, and the Polish rules for sorting, letter case, accents and plurals. The helpers
 * are static and keep no state between the calls shown, so the tests can run in any order. Several
 * of them differ on purpose in what counts as blank or as the same letter, and the cases pin those
 * differences.
 */
#include <framework/uStringUtils.h>

#include <QStringList>

#include <algorithm>
#include <gtest/gtest.h>
#include <limits>

namespace {

TEST(StringUtils, TrimsEverythingUpToBlank)
{
    // Trimming from the right stops at once at the final U+00A0, so the control character and the
    // blank before it also stay.
    const QString text = QStringLiteral("\t\r\n \x01 ąb c\x1f \u00a0");
    // U+00A0 is above U+0020 and stays; control characters and blanks go.
    EXPECT_EQ(TStringUtils::Trim(text), QStringLiteral("ąb c\x1f \u00a0"));
    EXPECT_EQ(TStringUtils::Trim(QStringLiteral(" \t x \t ")), QStringLiteral("x"));
    EXPECT_EQ(TStringUtils::TrimLeft(QStringLiteral("  x  ")), QStringLiteral("x  "));
    EXPECT_EQ(TStringUtils::TrimRight(QStringLiteral("  x  ")), QStringLiteral("  x"));
    EXPECT_EQ(TStringUtils::Trim(QStringLiteral("   ")), QString());
}

TEST(StringUtils, SqueezesRunsOfWhiteSpaceAndControls)
{
    // A mixed run of blanks, tabs and line ends becomes one blank, and runs at either end vanish,
    // including the control character after the surname.
    EXPECT_EQ(TStringUtils::Squeeze(QStringLiteral("  Jan \t\r\n  Kowalski\x07 ")),
              QStringLiteral("Jan Kowalski"));
    // Unlike Trim, Squeeze treats U+00A0 as white space and replaces it with a plain blank.
    EXPECT_EQ(TStringUtils::Squeeze(QStringLiteral("a\u00a0\u00a0b")), QStringLiteral("a b"));
    EXPECT_EQ(TStringUtils::Squeeze(QString()), QString());
}

TEST(StringUtils, SplitsOnlyOutsideQuotes)
{
    struct Case
    {
        QString Text;
        QStringList Parts;
    };
    // Quotes stay in the parts, and the other kind of quote inside a quoted stretch has no effect.
    // A doubled quote needs no special care: in 'it''s;' the first closes and the next reopens, so
    // the separator is still inside. Empty text gives one empty part, not an empty list.
    const Case cases[] = {
        {QStringLiteral("a;b;;c"),
         {QStringLiteral("a"), QStringLiteral("b"), QString(), QStringLiteral("c")}},
        {QStringLiteral("Password=\"x;y\";Server=s"),
         {QStringLiteral("Password=\"x;y\""), QStringLiteral("Server=s")}},
        {QStringLiteral("'it''s;' ;\"a'b\";c"),
         {QStringLiteral("'it''s;' "), QStringLiteral("\"a'b\""), QStringLiteral("c")}},
        // An unclosed quote holds the rest of the text, separators included.
        {QStringLiteral("a;'b;c"), {QStringLiteral("a"), QStringLiteral("'b;c")}},
        {QString(), {QString()}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TStringUtils::SplitOutsideQuotes(c.Text, QLatin1Char(';')), c.Parts)
            << c.Text.toStdString();
}

TEST(StringUtils, DecodesFileTextByItsByteOrderMark)
{
    const QString text = QStringLiteral("Łódź=1");
    QByteArray utf16le("\xFF\xFE");
    QByteArray utf16be("\xFE\xFF");
    // The bytes are put together by hand so that they do not depend on the byte order of the
    // machine: Ł, U+0141, becomes 41 01 in the first array and 01 41 in the second.
    for (const QChar c : text) {
        utf16le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        utf16be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    const QByteArray utf8 = text.toUtf8();
    // A mark outranks the caller's choice, so both values of the flag must give the same text.
    for (const bool latin1 : {false, true}) {
        EXPECT_EQ(TStringUtils::DecodeWithByteOrderMark("\xEF\xBB\xBF" + utf8, latin1), text);
        EXPECT_EQ(TStringUtils::DecodeWithByteOrderMark(utf16le, latin1), text);
        EXPECT_EQ(TStringUtils::DecodeWithByteOrderMark(utf16be, latin1), text);
    }
    // Without a mark the caller decides: UTF-8, or one character per byte.
    EXPECT_EQ(TStringUtils::DecodeWithByteOrderMark(utf8, false), text);
    // Each UTF-8 byte becomes a character of its own, so the six characters of the text turn into
    // nine.
    EXPECT_EQ(TStringUtils::DecodeWithByteOrderMark(utf8, true), QString::fromLatin1(utf8));
    EXPECT_EQ(TStringUtils::DecodeWithByteOrderMark(QByteArray(), false), QString());
}

TEST(StringUtils, UpperCasesAsciiLettersOnly)
{
    EXPECT_EQ(TStringUtils::AsciiUpper(QStringLiteral("revenue_ąż1")),
              QStringLiteral("REVENUE_ąż1"));
    EXPECT_TRUE(TStringUtils::SameTextAscii(QStringLiteral("Admin"), QStringLiteral("ADMIN")));
    // Letters outside ASCII are compared exactly, so a difference in the case of Ł makes two
    // different texts.
    EXPECT_FALSE(TStringUtils::SameTextAscii(QStringLiteral("Łukasz"), QStringLiteral("łukasz")));
}

TEST(StringUtils, SortsInPolishOrder)
{
    // Plain code point order would put Ć, Ł and Ż after every ASCII letter; in Polish order each
    // follows its base letter, as Ćma follows Cebula and precedes Lis.
    QStringList names = {QStringLiteral("Żak"),   QStringLiteral("Zając"), QStringLiteral("Łoś"),
                         QStringLiteral("Lis"),   QStringLiteral("Ćma"),   QStringLiteral("Cebula"),
                         QStringLiteral("Mrówka")};
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return TStringUtils::ComparePolish(a, b) < 0;
    });
    const QStringList expected = {QStringLiteral("Cebula"), QStringLiteral("Ćma"),
                                  QStringLiteral("Lis"),    QStringLiteral("Łoś"),
                                  QStringLiteral("Mrówka"), QStringLiteral("Zając"),
                                  QStringLiteral("Żak")};
    EXPECT_EQ(names, expected);
    // Three strengths of comparison: the first ignores case, the second respects it, and the last
    // ignores both case and accents, taking ł for l.
    EXPECT_EQ(TStringUtils::ComparePolishCI(QStringLiteral("łoś"), QStringLiteral("ŁOŚ")), 0);
    EXPECT_NE(TStringUtils::ComparePolish(QStringLiteral("łoś"), QStringLiteral("ŁOŚ")), 0);
    EXPECT_EQ(TStringUtils::ComparePolishCIAI(QStringLiteral("Łódź"), QStringLiteral("lodz")), 0);
}

TEST(StringUtils, ChangesCaseAndAccentsOfPolishLetters)
{
    EXPECT_EQ(TStringUtils::PolishUpper(QStringLiteral("zażółć gęślą jaźń")),
              QStringLiteral("ZAŻÓŁĆ GĘŚLĄ JAŹŃ"));
    EXPECT_EQ(TStringUtils::PolishLower(QStringLiteral("ZAŻÓŁĆ")), QStringLiteral("zażółć"));
    // Ł has no Unicode decomposition into L and a mark, so removing combining marks alone would
    // leave it unchanged.
    EXPECT_EQ(TStringUtils::Unaccent(QStringLiteral("Zażółć Gęślą Jaźń ŁÓDŹ")),
              QStringLiteral("Zazolc Gesla Jazn LODZ"));
}

TEST(StringUtils, ChoosesThePolishFormForACount)
{
    struct Case
    {
        qint64 Count;
        const char *Form;
    };
    // Exactly 1 takes the first form. Endings 2 to 4 take the second, except 12 to 14, so 22 and
    // 122 give "kopie" but 12 and 112 give "kopii". 21 and 101 take the third form despite ending
    // in 1. The sign is ignored, which matters for the minimum: its magnitude does not fit in
    // qint64, so it cannot simply be negated.
    const Case cases[] = {{0, "kopii"},
                          {1, "kopię"},
                          {2, "kopie"},
                          {4, "kopie"},
                          {5, "kopii"},
                          {11, "kopii"},
                          {12, "kopii"},
                          {14, "kopii"},
                          {21, "kopii"},
                          {22, "kopie"},
                          {24, "kopie"},
                          {101, "kopii"},
                          {112, "kopii"},
                          {122, "kopie"},
                          {-1, "kopię"},
                          {-3, "kopie"},
                          {-5, "kopii"},
                          {std::numeric_limits<qint64>::min(), "kopii"},
                          {std::numeric_limits<qint64>::max(), "kopii"}};
    for (const Case &c : cases)
        EXPECT_EQ(TStringUtils::PolishPlural(c.Count, QStringLiteral("kopię"),
                                             QStringLiteral("kopie"), QStringLiteral("kopii")),
                  QString::fromUtf8(c.Form))
            << c.Count;
}

TEST(StringUtils, FindsWhiteSpaceAndControlCharacters)
{
    EXPECT_TRUE(TStringUtils::HasWhiteSpaceOrControl(QStringLiteral("a b")));
    EXPECT_TRUE(TStringUtils::HasWhiteSpaceOrControl(QStringLiteral("a\x01")));
    EXPECT_TRUE(TStringUtils::HasWhiteSpaceOrControl(QStringLiteral("a\u00a0")));
    EXPECT_FALSE(TStringUtils::HasWhiteSpaceOrControl(QStringLiteral("łoś")));
    // HasControlChars looks for control characters alone, so line ends count and the plain blank
    // in the next check does not.
    EXPECT_TRUE(TStringUtils::HasControlChars(QStringLiteral("x\r\ny")));
    EXPECT_FALSE(TStringUtils::HasControlChars(QStringLiteral("x y")));
}

} // namespace
