#pragma once

#include "uDbConnectionConfig.h"

#include <platform/uProcessStarter.h>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// Installs a named instance of SQL Server 2022 Express on this computer without any dialog of
// the vendor's setup: checks the prerequisites, finds the vendor's package beside the program
// or downloads it, verifies the signature of everything it starts, runs a generated batch
// with administrator rights and reads the outcome the batch logs. Plain routines without
// state; the long ones block their thread and report progress to the caller's procedure.

// Progress of a long routine: a text, a percentage (0 to 100, or -1 when none is known) and
// whether cancelling is possible now. Called on the routine's own thread; may be empty.
using TSqlServerSetupProgress =
    std::function<void(const QString &AText, int APercent, bool ACanCancel)>;
// True when the caller wants the work stopped; may be empty.
using TSqlServerSetupCancelled = std::function<bool()>;
// False when a waited-for program should be ended; may be empty.
using TSqlServerSetupContinue = std::function<bool()>;

struct TSqlServerSetupOptions
{
    QString InstanceName;
    // Reaches only the temporary configuration file and the parameters of the new instance.
    QString SaPassword;
    QString Collation;
    // The Windows account made an administrator of the server.
    QString SysAdminAccount;
    // The vendor's package; empty means: download it.
    QString SetupFile;
    // Downloads and the package live here; the generated files in a private folder below.
    QString WorkDirectory;
    bool OpenFirewall = true;
    quint64 ParentWindow = 0;
};

struct TSqlServerSetupResult
{
    // The instance is installed and registered.
    bool Success = false;
    // It existed before; nothing was done.
    bool AlreadyInstalled = false;
    // The vendor's setup ended with 3010.
    bool RebootRequired = false;
    // Both firewall rules were added.
    bool FirewallConfigured = false;
    // The code that decided the outcome.
    std::uint32_t ExitCode = 0;
    QString Message;
    // The vendor setup's log folder, filled on every call.
    QString LogFolder;
};

// One line "name=code" of the batch's log.
struct TInstallLogEntry
{
    bool Present = false;
    int Code = 0;
};

struct TInstallLog
{
    TInstallLogEntry Extract;
    TInstallLogEntry Setup;
    TInstallLogEntry Firewall;
};

inline const QString SqlServerSetupPackageName = QStringLiteral("SQLEXPR_x64_ENU.exe");
inline const QString SqlServerWebInstallerName = QStringLiteral("SQL2022-SSEI-Expr.exe");
inline const QString SqlServerWorkFolderName = QStringLiteral("QVR-SqlServer2022");
inline const QString SqlServerDefaultInstance = QStringLiteral("QVR");
// The organisation every started program must be signed by.
inline const QString SqlServerExpectedPublisher = QStringLiteral("Microsoft Corporation");

TSqlServerSetupOptions DefaultSetupOptions();
// The whole installation; never raises.
TSqlServerSetupResult InstallSqlServerExpress(const TSqlServerSetupOptions &AOptions,
                                              const TSqlServerSetupProgress &AProgress,
                                              const TSqlServerSetupCancelled &ACancelled);
bool IsInstanceInstalled(const QString &AName);
void InstalledInstances(QStringList &AList);
QString LocalServerName(const QString &AInstance);
QString CurrentWindowsAccount();
bool ValidateInstanceName(const QString &AName, QString &AError);
bool ValidateSaPassword(const QString &APassword, QString &AError);
bool CheckOperatingSystem(QString &AError);
TDbConnectionParams InstanceConnectionParams(const TSqlServerSetupOptions &AOptions,
                                             const QString &AName);
// Adds "SQL Server.Provider=prDirect" unless a line names "SQL Server.Provider" or
// "Provider"; the result is trimmed.
QString EnsureDirectProvider(const QString &AOptions);
QString SetupLogFolder();

// The generated files and the reading of the batch's log.
QString BuildSetupConfiguration(const TSqlServerSetupOptions &AOptions);
QString BuildSetupBatch(const QString &AInstance);
// The command line with which "cmd.exe" runs the batch.
QString SetupBatchArguments(const QString &ABatch, const QString &APackage, bool AOpenFirewall);
TInstallLog ParseInstallLog(const QString &AText);
QString SetupResultMessage(std::uint32_t ACode, const QString &ALogFolder);
// The first folder of the list that holds the vendor's package: its path, else empty.
QString FindSetupPackage(const QStringList &AFolders);
// Downloads the web installer, verifies it and lets it download the package into the work
// folder: the package's path, or empty with AError.
QString DownloadSetupPackage(const TSqlServerSetupOptions &AOptions,
                             const TSqlServerSetupProgress &AProgress,
                             const TSqlServerSetupCancelled &ACancelled, QString &AError);

// Downloads AUrl over HTTPS (redirects too, and only to HTTPS) into AFileName through a
// ".part" file; an older AFileName survives unless the new download completed.
bool DownloadFile(const QString &AUrl, const QString &AFileName,
                  const TSqlServerSetupProgress &AProgress,
                  const TSqlServerSetupCancelled &ACancelled, QString &AError);
// True when AFile carries a valid Authenticode signature of the expected publisher.
bool VerifyInstallerSignature(const QString &AFile, QString &AError);
// Starts AFile and waits for it in slices of 500 ms, asking AContinue after each slice.
bool RunAndWait(const QString &AFile, const QString &AParameters, const QString &AVerb,
                quint64 AParentWindow, TProcessShow AShow, const TSqlServerSetupContinue &AContinue,
                std::uint32_t &AExitCode, QString &AError);
// The size of every file below AFolder; 0 for a missing folder.
qint64 FolderSize(const QString &AFolder);
// Raises EOSError when the file exists and cannot be deleted.
void DeleteIfExists(const QString &AFileName);

// The vendor's address of the web installer: a build setting; tests point it elsewhere.
QString SqlServerWebInstallerUrl();
void SetSqlServerWebInstallerUrlForTests(const QString &AUrl);
// Test seam: the certificates that downloads trust instead of the system's (a test CA).
void SetDownloadCaFileForTests(const QString &AFileName);
