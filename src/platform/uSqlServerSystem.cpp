/*
 * Describes this computer to the database server's installation: architecture and system name from
 * Qt, the computer's name from TPlatform, and empty lists and texts for the rest. A test's
 * replacement, when stored, is returned by Current instead.
 */
#include "uSqlServerSystem.h"

#include "uPlatform.h"

#include <QSysInfo>

#include <atomic>

namespace {

class TThisSqlServerSystem final : public ISqlServerSystem
{
public:
    TOperatingSystemInfo OperatingSystem() override
    {
        // IsWindows stays False and both version numbers stay 0 by the struct's defaults.
        TOperatingSystemInfo info;
        info.IsX64 = QSysInfo::currentCpuArchitecture() == QLatin1String("x86_64");
        info.VersionText = QSysInfo::prettyProductName();
        return info;
    }

    QStringList InstalledInstances() override { return {}; }

    QString CurrentAccount() override { return {}; }

    // A NetBIOS name has no domain part; the host name may carry one.
    QString NetBiosName() override
    {
        const QString host = TPlatform::HostName();
        // Keeps what precedes the first dot: "biuro.example.com" gives "biuro", and a name without
        // a dot comes back whole.
        return host.section(QLatin1Char('.'), 0, 0);
    }
};

std::atomic<ISqlServerSystem *> &Replacement()
{
    static std::atomic<ISqlServerSystem *> replacement{nullptr};
    return replacement;
}

} // namespace

ISqlServerSystem &ISqlServerSystem::Current()
{
    if (ISqlServerSystem *replacement = Replacement().load())
        return *replacement;
    static TThisSqlServerSystem system;
    return system;
}

void ISqlServerSystem::SetCurrentForTests(ISqlServerSystem *ASystem)
{
    Replacement().store(ASystem);
}
