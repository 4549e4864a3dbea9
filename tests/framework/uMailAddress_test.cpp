/*
 * Checks the program's own, looser mail address syntax and the handling of address lists. Single
 * addresses go through IsValid, while Split, Join and IsValidList agree on how a typed list breaks
 * into parts.
 */
#include <framework/uMailAddress.h>

#include <gtest/gtest.h>

namespace {

TEST(MailAddress, AcceptsTheProgramsAddressSyntax)
{
    struct Case
    {
        QString Address;
        bool Valid;
    };
    // The two long rows bracket the length limit: 250 letters plus "@b.c" make 254 characters and
    // pass, 255 fail. A tab inside an address is accepted but a space is not.
    const Case cases[] = {
        {QStringLiteral("a@b.c"), true},
        {QStringLiteral("  anna.nowak@biuro.firma.pl\t"), true},
        {QStringLiteral("a..b@c..d"), true},
        {QStringLiteral("a\tb@c.d"), true},
        {QStringLiteral("@b.c"), false},
        {QStringLiteral("a@.c"), false},
        {QStringLiteral("a@bc"), false},
        {QStringLiteral("a@b.c."), false},
        {QStringLiteral("a b@c.d"), false},
        {QStringLiteral("a@b@c.d"), false},
        {QStringLiteral(""), false},
        {QString(250, QLatin1Char('a')) + QStringLiteral("@b.c"), true},
        {QString(251, QLatin1Char('a')) + QStringLiteral("@b.c"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TMailAddress::IsValid(c.Address), c.Valid) << c.Address.toStdString();
}

TEST(MailAddress, SplitsAndJoinsLists)
{
    // Comma and semicolon both separate. Parts are trimmed and blank ones dropped, so the trailing
    // "; ;" adds no entry.
    EXPECT_EQ(TMailAddress::Split(QStringLiteral(" a@b.pl , c@d.pl; ;")),
              QStringList({QStringLiteral("a@b.pl"), QStringLiteral("c@d.pl")}));
    EXPECT_EQ(TMailAddress::Join(QStringLiteral("a@b.pl,c@d.pl;")),
              QStringLiteral("a@b.pl; c@d.pl"));
    EXPECT_TRUE(TMailAddress::IsValidList(QStringLiteral("a@b.pl,c@d.pl;")));
    EXPECT_FALSE(TMailAddress::IsValidList(QStringLiteral("a@b.pl, c@d")));
    EXPECT_FALSE(TMailAddress::IsValidList(QStringLiteral("")));
    EXPECT_FALSE(TMailAddress::IsValidList(QStringLiteral(";;")));
}

} // namespace
