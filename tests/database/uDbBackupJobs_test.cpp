/*
 * Checks the decisions taken before a backup or restore runs, without a window or a server: how a
 * size is shown, which file and routine are chosen, and whether a connection can be backed up at
 * all.
 */
#include "support/TestSupport.h"

#include <database/uDbBackupJobs.h>
#include <database/uDbZipBackup.h>
#include <platform/uPlatform.h>

#include <gtest/gtest.h>

namespace {

QString Text(const char *AText)
{
    return QString::fromUtf8(AText);
}

TDbConnectionParams Params(const char *AProvider, const char *ADatabase)
{
    TDbConnectionParams params;
    params.Provider = Text(AProvider);
    params.Database = Text(ADatabase);
    return params;
}

const QDateTime Time(QDate(2026, 12, 14), QTime(17, 56, 8));

} // namespace

// The unit is chosen from the exact byte count and rounding comes after, so one byte below a limit
// keeps the smaller unit: 1048575 shows as 1024 KB, 1048576 as 1,0 MB. 1536 bytes are 1.5 KB and
// round to 2 KB.
TEST(DbBackupJobs, ShowsSizesInTheirUnit)
{
    struct Case
    {
        qint64 Bytes;
        const char *Text;
    };
    const Case cases[] = {
        {0, "0 KB"},
        {1536, "2 KB"},
        {1048575, "1024 KB"},
        {1048576, "1,0 MB"},
        {1073741823, "1024,0 MB"},
        {1073741824, "1,0 GB"},
        {5LL * 1073741824 / 2, "2,5 GB"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TDbBackupJobs::SizeText(c.Bytes), Text(c.Text)) << c.Bytes;
}

TEST(DbBackupJobs, ChooseTheFileAndTheRoutineOfABackupOrRestore)
{
    TTestFolder common;
    TPlatform::Overrides().CommonAppDataFolder = common.Path();
    TDbZipMode off;
    TDbZipMode zip;
    zip.Active = true;
    zip.Directory = QStringLiteral("/srv/zip");

    // The folder is trimmed and joined with the separator it already uses, without doubling one at
    // its end. The dot in K.a is dropped from the file name. Zip stays false for SQLite although
    // its archive is a .zip file.
    TDbBackupTarget target = TDbBackupJobs::BackupTarget(Params("SQLite", "/d/Kolvarina.db"),
                                                         QStringLiteral(" /k "), off, Time);
    EXPECT_EQ(target.FileName, QStringLiteral("/k/Kolvarina_20261214_175608.zip"));
    EXPECT_FALSE(target.Zip);
    EXPECT_FALSE(target.Network);

    target = TDbBackupJobs::BackupTarget(Params("SQL Server", "K.a"), QStringLiteral("D:\\Kopie"),
                                         off, Time);
    EXPECT_EQ(target.FileName, QStringLiteral("D:\\Kopie\\Ka_20261214_175608.bak"));
    EXPECT_FALSE(target.Zip);
    target = TDbBackupJobs::BackupTarget(Params("SQL Server", "K.a"), QStringLiteral("/srv/zip/"),
                                         zip, Time);
    EXPECT_EQ(target.FileName, QStringLiteral("/srv/zip/Ka_20261214_175608.zip"));
    EXPECT_TRUE(target.Zip);
    target = TDbBackupJobs::BackupTarget(Params("SQL Server", "K.a"),
                                         QStringLiteral("\\\\nas\\kopie"), off, Time);
    EXPECT_TRUE(target.Network);
    EXPECT_EQ(target.FileName, QStringLiteral("\\\\nas\\kopie\\Ka_20261214_175608.bak"));

    struct Case
    {
        const char *Provider;
        const char *File;
        bool ZipActive;
        bool Zip;
        const char *Safety;
        bool Network;
    };
    // For SQL Server, Zip is set by the file's extension in either case or by the active mode. A
    // .ZIP file with the mode off is the one case with no safety folder.
    const Case cases[] = {
        {"SQLite", "/k/a.zip", false, false, "/k", false},
        {"SQL Server", "D:\\k.bak", false, false, "/k", false},
        {"SQL Server", "D:\\k.ZIP", false, true, "", false},
        {"SQL Server", "D:\\k.bak", true, true, "/k", false},
        {"SQL Server", "\\\\nas\\k.bak", false, false, "/k", true},
    };
    for (const Case &c : cases) {
        const TDbRestoreRequest request =
            TDbBackupJobs::RestoreRequest(Params(c.Provider, "Kolvarina"), Text(c.File),
                                          QStringLiteral(" /k "), c.ZipActive ? zip : off);
        EXPECT_EQ(request.Zip, c.Zip) << c.File;
        EXPECT_EQ(request.SafetyFolder, Text(c.Safety)) << c.File;
        EXPECT_EQ(request.Network, c.Network) << c.File;
    }
    // The provider is matched without regard to case but as a whole name, and a database of blanks
    // counts as none.
    EXPECT_TRUE(TDbBackupJobs::IsUsable(Params("sqlite", "a.db")));
    EXPECT_FALSE(TDbBackupJobs::IsUsable(Params("SQL Server", " ")));
    EXPECT_FALSE(TDbBackupJobs::IsUsable(Params("SQL Server Compact", "a.sdf")));
    // The overrides are shared by the whole test program, so the temporary folder must not stay
    // set after this test.
    TPlatform::ResetOverrides();
}
