/*
 * Checks how TDbConnectionConfig keeps its list of connections and what it leaves on disk. The
 * common path builds connections in memory, saves them to a file in a test folder, loads that file
 * with a second object and compares the two. Other tests enter that path from the side: they hand
 * the loader plain INI bytes or a damaged container, or prepare folders, locks and file modes
 * before a save. Error texts are compared mostly word for word in Polish, so a changed message in
 * the program needs the same change here.
 */
#include "support/TestSupport.h"

#include <database/uDbConnectionConfig.h>
#include <framework/uAppDataDirectory.h>
#include <framework/uFileEncryption.h>
#include <platform/uPlatform.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Decodes the literal as UTF-8, so the source must stay in that encoding. For example "ł" is
// stored as the two bytes C5 82 and becomes the single character U+0142.
QString Text(const char *AText)
{
    return QString::fromUtf8(AText);
}

// Opening with WriteOnly alone empties an existing file first, so each call replaces the whole
// content. The file is closed by its destructor, which puts the bytes on disk before the function
// returns. A failed ASSERT leaves only this helper, not the test that called it.
void WriteFile(const QString &AFileName, const QByteArray &ABytes)
{
    QFile file(AFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ABytes);
}

// Writes each UTF-16 unit with its low byte first: "ł" (0x0142) becomes 42 01. No byte order mark
// is added, so the caller puts FF FE in front.
QByteArray Utf16Le(const QString &AText)
{
    QByteArray bytes;
    for (const QChar c : AText) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

// Gives an empty array for a file that cannot be opened as well as for an empty one.
QByteArray ReadFile(const QString &AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Fills the name, the provider and a path made from the name, so "A" gets "/dane/A.db"; the other
// fields keep their defaults. The path is only a text to store and read back, and no database is
// opened from it.
TDbConnectionParams Connection(const QString &AName,
                               const QString &AProvider = QStringLiteral("SQLite"))
{
    TDbConnectionParams params;
    params.Name = AName;
    params.Provider = AProvider;
    params.Database = QStringLiteral("/dane/") + AName + QStringLiteral(".db");
    return params;
}

// Turns an expected exception into a text that can be compared. An empty result means that nothing
// was thrown, so comparing with a real message also proves the throw. An exception of a type not
// derived from EAppError passes through and fails the test.
template <typename Body> QString MessageOf(Body ABody)
{
    try {
        ABody();
    } catch (const EAppError &e) {
        return e.Message();
    }
    return QString();
}

} // namespace

// GoogleTest builds a new fixture for each test, so no test sees the files of another. The members
// are built in the order they are declared: FFileName takes its path from FFolder and has to stay
// below it.
class DbConnectionConfig : public ::testing::Test
{
protected:
    TTestEnvironment FEnvironment;
    TTestFolder FFolder;
    QString FFileName = FFolder.FilePath(QStringLiteral("Kolvarina_Polaczenia.dat"));
};

// Uses values that a line-based format loses easily, then compares whole records with operator==
// instead of going field by field.
TEST_F(DbConnectionConfig, SavesEncryptedAndReadsEveryFieldBackUnchanged)
{
    TDbConnectionParams server;
    server.Name = Text("Biuro Łódź");
    server.Provider = QStringLiteral("SQL Server");
    server.Server = QStringLiteral("PC1\\SQLEXPRESS");
    server.Port = 1433;
    server.Database = QStringLiteral("Kolvarina");
    server.UserName = QStringLiteral("ksiegowa");
    // The blanks at both ends belong to the password and must survive. The reader drops blanks
    // around a bare value, as the "Password =  tajne  " case further down shows, so the writer has
    // to protect these.
    server.Password = Text("  hasło ze spacjami  ");
    // The second option has two equals signs: the name ends at the first one, and "a=b" is the
    // value.
    server.SpecificOptions = QStringLiteral("SQL Server.Provider=prDirect\r\nOpcja=a=b\r\n");
    TDbConnectionParams quoted = Connection(QStringLiteral("Lokalna"));
    // These quotes are part of the password, so the reader must not take them for marks around the
    // value and strip them.
    quoted.Password = QStringLiteral("\"w cudzysłowie\"");
    // Set on a SQLite record on purpose: the flag comes back as it was stored and is not worked
    // out again from the provider.
    quoted.WindowsAuthentication = true;

    TDbConnectionConfig config;
    config.AddOrUpdate(server);
    config.AddOrUpdate(quoted);
    // The default is matched without regard to case, and the connection's own spelling is kept:
    // "lokalna" is given here and "Lokalna" is read back below.
    config.SetDefaultName(QStringLiteral("lokalna"));
    config.SaveToFile(FFileName);

    const QByteArray stored = ReadFile(FFileName);
    // Two separate signs of encryption: the bytes are recognised as the container, and a user name
    // that was saved cannot be found in them.
    EXPECT_TRUE(TFileEncryption::IsEncrypted(stored));
    EXPECT_THAT(stored, testing::Not(Includes("ksiegowa")));
    // A save goes through a temporary file beside the target; after a success none may remain.
    EXPECT_TRUE(QDir(FFolder.Path()).entryList({QStringLiteral("*.tmp")}, QDir::Files).isEmpty());

    TDbConnectionConfig loaded;
    loaded.LoadFromFile(FFileName);
    ASSERT_EQ(loaded.Count(), 2);
    EXPECT_EQ(loaded.GetItem(0), server);
    EXPECT_EQ(loaded.GetItem(1), quoted);
    EXPECT_EQ(loaded.DefaultName(), QStringLiteral("Lokalna"));
}

TEST_F(DbConnectionConfig, NamesComeBackExactlyAsTheyWereSaved)
{
    // Blanks around a section name are not part of it for the reader, and a name in double
    // quotes loses them: such names must still come back as they were given.
    const char *const names[] = {" Biuro",    "Biuro ",  "  Biuro  ", "\tDom\t",
                                 "\"Cytat\"", " \"w\" ", "\"",        "Zwykła nazwa"};
    TDbConnectionConfig config;
    for (const char *name : names)
        config.AddOrUpdate(Connection(Text(name)));
    // Three other entries differ from this one only in their blanks or lack of them being placed
    // elsewhere, so the default has to be found by the exact, untrimmed name.
    config.SetDefaultName(Text("Biuro "));
    config.SaveToFile(FFileName);

    TDbConnectionConfig loaded;
    loaded.LoadFromFile(FFileName);
    QStringList loadedNames;
    loaded.GetNames(loadedNames);
    QStringList expected;
    for (const char *name : names)
        expected.append(Text(name));
    EXPECT_EQ(loadedNames, expected);
    EXPECT_EQ(loaded.DefaultName(), Text("Biuro "));
    TDbConnectionParams params;
    // Comparing the whole record shows that the default leads to the right neighbour: its path
    // "/dane/Biuro .db" differs from the path of " Biuro".
    ASSERT_TRUE(loaded.GetDefault(params));
    EXPECT_EQ(params, Connection(Text("Biuro ")));

    // A line break cannot be carried by a section line: refused before the file is touched.
    const QByteArray before = ReadFile(FFileName);
    // AddOrUpdate takes this name without complaint. The refusal comes from SaveToFile, whose
    // message quotes the connection and says which value is at fault.
    config.AddOrUpdate(Connection(QStringLiteral("dwa\nwiersze")));
    EXPECT_EQ(
        MessageOf([&] { config.SaveToFile(FFileName); }),
        Text(
            "Połączenie \"dwa\nwiersze\": wartość Name zawiera znak końca wiersza i nie może zostać zapisana."));
    EXPECT_EQ(ReadFile(FFileName), before);
}

// Each case overwrites the same file with unencrypted bytes, then checks the names, the default
// and a few fields of the default connection.
TEST_F(DbConnectionConfig, ReadsPlainIniTextTheWayItWasWritten)
{
    struct TCase
    {
        const char *Name;
        // A QByteArray, because UTF-16 text holds zero bytes that would end a C string: "[" is
        // stored as 5B 00.
        QByteArray Bytes;
        // The expected names in file order, joined with commas. An empty text means that no
        // connection is expected, and then the columns after Default are not compared.
        const char *Names;
        const char *Default;
        // Without the key in the file, a SQL Server connection counts as Windows authentication
        // when it has no user name. A user name, or the key set to 0, turns it off.
        bool WindowsAuthentication;
        int Port;
        // The "Option." prefix is cut off whatever its case, and the first of two equal keys wins:
        // "option.Klucz=x=y" followed by "Option.Klucz=drugi" leaves "Klucz=x=y".
        const char *Options;
        const char *Password;
    };
    // A default that names no connection ("Brak") falls back to the first one, "A". Sections that
    // differ only in case count as one connection, which keeps the first spelling. A port that is
    // not a number ("abc") reads as 0, while " 1500 " reads as 1500.
    const TCase cases[] = {
        {"default names a missing connection",
         "[General]\r\nDefault=Brak\r\n\r\n[Connection:A]\r\nProvider=SQLite\r\n\r\n[Connection:B]\r\nProvider=SQLite\r\n",
         "A,B", "A", false, 0, "", ""},
        {"names differing only in case",
         "[General]\nDefault=a\n[Connection:A]\nProvider=SQLite\nDatabase=1\n[connection:a]\nProvider=SQL Server\n",
         "A", "A", false, 0, "", ""},
        {"SQL Server without a user and without the key",
         "[Connection:S]\r\nProvider=sql server\r\nPort=abc\r\n", "S", "S", true, 0, "", ""},
        {"SQL Server with a user",
         "[Connection:S]\r\nProvider=SQL Server\r\nUserName=sa\r\nPort= 1500 \r\n", "S", "S", false,
         1500, "", ""},
        {"an explicit switch wins",
         "[Connection:S]\r\nProvider=SQL Server\r\nWindowsAuthentication=0\r\n", "S", "S", false, 0,
         "", ""},
        {"options, blanks and comments",
         "; komentarz\r\n[ Connection:O ]\r\n  Password =  tajne  \r\nOption.SQLite.ForceCreateDatabase = True\r\noption.Klucz=x=y\r\nOption.Klucz=drugi\r\n",
         "O", "O", false, 0, "SQLite.ForceCreateDatabase=True\r\nKlucz=x=y\r\n", "tajne"},
        {"UTF-8 byte order mark",
         "\xEF\xBB\xBF[Connection:\xC5\x81\xC3\xB3\x64\xC5\xBA]\r\nProvider=SQLite\r\n", "Łódź",
         "Łódź", false, 0, "", ""},
        {"UTF-16 little-endian",
         QByteArray("\xFF\xFE", 2) + Utf16Le(Text("[Connection:W]\r\nPassword=ł\r\n")), "W", "W",
         false, 0, "", "ł"},
        {"no connections", "[General]\r\nDefault=X\r\n", "", "", false, 0, "", ""},
    };
    for (const TCase &c : cases) {
        WriteFile(FFileName, c.Bytes);
        // A new object for each case, so nothing can be left over from the bytes of the previous
        // one.
        TDbConnectionConfig config;
        config.LoadFromFile(FFileName);
        QStringList names;
        config.GetNames(names);
        // Splitting an empty text would give one empty name; skipping empty parts gives the empty
        // list that the case without connections needs.
        const QStringList expected = Text(c.Names).split(QLatin1Char(','), Qt::SkipEmptyParts);
        EXPECT_EQ(names, expected) << c.Name;
        EXPECT_EQ(config.DefaultName(), Text(c.Default)) << c.Name;
        TDbConnectionParams params;
        EXPECT_EQ(config.GetDefault(params), !expected.isEmpty()) << c.Name;
        if (expected.isEmpty()) {
            // With no connection to give, GetDefault returns false and the record still equals a
            // freshly made one.
            EXPECT_EQ(params, TDbConnectionParams()) << c.Name;
            continue;
        }
        EXPECT_EQ(params.WindowsAuthentication, c.WindowsAuthentication) << c.Name;
        EXPECT_EQ(params.Port, c.Port) << c.Name;
        EXPECT_EQ(params.SpecificOptions, Text(c.Options)) << c.Name;
        EXPECT_EQ(params.Password, Text(c.Password)) << c.Name;
    }
}

// A plain text file is accepted as it stands and is replaced by an encrypted one at the next save.
// Loading it again also shows that the backslashes of a Windows path are ordinary characters and
// not escapes.
TEST_F(DbConnectionConfig, PlainFileIsStoredEncryptedAtTheNextSave)
{
    WriteFile(FFileName, "[Connection:A]\r\nProvider=SQLite\r\nDatabase=C:\\Dane\\a.db\r\n");
    TDbConnectionConfig config;
    config.LoadFromFile(FFileName);
    config.SaveToFile(FFileName);
    EXPECT_TRUE(TFileEncryption::IsEncrypted(ReadFile(FFileName)));
    TDbConnectionConfig again;
    again.LoadFromFile(FFileName);
    TDbConnectionParams params;
    ASSERT_TRUE(again.GetDefault(params));
    EXPECT_EQ(params.Database, QStringLiteral("C:\\Dane\\a.db"));
}

TEST_F(DbConnectionConfig, DamagedFileRaisesTheContainerErrorAndIsLeftAlone)
{
    TDbConnectionConfig config;
    config.AddOrUpdate(Connection(QStringLiteral("A")));
    config.SaveToFile(FFileName);
    QByteArray damaged = ReadFile(FFileName);
    // XOR with 0x55 flips four bits, so the last byte surely changes while the length stays the
    // same. The file must still be taken for an encrypted one and fail in decryption, not be read
    // as plain INI text.
    damaged[damaged.size() - 1] = static_cast<char>(damaged.at(damaged.size() - 1) ^ 0x55);
    WriteFile(FFileName, damaged);

    TDbConnectionConfig loaded;
    // Something is put into the list before each failing load, so the checks at the end show that
    // the failure emptied it. The load runs twice because one call checks the type of the
    // exception and the other its text.
    loaded.AddOrUpdate(Connection(QStringLiteral("B")));
    EXPECT_THROW(loaded.LoadFromFile(FFileName), EFileEncryption);
    loaded.AddOrUpdate(Connection(QStringLiteral("B")));
    EXPECT_EQ(
        MessageOf([&] { loaded.LoadFromFile(FFileName); }),
        Text(
            "Nie można odszyfrować danych: plik jest uszkodzony, został zmodyfikowany lub klucz jest nieprawidłowy."));
    EXPECT_EQ(loaded.Count(), 0);
    EXPECT_TRUE(loaded.DefaultName().isEmpty());
    // A failed load must not rewrite or remove the file: its bytes may be all that is left to
    // recover from.
    EXPECT_EQ(ReadFile(FFileName), damaged);
}

// A missing file is a normal start and not an error: nothing is thrown, the connections already in
// the list go away, and no file is created by reading.
TEST_F(DbConnectionConfig, MissingFileGivesAnEmptyList)
{
    TDbConnectionConfig config;
    config.AddOrUpdate(Connection(QStringLiteral("A")));
    config.LoadFromFile(FFolder.FilePath(QStringLiteral("brak.dat")));
    EXPECT_EQ(config.Count(), 0);
    EXPECT_FALSE(QFile::exists(FFolder.FilePath(QStringLiteral("brak.dat"))));
}

// Brackets would break the section line that carries the name, so AddOrUpdate refuses them at
// once, together with empty and blank names. This is earlier than for a line break, which is
// refused only by the save.
TEST_F(DbConnectionConfig, RefusesInvalidNamesAndLeavesTheListAsItWas)
{
    TDbConnectionConfig config;
    config.AddOrUpdate(Connection(QStringLiteral("A")));
    for (const char *name : {"", "   ", "[x]", "a]b", "a[b"}) {
        TDbConnectionParams params = Connection(Text(name));
        // The message repeats the name as it was given, blanks included, so "   " appears between
        // the quotes as three blanks.
        EXPECT_EQ(
            MessageOf([&] { config.AddOrUpdate(params); }),
            Text(
                "Nieprawidłowa nazwa połączenia \"%1\". Nazwa nie może być pusta ani zawierać znaków [ ].")
                .arg(Text(name)))
            << name;
    }
    // Five refusals in a row have neither added an entry nor moved the default.
    EXPECT_EQ(config.Count(), 1);
    EXPECT_EQ(config.DefaultName(), QStringLiteral("A"));
}

TEST_F(DbConnectionConfig, KeepsTheDefaultThroughChanges)
{
    TDbConnectionConfig config;
    config.AddOrUpdate(Connection(QStringLiteral("Pierwsza")));
    config.AddOrUpdate(Connection(QStringLiteral("Druga")));
    // The first connection added becomes the default without a call to SetDefaultName.
    EXPECT_EQ(config.DefaultName(), QStringLiteral("Pierwsza"));

    // The name differs from the first one only in case, so the record is replaced where it stands:
    // there are still two entries, and item 0 takes the new spelling. DefaultName keeps the old
    // spelling "Pierwsza" and still finds the record.
    TDbConnectionParams renamed =
        Connection(QStringLiteral("PIERWSZA"), QStringLiteral("SQL Server"));
    config.AddOrUpdate(renamed);
    ASSERT_EQ(config.Count(), 2);
    EXPECT_EQ(config.GetItem(0).Name, QStringLiteral("PIERWSZA"));
    EXPECT_EQ(config.DefaultName(), QStringLiteral("Pierwsza"));
    TDbConnectionParams found;
    ASSERT_TRUE(config.GetDefault(found));
    EXPECT_EQ(found.Provider, QStringLiteral("SQL Server"));

    // An unknown name is refused with a message, and the previous default stays.
    EXPECT_EQ(MessageOf([&] { config.SetDefaultName(QStringLiteral("Trzecia")); }),
              Text("Połączenie \"Trzecia\" nie istnieje."));
    EXPECT_EQ(config.DefaultName(), QStringLiteral("Pierwsza"));
    config.SetDefaultName(QStringLiteral("druga"));
    EXPECT_EQ(config.DefaultName(), QStringLiteral("Druga"));

    // Deleting the default hands the role to the connection that is left, now under its current
    // spelling "PIERWSZA".
    config.Delete(QStringLiteral("DRUGA"));
    EXPECT_EQ(config.DefaultName(), QStringLiteral("PIERWSZA"));
    // Deleting a name that is not in the list does nothing and throws nothing.
    config.Delete(QStringLiteral("Nie ma"));
    config.Delete(QStringLiteral("pierwsza"));
    EXPECT_EQ(config.Count(), 0);
    EXPECT_TRUE(config.DefaultName().isEmpty());
    EXPECT_THROW(config.GetItem(0), ERangeError);

    // An empty list can be saved as well; its text still has the General section, with nothing
    // after "Default=".
    config.SaveToFile(FFileName);
    EXPECT_EQ(config.ToIniText(), QStringLiteral("[General]\r\nDefault=\r\n\r\n"));
}

// Compares the text character by character, which fixes the order of the keys, the CRLF line ends
// and the empty line after each section. ToIniText gives readable text; the encryption is applied
// on the way to the file.
TEST_F(DbConnectionConfig, WritesTheDocumentedIniText)
{
    TDbConnectionConfig config;
    TDbConnectionParams params = Connection(QStringLiteral("A"));
    // The second entry has no name before its equals sign, so no Option line is written for it.
    params.SpecificOptions = QStringLiteral("SQLite.Direct=True\r\n=bez nazwy\r\n");
    config.AddOrUpdate(params);
    EXPECT_EQ(
        config.ToIniText(),
        QStringLiteral(
            "[General]\r\nDefault=A\r\n\r\n[Connection:A]\r\nProvider=SQLite\r\nServer=\r\nPort=0\r\nDatabase=/dane/A.db\r\nUserName=\r\nPassword=\r\nWindowsAuthentication=0\r\nOption.SQLite.Direct=True\r\n\r\n"));
}

TEST_F(DbConnectionConfig, SaveErrorsLeaveTheOldFile)
{
    TDbConnectionConfig config;
    config.AddOrUpdate(Connection(QStringLiteral("A")));

    // Neither "nowy" nor "katalog" exists yet: a save creates the missing folders of its path.
    const QString nested = FFolder.FilePath(QStringLiteral("nowy/katalog/plik.dat"));
    config.SaveToFile(nested);
    EXPECT_TRUE(QFile::exists(nested));

    // An ordinary file called "plik" stands where a folder is needed, so "plik/pod" cannot be
    // created and the save stops before it writes anything.
    WriteFile(FFolder.FilePath(QStringLiteral("plik")), "x");
    const QString blocked = FFolder.FilePath(QStringLiteral("plik/pod/plik.dat"));
    EXPECT_EQ(MessageOf([&] { config.SaveToFile(blocked); }),
              Text("Nie można utworzyć katalogu \"%1\".")
                  .arg(FFolder.FilePath(QStringLiteral("plik/pod"))));

    // A folder in the file's place makes the final rename fail.
    const QString folderTarget = FFolder.FilePath(QStringLiteral("katalog.dat"));
    ASSERT_TRUE(QDir().mkpath(folderTarget + QStringLiteral("/zawartosc")));
    // The message ends with a reason that is not fixed here, so only its beginning is compared.
    const QString message = MessageOf([&] { config.SaveToFile(folderTarget); });
    EXPECT_TRUE(message.startsWith(Text("Nie można zapisać pliku \"%1\": ").arg(folderTarget)))
        << message.toStdString();
    // The temporary file must be cleaned up after a failed rename too, not only after a success.
    EXPECT_TRUE(QDir(FFolder.Path()).entryList({QStringLiteral("*.tmp")}, QDir::Files).isEmpty());

    // A good file is stored first, so there is something to lose when the next save is refused
    // because of the password of "B".
    config.SaveToFile(FFileName);
    const QByteArray before = ReadFile(FFileName);
    TDbConnectionParams broken = Connection(QStringLiteral("B"));
    broken.Password = QStringLiteral("dwa\nwiersze");
    config.AddOrUpdate(broken);
    EXPECT_EQ(
        MessageOf([&] { config.SaveToFile(FFileName); }),
        Text(
            "Połączenie \"B\": wartość Password zawiera znak końca wiersza i nie może zostać zapisana."));
    EXPECT_EQ(ReadFile(FFileName), before);
}

TEST_F(DbConnectionConfig, ASaveRemovesWhatKilledSavesLeftBehind)
{
    // What a killed save leaves, a save running in another program and files of others.
    const QString left = FFileName + QStringLiteral(".0123456789ab.tmp");
    // The name has the same shape as the left one: the target's name, a dot, twelve lower-case
    // hexadecimal digits and ".tmp". What sets it apart is the lock taken below.
    const QString running = FFileName + QStringLiteral(".aaaaaaaaaaaa.tmp");
    // Each name misses the pattern in one way: a word in place of the digits, upper-case digits,
    // and another file's name in front. Files like these must survive a save.
    const QStringList others = {FFileName + QStringLiteral(".notatki.tmp"),
                                FFileName + QStringLiteral(".0123456789AB.tmp"),
                                FFolder.FilePath(QStringLiteral("Inny.dat.0123456789ab.tmp"))};
    for (const QString &name : QStringList({left, running}) + others)
        WriteFile(name, "stare");
    // An flock lock belongs to the open file description, so it also holds against another
    // descriptor opened by the same process. That lets this test play the other program; an fcntl
    // record lock would not conflict within one process.
    const int held = ::open(QFile::encodeName(running).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    TDbConnectionConfig config;
    config.AddOrUpdate(Connection(QStringLiteral("A")));
    config.SaveToFile(FFileName);
    ::close(held);

    // Nobody holds a lock on this file, so the save takes it for abandoned, while the locked one
    // is left to its owner.
    EXPECT_FALSE(QFile::exists(left));
    EXPECT_TRUE(QFile::exists(running));
    for (const QString &name : others)
        EXPECT_TRUE(QFile::exists(name)) << name.toStdString();
    TDbConnectionConfig read;
    read.LoadFromFile(FFileName);
    EXPECT_EQ(read.Count(), 1);

    // Once its program is gone, the next save removes that one too.
    config.SaveToFile(FFileName);
    EXPECT_FALSE(QFile::exists(running));
}

TEST_F(DbConnectionConfig, LocatesTheFileOfAnOlderInstallation)
{
    // The older program's folder refuses new files, so its data lives in the shared folder.
    const QString program = FFolder.FilePath(QStringLiteral("Program"));
    const QString common = FFolder.FilePath(QStringLiteral("Wspolne"));
    ASSERT_TRUE(QDir().mkpath(program));
    // The shared folder is replaced by a test folder, so the lookup does not reach the real one of
    // this computer.
    TPlatform::Overrides().CommonAppDataFolder = common;
    // Answers "cannot create" for each path below the program folder. The added slash keeps a
    // sibling such as "Program2" out of the match, and the folder's name is captured by value so
    // that the stored function does not depend on the local variable.
    TPlatform::Overrides().CreateProbeFile = [program](const QString &APath) {
        return !APath.startsWith(program + QLatin1Char('/'));
    };
    const QString shared =
        common + QStringLiteral("/QVR Software/Kolvarina/Kolvarina_Polaczenia.dat");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(shared).path()));
    WriteFile(shared, "[Connection:A]\r\n");

    EXPECT_EQ(
        TDbConnectionConfig::LocateFile(program + QStringLiteral("/Kolvarina_Polaczenia.dat")),
        shared);
    // The end of the name is recognised in any case, and the path that comes back has the spelling
    // of the shared file.
    EXPECT_EQ(
        TDbConnectionConfig::LocateFile(program + QStringLiteral("/Kolvarina_POLACZENIA.DAT")),
        shared);
    // These paths come back unchanged: one has nothing before the suffix, one starts with a name
    // that has no shared file here, and one lacks the suffix.
    for (const char *name : {"/_Polaczenia.dat", "/Inny_Polaczenia.dat", "/Kolvarina.dat"}) {
        const QString path = program + QString::fromUtf8(name);
        EXPECT_EQ(TDbConnectionConfig::LocateFile(path), path) << name;
    }
    // Only the last part of the program's path is used; the folder is dropped and the suffix
    // added.
    EXPECT_EQ(TDbConnectionConfig::FileNameOf(program + QStringLiteral("/Kolvarina")),
              QStringLiteral("Kolvarina_Polaczenia.dat"));
}

TEST(DbConnectionConfigFileMode, OnlyTheOwnerOrTheProgramsGroupReadsTheFile)
{
    TTestEnvironment environment;
    TTestFolder own;
    TTestFolder common;
    // Set before SharedDirectory is asked, because the expected folder lies below the one given
    // here.
    TPlatform::Overrides().CommonAppDataFolder = common.Path();
    const QString commonFolder = TAppDataDirectory::SharedDirectory();
    ASSERT_TRUE(QDir().mkpath(commonFolder));

    struct TCase
    {
        const char *Name;
        QString FileName;
        int ModeBefore; // -1: no file yet
        int ModeAfter;
    };
    // A new file gets 0600 in a user's folder and 0660 in the common one. An existing file keeps
    // its own mode without the rights of others: 0644 becomes 0640, while 0660 and 0600 stay as
    // they are, even in a folder where a new file would get a different mode.
    const TCase cases[] = {
        {"new in the user's folder", own.FilePath(QStringLiteral("a.dat")), -1, 0600},
        {"new in the common folder", QDir(commonFolder).filePath(QStringLiteral("b.dat")), -1,
         0660},
        {"old file readable by everyone", own.FilePath(QStringLiteral("c.dat")), 0644, 0640},
        {"old group file keeps its rights", own.FilePath(QStringLiteral("d.dat")), 0660, 0660},
        {"old owner-only file stays so", QDir(commonFolder).filePath(QStringLiteral("e.dat")), 0600,
         0600},
    };
    TDbConnectionConfig config;
    config.AddOrUpdate(Connection(QStringLiteral("A")));
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QByteArray path = QFile::encodeName(c.FileName);
        if (c.ModeBefore >= 0) {
            WriteFile(c.FileName, "x");
            // The mode of a newly created file depends on the umask; chmod sets exactly the mode
            // that the case asks for.
            ASSERT_EQ(::chmod(path.constData(), static_cast<mode_t>(c.ModeBefore)), 0);
        }
        // Saved twice: the second save must keep what the first one set.
        for (int save = 0; save < 2; ++save) {
            config.SaveToFile(c.FileName);
            struct stat info = {};
            // Asked by path after each save, because replacing a file by a rename puts a new file
            // there, and the mode has to be carried over to it.
            ASSERT_EQ(::stat(path.constData(), &info), 0);
            // The mask removes the file type from st_mode and keeps the permission, set-id and
            // sticky bits, so the comparison also requires the special bits to be off.
            EXPECT_EQ(info.st_mode & 07777, static_cast<mode_t>(c.ModeAfter)) << save;
        }
    }
}
