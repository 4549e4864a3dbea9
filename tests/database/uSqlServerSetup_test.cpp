/*
 * Checks the parts beneath the setup window one at a time: the input rules, the files written for
 * the elevated batch, the reading of its log, the signature check, the process start and the HTTPS
 * download. The rule tests run tables of inputs against exact messages, with fakes standing in for
 * Windows where needed. The file tests pin the configuration and the batch line by line, since
 * both are read by other programs. The download tests use a local HTTPS server and look at the
 * target file and its ".part" companion after success, failure and cancellation. Some checks run
 * before a fake is created and expect the answer of a system that is not Windows.
 */
#include "HttpsTestServer.h"
#include "SqlServerSetupFakes.h"
#include "support/TestSupport.h"

#include <database/uSqlServerSetup.h>
#include <framework/uFormat.h>
#include <platform/uPlatform.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

QString Text(const char *AText)
{
    return QString::fromUtf8(AText);
}

// An unreadable file gives the same empty array as an empty file, so comparing with non-empty
// contents also proves that the file exists.
QByteArray ReadAll(const QString &AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An existing file is overwritten. The assertion leaves only this helper, so a failed open is
// recorded but does not stop the calling test.
void WriteFile(const QString &AFileName, const QByteArray &AContents)
{
    QFile file(AFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(AContents);
}

// Sets an environment variable for one test and puts the old value back.
class TEnvironmentVariable
{
public:
    // The old state is read in the initialisers, before the body changes the variable. A null
    // array removes the variable, whereas an empty but non-null array sets it to an empty value.
    TEnvironmentVariable(const char *AName, const QByteArray &AValue)
        : FName(AName)
        , FHad(qEnvironmentVariableIsSet(AName))
        , FOld(qgetenv(AName))
    {
        if (AValue.isNull())
            qunsetenv(AName);
        else
            qputenv(AName, AValue);
    }
    ~TEnvironmentVariable()
    {
        // FHad tells a variable that was set but empty from one that was not set; FOld is empty in
        // both cases.
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }

private:
    // Only the pointer is kept, so the name must outlive the object. The string literals used in
    // the tests do.
    const char *FName;
    bool FHad;
    QByteArray FOld;
};

// One progress report of a download. The fixture fills it by position, so the order of the fields
// must stay text, percent, cancel flag.
struct TProgress
{
    QString Text;
    int Percent = 0;
    bool CanCancel = false;
};

} // namespace

TEST(SqlServerSetupRules, ValidatesInstanceNames)
{
    struct Case
    {
        QString Name;
        QString Error;
    };
    // The length limit is tested from both sides: the second name has 17 characters and is
    // refused, the last has 16 and passes. The Polish initial shows that a letter outside A-Z does
    // not count as a letter here. Reserved names are found in any case but quoted as typed.
    const Case cases[] = {
        {QString(), Text("Podaj nazwę instancji SQL Server.")},
        {QStringLiteral("Q2345678901234567"),
         Text("Nazwa instancji może mieć najwyżej 16 znaków.")},
        {QStringLiteral("1QVR"), Text("Nazwa instancji musi zaczynać się literą (A-Z).")},
        {Text("Łoś"), Text("Nazwa instancji musi zaczynać się literą (A-Z).")},
        {QStringLiteral("QVR-1"),
         Text("Nazwa instancji może zawierać tylko litery A-Z, cyfry i znak _.")},
        {QStringLiteral("QVR 1"),
         Text("Nazwa instancji może zawierać tylko litery A-Z, cyfry i znak _.")},
        {QStringLiteral("default"), Text("Nazwa instancji \"default\" jest zastrzeżona.")},
        {QStringLiteral("MsSqlServer"), Text("Nazwa instancji \"MsSqlServer\" jest zastrzeżona.")},
        {QStringLiteral("QVR_2"), QString()},
        {QStringLiteral("Q234567890123456"), QString()},
    };
    for (const Case &c : cases) {
        QString error;
        // The result and the message must agree: a valid name returns true and leaves the error
        // empty.
        EXPECT_EQ(ValidateInstanceName(c.Name, error), c.Error.isEmpty()) << c.Name.toStdString();
        EXPECT_EQ(error, c.Error) << c.Name.toStdString();
    }
}

TEST(SqlServerSetupRules, ValidatesSaPasswords)
{
    const QString groups = Text(
        "Hasło sa musi zawierać znaki z co najmniej 3 grup: wielkie litery, małe litery, cyfry, znaki specjalne.");
    struct Case
    {
        QString Password;
        QString Error;
    };
    // The lengths sit at the limits: 7 characters are too few, 3 + 126 = 129 too many, and 3 + 125
    // = 128 just pass. Polish letters count as capital and small letters, not as special
    // characters, so "ŻÓŁWIEżółw" has two groups and fails, while a digit in it makes three. The
    // passwords with a forbidden character or text meet the length and group rules, so only that
    // rule can refuse them.
    const Case cases[] = {
        {QStringLiteral("Abcde1!"), Text("Hasło sa musi mieć co najmniej 8 znaków.")},
        {QStringLiteral("Ab1") + QString(126, QLatin1Char('x')),
         Text("Hasło sa może mieć najwyżej 128 znaków.")},
        {QStringLiteral("Ab1") + QString(125, QLatin1Char('x')), QString()},
        {QStringLiteral("AbcdEfgh"), groups},
        {QStringLiteral("AbcdEfg1"), QString()},
        {QStringLiteral("abcdefg1!"), QString()},
        {Text("ŻÓŁWIEżółw"), groups},
        {Text("ŻÓŁWIEżół1"), QString()},
        {QStringLiteral("Dlugie\"Haslo123!"), Text("Hasło sa nie może zawierać cudzysłowu (\").")},
        {QStringLiteral("Haslo\t123X"), Text("Hasło sa nie może zawierać znaków sterujących.")},
        {QStringLiteral("Haslo}123X"),
         Text(
             "Hasło sa nie może zawierać znaku \"}\": sterownik ODBC serwera SQL Server (FreeTDS) nie przekazuje go poprawnie.")},
        {QStringLiteral("Abc};Database=master;1"),
         Text(
             "Hasło sa nie może zawierać znaku \"}\": sterownik ODBC serwera SQL Server (FreeTDS) nie przekazuje go poprawnie.")},
        {QStringLiteral("Haslo1.DSN"),
         Text(
             "Hasło sa nie może zawierać tekstu \".dsn\": sterownik ODBC wziąłby połączenie za plik źródła danych.")},
        {QStringLiteral("Haslo{123X"), QString()},
    };
    for (const Case &c : cases) {
        QString error;
        EXPECT_EQ(ValidateSaPassword(c.Password, error), c.Error.isEmpty())
            << c.Password.toStdString();
        EXPECT_EQ(error, c.Error) << c.Password.toStdString();
    }
}

TEST(SqlServerSetupRules, ChecksTheOperatingSystem)
{
    {
        // This system is no Windows: the installation stops at the first check.
        QString error;
        EXPECT_FALSE(CheckOperatingSystem(error));
        EXPECT_TRUE(error.startsWith(Text(
            "SQL Server 2022 Express można zainstalować tylko w systemie Windows (ten komputer: ")))
            << error.toStdString();
    }
    struct Case
    {
        TOperatingSystemInfo System;
        QString Error;
    };
    // The marker takes the version without the word Windows, which the message already contains.
    const QString tooOld = Text(
        "SQL Server 2022 wymaga systemu Windows 10 (1607) / Windows Server 2016 lub nowszego (ten komputer: Windows %1).");
    // The values in braces are the Windows flag, the 64-bit flag, the major version, the build and
    // the name. The first case has a recent build, so only its missing 64-bit flag counts. Build
    // 10586 is refused and 14393 accepted, which fixes the lower limit; version 6 fails on the
    // major version alone.
    const Case cases[] = {
        {{true, false, 10, 19045, QStringLiteral("Windows 10 (ARM)")},
         Text("SQL Server 2022 wymaga 64-bitowego systemu Windows (x64).")},
        {{true, true, 6, 9600, QStringLiteral("Windows 6.3")}, tooOld.arg(QStringLiteral("6.3"))},
        {{true, true, 10, 10586, QStringLiteral("Windows 10.0.10586")},
         tooOld.arg(QStringLiteral("10.0.10586"))},
        {{true, true, 10, 14393, QStringLiteral("Windows 10.0.14393")}, QString()},
        {{false, true, 0, 0, QStringLiteral("Debian GNU/Linux 12")},
         Text(
             "SQL Server 2022 Express można zainstalować tylko w systemie Windows (ten komputer: Debian GNU/Linux 12).")},
    };
    // The fake is created only now, because the check above needs the answer of the real system.
    TFakeSqlServerSystem system;
    for (const Case &c : cases) {
        system.SetOperatingSystem(c.System);
        QString error;
        EXPECT_EQ(CheckOperatingSystem(error), c.Error.isEmpty())
            << c.System.VersionText.toStdString();
        EXPECT_EQ(error, c.Error);
    }
}

TEST(SqlServerSetupRules, NamesTheDirectProviderOnce)
{
    struct Case
    {
        QString Options;
        QString Expected;
    };
    // Blank options count as empty. The provider line is added after existing options with a
    // single line break between them. If a provider is already named, with or without the "SQL
    // Server." prefix and in any case, it is kept and only the trailing line break goes.
    const Case cases[] = {
        {QString(), QStringLiteral("SQL Server.Provider=prDirect")},
        {QStringLiteral("  \r\n"), QStringLiteral("SQL Server.Provider=prDirect")},
        {QStringLiteral("SQLite.Direct=True\r\n"),
         QStringLiteral("SQLite.Direct=True\r\nSQL Server.Provider=prDirect")},
        {QStringLiteral("Provider=prAuto\r\n"), QStringLiteral("Provider=prAuto")},
        {QStringLiteral("sql server.provider=prCompact"),
         QStringLiteral("sql server.provider=prCompact")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EnsureDirectProvider(c.Options), c.Expected) << c.Options.toStdString();
}

TEST(SqlServerSetupRules, BuildsTheParametersOfTheInstance)
{
    TFakeSqlServerSystem system;
    system.SetNetBiosName(QStringLiteral("BIURO"));
    TSqlServerSetupOptions options;
    options.InstanceName = QStringLiteral("QVR");
    options.SaPassword = QStringLiteral("Tajne!Haslo1");
    TDbConnectionParams expected;
    expected.Name = QStringLiteral("Nowe");
    expected.Provider = QStringLiteral("SQL Server");
    expected.Server = QStringLiteral("BIURO\\QVR");
    expected.UserName = QStringLiteral("sa");
    expected.Password = QStringLiteral("Tajne!Haslo1");
    expected.SpecificOptions = QStringLiteral("SQL Server.Provider=prDirect");
    // The comparison covers the whole structure, so fields not set in expected must keep their
    // defaults.
    EXPECT_EQ(InstanceConnectionParams(options, QStringLiteral("Nowe")), expected);

    // The server name has fallbacks: first the NetBIOS name, then COMPUTERNAME, and finally a dot
    // for the local machine.
    system.SetNetBiosName(QString());
    {
        // The inner scope puts the variable back before the next object changes it, so the two do
        // not overlap.
        const TEnvironmentVariable computer("COMPUTERNAME", "KSIEGOWA");
        EXPECT_EQ(LocalServerName(QStringLiteral("QVR")), QStringLiteral("KSIEGOWA\\QVR"));
    }
    const TEnvironmentVariable computer("COMPUTERNAME", QByteArray());
    EXPECT_EQ(LocalServerName(QStringLiteral("QVR")), QStringLiteral(".\\QVR"));
}

TEST(SqlServerSetupRules, NamesTheWindowsAccountAndTheLogFolder)
{
    TFakeSqlServerSystem system;
    system.SetAccount(QStringLiteral("FIRMA\\jan"));
    EXPECT_EQ(CurrentWindowsAccount(), QStringLiteral("FIRMA\\jan"));
    // The account is 2 + 300 = 302 characters long and must be cut to 256.
    system.SetAccount(QStringLiteral("D\\") + QString(300, QLatin1Char('u')));
    EXPECT_EQ(CurrentWindowsAccount().size(), 256);
    // Without an account from the system, the name is put together from USERDOMAIN and USERNAME.
    system.SetAccount(QString());
    {
        const TEnvironmentVariable domain("USERDOMAIN", "BIURO");
        const TEnvironmentVariable user("USERNAME", "anna");
        EXPECT_EQ(CurrentWindowsAccount(), QStringLiteral("BIURO\\anna"));
    }

    {
        // ProgramW6432 takes precedence: in a 32-bit process ProgramFiles points to the (x86)
        // folder, while the setup log lies under the 64-bit one.
        const TEnvironmentVariable w6432("ProgramW6432", "C:\\Program Files");
        const TEnvironmentVariable files("ProgramFiles", "C:\\Program Files (x86)");
        EXPECT_EQ(
            SetupLogFolder(),
            QStringLiteral("C:\\Program Files\\Microsoft SQL Server\\160\\Setup Bootstrap\\Log"));
    }
    const TEnvironmentVariable w6432("ProgramW6432", QByteArray());
    // The trailing backslash must not be doubled in the result, so the expected path has a single
    // one after Programy.
    const TEnvironmentVariable files("ProgramFiles", "D:\\Programy\\");
    EXPECT_EQ(SetupLogFolder(),
              QStringLiteral("D:\\Programy\\Microsoft SQL Server\\160\\Setup Bootstrap\\Log"));
}

TEST(SqlServerSetupRules, ProposesDefaultsAndFindsAPackageBesideTheProgram)
{
    TTestEnvironment environment;
    TFakeSqlServerSystem system;
    TTestFolder program;
    TTestFolder temp;
    // The search looks beside the executable and in the work folder below the temporary folder, so
    // both are moved into folders of the test.
    TPlatform::Overrides().ExecutablePath = program.FilePath(QStringLiteral("kolvarina"));
    TPlatform::Overrides().TempFolder = temp.Path();

    TSqlServerSetupOptions options = DefaultSetupOptions();
    EXPECT_EQ(options.InstanceName, QStringLiteral("QVR"));
    EXPECT_TRUE(options.SaPassword.isEmpty());
    EXPECT_EQ(options.Collation, QStringLiteral("Polish_CI_AS"));
    // The account comes from the fake system, which answers FIRMA\jan unless a test sets something
    // else.
    EXPECT_EQ(options.SysAdminAccount, QStringLiteral("FIRMA\\jan"));
    EXPECT_EQ(options.WorkDirectory, temp.FilePath(QStringLiteral("QVR-SqlServer2022")));
    // No package exists yet in the searched places, so the proposal has no file.
    EXPECT_TRUE(options.SetupFile.isEmpty());
    EXPECT_TRUE(options.OpenFirewall);
    EXPECT_EQ(options.ParentWindow, 0u);

    // The packages are created from the lowest rank to the highest: the work folder, then
    // SQLServer beside the program, then the program's own folder. Each new file must win over
    // those already there. Their contents do not matter, because the proposal only looks for the
    // file.
    ASSERT_TRUE(QDir().mkpath(options.WorkDirectory));
    WriteFile(QDir(options.WorkDirectory).filePath(QStringLiteral("SQLEXPR_x64_ENU.exe")), "w");
    EXPECT_EQ(DefaultSetupOptions().SetupFile,
              QDir(options.WorkDirectory).filePath(QStringLiteral("SQLEXPR_x64_ENU.exe")));
    ASSERT_TRUE(QDir(program.Path()).mkdir(QStringLiteral("SQLServer")));
    WriteFile(program.FilePath(QStringLiteral("SQLServer/SQLEXPR_x64_ENU.exe")), "s");
    EXPECT_EQ(DefaultSetupOptions().SetupFile,
              program.FilePath(QStringLiteral("SQLServer/SQLEXPR_x64_ENU.exe")));
    WriteFile(program.FilePath(QStringLiteral("SQLEXPR_x64_ENU.exe")), "p");
    EXPECT_EQ(DefaultSetupOptions().SetupFile,
              program.FilePath(QStringLiteral("SQLEXPR_x64_ENU.exe")));
}

TEST(SqlServerSetupFiles, WritesTheConfigurationLineByLine)
{
    TSqlServerSetupOptions options;
    options.InstanceName = QStringLiteral("QVR");
    options.SaPassword = QStringLiteral("Tajne!Haslo1");
    options.Collation = QStringLiteral("Polish_CI_AS");
    options.SysAdminAccount = QStringLiteral("FIRMA\\jan");
    // The whole text is compared, so the order of the lines and the CRLF endings count too.
    // INSTANCEID repeats INSTANCENAME, which the firewall rule relies on: its program path
    // contains MSSQL16.QVR. SECURITYMODE "SQL" is what allows a login as sa, so it belongs
    // together with SAPWD. The firewall choice is absent here, as it is an argument of the batch.
    EXPECT_EQ(BuildSetupConfiguration(options),
              Text("; SQL Server 2022 Express - instalacja instancji programu (QVR Software)\r\n"
                   "; Plik tymczasowy - zawiera hasło sa, usuwany po instalacji\r\n"
                   "[OPTIONS]\r\n"
                   "ACTION=\"Install\"\r\n"
                   "QUIETSIMPLE=\"True\"\r\n"
                   "IACCEPTSQLSERVERLICENSETERMS=\"True\"\r\n"
                   "SUPPRESSPRIVACYSTATEMENTNOTICE=\"True\"\r\n"
                   "ENU=\"True\"\r\n"
                   "UPDATEENABLED=\"False\"\r\n"
                   "FEATURES=SQLENGINE\r\n"
                   "INSTANCENAME=\"QVR\"\r\n"
                   "INSTANCEID=\"QVR\"\r\n"
                   "SQLCOLLATION=\"Polish_CI_AS\"\r\n"
                   "SECURITYMODE=\"SQL\"\r\n"
                   "SAPWD=\"Tajne!Haslo1\"\r\n"
                   "SQLSYSADMINACCOUNTS=\"FIRMA\\jan\"\r\n"
                   "SQLSVCSTARTUPTYPE=\"Automatic\"\r\n"
                   "BROWSERSVCSTARTUPTYPE=\"Automatic\"\r\n"
                   "TCPENABLED=\"1\"\r\n"
                   "NPENABLED=\"0\"\r\n"));
}

// The expected batch writes one name=code line per finished step, in the form ParseInstallLog
// reads. A step that was not reached leaves no line, so a reader can tell a failed step from a
// skipped one.
TEST(SqlServerSetupFiles, WritesTheBatchLineByLine)
{
    // RC holds the code of the last main step, saved before later commands change ERRORLEVEL.
    // Unpacking that reports 0 but leaves no SETUP.EXE becomes code 2. Setup codes 0 and 3010 both
    // go on to the firewall rules. Old rules are deleted before they are added, so a repeated run
    // makes no duplicates, and FW keeps the first failure. The jumps lead to cleanup, which
    // removes the configuration with the sa password before the batch exits with RC.
    EXPECT_EQ(
        BuildSetupBatch(QStringLiteral("QVR")),
        QStringLiteral(
            "@echo off\r\n"
            "rem Instalacja SQL Server 2022 Express - QVR Software (plik tymczasowy)\r\n"
            "rem %1 = pakiet SQLEXPR_x64_ENU.exe, %2 = firewall - reguly zapory Windows\r\n"
            "setlocal\r\n"
            "set \"WORK=%~dp0\"\r\n"
            "set \"LOG=%WORK%install.log\"\r\n"
            "del /q \"%LOG%\" 2>nul\r\n"
            "rd /s /q \"%WORK%Setup\" 2>nul\r\n"
            "\"%~1\" /Q /X:\"%WORK%Setup\"\r\n"
            "set RC=%ERRORLEVEL%\r\n"
            "if \"%RC%\"==\"0\" if not exist \"%WORK%Setup\\SETUP.EXE\" set RC=2\r\n"
            ">>\"%LOG%\" echo extract=%RC%\r\n"
            "if not \"%RC%\"==\"0\" goto cleanup\r\n"
            "\"%WORK%Setup\\SETUP.EXE\" /CONFIGURATIONFILE=\"%WORK%Configuration.ini\"\r\n"
            "set RC=%ERRORLEVEL%\r\n"
            ">>\"%LOG%\" echo setup=%RC%\r\n"
            "if /i not \"%~2\"==\"firewall\" goto cleanup\r\n"
            "if not \"%RC%\"==\"0\" if not \"%RC%\"==\"3010\" goto cleanup\r\n"
            "netsh advfirewall firewall delete rule name=\"SQL Server (QVR)\" >nul 2>&1\r\n"
            "netsh advfirewall firewall add rule name=\"SQL Server (QVR)\" dir=in action=allow enable=yes program=\"%ProgramW6432%\\Microsoft SQL Server\\MSSQL16.QVR\\MSSQL\\Binn\\sqlservr.exe\" >nul\r\n"
            "set FW=%ERRORLEVEL%\r\n"
            "netsh advfirewall firewall delete rule name=\"SQL Server Browser\" >nul 2>&1\r\n"
            "netsh advfirewall firewall add rule name=\"SQL Server Browser\" dir=in action=allow enable=yes protocol=UDP localport=1434 >nul\r\n"
            "if \"%FW%\"==\"0\" set FW=%ERRORLEVEL%\r\n"
            ">>\"%LOG%\" echo firewall=%FW%\r\n"
            ":cleanup\r\n"
            "del /q \"%WORK%Configuration.ini\" 2>nul\r\n"
            "rd /s /q \"%WORK%Setup\" 2>nul\r\n"
            "exit /b %RC%\r\n"));
    // With /s, cmd.exe removes the first and the last quote after /c and leaves the rest alone.
    // The outer pair is there to be removed, so that the quotes around both paths survive and
    // spaces in them do no harm.
    EXPECT_EQ(
        SetupBatchArguments(QStringLiteral("/w/install.cmd"),
                            QStringLiteral("/p/SQLEXPR_x64_ENU.exe"), true),
        QStringLiteral("/d /s /c \"\"/w/install.cmd\" \"/p/SQLEXPR_x64_ENU.exe\" firewall\""));
    // Declining the rules is passed as a word of its own. The batch compares its second argument
    // with "firewall", so "nofirewall" makes it skip that step.
    EXPECT_EQ(
        SetupBatchArguments(QStringLiteral("/w/install.cmd"), QStringLiteral("/p/x.exe"), false),
        QStringLiteral("/d /s /c \"\"/w/install.cmd\" \"/p/x.exe\" nofirewall\""));
}

TEST(SqlServerSetupFiles, ReadsTheInstallLog)
{
    // An empty log is valid input: no step is marked as present.
    const TInstallLog empty = ParseInstallLog(QString());
    EXPECT_FALSE(empty.Extract.Present || empty.Setup.Present || empty.Firewall.Present);

    // One text gathers the tolerated irregularities: spaces around names and values, capitals, and
    // CR, LF or CRLF as line ends. "setup=x" is no number and leaves 3010 in place, while the
    // second firewall line replaces 1 by 0. Unknown names, an empty name and a line without an
    // equals sign are ignored.
    const TInstallLog log = ParseInstallLog(QStringLiteral(
        "extract=0 \r\nSETUP = 3010\nsetup=x\nfirewall=1\rfirewall=0\r\nother=5\r\n=7\r\nnoise\r\n"));
    EXPECT_TRUE(log.Extract.Present);
    EXPECT_EQ(log.Extract.Code, 0);
    EXPECT_TRUE(log.Setup.Present);
    EXPECT_EQ(log.Setup.Code, 3010);
    EXPECT_TRUE(log.Firewall.Present);
    EXPECT_EQ(log.Firewall.Code, 0);

    // Exit codes can be negative. The absent setup entry shows that the batch stopped after
    // unpacking.
    const TInstallLog failed = ParseInstallLog(QStringLiteral("extract=-2\r\n"));
    EXPECT_EQ(failed.Extract.Code, -2);
    EXPECT_FALSE(failed.Setup.Present);
}

TEST(SqlServerSetupFiles, DescribesSetupCodes)
{
    const QString log =
        QStringLiteral("C:\\Program Files\\Microsoft SQL Server\\160\\Setup Bootstrap\\Log");
    // Codes 0, 1223 and 3010 have their own messages, without a reference to the log folder.
    EXPECT_EQ(SetupResultMessage(0, log), Text("Instalacja SQL Server zakończona powodzeniem."));
    EXPECT_EQ(SetupResultMessage(1223, log), Text("Instalację SQL Server przerwano."));
    EXPECT_EQ(
        SetupResultMessage(3010, log),
        Text("Instalacja SQL Server zakończona - uruchom ponownie komputer, aby ją dokończyć."));
    // Other codes are shown as eight hexadecimal digits, the usual form of setup errors, and the
    // message points to Summary.txt in the log folder.
    EXPECT_EQ(
        SetupResultMessage(0x84B40000u, log),
        Text(
            "Instalator SQL Server zakończył się błędem (kod 0x84B40000). Szczegóły w dzienniku: C:\\Program Files\\Microsoft SQL Server\\160\\Setup Bootstrap\\Log\\Summary.txt"));
    // The number is padded with zeros, and without a log folder the sentence about the log is left
    // out.
    EXPECT_EQ(SetupResultMessage(1, QString()),
              Text("Instalator SQL Server zakończył się błędem (kod 0x00000001)."));
}

TEST(SqlServerSetupFiles, SumsFolderSizesAndDeletesFiles)
{
    TTestFolder folder;
    // A folder that does not exist counts as empty instead of raising an error.
    EXPECT_EQ(FolderSize(folder.FilePath(QStringLiteral("brak"))), 0);
    ASSERT_TRUE(QDir(folder.Path()).mkpath(QStringLiteral("a/b")));
    WriteFile(folder.FilePath(QStringLiteral("one")), QByteArray(1000, 'x'));
    // This file is both nested and hidden by its leading dot. The sum 1000 + 24 = 1024 is reached
    // only if subfolders and hidden files are counted.
    WriteFile(folder.FilePath(QStringLiteral("a/b/.two")), QByteArray(24, 'x'));
    EXPECT_EQ(FolderSize(folder.Path()), 1024);

    // An empty name and a missing file are accepted without an error, so callers can clean up
    // without checking first.
    DeleteIfExists(QString());
    DeleteIfExists(folder.FilePath(QStringLiteral("brak")));
    DeleteIfExists(folder.FilePath(QStringLiteral("one")));
    EXPECT_FALSE(QFileInfo::exists(folder.FilePath(QStringLiteral("one"))));
    // A folder in the place of the file cannot be deleted as a file.
    EXPECT_THROW(DeleteIfExists(folder.FilePath(QStringLiteral("a"))), EOSError);
}

TEST(SqlServerSetupSignature, AcceptsOnlyTheExpectedPublisher)
{
    TTestFolder folder;
    const QString file = folder.FilePath(QStringLiteral("setup.exe"));
    // The file has to exist to get past the check for a missing file. Its contents are irrelevant,
    // because the fake answers by file name.
    WriteFile(file, "MZ");

    QString error;
    // This system has no trust provider for the signatures: nothing is ever valid here.
    EXPECT_FALSE(VerifyInstallerSignature(file, error));
    EXPECT_EQ(error, Text("Nieprawidłowy podpis cyfrowy pliku setup.exe (kod 0x800B0001)."));

    struct Case
    {
        std::uint32_t Status;
        QString Organisation;
        QString Error;
    };
    // Any status other than 0 fails before the publisher is considered, and 0x800B0100 has a
    // message of its own. With status 0 the publisher decides: another name or none is refused,
    // and the expected one is accepted whatever its case.
    const Case cases[] = {
        {0x800B0100u, QString(), Text("Plik setup.exe nie ma podpisu cyfrowego.")},
        {0x80096010u, QString(),
         Text("Nieprawidłowy podpis cyfrowy pliku setup.exe (kod 0x80096010).")},
        {0, QStringLiteral("Contoso Ltd"),
         Text(
             "Plik setup.exe nie jest podpisany przez Microsoft Corporation (wydawca: Contoso Ltd).")},
        {0, QString(),
         Text(
             "Plik setup.exe nie jest podpisany przez Microsoft Corporation (wydawca: nieznany).")},
        {0, QStringLiteral("MICROSOFT CORPORATION"), QString()},
    };
    for (const Case &c : cases) {
        // The fake lives for one pass of the loop, so no answer carries over to the next case.
        TFakeAuthenticode answer;
        answer.Answer(QStringLiteral("setup.exe"), c.Status, c.Organisation);
        EXPECT_EQ(VerifyInstallerSignature(file, error), c.Error.isEmpty());
        // The error still holds the text of the previous case, so the accepted last case also
        // proves that success clears it.
        EXPECT_EQ(error, c.Error);
    }

    const QString missing = folder.FilePath(QStringLiteral("brak.exe"));
    // A missing file is reported as such, not as a file without a signature.
    EXPECT_FALSE(VerifyInstallerSignature(missing, error));
    EXPECT_EQ(error, Format(QStringLiteral("Nie znaleziono pliku %s."), {missing}));
}

TEST(SqlServerSetupRun, ReportsRefusedStarts)
{
    std::uint32_t code = 7;
    QString error;
    // This system has no shell that starts Windows programs.
    EXPECT_FALSE(RunAndWait(QStringLiteral("cmd.exe"), QString(), QStringLiteral("runas"), 0,
                            TProcessShow::Hidden, {}, code, error));
    EXPECT_EQ(
        error,
        Text(
            "Nie można uruchomić cmd.exe: Uruchamianie programów instalacyjnych systemu Windows nie jest dostępne w tym systemie."));

    // From here on the fake starter answers; the call above had to reach the real system.
    TFakeProcessStarter starter;
    struct Case
    {
        TFakeProcessStarter::TPlay Play;
        QString Error;
    };
    // Error 1223 is reported as refused administrator rights, whatever text the system gives;
    // other errors pass the system's text on. The third case starts without an error but is still
    // a failure, and its message then gives no reason.
    const Case cases[] = {
        {{false, 1223, QStringLiteral("Operacja anulowana."), false, 0, 0},
         Text("Nie udzielono uprawnień administratora - instalację przerwano.")},
        {{false, 2, QStringLiteral("Nie można odnaleźć pliku."), false, 0, 0},
         Text("Nie można uruchomić setup.exe: Nie można odnaleźć pliku.")},
        {{true, 0, QString(), false, 0, 0}, Text("Nie można uruchomić setup.exe.")},
    };
    for (const Case &c : cases) {
        starter.SetPlayer([&c](const TFakeProcessStarter::TCall &) { return c.Play; });
        // The callback counts its calls and would answer to go on. It must stay at 0, since
        // nothing was started that could be waited for.
        int continues = 0;
        EXPECT_FALSE(RunAndWait(
            QStringLiteral("setup.exe"), QString(), QString(), 0, TProcessShow::Hidden,
            [&] { return ++continues > 0; }, code, error));
        EXPECT_EQ(error, c.Error);
        EXPECT_EQ(continues, 0);
    }
    EXPECT_EQ(starter.Waits(), 0);
}

TEST(SqlServerSetupRun, WaitsInSlicesAndEndsAProgramOnRequest)
{
    TFakeProcessStarter starter;
    starter.SetPlayer([](const TFakeProcessStarter::TCall &) {
        TFakeProcessStarter::TPlay play;
        // The program outlasts three waits and ends in the fourth. That makes four slices of 500
        // ms, with the callback asked after each of the first three.
        play.Slices = 3;
        play.ExitCode = 3010;
        return play;
    });
    std::uint32_t code = 0;
    QString error;
    int continues = 0;
    ASSERT_TRUE(RunAndWait(
        QStringLiteral("setup.exe"), QStringLiteral("/Q"), QStringLiteral("runas"), 42,
        TProcessShow::Hidden, [&] { return ++continues > 0; }, code, error));
    EXPECT_EQ(code, 3010u);
    EXPECT_EQ(continues, 3);
    // The program is asked every half second whether to go on, whatever the machine's load.
    EXPECT_EQ(starter.WaitSlices(), QList<int>(4, 500));
    const auto calls = starter.Calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.first().Parameters, QStringLiteral("/Q"));
    EXPECT_EQ(calls.first().Verb, QStringLiteral("runas"));
    // A program that ends by itself must not be terminated as well.
    EXPECT_TRUE(starter.Terminated().isEmpty());

    starter.SetPlayer([](const TFakeProcessStarter::TCall &) {
        TFakeProcessStarter::TPlay play;
        // A program with -1 slices does not end on its own, so the loop can stop only through the
        // callback.
        play.Slices = -1;
        return play;
    });
    EXPECT_FALSE(RunAndWait(
        QStringLiteral("setup.exe"), QString(), QString(), 0, TProcessShow::Hidden,
        [] { return false; }, code, error));
    // Ending on request returns false with this message, and the program is terminated with code
    // 1223, the same code SetupResultMessage reports as an interrupted installation.
    EXPECT_EQ(error, QStringLiteral("Przerwano."));
    EXPECT_EQ(starter.Terminated(), QList<std::uint32_t>{1223u});
    // One slice ran before the answer ended the program.
    EXPECT_EQ(starter.WaitSlices(), QList<int>(5, 500));
}

// Connects DownloadFile to a local HTTPS server that is trusted through its test CA. Each test
// gets its own target file and its own list of progress reports.
class SqlServerDownload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FServer.IsRunning()) << FServer.Error().toStdString();
        SetDownloadCaFileForTests(FServer.CaFile());
        // The name differs from the file names in the URLs, so the tests show that the download is
        // stored under the given name and not under the one on the server.
        FTarget = FFolder.FilePath(QStringLiteral("SQL2022-SSEI-Expr.exe"));
    }
    // The CA setting is not part of the fixture and would stay in force for later tests.
    void TearDown() override { SetDownloadCaFileForTests(QString()); }

    // Each call appends its reports to FProgress, so a test that checks progress should download
    // once. Without ACancelled the download runs to its end.
    bool Download(const QString &APath, QString &AError,
                  const TSqlServerSetupCancelled &ACancelled = {})
    {
        return DownloadFile(
            FServer.Url(APath), FTarget,
            [this](const QString &AText, int APercent, bool ACanCancel) {
                FProgress.append({AText, APercent, ACanCancel});
            },
            ACancelled, AError);
    }
    // Tells whether the partial file beside the target is still there. After success and after
    // failure it must be gone.
    bool PartLeft() const { return QFileInfo::exists(FTarget + QStringLiteral(".part")); }

    THttpsTestServer FServer;
    TTestFolder FFolder;
    QString FTarget;
    QList<TProgress> FProgress;
};

TEST_F(SqlServerDownload, DownloadsIntoTheNamedFileWithProgress)
{
    // 3 * 1048576 / 2 = 1572864 bytes are exactly 1.5 MB, which the last report shows with a
    // decimal comma as "1,5 MB".
    const QByteArray contents(3 * 1048576 / 2, 'i');
    FServer.AddFile(QStringLiteral("installer.exe"), contents);
    QString error;
    ASSERT_TRUE(Download(QStringLiteral("/files/installer.exe"), error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(ReadAll(FTarget), contents);
    EXPECT_FALSE(PartLeft());
    ASSERT_FALSE(FProgress.isEmpty());
    EXPECT_EQ(FProgress.last().Text, Text("Pobieranie instalatora SQL Server: 1,5 MB..."));
    EXPECT_EQ(FProgress.last().Percent, 100);
    EXPECT_TRUE(FProgress.last().CanCancel);
    // The percentage may stay the same between two reports but must not fall, or the progress bar
    // would jump back.
    for (qsizetype i = 1; i < FProgress.size(); ++i)
        EXPECT_GE(FProgress.at(i).Percent, FProgress.at(i - 1).Percent);
}

TEST_F(SqlServerDownload, FollowsRedirectsIntoTheNamedFile)
{
    FServer.AddFile(QStringLiteral("current.exe"), "nowy");
    QString error;
    // The path leads through two redirects before the file, so following just one of them would
    // not be enough.
    ASSERT_TRUE(Download(QStringLiteral("/redirect/redirect/files/current.exe"), error))
        << error.toStdString();
    EXPECT_EQ(ReadAll(FTarget), QByteArray("nowy"));
}

TEST_F(SqlServerDownload, FailedDownloadsLeaveNoPartFileAndKeepTheOldFile)
{
    // An older installer already lies at the target. A failed download must not touch it, which is
    // why its contents are read again after both failures.
    WriteFile(FTarget, "stary");
    QString error;
    EXPECT_FALSE(Download(QStringLiteral("/files/brak.exe"), error));
    EXPECT_EQ(error,
              QStringLiteral("Nie można pobrać instalatora SQL Server (HTTP 404 Not Found)."));
    EXPECT_FALSE(PartLeft());
    EXPECT_EQ(ReadAll(FTarget), QByteArray("stary"));

    int calls = 0;
    // The callback agrees to 20 calls and cancels at the 21st, so the download is interrupted
    // while it is running and not before it starts.
    EXPECT_FALSE(Download(QStringLiteral("/slow"), error, [&calls] { return ++calls > 20; }));
    EXPECT_EQ(error, QStringLiteral("Pobieranie przerwano."));
    EXPECT_FALSE(PartLeft());
    EXPECT_EQ(ReadAll(FTarget), QByteArray("stary"));
}

TEST_F(SqlServerDownload, RefusesPlainHttpAndUntrustedServers)
{
    THttpsTestServer plain(THttpsTestServer::TKind::PlainHttp);
    ASSERT_TRUE(plain.IsRunning()) << plain.Error().toStdString();
    // Both servers offer a file of the same name but with different contents, so a refusal cannot
    // be due to a missing file.
    plain.AddFile(QStringLiteral("installer.exe"), "zly");
    FServer.AddFile(QStringLiteral("installer.exe"), "dobry");

    QString error;
    EXPECT_FALSE(
        DownloadFile(plain.Url(QStringLiteral("/files/installer.exe")), FTarget, {}, {}, error));
    // Only the fixed beginning and the quoted scheme are compared; the wording between them is
    // left open.
    EXPECT_TRUE(error.startsWith(QStringLiteral("Nie można pobrać instalatora SQL Server: "))
                && error.contains(QStringLiteral("\"http\"")))
        << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(FTarget));

    // A redirect from the HTTPS server to plain HTTP is refused as well.
    EXPECT_FALSE(Download(QStringLiteral("/redirect-to/")
                              + plain.Url(QStringLiteral("/files/installer.exe")),
                          error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Nie można pobrać instalatora SQL Server: "))
                && error.contains(QStringLiteral("\"http\"")))
        << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(FTarget));
    EXPECT_FALSE(PartLeft());

    // Without the test CA the server's certificate is not trusted.
    SetDownloadCaFileForTests(QString());
    // The same file is available and the URL is HTTPS, so the certificate is the only remaining
    // reason to fail.
    EXPECT_FALSE(Download(QStringLiteral("/files/installer.exe"), error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Nie można pobrać instalatora SQL Server: "))
                && error.contains(QStringLiteral("certificate")))
        << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(FTarget));
}
