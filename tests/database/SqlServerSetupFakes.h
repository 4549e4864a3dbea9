#pragma once

#include <platform/uAuthenticode.h>
#include <platform/uProcessStarter.h>
#include <platform/uSqlServerSystem.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

// A Windows computer as the installation of SQL Server sees it, while the object lives:
// version, registered instances, account and computer name are the fields. The installation
// may run on a worker thread, so every field is read under the lock.
class TFakeSqlServerSystem final : public ISqlServerSystem
{
public:
    TFakeSqlServerSystem();
    ~TFakeSqlServerSystem() override;

    TOperatingSystemInfo OperatingSystem() override;
    QStringList InstalledInstances() override;
    QString CurrentAccount() override;
    QString NetBiosName() override;

    void SetOperatingSystem(const TOperatingSystemInfo &AInfo);
    void SetInstances(const QStringList &AInstances);
    void SetAccount(const QString &AAccount);
    void SetNetBiosName(const QString &AName);

private:
    std::mutex FLock;
    TOperatingSystemInfo FSystem;
    QStringList FInstances;
    QString FAccount = QStringLiteral("FIRMA\\jan");
    QString FNetBiosName = QStringLiteral("PC1");
};

// Signature checks answered by a table of file names; any other file is validly signed by
// the expected publisher.
class TFakeAuthenticode final : public IAuthenticode
{
public:
    TFakeAuthenticode();
    ~TFakeAuthenticode() override;

    TAuthenticodeCheck Verify(const QString &AFile) override;
    void Answer(const QString &AFileName, std::uint32_t AStatus, const QString &AOrganisation);
    QStringList Checked();

private:
    struct TAnswer
    {
        QString FileName;
        TAuthenticodeCheck Check;
    };

    std::mutex FLock;
    QList<TAnswer> FAnswers;
    QStringList FChecked;
};

// Programs started through the shell, played by a procedure: it says whether the start is
// refused, how many 500 ms slices the program runs and with which code it ends, and may act
// as the program (write its files) while the start is being answered.
class TFakeProcessStarter final : public IProcessStarter
{
public:
    struct TCall
    {
        QString File;
        QString Parameters;
        QString Verb;
        TProcessShow Show = TProcessShow::Normal;
    };

    struct TPlay
    {
        bool Started = true;
        std::uint32_t ErrorCode = 0;
        QString ErrorText;
        bool WithProcess = true;
        // Slices the program runs before it ends; -1 runs until it is terminated.
        int Slices = 0;
        std::uint32_t ExitCode = 0;
    };

    using TPlayer = std::function<TPlay(const TCall &ACall)>;

    TFakeProcessStarter();
    ~TFakeProcessStarter() override;

    TProcessStart Start(const QString &AFile, const QString &AParameters, const QString &AVerb,
                        quint64 AParentWindow, TProcessShow AShow) override;

    void SetPlayer(TPlayer APlayer);
    QList<TCall> Calls();
    // The exit codes with which programs were terminated.
    QList<std::uint32_t> Terminated();
    int Waits();
    // How long each wait for a program's end was allowed to take.
    QList<int> WaitSlices();

    // While set, every running program keeps running (its slices are not counted).
    std::atomic<bool> Hold{false};

private:
    friend class TFakeProcess;
    void RecordTermination(std::uint32_t ACode);
    void RecordWait(int AMilliseconds);

    std::mutex FLock;
    TPlayer FPlayer;
    QList<TCall> FCalls;
    QList<std::uint32_t> FTerminated;
    QList<int> FWaitSlices;
};

// The arguments of the batch call: the batch, the package and the firewall word.
struct TBatchCall
{
    QString Batch;
    QString Package;
    QString Firewall;
};
TBatchCall ParseBatchCall(const QString &AParameters);
