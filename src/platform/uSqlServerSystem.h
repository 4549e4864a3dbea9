#pragma once

#include <QString>
#include <QStringList>

// The facts of the operating system that the installation of a local database server needs.
struct TOperatingSystemInfo
{
    bool IsWindows = false;
    // The processor architecture of the operating system itself is x64.
    bool IsX64 = false;
    int MajorVersion = 0;
    int BuildNumber = 0;
    // The system's full version text, for messages.
    QString VersionText;
};

// What the installation of SQL Server Express asks the system: the version of Windows, the
// instances the machine's registry lists, the Windows account of the user and the NetBIOS
// name of the computer. This system is no Windows: it says so, lists no instance, has no
// Windows account and names the computer by its host name.
class ISqlServerSystem
{
public:
    virtual ~ISqlServerSystem() = default;
    virtual TOperatingSystemInfo OperatingSystem() = 0;
    // The value names of "SOFTWARE\Microsoft\Microsoft SQL Server\Instance Names\SQL" of the
    // machine, 64-bit view; empty when the key is missing.
    virtual QStringList InstalledInstances() = 0;
    // Domain, "\" and user name of the current user; empty when the system cannot tell.
    virtual QString CurrentAccount() = 0;
    // Empty when the system cannot tell.
    virtual QString NetBiosName() = 0;

    static ISqlServerSystem &Current();
    // Replaces the system for tests; nullptr restores the real one.
    static void SetCurrentForTests(ISqlServerSystem *ASystem);
};
