/*
 * Checks the option text built for a provider, where options given by the user take the place of
 * the defaults with the same name.
 */
#include <database/uDatabase.h>

#include <gtest/gtest.h>

namespace {

QString Text(const char *AText)
{
    return QString::fromUtf8(AText);
}

} // namespace

TEST(DatabaseModule, BuildsProviderOptions)
{
    struct TCase
    {
        const char *Provider;
        const char *Options;
        bool Windows;
        const char *Expected;
    };
    // An option counts as given with or without the provider's prefix. The compact provider drops
    // ForceCreateDatabase in both spellings, adds its Provider entry unless one is present, and
    // gets no Authentication entry even with Windows authentication on.
    const TCase cases[] = {
        {"SQLite", "", false, "SQLite.UseUnicode=True\r\nSQLite.LockingMode=lmNormal\r\n"},
        {"SQLite", "UseUnicode=False\r\nLockingMode=lmExclusive", false,
         "UseUnicode=False\r\nLockingMode=lmExclusive\r\n"},
        {"SQL Server", "", true, "SQL Server.Authentication=auWindows\r\n"},
        {"SQL Server", "Authentication=auServer", true, "Authentication=auServer\r\n"},
        {"SQL Server", "", false, ""},
        {"SQL Server Compact", "SQL Server.ForceCreateDatabase=True\r\nA=1", true,
         "A=1\r\nSQL Server.Provider=prCompact\r\n"},
        {"SQL Server Compact", "Provider=prCompact\r\nForceCreateDatabase=True", false,
         "Provider=prCompact\r\n"},
    };
    for (const TCase &c : cases) {
        TDbConnectionParams params;
        params.Provider = Text(c.Provider);
        params.SpecificOptions = Text(c.Options);
        params.WindowsAuthentication = c.Windows;
        EXPECT_EQ(TdmDatabase::BuildSpecificOptions(params), Text(c.Expected))
            << c.Provider << " " << c.Options;
    }
}
