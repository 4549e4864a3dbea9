/*
 * Checks the rules for a user's permission sets, first on single sets and then on a table with one
 * set per program function. Two rules run through both: a set that is not empty contains the view,
 * and nothing outside a function's offer is kept. TPermissionTable applies them on Load, on bulk
 * changes and on single ticks, looking functions up by code without regard to case.
 */
#include <users/uPermissionTable.h>

#include <gtest/gtest.h>

namespace {

const TUserPermissions ViewAndPrint{upView, upPrint};
const TUserPermissions All{upView, upAdd, upEdit, upDelete, upPrint, upSend, upReceive};

// One click on a check box: the set before it, what the function offers, the box and its new
// state, and the set expected afterwards.
struct TTickCase
{
    TUserPermissions Set;
    TUserPermissions Available;
    TUserPermission Permission;
    bool Checked;
    TUserPermissions Result;
    const char *Why;
};

TEST(PermissionRule, TheViewComesWithEveryOtherPermissionAndGoesWithThem)
{
    const TTickCase cases[] = {
        {{}, All, upEdit, true, {upView, upEdit}, "another permission ticks the view"},
        {{upView, upEdit, upPrint}, All, upView, false, {}, "no view clears the set"},
        {{upView, upEdit, upPrint}, All, upEdit, false, ViewAndPrint, "the view stays"},
        {{upView}, ViewAndPrint, upAdd, true, {upView}, "what is not offered is not added"},
        {{upView, upAdd, upPrint},
         ViewAndPrint,
         upPrint,
         true,
         ViewAndPrint,
         "what is not offered goes"},
        {{upView, upPrint}, ViewAndPrint, upPrint, false, {upView}, "the last other one"},
    };
    // The whole resulting set is compared, so a permission that wrongly stays or appears fails the
    // case as well.
    for (const TTickCase &c : cases)
        EXPECT_EQ(TickPermission(c.Set, c.Available, c.Permission, c.Checked).ToByte(),
                  c.Result.ToByte())
            << c.Why;
    // Sending is not offered and goes, printing stays and brings the view with it. An empty set
    // stays empty: the view is not added to nothing.
    EXPECT_EQ(OfferedPermissions({upPrint, upSend}, ViewAndPrint), ViewAndPrint);
    EXPECT_EQ(OfferedPermissions({}, ViewAndPrint), TUserPermissions());
}

// The table holds only what the catalogue offers, never an empty set, and keeps the sets of
// codes the catalogue no longer has.
TEST(PermissionTable, BulkChangesFollowEachFunctionsOffer)
{
    const TAppFunctions functions = {
        {QStringLiteral("REJESTR"),
         QStringLiteral("Rejestr"),
         QStringLiteral("Ewidencja"),
         {upView, upAdd, upEdit, upDelete, upPrint}},
        {QStringLiteral("RAPORT"), QStringLiteral("Raport"), QString(), ViewAndPrint},
    };
    TPermissionTable table;
    // The stored code is in lower case and its set lacks the view, so loading has to match and
    // normalise it. STARA is in no catalogue entry: it reads as empty and cannot be set, but is
    // kept.
    table.Load(functions, {{QStringLiteral("raport"), {upPrint, upSend}},
                           {QStringLiteral("STARA"), {upView}}});
    EXPECT_EQ(table.Get(QStringLiteral("RAPORT")), ViewAndPrint);
    EXPECT_EQ(table.Get(QStringLiteral("STARA")), TUserPermissions()) << "not in the catalogue";
    EXPECT_FALSE(table.Set(QStringLiteral("STARA"), {upView}));

    // Each function gets its own full offer, so REJESTR receives five permissions and RAPORT two.
    table.GrantAll();
    EXPECT_EQ(table.Get(QStringLiteral("rejestr")), functions.at(0).Available);
    table.GrantViewOnly();
    EXPECT_EQ(table.Get(QStringLiteral("REJESTR")), TUserPermissions{upView});
    EXPECT_EQ(table.Get(QStringLiteral("RAPORT")), TUserPermissions{upView});
    EXPECT_TRUE(table.Tick(QStringLiteral("RAPORT"), upPrint, true));
    EXPECT_FALSE(table.Tick(QStringLiteral("RAPORT"), upEdit, true)) << "not offered";
    EXPECT_EQ(table.Get(QStringLiteral("RAPORT")), ViewAndPrint);
    // Clearing drops the rows of catalogue functions entirely; the one left is the set the table
    // does not manage.
    table.Clear();
    ASSERT_EQ(table.Permissions().size(), 1);
    EXPECT_EQ(table.Permissions().at(0).FunctionCode, QStringLiteral("STARA"));
}

} // namespace
