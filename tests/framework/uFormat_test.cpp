/*
 * Pins down what Format makes of a pattern and its arguments by running tables of cases through
 * it. One table holds exact results, the other patterns that must raise EConvertError; both use
 * FormatCase, whose expected text is the output in the first and the error message in the second.
 * A last test shows that text put in from an argument is not read as a pattern again.
 */
#include <framework/uAppError.h>
#include <framework/uFormat.h>
#include <framework/uMoney.h>

#include <gtest/gtest.h>
#include <limits>

namespace {

struct FormatCase
{
    const char *pattern;
    TFormatArgs args;
    const char *expected;
};

TEST(Format, FormatsTheProgramsPatterns)
{
    // A precision on an integer pads with zeros after the sign, so -7 with %.3d gives -007. %u
    // goes by the argument's own width: an int of -1 becomes 2^32-1, a 64-bit -1 becomes 2^64-1.
    // An index also moves the position: after %1:s and %0:s the plain %s takes argument 1, hence
    // "b a b". Raw money counts ten-thousandths, so raw 5 is 0.0005 and shows as 0,00.
    const FormatCase cases[] = {
        {"Nie można utworzyć katalogu \"%s\".",
         {QStringLiteral("/tmp/ą")},
         "Nie można utworzyć katalogu \"/tmp/ą\"."},
        {"%d powtórzeniach", {5}, "5 powtórzeniach"},
        {"%d", {-42}, "-42"},
        {"%.3d", {7}, "007"},
        {"%.3d", {-7}, "-007"},
        {"%5d|%-5d|", {42, 42}, "   42|42   |"},
        {"%u", {-1}, "4294967295"},
        {"%u", {-1LL}, "18446744073709551615"},
        {"kod 0x%.8x.", {0xC000000Du}, "kod 0xC000000D."},
        {"kod 0x%.8x.", {static_cast<int>(0xC000000Du)}, "kod 0xC000000D."},
        {"%x", {255}, "FF"},
        {"%f", {1.5}, "1,50"},
        {"%.1f MB", {12.34}, "12,3 MB"},
        {"%.0f", {2.5}, "3"},
        {"%.2f", {-0.001}, "0,00"},
        {"%n", {1234567.891}, "1 234 567,89"},
        {"%m", {TMoney::FromRaw(12345000)}, "1 234,50 zł"},
        {"%.2f", {TMoney::FromRaw(5)}, "0,00"},
        {"%e", {1234.5}, "1,23450000000000E+003"},
        {"%g", {0.5}, "0,5"},
        {"%s i %s", {QStringLiteral("a"), QStringLiteral("b")}, "a i b"},
        {"%1:s %0:s %s", {QStringLiteral("a"), QStringLiteral("b")}, "b a b"},
        {"%.2s|%6s|%-6s|",
         {QStringLiteral("abcdef"), QStringLiteral("ab"), QStringLiteral("ab")},
         "ab|    ab|ab    |"},
        {"%*d", {4, 7}, "   7"},
        {"100%%", {}, "100%"},
        {"", {}, ""},
        {"%D %S", {3, QStringLiteral("x")}, "3 x"},
    };
    for (const FormatCase &c : cases)
        EXPECT_EQ(Format(QString::fromUtf8(c.pattern), c.args), QString::fromUtf8(c.expected))
            << c.pattern;
}

TEST(Format, RaisesWhenThePatternDoesNotFitItsArguments)
{
    // The two messages are distinct: an index or specifier with no argument left reports a missing
    // argument, anything else a bad format. Integers are not converted for %f. Cut to 32 bits, the
    // lowest qint64 would be 0 and -4294967295 would be 1, both harmless-looking, so these cases
    // need the check made on the full value.
    const FormatCase cases[] = {
        {"%d", {QStringLiteral("tekst")}, "Format '%d' nieprawidłowy lub niezgodny z argumentem"},
        {"%s", {5}, "Format '%s' nieprawidłowy lub niezgodny z argumentem"},
        {"%f", {5}, "Format '%f' nieprawidłowy lub niezgodny z argumentem"},
        {"%d i %d", {5}, "Brak argumentu dla formatu '%d i %d'"},
        {"%q", {5}, "Format '%q' nieprawidłowy lub niezgodny z argumentem"},
        {"koniec %", {}, "Format 'koniec %' nieprawidłowy lub niezgodny z argumentem"},
        {"%5:s", {QStringLiteral("a")}, "Brak argumentu dla formatu '%5:s'"},
        // Widths and precisions past a million, written or taken from the arguments.
        {"%2000000d", {1}, "Format '%2000000d' nieprawidłowy lub niezgodny z argumentem"},
        {"%*d", {2000000000, 1}, "Format '%*d' nieprawidłowy lub niezgodny z argumentem"},
        {"%.*f", {2000000000, 1.5}, "Format '%.*f' nieprawidłowy lub niezgodny z argumentem"},
        // Below zero, also a 64-bit value whose low half would be a width of 300 million.
        {"%*d", {-1, 1}, "Format '%*d' nieprawidłowy lub niezgodny z argumentem"},
        {"%*d",
         {qint64(-4294967296LL + 300000000LL), 1},
         "Format '%*d' nieprawidłowy lub niezgodny z argumentem"},
        {"%*d",
         {std::numeric_limits<qint64>::min(), 1},
         "Format '%*d' nieprawidłowy lub niezgodny z argumentem"},
        {"%.*f",
         {qint64(-4294967295LL), 1.5},
         "Format '%.*f' nieprawidłowy lub niezgodny z argumentem"},
    };
    for (const FormatCase &c : cases) {
        try {
            Format(QString::fromUtf8(c.pattern), c.args);
            // Reached only when Format returned normally; the loop still goes on to the next case.
            ADD_FAILURE() << "no error for " << c.pattern;
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.expected));
        }
    }
}

TEST(Format, LeavesPercentSignsInArgumentsAlone)
{
    // Read a second time, the inserted %d would find no argument and raise.
    EXPECT_EQ(Format(QStringLiteral("%s"), {QStringLiteral("50%d")}), QStringLiteral("50%d"));
}

} // namespace
