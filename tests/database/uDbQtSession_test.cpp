/*
 * Checks that a password is masked in error texts where it stands as a whole, and not where its
 * letters happen to be part of a word.
 */
#include <database/uDbConnectionFactory.h>

#include <gtest/gtest.h>

namespace {

QString Text(const char *AText)
{
    return QString::fromUtf8(AText);
}

} // namespace

TEST(SqlServerPasswordMask, MasksOnlyWholeOccurrencesAndThePasswordField)
{
    struct TCase
    {
        const char *Text;
        const char *Password;
        const char *Masked;
    };
    // The password field is masked however short its value is, with its braces. In free text three
    // exclamation marks stay and four are masked. An empty password changes nothing.
    const TCase cases[] = {
        {"Timeout expired", "x", "Timeout expired"},
        {"Timeout expired", "pire", "Timeout expired"},
        {"Login failed: 'Tajne1' is wrong", "Tajne1", "Login failed: '***' is wrong"},
        {"Tajne1 Tajne1x Tajne1", "Tajne1", "*** Tajne1x ***"},
        {"bad string DRIVER={FreeTDS};UID={a};PWD={x};TDS_Version=7.4", "x",
         "bad string DRIVER={FreeTDS};UID={a};PWD=***;TDS_Version=7.4"},
        {"pwd=abc;uid=b", "abc", "pwd=***;uid=b"},
        {"-- !!! --", "!!!", "-- !!! --"},
        {"kod: --!!!!--", "!!!!", "kod: --***--"},
        {"no password", "", "no password"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(TDbConnectionFactory::MaskPassword(Text(c.Text), Text(c.Password)),
                  Text(c.Masked))
            << c.Text;
}
