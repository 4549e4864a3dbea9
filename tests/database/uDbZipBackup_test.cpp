/*
 * Drives `TDbZipBackup` against a scripted SQL Server and checks the files it leaves on disk. The
 * scripted BACKUP writes a real ".bak" into the working folder, the code under test packs it into
 * a ZIP, and a restore unpacks it again and hands the path back to the scripted RESTORE, which
 * records the path and the bytes it read. The fixture fixes the clock and moves the common data
 * folder to a temporary one, so archive names and folders are known beforehand. Failure cases
 * damage archives byte by byte, or move the server to another computer, and then check the Polish
 * message and that no working file stays behind.
 */
#include "SqlServerSetupFakes.h"
#include "support/TestSupport.h"
#include "support/database/FakeDbSession.h"
#include "support/database/HandMadeZip.h"
#include "support/database/TestDatabase.h"

#include <database/uDbArchive.h>
#include <database/uDbFileBackup.h>
#include <database/uDbZipBackup.h>
#include <platform/uPlatform.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

namespace {

// The expected messages hold Polish letters as UTF-8 bytes, so they are decoded explicitly before
// they are compared.
QString Text(const char *AText)
{
    return QString::fromUtf8(AText);
}

// Shows up in file names as "20261214_175608". Since the clock stands still, two backups of one
// database in a test get the same stamp, which the overwrite and "_2" checks depend on.
const QDateTime BackupTime(QDate(2026, 12, 14), QTime(17, 56, 8));

// A missing parameter gives an empty string, so a statement without the expected path makes the
// scripted server fail to open its file.
QString ParamOf(const TDbStatement &AStatement, const QString &AName)
{
    for (const TDbParam &param : AStatement.Params) {
        if (param.Name == AName)
            return param.Value.toString();
    }
    return QString();
}

// A file that can't be opened and an empty file both give an empty array; the scripted RESTORE
// treats the two alike.
QByteArray FileBytes(const QString &AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The assertion records the failure but leaves just this function, so the calling test goes on.
// The data is complete on disk once the local `QFile` is destroyed on return.
void WriteFile(const QString &AFileName, const QByteArray &AData)
{
    QFile file(AFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(AData);
}

// Lists folders and hidden files too, so a leftover partial or working file shows up whatever its
// name. The result is sorted by name, which lets tests compare it with a fixed list.
QStringList FolderEntries(const QString &AFolder)
{
    return QDir(AFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                   QDir::Name);
}

// Joins the names into one string, so a single comparison covers both the content and the order of
// a list.
QString TrimmedList(const QStringList &AList)
{
    return AList.join(QStringLiteral(", "));
}

// A SQL Server on this computer as far as the files go: a backup writes a ".bak" at the
// path it is given, the verification and the restore read it, xp_delete_file deletes it.
class ZipBackup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Redirects the default backup folder and the working folder below it, which are derived
        // from this path, into a temporary folder.
        TPlatform::Overrides().CommonAppDataFolder = FCommon.Path();
        TDbMaintenance::SetNowForTests([] { return BackupTime; });
        // Answers the query that tells where the server runs: computer PC1, the same name as in
        // `Params()`. One test replaces this answer to put the server elsewhere.
        Script().AnswerRows(
            QStringLiteral("ComputerNamePhysicalNetBIOS"),
            {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")},
            {{QStringLiteral("PC1"), 4, QStringLiteral("Express Edition"),
              QStringLiteral("16.0.1000.6")}});
    }
    void TearDown() override
    {
        // The clock, the overrides and both hooks are global to the process. They have to be
        // cleared here because some of the hooks capture the fixture or a test's locals, and
        // because a later test would otherwise inherit them.
        TDbMaintenance::SetNowForTests({});
        TPlatform::ResetOverrides();
        DbBackupStepHookForTests = nullptr;
        DbFileSystemTypeForTests = nullptr;
    }

    // Looks the script up on every call, so a test that puts a new script into `FServer` reaches
    // the new one from then on.
    TFakeDbScript &Script() { return *FServer.Script; }

    // The rest of what a backup and a restore ask; a test's own rules come first.
    void ScriptServer()
    {
        TFakeDbScript &script = Script();
        script.AnswerValue(QStringLiteral("COUNT(*) FROM sys.databases"), 1);
        // Creates the file at the path in parameter "plik". A folder that does not exist makes the
        // open fail, and that is raised as a database error, just as a server would report it.
        script.AnswerWith(
            QStringLiteral("BACKUP DATABASE"), [this](const TDbStatement &AStatement) {
                const QString file = ParamOf(AStatement, QStringLiteral("plik"));
                QFile bak(file);
                if (!bak.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    throw EDbError(QStringLiteral("Cannot open backup device '%1'.").arg(file));
                bak.write(BakContent());
                // Recorded after the file is open, so `Written` lists the backups that were really
                // made, in order.
                Written.append(file);
                return TDbResult();
            });
        // Checks just that the file exists. Damage to the content is therefore not noticed here
        // and has to be found by the archive's own check.
        script.AnswerWith(QStringLiteral("RESTORE VERIFYONLY"), [](const TDbStatement &AStatement) {
            if (!QFileInfo::exists(ParamOf(AStatement, QStringLiteral("plik"))))
                throw EDbError(QStringLiteral("Cannot open backup device."));
            return TDbResult();
        });
        // The result of the removal is ignored, so deleting a file that is already gone counts as
        // success.
        script.AnswerWith(QStringLiteral("xp_delete_file"), [](const TDbStatement &AStatement) {
            QFile::remove(ParamOf(AStatement, QStringLiteral("plik")));
            return TDbResult();
        });
        // Describes a file with one backup set, at position 1, made by major version 16. The
        // server's own version below is also 16, so the backup is not newer than the server
        // restoring it.
        script.AnswerRows(QStringLiteral("RESTORE HEADERONLY"),
                          {QStringLiteral("Position"), QStringLiteral("DatabaseName"),
                           QStringLiteral("SoftwareVersionMajor")},
                          {{1, QStringLiteral("Kolvarina"), 16}});
        script.AnswerValue(QStringLiteral("ProductMajorVersion"), 16);
        script.AnswerValue(QStringLiteral("state_desc"), QStringLiteral("ONLINE"));
        script.AnswerWith(QStringLiteral("RESTORE DATABASE"),
                          [this](const TDbStatement &AStatement) {
                              const QString file = ParamOf(AStatement, QStringLiteral("plik"));
                              RestoredFrom = file;
                              // The bytes are read during the statement, because the unpacked
                              // working copy is deleted before `Restore` returns and could not be
                              // compared afterwards.
                              RestoredBytes = FileBytes(file);
                              if (RestoredBytes.isEmpty())
                                  throw EDbError(QStringLiteral("Cannot open backup device."));
                              return TDbResult();
                          });
    }

    QByteArray BakContent() const
    {
        // The content is the same on each call, so a test can compare restored bytes with a fresh
        // copy. The numbers start 0, 7919, 5831 (2 * 7919 = 15838, less 10007) and come to about
        // 98,000 bytes. The largest product, 19999 * 7919, still fits an int.
        QByteArray bytes("kopia bazy Kolvarina\n");
        for (int i = 0; i < 20000; ++i)
            bytes += QByteArray::number(i * 7919 % 10007) + ' ';
        return bytes;
    }

    TDbConnectionParams Params() const
    {
        TDbConnectionParams params;
        params.Provider = QStringLiteral("SQL Server");
        params.Server = QStringLiteral("PC1\\QVR");
        params.Database = QStringLiteral("Kolvarina");
        params.UserName = QStringLiteral("sa");
        params.Password = QStringLiteral("x");
        return params;
    }

    QString ZipFolder() const { return TDbZipBackup::DefaultDirectory(); }
    // Computed from the fixed time, so each call gives the same path, ending in
    // "Kolvarina_20261214_175608.zip". A second backup to it therefore meets the first one's file.
    QString Archive() const
    {
        return TDbZipBackup::ArchiveFileName(ZipFolder(), QStringLiteral("Kolvarina"), BackupTime);
    }

    // These members are built before `SetUp` runs, which is why it can already use the temporary
    // folder and the script.
    TTestDataDirectory FData;
    TTestFolder FCommon;
    TTestFolder FFolder;
    TFakeSqlServerSystem FSystem;
    TFakeSqlServer FServer;
    QStringList Written;
    // Path and content seen by the latest RESTORE DATABASE. If the bytes are still empty at the
    // end of a test, the server was given no readable backup.
    QString RestoredFrom;
    QByteArray RestoredBytes;
};

} // namespace

// Runs without the fixture, so it sets the folder override and the file system hook itself and
// clears both at the end.
TEST(ZipBackupFolders, NormaliseAndTellNetworkPaths)
{
    TTestFolder common;
    TPlatform::Overrides().CommonAppDataFolder = common.Path();
    struct Case
    {
        const char *Directory;
        QString Expected;
    };
    // Outer spaces and a trailing separator are dropped, but a root keeps its separator: "C:"
    // without it would mean the current folder of that drive, and "/" would become empty. An empty
    // setting falls back to the default folder.
    const Case cases[] = {
        {"C:\\", QStringLiteral("C:\\")},
        {" D:\\Kopie\\ ", QStringLiteral("D:\\Kopie")},
        {"/srv/kopie/", QStringLiteral("/srv/kopie")},
        {"/", QStringLiteral("/")},
        {"", common.Path() + QStringLiteral("/QVR Software/Kopie")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TDbZipBackup::NormalizeDirectory(Text(c.Directory)), c.Expected) << c.Directory;
    EXPECT_EQ(TDbZipBackup::WorkDirectory(),
              common.Path() + QStringLiteral("/QVR Software/Kopie/Robocze"));

    // Supplies the file system type by path, so "/mnt/nas/kopie/nowy" counts as a network path
    // through "nfs4" with no such mount on the machine.
    DbFileSystemTypeForTests = [](const QString &APath) {
        return APath.startsWith(QStringLiteral("/mnt/nas")) ? QByteArray("nfs4")
                                                            : QByteArray("ext4");
    };
    struct NetworkCase
    {
        const char *Path;
        bool Network;
    };
    // Two leading backslashes alone don't decide it: "\\?\UNC\" is the long form of a share, while
    // "\\?\C:\" is a local drive. A relative or an empty path is taken as local.
    const NetworkCase network[] = {
        {"\\\\serwer\\kopie", true},
        {"\\\\?\\UNC\\serwer\\kopie", true},
        {"\\\\?\\C:\\Kopie", false},
        {"C:\\Kopie", false},
        {"/mnt/nas/kopie/nowy", true},
        {"/home/jan/kopie", false},
        {"kopie", false},
        {"", false},
    };
    for (const NetworkCase &c : network)
        EXPECT_EQ(IsNetworkPath(Text(c.Path)), c.Network) << c.Path;
    DbFileSystemTypeForTests = nullptr;
    TPlatform::ResetOverrides();
}

TEST(ZipBackupArchives, TellWhatIsWrongWithAnEntry)
{
    TTestFolder folder;
    const QString bak = folder.FilePath(QStringLiteral("k.bak"));
    // 300006 bytes in all; the size checks below compare against this number.
    WriteFile(bak, QByteArray(300000, 'k') + "koniec");
    const QString zip = folder.FilePath(QStringLiteral("k.zip"));
    TDbZipBackup::ZipAndVerify(bak, zip, QStringLiteral("Kolvarina"));
    EXPECT_NO_THROW(VerifyZippedBackup(zip, QStringLiteral("k.bak"), QFileInfo(bak).size()));
    // The third argument of `ZipAndVerify` is kept as the archive comment, which later tells apart
    // databases whose file names coincide.
    EXPECT_EQ(TDbArchive::Comment(zip), QStringLiteral("Kolvarina"));

    // Returns an empty string when the call succeeds, so a check that wrongly passes shows up as a
    // mismatch with the expected message. Exceptions of other types go through and fail the test.
    const auto failure = [](const std::function<void()> &ACall) {
        try {
            ACall();
        } catch (const EInOutError &e) {
            return e.Message();
        }
        return QString();
    };
    // The size given here is wrong as well, yet the missing entry is what gets reported, so the
    // entry is looked up before sizes are compared.
    EXPECT_EQ(failure([&] { VerifyZippedBackup(zip, QStringLiteral("inny.bak"), 1); }),
              Text("w archiwum nie ma pliku kopii"));
    // The name is right but 5 is not 300006, so the entry is refused for its size.
    EXPECT_EQ(failure([&] { VerifyZippedBackup(zip, QStringLiteral("k.bak"), 5); }),
              Text("rozmiar kopii w archiwum jest inny niż rozmiar pliku kopii"));
    // The recorded CRC-32 changed in both headers: the data no longer matches it.
    QByteArray bytes = FileBytes(zip);
    // The length is passed explicitly with each signature. The first one starts the entry's local
    // header, the second its record in the central directory.
    const qsizetype local = bytes.indexOf(QByteArray("PK\x03\x04", 4));
    const qsizetype central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
    ASSERT_GE(local, 0);
    ASSERT_GT(central, local);
    // The CRC-32 field lies 14 bytes into a local header and 16 bytes into a central one. XOR with
    // a nonzero value is certain to change the byte, and giving both copies the same change keeps
    // the headers in agreement, so it is the checksum of the data that fails.
    bytes[local + 14] = char(bytes[local + 14] ^ 0x55);
    bytes[central + 16] = char(bytes[central + 16] ^ 0x55);
    WriteFile(zip, bytes);
    EXPECT_EQ(
        failure([&] { VerifyZippedBackup(zip, QStringLiteral("k.bak"), QFileInfo(bak).size()); }),
        Text("suma kontrolna kopii w archiwum się nie zgadza"));
}

// Goes the whole way: back up, look at the archive and folders, restore from it, then restore once
// more.
TEST_F(ZipBackup, PacksTheServersBackupAndRestoresFromTheArchive)
{
    ScriptServer();
    QString error;
    ASSERT_TRUE(TDbZipBackup::Backup(Params(), Archive(), error)) << error.toStdString();
    const QString bak =
        TDbZipBackup::WorkDirectory() + QStringLiteral("/Kolvarina_20261214_175608.bak");
    // The server writes once, into the working folder and not next to the archive.
    EXPECT_EQ(Written, QStringList{bak});
    // The server is asked for a plain backup; the packing is left to the ZIP archive.
    EXPECT_TRUE(Script().CallsWith(QStringLiteral("COMPRESSION")).isEmpty());
    EXPECT_EQ(TDbArchive::EntryNames(Archive()),
              QStringList{QStringLiteral("Kolvarina_20261214_175608.bak")});
    EXPECT_TRUE(TDbZipBackup::IsArchiveOf(Archive(), QStringLiteral("Kolvarina")));
    // The ".bak" has been removed once it was packed.
    EXPECT_TRUE(FolderEntries(TDbZipBackup::WorkDirectory()).isEmpty());
    for (const QString &folder : {ZipFolder(), TDbZipBackup::WorkDirectory()}) {
        struct stat info = {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
        // The mask drops the file type and keeps the permission bits. 02770 gives owner and group
        // full access and others none; the leading 2 is the set-group-ID bit, which makes new
        // files in the folder take the folder's group.
        EXPECT_EQ(info.st_mode & 07777, 02770u) << folder.toStdString();
    }

    QStringList progress;
    const TDbRestoreResult result =
        TDbZipBackup::Restore(Params(), Archive(), QString(),
                              [&progress](const QString &AText) { progress.append(AText); });
    ASSERT_TRUE(result.Success) << result.Message.toStdString();
    // Compares every byte after packing and unpacking, so a shortened or altered copy would show.
    EXPECT_EQ(RestoredBytes, BakContent());
    // The unpacked file carries ".odtwarzana" before its extension, which sets it apart from the
    // name under which the server wrote the original backup.
    EXPECT_EQ(RestoredFrom, TDbZipBackup::WorkDirectory()
                                + QStringLiteral("/Kolvarina_20261214_175608.odtwarzana.bak"));
    // Before the restore the current database is itself backed up to an archive, named with the
    // same stamp plus a suffix.
    const QString safety =
        ZipFolder() + QStringLiteral("/Kolvarina_20261214_175608_przed_odtworzeniem.zip");
    EXPECT_EQ(result.SafetyBackupFile, safety);
    EXPECT_EQ(result.Message,
              Text("Odtworzono bazę Kolvarina z kopii %1. Kopia bazy sprzed odtworzenia: %2.")
                  .arg(Archive(), safety));
    EXPECT_EQ(progress.first(), Text("Rozpakowywanie kopii..."));
    EXPECT_TRUE(FolderEntries(TDbZipBackup::WorkDirectory()).isEmpty());
    // Both archives remain. "Robocze" is listed because the working folder lies inside the archive
    // folder and is kept even when empty.
    EXPECT_EQ(FolderEntries(ZipFolder()),
              (QStringList{QFileInfo(Archive()).fileName(), QFileInfo(safety).fileName(),
                           QStringLiteral("Robocze")}));

    // A second restore in the same second keeps the first safety archive.
    const TDbRestoreResult again = TDbZipBackup::Restore(Params(), Archive(), QString(), {});
    ASSERT_TRUE(again.Success) << again.Message.toStdString();
    // The first safety name is already taken, so a number is added instead of overwriting it.
    EXPECT_EQ(QFileInfo(again.SafetyBackupFile).fileName(),
              QStringLiteral("Kolvarina_20261214_175608_przed_odtworzeniem_2.zip"));
}

TEST_F(ZipBackup, AnArchiveThatFailsItsCheckIsNeverLeftAndTheOlderOneStays)
{
    ScriptServer();
    QString error;
    ASSERT_TRUE(TDbZipBackup::Backup(Params(), Archive(), error));
    // The second backup aims at this very file, so these bytes show whether it was touched.
    const QByteArray older = FileBytes(Archive());
    // Called at named steps of the backup. At "written" the new archive exists under its partial
    // name and has not yet taken the final one, which is the moment to damage it.
    DbBackupStepHookForTests = [this](const char *AStep) {
        if (QByteArray(AStep) != "written")
            return;
        const QString partial = TDbArchive::PartialName(Archive());
        QByteArray bytes = FileBytes(partial);
        // The entry's header and 29-character name end near byte 60 and its packed data runs far
        // beyond byte 600, so these 400 bytes fall inside the data and leave the headers intact.
        for (qsizetype i = 200; i < 600; ++i)
            bytes[i] = char(bytes[i] ^ 0x3C);
        WriteFile(partial, bytes);
    };
    EXPECT_FALSE(TDbZipBackup::Backup(Params(), Archive(), error));
    EXPECT_TRUE(
        error.startsWith(Text("Kopia bazy danych: nie można spakować kopii do pliku ZIP: ")))
        << error.toStdString();
    // The final name is taken over after a successful check, so the earlier archive is still there
    // byte for byte.
    EXPECT_EQ(FileBytes(Archive()), older);
    // The rejected partial file is gone too; hidden files would be listed here.
    EXPECT_EQ(FolderEntries(ZipFolder()),
              (QStringList{QFileInfo(Archive()).fileName(), QStringLiteral("Robocze")}));
    EXPECT_TRUE(FolderEntries(TDbZipBackup::WorkDirectory()).isEmpty());
}

TEST_F(ZipBackup, NeedsTheServerOnThisComputer)
{
    // The fixture's server runs here; this one runs elsewhere.
    FServer.Script = std::make_shared<TFakeDbScript>();
    // The new script answers this one query. No rule for a backup or a restore is set, since the
    // refusal has to come before either is attempted.
    Script().AnswerRows(
        QStringLiteral("ComputerNamePhysicalNetBIOS"),
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")},
        {{QStringLiteral("SERWER2"), 4, QStringLiteral("Express"), QStringLiteral("16.0")}});
    QString error;
    EXPECT_FALSE(TDbZipBackup::Backup(Params(), Archive(), error));
    EXPECT_EQ(
        error,
        Text(
            "Kopia bazy danych: kopia w pliku ZIP wymaga SQL Server na tym komputerze (serwer działa na komputerze SERWER2) - wykonaj ją na komputerze z serwerem albo wyłącz kopię ZIP w parametrach programu."));
    // The restore is refused for the same reason, with a prefix telling the user that the data was
    // not changed.
    const TDbRestoreResult result = TDbZipBackup::Restore(Params(), Archive(), QString(), {});
    EXPECT_EQ(
        result.Message,
        Text(
            "Odtworzenie nie zostało rozpoczęte - dane bez zmian. Odtworzenie bazy danych: kopia w pliku ZIP wymaga SQL Server na tym komputerze (serwer działa na komputerze SERWER2) - wykonaj ją na komputerze z serwerem albo wyłącz kopię ZIP w parametrach programu."));
    // The server's location is checked before the archive folder is created, so a refusal leaves
    // no empty folders.
    EXPECT_FALSE(QFileInfo::exists(ZipFolder()));
}

TEST_F(ZipBackup, RestoresALocalBakDirectlyAndCopiesANetworkOne)
{
    ScriptServer();
    const QString local = FFolder.FilePath(QStringLiteral("lokalna.bak"));
    WriteFile(local, BakContent());
    TDbRestoreResult result = TDbZipBackup::Restore(Params(), local, QString(), {});
    ASSERT_TRUE(result.Success) << result.Message.toStdString();
    // A local file is handed to the server under its own path, with no working copy.
    EXPECT_EQ(RestoredFrom, local);

    const QString share = FFolder.FilePath(QStringLiteral("nas"));
    QDir().mkpath(share);
    // Reports "cifs" for paths below the test folder "nas", which makes an ordinary local folder
    // count as a share.
    DbFileSystemTypeForTests = [share](const QString &APath) {
        return APath.startsWith(share) ? QByteArray("cifs") : QByteArray("ext4");
    };
    const QString remote = share + QStringLiteral("/zdalna.bak");
    WriteFile(remote, BakContent());
    QStringList progress;
    result = TDbZipBackup::Restore(Params(), remote, QString(),
                                   [&progress](const QString &AText) { progress.append(AText); });
    ASSERT_TRUE(result.Success) << result.Message.toStdString();
    // The server reads a local copy, named like the original with ".odtwarzana" added, so it needs
    // no access to the share itself.
    EXPECT_EQ(RestoredFrom,
              TDbZipBackup::WorkDirectory() + QStringLiteral("/zdalna.odtwarzana.bak"));
    EXPECT_EQ(RestoredBytes, BakContent());
    EXPECT_EQ(progress.first(), Text("Kopiowanie pliku kopii z dysku sieciowego..."));
    // The message has to name the file the user chose and not the temporary copy, which is deleted
    // by then.
    EXPECT_THAT(result.Message, Includes(remote)) << result.Message.toStdString();
    EXPECT_THAT(result.Message, testing::Not(Includes(QStringLiteral("odtwarzana"))))
        << result.Message.toStdString();
    EXPECT_TRUE(FolderEntries(TDbZipBackup::WorkDirectory()).isEmpty());
}

TEST_F(ZipBackup, TakesTheBackupOutOfAnyArchiveThatHoldsOne)
{
    ScriptServer();
    // The extension is not ".bak" on purpose: the sole entry of an archive is accepted as the
    // backup whatever it is called.
    const QString bak = FFolder.FilePath(QStringLiteral("dane.kopia"));
    WriteFile(bak, BakContent());
    const QString single = FFolder.FilePath(QStringLiteral("jedna.zip"));
    TDbArchive::Write(single, {{QStringLiteral("dane.kopia"), bak}});
    TDbRestoreResult result = TDbZipBackup::Restore(Params(), single, QString(), {});
    ASSERT_TRUE(result.Success) << result.Message.toStdString();
    EXPECT_EQ(RestoredBytes, BakContent());

    const QString text = FFolder.FilePath(QStringLiteral("opis.txt"));
    WriteFile(text, "opis");
    // With two entries and no ".bak" among them it is not clear which one is the backup, so the
    // restore is refused. The upper-case ".ZIP" is still recognised as an archive.
    const QString two = FFolder.FilePath(QStringLiteral("dwie.ZIP"));
    TDbArchive::Write(two,
                      {{QStringLiteral("dane.kopia"), bak}, {QStringLiteral("opis.txt"), text}});
    result = TDbZipBackup::Restore(Params(), two, QString(), {});
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(
        result.Message,
        Text(
            "Odtworzenie nie zostało rozpoczęte - dane bez zmian. W archiwum nie ma pliku kopii bazy SQL Server (.bak)."));
    EXPECT_TRUE(FolderEntries(TDbZipBackup::WorkDirectory()).isEmpty());
}

// The server is never handed a backup whose archive fails its CRC-32.
TEST_F(ZipBackup, RestoresOnlyABackupThatPassesItsCheck)
{
    ScriptServer();
    const QString bak = FFolder.FilePath(QStringLiteral("Kolvarina.bak"));
    WriteFile(bak, BakContent());
    const QString zip = FFolder.FilePath(QStringLiteral("kopia.zip"));
    TDbArchive::Write(zip, {{QStringLiteral("Kolvarina.bak"), bak}});
    QByteArray bytes = FileBytes(zip);
    const qsizetype local = bytes.indexOf(QByteArray("PK\x03\x04", 4));
    const qsizetype central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
    ASSERT_GE(local, 0);
    ASSERT_GT(central, local);
    // Alters the checksum in both headers alike, leaving the packed data itself untouched.
    bytes[local + 14] = char(bytes[local + 14] ^ 0x55);
    bytes[central + 16] = char(bytes[central + 16] ^ 0x55);
    WriteFile(zip, bytes);
    const TDbRestoreResult result = TDbZipBackup::Restore(Params(), zip, QString(), {});
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(
        result.Message,
        Text(
            "Odtworzenie nie zostało rozpoczęte - dane bez zmian. Nie można rozpakować kopii: suma kontrolna kopii w archiwum się nie zgadza"));
    // RESTORE DATABASE delivered no bytes, so the damaged backup did not get as far as the server.
    EXPECT_TRUE(RestoredBytes.isEmpty());
    EXPECT_TRUE(FolderEntries(TDbZipBackup::WorkDirectory()).isEmpty());

    // A copy larger than the working folder's disk can hold is refused before a byte of it is
    // unpacked there.
    const QByteArray content = BakContent();
    // The data and its CRC-32 are right, but the declared size is 2 to the power of 50 bytes (1
    // PiB) for about 98,000 real ones. The refusal therefore rests on the declared size.
    WriteFile(
        zip, HandMadeZip({{"Kolvarina.bak", RawDeflate(content), Crc(content), quint64(1) << 50}}));
    const TDbRestoreResult huge = TDbZipBackup::Restore(Params(), zip, QString(), {});
    EXPECT_FALSE(huge.Success);
    EXPECT_TRUE(huge.Message.startsWith(
        Text("Odtworzenie nie zostało rozpoczęte - dane bez zmian. Kopia z archiwum zajmuje ")))
        << huge.Message.toStdString();
    EXPECT_TRUE(huge.Message.contains(TDbZipBackup::WorkDirectory())) << huge.Message.toStdString();
    EXPECT_TRUE(RestoredBytes.isEmpty());
    EXPECT_TRUE(FolderEntries(TDbZipBackup::WorkDirectory()).isEmpty());
}

TEST_F(ZipBackup, ListsItsOwnArchivesAndTheServersBackupsElsewhere)
{
    // No backup has run in this test, so the archive folder has to be made first.
    QDir().mkpath(ZipFolder());
    const QString bak = FFolder.FilePath(QStringLiteral("x.bak"));
    WriteFile(bak, "x");
    // Builds an archive as a backup would leave it: "Ka_20261210_100000.zip" holds the entry
    // "Ka_20261210_100000.bak", and the comment carries the real database name.
    const auto archive = [&](const QString &AName, const QString &AComment) {
        const QString file = ZipFolder() + QLatin1Char('/') + AName;
        const QString entry =
            FFolder.FilePath(QFileInfo(AName).completeBaseName() + QStringLiteral(".bak"));
        QFile::copy(bak, entry);
        TDbArchive::Write(file, {{QFileInfo(entry).fileName(), entry}}, AComment);
    };
    // "K.a" and "Ka" share the name in file form; the comment tells their archives apart.
    archive(QStringLiteral("Ka_20261210_100000.zip"), QStringLiteral("K.a"));
    archive(QStringLiteral("Ka_20261212_100000_auto.zip"), QStringLiteral("K.a"));
    archive(QStringLiteral("Ka_20261211_100000.zip"), QStringLiteral("Ka"));
    const QStringList columns = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                 QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("f")};
    // The server's history has one backup on another drive and one whose ".bak" was written to the
    // working folder. The second was packed and deleted, so its archive has to stand for it in the
    // list.
    Script().AnswerRows(
        QStringLiteral("msdb.dbo.backupset"), columns,
        {{QStringLiteral("D:\\Kopie\\Ka_20261213_100000.bak"), QStringLiteral("K.a"),
          QDateTime(QDate(2026, 12, 13), QTime(10, 0)), QStringLiteral("100"), QString(), 1},
         {TDbZipBackup::WorkDirectory() + QStringLiteral("/Ka_20261212_100000_auto.bak"),
          QStringLiteral("K.a"), QDateTime(QDate(2026, 12, 12), QTime(10, 0)),
          QStringLiteral("100"), QString(), 1}},
        1);
    TDbConnectionParams params = Params();
    params.Database = QStringLiteral("K.a");
    TDbBackupList list;
    QString error;
    ASSERT_TRUE(TDbZipBackup::GetBackupHistory(params, QString(), list, error))
        << error.toStdString();
    QStringList names;
    for (const TDbBackupInfo &info : list)
        names.append(TDbServerPath::FileNameOf(info.FileName));
    // Newest first, from both sources. The archive of 11 December is left out because its comment
    // is "Ka", and the working-folder ".bak" of 12 December appears once, as its ZIP.
    EXPECT_EQ(TrimmedList(names),
              QStringLiteral(
                  "Ka_20261213_100000.bak, Ka_20261212_100000_auto.zip, Ka_20261210_100000.zip"));

    Script().Fail(QStringLiteral("msdb"), QStringLiteral("SELECT permission denied."));
    EXPECT_FALSE(TDbZipBackup::GetBackupHistory(params, QString(), list, error));
    EXPECT_EQ(error, QStringLiteral("Odczyt historii kopii: SELECT permission denied."));
    // When the server's history can't be read the call returns false, yet the list still holds the
    // two archives of "K.a" found on disk.
    EXPECT_EQ(list.size(), 2);
}
