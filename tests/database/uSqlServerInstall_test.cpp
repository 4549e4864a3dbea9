/*
 * Runs the SQL Server Express installation from the first check to the final cleanup without
 * starting a real installer. Fakes answer for the system, the signatures and the process starts;
 * when the installer starts its batch, the fixture's Play() copies the generated files, writes the
 * log a batch would leave and registers the instance. Install() collects the progress reports and
 * returns the result, which the tests compare with the recorded calls and with what is left on
 * disk. A derived fixture adds a local HTTPS server for the case where the package must be
 * downloaded first.
 */
#include "HttpsTestServer.h"
#include "SqlServerSetupFakes.h"
#include "support/TestSupport.h"
#include "support/database/TestDatabase.h"

#include <database/uSqlServerSetup.h>
#include <framework/uFormat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#include <gtest/gtest.h>

namespace {

QString Text(const char *AText)
{
    return QString::fromUtf8(AText);
}

// A file that cannot be opened gives an empty array, so a test that relies on the contents has to
// check that they are not empty.
QByteArray ReadAll(const QString &AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates missing parent folders too, which Play() uses to turn the log's name into a folder.
void WriteFile(const QString &AFileName, const QByteArray &AContents)
{
    QDir().mkpath(QFileInfo(AFileName).absolutePath());
    QFile file(AFileName);
    if (file.open(QIODevice::WriteOnly))
        file.write(AContents);
}

// Every file below a folder whose name is one of the generated files.
QStringList GeneratedFilesBelow(const QString &AFolder)
{
    QStringList found;
    // Folders are searched for as well as files, since install.log can be a folder when
    // BlockLogDeletion is set.
    QDirIterator it(AFolder,
                    {QStringLiteral("Configuration.ini"), QStringLiteral("install.cmd"),
                     QStringLiteral("install.log")},
                    QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    return found;
}

constexpr QFile::Permissions OwnerReadWrite = QFile::ReadOwner | QFile::WriteOwner;

} // namespace

TEST(SqlServerInstallChecks, StopsAtTheFirstFailedPrerequisite)
{
    TTestFolder work;
    TSqlServerSetupOptions options;
    options.InstanceName = QStringLiteral("QVR");
    options.SaPassword = QStringLiteral("Tajne!Haslo1");
    options.SysAdminAccount = QStringLiteral("FIRMA\\jan");
    // Only the parent exists at this point, so the folder's absence later proves that nothing was
    // written.
    options.WorkDirectory = work.FilePath(QStringLiteral("QVR-SqlServer2022"));

    // On this system the operating-system check ends it before anything is written.
    TSqlServerSetupResult result = InstallSqlServerExpress(options, {}, {});
    EXPECT_FALSE(result.Success);
    EXPECT_TRUE(result.Message.startsWith(
        Text("SQL Server 2022 Express można zainstalować tylko w systemie Windows")))
        << result.Message.toStdString();
    // The log folder is filled in even when the installation stops at its first check.
    EXPECT_EQ(result.LogFolder, SetupLogFolder());
    EXPECT_FALSE(QFileInfo::exists(options.WorkDirectory));

    // From here on the fakes stand for a suitable Windows system, which lets the checks after the
    // operating system be reached.
    TFakeSqlServerSystem system;
    TFakeProcessStarter starter;
    struct Case
    {
        QString Instance;
        QString Password;
        QString Account;
        QString Message;
    };
    // The order of the checks shows in the rows: the first has a bad name, a bad password and no
    // account, yet only the name is reported. "AbcdEfgh" has two of the required three character
    // groups, upper and lower case. An account of blanks counts as missing.
    const Case cases[] = {
        {QStringLiteral("QVR-1"), QStringLiteral("x"), QString(),
         Text("Nazwa instancji może zawierać tylko litery A-Z, cyfry i znak _.")},
        {QStringLiteral("QVR"), QStringLiteral("AbcdEfgh"), QString(),
         Text(
             "Hasło sa musi zawierać znaki z co najmniej 3 grup: wielkie litery, małe litery, cyfry, znaki specjalne.")},
        {QStringLiteral("QVR"), QStringLiteral("Tajne!Haslo1"), QStringLiteral("  "),
         Text("Nie ustalono konta Windows administratora serwera.")},
    };
    for (const Case &c : cases) {
        options.InstanceName = c.Instance;
        options.SaPassword = c.Password;
        options.SysAdminAccount = c.Account;
        result = InstallSqlServerExpress(options, {}, {});
        EXPECT_FALSE(result.Success);
        EXPECT_EQ(result.Message, c.Message);
    }
    EXPECT_TRUE(starter.Calls().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(options.WorkDirectory));
}

// A Windows computer without the instance, a signed package beside the program, and a batch
// played by the test: it writes the log the real batch would write and registers the
// instance when the setup succeeded.
class SqlServerInstall : public ::testing::Test
{
protected:
    // What the next batch does. The defaults describe a complete success, so a test changes only
    // the part that should go wrong and can return to success by assigning a new TBatchPlay.
    struct TBatchPlay
    {
        // One line for each stage with its exit code; an empty value means that no log is written.
        QByteArray Log = "extract=0\r\nsetup=0\r\nfirewall=0\r\n";
        std::uint32_t ExitCode = 0;
        bool Register = true;
        bool Started = true;
        std::uint32_t StartError = 0;
        // Puts a folder where the batch's log should be, which cannot be deleted as a file.
        bool BlockLogDeletion = false;
    };

    void SetUp() override
    {
        FOptions.InstanceName = QStringLiteral("QVR");
        FOptions.SaPassword = QStringLiteral("Tajne!Haslo1");
        FOptions.Collation = QStringLiteral("Polish_CI_AS");
        FOptions.SysAdminAccount = QStringLiteral("FIRMA\\jan");
        FOptions.WorkDirectory = FWork.FilePath(QStringLiteral("QVR-SqlServer2022"));
        // The package lies outside the work folder, which matters because only packages inside it
        // are deleted after a success.
        FOptions.SetupFile = FProgram.FilePath(QStringLiteral("SQLEXPR_x64_ENU.exe"));
        // The contents do not matter, as FSignatures answers the signature check.
        WriteFile(FOptions.SetupFile, "pakiet");
        FStarter.SetPlayer([this](const TFakeProcessStarter::TCall &ACall) { return Play(ACall); });
    }

    // Stands in for each started process. The generated files must be copied during this call,
    // because the installer deletes the run folder before it returns and the tests could not look
    // at them afterwards.
    TFakeProcessStarter::TPlay Play(const TFakeProcessStarter::TCall &ACall)
    {
        // Any program other than cmd.exe is the web installer; without a player for it the default
        // play is returned.
        if (ACall.File != QLatin1String("cmd.exe"))
            return FWebInstaller ? FWebInstaller(ACall) : TFakeProcessStarter::TPlay();
        TFakeProcessStarter::TPlay play;
        play.Started = FBatch.Started;
        play.ErrorCode = FBatch.StartError;
        play.ExitCode = FBatch.ExitCode;
        const TBatchCall call = ParseBatchCall(ACall.Parameters);
        FBatchCall = call;
        const QFileInfo batch(call.Batch);
        FRunFolder = batch.absolutePath();
        FRunFolderPermissions = QFileInfo(FRunFolder).permissions();
        const QString configuration =
            QDir(FRunFolder).filePath(QStringLiteral("Configuration.ini"));
        FConfiguration = ReadAll(configuration);
        FConfigurationPermissions = QFileInfo(configuration).permissions();
        FBatchText = ReadAll(call.Batch);
        // A declined elevation means the batch did not run, so there is no log and no new
        // instance. The files were already on disk by then, which is why they are copied before
        // this point.
        if (!play.Started)
            return play;
        const QString log = QDir(FRunFolder).filePath(QStringLiteral("install.log"));
        // Writing a file below install.log makes that name a folder. It can then be neither read
        // as a log nor removed as a file.
        if (FBatch.BlockLogDeletion)
            WriteFile(QDir(log).filePath(QStringLiteral("inside")), "x");
        else if (!FBatch.Log.isEmpty())
            WriteFile(log, FBatch.Log);
        // A second instance is listed too, so the check after the setup has to find the right name
        // among several.
        if (FBatch.Register)
            FSystem.SetInstances({QStringLiteral("SQLEXPRESS"), FOptions.InstanceName});
        return play;
    }

    // The three progress lists grow with each call, so a test that installs twice and looks at
    // them must clear them in between. Without an argument the installation has no cancel function
    // to ask.
    TSqlServerSetupResult Install(const TSqlServerSetupCancelled &ACancelled = {})
    {
        return InstallSqlServerExpress(
            FOptions,
            [this](const QString &AText, int APercent, bool ACanCancel) {
                FProgress.append(AText);
                FPercents.append(APercent);
                FCancellable.append(ACanCancel);
            },
            ACancelled);
    }

    // The web installer is recorded in the same list of calls, so only cmd.exe is counted.
    int BatchStarts()
    {
        int count = 0;
        for (const auto &call : FStarter.Calls())
            count += call.File == QLatin1String("cmd.exe") ? 1 : 0;
        return count;
    }

    TTestEnvironment FEnvironment;
    TTestDataDirectory FData;
    TFakeSqlServerSystem FSystem;
    TFakeAuthenticode FSignatures;
    TFakeProcessStarter FStarter;
    TTestFolder FWork;
    TTestFolder FProgram;
    TSqlServerSetupOptions FOptions;
    TBatchPlay FBatch;
    // Empty unless a download test sets it; Play() calls it for programs other than cmd.exe.
    TFakeProcessStarter::TPlayer FWebInstaller;
    // This and the next five fields hold what the latest batch start was given, as copied by
    // Play().
    TBatchCall FBatchCall;
    QString FRunFolder;
    QFile::Permissions FRunFolderPermissions;
    QByteArray FConfiguration;
    QFile::Permissions FConfigurationPermissions;
    QByteArray FBatchText;
    QStringList FProgress;
    QList<int> FPercents;
    QList<bool> FCancellable;
};

TEST_F(SqlServerInstall, DoesNothingForAnInstalledInstance)
{
    // The lower-case name shows that instances are compared without case.
    FSystem.SetInstances({QStringLiteral("qvr")});
    FOptions.SaPassword = QStringLiteral("Tajne!Haslo1");
    const TSqlServerSetupResult result = Install();
    EXPECT_TRUE(result.Success);
    EXPECT_TRUE(result.AlreadyInstalled);
    EXPECT_EQ(result.Message, Text("Instancja SQL Server QVR jest już zainstalowana."));
    EXPECT_EQ(result.LogFolder, SetupLogFolder());
    EXPECT_TRUE(FStarter.Calls().isEmpty());
    // The installation ends before any package is checked, so an installed instance needs no
    // package at all.
    EXPECT_TRUE(FSignatures.Checked().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(FOptions.WorkDirectory));
}

TEST_F(SqlServerInstall, InstallsFromALocalPackageThroughAPrivateBatch)
{
    const TSqlServerSetupResult result = Install();
    EXPECT_TRUE(result.Success);
    EXPECT_FALSE(result.AlreadyInstalled);
    EXPECT_FALSE(result.RebootRequired);
    EXPECT_TRUE(result.FirewallConfigured);
    EXPECT_EQ(result.ExitCode, 0u);
    EXPECT_EQ(result.Message,
              Text("SQL Server 2022 Express (instancja QVR) został zainstalowany."));

    const auto calls = FStarter.Calls();
    // With a package at hand the batch is the only process; nothing is downloaded.
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.first().File, QStringLiteral("cmd.exe"));
    // The verb "runas" makes Windows ask for administrator rights.
    EXPECT_EQ(calls.first().Verb, QStringLiteral("runas"));
    EXPECT_EQ(calls.first().Show, TProcessShow::Hidden);
    EXPECT_EQ(FBatchCall.Package, FOptions.SetupFile);
    EXPECT_EQ(FBatchCall.Firewall, QStringLiteral("firewall"));
    EXPECT_EQ(FSignatures.Checked(), QStringList{FOptions.SetupFile});

    // The password lives in a folder of this run that only its owner can enter.
    EXPECT_EQ(QFileInfo(FRunFolder).absolutePath(), FOptions.WorkDirectory);
    // Qt reports the current user's rights next to the owner's, and they depend on who runs the
    // test, so they are masked out. Any right left for the group or for others makes the
    // comparison fail.
    EXPECT_EQ(FRunFolderPermissions & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(FConfigurationPermissions & ~(QFile::ReadUser | QFile::WriteUser), OwnerReadWrite);
    QStringEncoder utf16(QStringEncoder::Utf16LE);
    // FF FE is the UTF-16LE byte order mark. QStringEncoder does not write one by default, so it
    // is put in front by hand.
    EXPECT_EQ(FConfiguration,
              QByteArray("\xFF\xFE", 2) + QByteArray(utf16(BuildSetupConfiguration(FOptions))));
    EXPECT_EQ(FBatchText, BuildSetupBatch(QStringLiteral("QVR")).toLatin1());
    // The whole run folder goes, and with it the configuration that holds the password.
    EXPECT_FALSE(QFileInfo::exists(FRunFolder));
    EXPECT_TRUE(GeneratedFilesBelow(FOptions.WorkDirectory).isEmpty());
    // A package chosen outside the work folder is never deleted.
    EXPECT_TRUE(QFileInfo::exists(FOptions.SetupFile));

    EXPECT_EQ(
        FProgress,
        (QStringList{
            Text("Sprawdzanie podpisu cyfrowego instalatora..."),
            Text(
                "Instalacja SQL Server 2022 Express (kilka-kilkanaście minut) - potwierdź uprawnienia administratora...")}));
    EXPECT_EQ(FPercents, (QList<int>{-1, -1}));
    // Cancelling is offered during the signature check but no longer once the batch is about to
    // run.
    EXPECT_EQ(FCancellable, (QList<bool>{true, false}));
}

TEST_F(SqlServerInstall, ReadsTheOutcomeFromTheBatchLog)
{
    const QString summary = SetupLogFolder() + QStringLiteral("\\Summary.txt");
    // Starts with a space because it is appended to a finished sentence.
    const QString firewall = Text(
        " Nie udało się dodać reguł zapory Windows - połączenia z innych komputerów mogą być blokowane.");
    // BatchCode is what the cmd.exe process returns and ExitCode what the result must report; they
    // differ when the log knows better.
    struct Case
    {
        QByteArray Log;
        std::uint32_t BatchCode;
        bool Register;
        bool OpenFirewall;
        bool Success;
        bool Reboot;
        bool Firewall;
        std::uint32_t ExitCode;
        QString Message;
    };
    // Codes in the log come before the process code: extract=2 with a process code of 5 reports 2,
    // and setup=1223 with 0 counts as interrupted. Without a log the process code is all there is,
    // as in the last row. 3010 is a success that needs a restart. A setup code of 0 is still a
    // failure when the instance is not registered. A missing firewall line gives a warning only if
    // the rules were asked for, which is the difference between the fourth and fifth rows.
    const Case cases[] = {
        {"extract=2\r\n", 5, false, true, false, false, false, 2,
         Text(
             "Nie można rozpakować pakietu SQLEXPR_x64_ENU.exe (kod 2) - plik może być uszkodzony lub brakuje miejsca na dysku.")},
        {"extract=0\r\nsetup=3010\r\nfirewall=1\r\n", 3010, true, true, true, true, false, 3010,
         Text("Instalacja SQL Server zakończona - uruchom ponownie komputer, aby ją dokończyć.")
             + firewall},
        {"extract=0\r\nsetup=0\r\nfirewall=0\r\n", 0, false, true, false, false, true, 0,
         Text(
             "Instalator zakończył pracę, ale instancja SQL Server nie została zarejestrowana. Szczegóły w dzienniku: ")
             + summary},
        {"extract=0\r\nsetup=0\r\n", 0, true, false, true, false, false, 0,
         Text("SQL Server 2022 Express (instancja QVR) został zainstalowany.")},
        {"extract=0\r\nsetup=0\r\n", 0, true, true, true, false, false, 0,
         Text("SQL Server 2022 Express (instancja QVR) został zainstalowany.") + firewall},
        {"extract=0\r\nsetup=1223\r\n", 0, false, true, false, false, false, 1223,
         Text("Instalację SQL Server przerwano.")},
        {QByteArray(), 0x84B40001u, false, true, false, false, false, 0x84B40001u,
         Text(
             "Instalator SQL Server zakończył się błędem (kod 0x84B40001). Szczegóły w dzienniku: ")
             + summary},
    };
    for (const Case &c : cases) {
        // A row may have registered the instance, and the next one would then end as already
        // installed without running its batch.
        FSystem.SetInstances({});
        FBatch.Log = c.Log;
        FBatch.ExitCode = c.BatchCode;
        FBatch.Register = c.Register;
        FOptions.OpenFirewall = c.OpenFirewall;
        const TSqlServerSetupResult result = Install();
        EXPECT_EQ(result.Success, c.Success) << c.Log.constData();
        EXPECT_EQ(result.RebootRequired, c.Reboot) << c.Log.constData();
        EXPECT_EQ(result.FirewallConfigured, c.Firewall) << c.Log.constData();
        EXPECT_EQ(result.ExitCode, c.ExitCode) << c.Log.constData();
        EXPECT_EQ(result.Message, c.Message);
        // The choice about the firewall reaches the batch as a word on its command line.
        EXPECT_EQ(FBatchCall.Firewall,
                  c.OpenFirewall ? QStringLiteral("firewall") : QStringLiteral("nofirewall"));
        EXPECT_FALSE(QFileInfo::exists(FRunFolder));
    }
}

TEST_F(SqlServerInstall, LeavesNoPasswordBehindWhenTheElevationIsDeclined)
{
    FBatch.Started = false;
    // 1223 is the Windows code for an operation cancelled by the user, which is what refusing the
    // elevation prompt gives.
    FBatch.StartError = 1223;
    const TSqlServerSetupResult result = Install();
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.Message,
              Text("Nie udzielono uprawnień administratora - instalację przerwano."));
    // Proves that the configuration with the password had been written, without which the checks
    // for its removal would show nothing.
    EXPECT_FALSE(FConfiguration.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(FRunFolder));
    EXPECT_TRUE(GeneratedFilesBelow(FOptions.WorkDirectory).isEmpty());
}

TEST_F(SqlServerInstall, StartsNothingWithoutAValidSignatureOrAfterACancel)
{
    // The signature is valid here but belongs to another publisher, so validity alone does not let
    // a package run.
    FSignatures.Answer(QStringLiteral("SQLEXPR_x64_ENU.exe"), 0, QStringLiteral("Contoso Ltd"));
    TSqlServerSetupResult result = Install();
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(
        result.Message,
        Text(
            "Plik SQLEXPR_x64_ENU.exe nie jest podpisany przez Microsoft Corporation (wydawca: Contoso Ltd)."));
    EXPECT_EQ(BatchStarts(), 0);
    // The refused package lies outside the work folder and is left where it was.
    EXPECT_TRUE(QFileInfo::exists(FOptions.SetupFile));

    // A new fake with default answers, so that only the cancel can stop the second run.
    TFakeAuthenticode valid;
    result = Install([] { return true; });
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.Message, Text("Instalację przerwano."));
    EXPECT_EQ(BatchStarts(), 0);
}

TEST_F(SqlServerInstall, DeletesAPackageOfTheWorkFolderOnlyAfterSuccess)
{
    // Nothing exists at this path, so the installer falls back to the package in the work folder.
    FOptions.SetupFile = FProgram.FilePath(QStringLiteral("brak/SQLEXPR_x64_ENU.exe"));
    const QString package =
        QDir(FOptions.WorkDirectory).filePath(QStringLiteral("SQLEXPR_x64_ENU.exe"));
    WriteFile(package, "pobrany");

    // The package unpacks and the setup itself fails. The package is then kept, and the next
    // attempt can use it again.
    FBatch.Log = "extract=0\r\nsetup=1\r\n";
    FBatch.ExitCode = 1;
    FBatch.Register = false;
    TSqlServerSetupResult result = Install();
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(FBatchCall.Package, package);
    EXPECT_TRUE(QFileInfo::exists(package));

    // Back to the defaults, a complete success; the second run uses the package that the first one
    // left.
    FBatch = TBatchPlay();
    result = Install();
    EXPECT_TRUE(result.Success) << result.Message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(package));
    // Only the package is removed, not the work folder around it.
    EXPECT_TRUE(QFileInfo::exists(FOptions.WorkDirectory));
}

TEST_F(SqlServerInstall, ACleanupFailureDoesNotUndoTheInstallation)
{
    // The log cannot be read either, so the outcome comes from the process code 0 and the
    // registered instance. That is enough for a success, but the state of the firewall stays
    // unknown and the warning is added.
    FBatch.BlockLogDeletion = true;
    const TSqlServerSetupResult result = Install();
    EXPECT_TRUE(result.Success);
    EXPECT_EQ(
        result.Message,
        Text(
            "SQL Server 2022 Express (instancja QVR) został zainstalowany. Nie udało się dodać reguł zapory Windows - połączenia z innych komputerów mogą być blokowane."));
    EXPECT_FALSE(QFileInfo::exists(FRunFolder));
    // The failed deletion is written to the application's log and does not appear in the message
    // of the result.
    EXPECT_THAT(FData.LogText(), Includes(Text("Nie można usunąć pliku")))
        << FData.LogText().toStdString();
}

TEST_F(SqlServerInstall, ReportsUnexpectedErrorsAsAFailedInstallation)
{
    // Calls the installer directly because the progress function has to throw. The first report
    // comes before the signature check, so the exception arrives before a batch exists, and its
    // text ends up in the message of the result.
    const TSqlServerSetupResult result = InstallSqlServerExpress(
        FOptions, [](const QString &, int, bool) { throw EAppError(Text("Brak miejsca.")); }, {});
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.Message, Text("Instalacja SQL Server nie powiodła się: Brak miejsca."));
    EXPECT_EQ(BatchStarts(), 0);
}

// No package anywhere: the web installer comes from the vendor's address (a local HTTPS
// server here) and downloads the package into the work folder.
class SqlServerInstallDownload : public SqlServerInstall
{
protected:
    void SetUp() override
    {
        // Must run first: it fills in the options, including the package path that is cleared
        // further down.
        SqlServerInstall::SetUp();
        ASSERT_TRUE(FServer.IsRunning()) << FServer.Error().toStdString();
        // The download accepts the local server only if it trusts the certificate authority of
        // that server.
        SetDownloadCaFileForTests(FServer.CaFile());
        FServer.AddFile(QStringLiteral("ssei.exe"), QByteArray(4096, 'w'));
        // The address leads through a redirect, so the download also has to follow one.
        SetSqlServerWebInstallerUrlForTests(
            FServer.Url(QStringLiteral("/redirect/files/ssei.exe")));
        // With no package chosen and none in the new work folder, the installer has to download
        // one.
        FOptions.SetupFile.clear();
        FMedia = QDir(FOptions.WorkDirectory).filePath(QStringLiteral("Download"));
    }

    void TearDown() override
    {
        // Both settings outlive the fixture and would otherwise send later tests to a server that
        // has stopped.
        SetDownloadCaFileForTests(QString());
        SetSqlServerWebInstallerUrlForTests(QString());
    }

    THttpsTestServer FServer;
    QString FMedia;
};

TEST_F(SqlServerInstallDownload, DownloadsVerifiesAndCleansUp)
{
    // Plays the web installer, which leaves the package in a subfolder of the media folder. The
    // size is 2 x 1048576 bytes, the 2 MB expected in the progress texts.
    FWebInstaller = [this](const TFakeProcessStarter::TCall &) {
        WriteFile(QDir(FMedia).filePath(QStringLiteral("ExpressCore/SQLEXPR_x64_ENU.exe")),
                  QByteArray(1048576 * 2, 'p'));
        TFakeProcessStarter::TPlay play;
        // The process counts as running for two waiting periods, each of which yields one progress
        // report.
        play.Slices = 2;
        return play;
    };
    const TSqlServerSetupResult result = Install();
    EXPECT_TRUE(result.Success) << result.Message.toStdString();

    const auto calls = FStarter.Calls();
    ASSERT_EQ(calls.size(), 2);
    const QString webInstaller =
        QDir(FOptions.WorkDirectory).filePath(QStringLiteral("SQL2022-SSEI-Expr.exe"));
    const QString package =
        QDir(FOptions.WorkDirectory).filePath(QStringLiteral("SQLEXPR_x64_ENU.exe"));
    EXPECT_EQ(calls.first().File, webInstaller);
    EXPECT_EQ(
        calls.first().Parameters,
        Format(QStringLiteral(
                   "/ACTION=Download /MEDIAPATH=\"%s\" /MEDIATYPE=Core /LANGUAGE=en-US /QUIET"),
               {FMedia}));
    // The web installer starts without elevation; only the batch asks for administrator rights.
    EXPECT_TRUE(calls.first().Verb.isEmpty());
    EXPECT_EQ(FBatchCall.Package, package);
    // Both downloaded files are checked, the web installer first. The package is checked at its
    // final place in the work folder, after it has been moved out of the media folder.
    EXPECT_EQ(FSignatures.Checked(), (QStringList{webInstaller, package}));
    // After a success all that was downloaded is gone: the web installer, the media folder and the
    // package.
    EXPECT_FALSE(QFileInfo::exists(webInstaller));
    EXPECT_FALSE(QFileInfo::exists(FMedia));
    EXPECT_FALSE(QFileInfo::exists(package));

    EXPECT_THAT(FProgress, Includes(Text("Pobieranie instalatora SQL Server: 0,0 MB...")));
    // Finds the announcement of the package download; the two reports after it belong to the two
    // slices. Both say 2 MB because the player writes the whole file at once.
    const qsizetype media =
        FProgress.indexOf(Text("Pobieranie SQL Server 2022 Express (ok. 250 MB)..."));
    ASSERT_GE(media, 0);
    EXPECT_EQ(FProgress.mid(media + 1, 2),
              (QStringList{Text("Pobieranie SQL Server 2022 Express: 2 MB..."),
                           Text("Pobieranie SQL Server 2022 Express: 2 MB...")}));
}

TEST_F(SqlServerInstallDownload, ReportsAWebInstallerThatBroughtNoPackage)
{
    // Writes no file, so the missing package reveals the failure, and the exit code is only quoted
    // in the message.
    FWebInstaller = [](const TFakeProcessStarter::TCall &) {
        TFakeProcessStarter::TPlay play;
        play.ExitCode = 0x80070005u;
        return play;
    };
    const TSqlServerSetupResult result = Install();
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(
        result.Message,
        Text(
            "Instalator internetowy nie pobrał pakietu SQLEXPR_x64_ENU.exe (kod 0x80070005). Sprawdź połączenie z internetem lub umieść plik SQLEXPR_x64_ENU.exe obok programu."));
    EXPECT_EQ(BatchStarts(), 0);
}

TEST_F(SqlServerInstallDownload, CancelsTheWebInstallerAndTheHttpDownload)
{
    FWebInstaller = [](const TFakeProcessStarter::TCall &) {
        TFakeProcessStarter::TPlay play;
        // A negative count keeps the process running until it is terminated, so only the cancel
        // can end this run.
        play.Slices = -1;
        return play;
    };
    int asked = 0;
    // Agrees to cancel only after a progress report of the package download, when the web
    // installer is certain to be running. Earlier questions are counted to show that the function
    // is asked from the start.
    TSqlServerSetupResult result = Install([&] {
        for (const QString &text : std::as_const(FProgress)) {
            if (text.startsWith(Text("Pobieranie SQL Server 2022 Express: ")))
                return true;
        }
        ++asked;
        return false;
    });
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.Message, QStringLiteral("Pobieranie przerwano."));
    // The running process is ended with 1223, the Windows code for a cancelled operation.
    EXPECT_EQ(FStarter.Terminated(), QList<std::uint32_t>{1223u});
    EXPECT_GT(asked, 0);
    EXPECT_EQ(BatchStarts(), 0);

    // The second half cancels one step earlier, while the web installer itself is still coming
    // over HTTP.
    SetSqlServerWebInstallerUrlForTests(FServer.Url(QStringLiteral("/slow")));
    // The cancel below counts reports, so those of the first run must go; it takes effect once six
    // have arrived.
    FProgress.clear();
    result = Install([this] { return FProgress.size() > 5; });
    EXPECT_EQ(result.Message, QStringLiteral("Pobieranie przerwano."));
    // An unfinished download has the suffix .part, and a cancel must not leave it behind.
    const QString part =
        QDir(FOptions.WorkDirectory).filePath(QStringLiteral("SQL2022-SSEI-Expr.exe.part"));
    EXPECT_FALSE(QFileInfo::exists(part));
}
