/*
 * Stands in for the operating system, the signature check and the process starter while SQL
 * Server's installation is tested. Each fake registers itself as the current implementation in its
 * constructor and unregisters in its destructor. Tests set the answers beforehand and read the
 * recorded calls afterwards; a mutex in each fake guards both, since the code under test may run
 * on another thread. A started program is a TFakeProcess, which reports its waits and termination
 * back to the starter.
 */
#include "SqlServerSetupFakes.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <chrono>
#include <thread>

TFakeSqlServerSystem::TFakeSqlServerSystem()
{
    FSystem.IsWindows = true;
    FSystem.IsX64 = true;
    FSystem.MajorVersion = 10;
    FSystem.BuildNumber = 19045;
    FSystem.VersionText = QStringLiteral("Windows 10 Pro 10.0.19045");
    ISqlServerSystem::SetCurrentForTests(this);
}

TFakeSqlServerSystem::~TFakeSqlServerSystem()
{
    // Sets null, not the object registered before, so two fakes of one kind must not overlap in
    // time.
    ISqlServerSystem::SetCurrentForTests(nullptr);
}

TOperatingSystemInfo TFakeSqlServerSystem::OperatingSystem()
{
    std::lock_guard lock(FLock);
    // The copy for the caller is made before the lock is released.
    return FSystem;
}

QStringList TFakeSqlServerSystem::InstalledInstances()
{
    std::lock_guard lock(FLock);
    return FInstances;
}

QString TFakeSqlServerSystem::CurrentAccount()
{
    std::lock_guard lock(FLock);
    return FAccount;
}

QString TFakeSqlServerSystem::NetBiosName()
{
    std::lock_guard lock(FLock);
    return FNetBiosName;
}

void TFakeSqlServerSystem::SetOperatingSystem(const TOperatingSystemInfo &AInfo)
{
    std::lock_guard lock(FLock);
    FSystem = AInfo;
}

void TFakeSqlServerSystem::SetInstances(const QStringList &AInstances)
{
    std::lock_guard lock(FLock);
    FInstances = AInstances;
}

void TFakeSqlServerSystem::SetAccount(const QString &AAccount)
{
    std::lock_guard lock(FLock);
    FAccount = AAccount;
}

void TFakeSqlServerSystem::SetNetBiosName(const QString &AName)
{
    std::lock_guard lock(FLock);
    FNetBiosName = AName;
}

TFakeAuthenticode::TFakeAuthenticode()
{
    IAuthenticode::SetCurrentForTests(this);
}

TFakeAuthenticode::~TFakeAuthenticode()
{
    IAuthenticode::SetCurrentForTests(nullptr);
}

TAuthenticodeCheck TFakeAuthenticode::Verify(const QString &AFile)
{
    std::lock_guard lock(FLock);
    // The full path is recorded, but the table is matched by the bare name: "/tmp/a/setup.exe"
    // finds the answer for "setup.exe". The first matching entry wins, so a second Answer for the
    // same name changes nothing.
    FChecked.append(AFile);
    const QString name = QFileInfo(AFile).fileName();
    for (const TAnswer &answer : std::as_const(FAnswers)) {
        if (answer.FileName == name)
            return answer.Check;
    }
    TAuthenticodeCheck check;
    check.Organisation = QStringLiteral("Microsoft Corporation");
    return check;
}

void TFakeAuthenticode::Answer(const QString &AFileName, std::uint32_t AStatus,
                               const QString &AOrganisation)
{
    std::lock_guard lock(FLock);
    TAnswer answer;
    answer.FileName = AFileName;
    answer.Check.Status = AStatus;
    answer.Check.Organisation = AOrganisation;
    FAnswers.append(answer);
}

QStringList TFakeAuthenticode::Checked()
{
    std::lock_guard lock(FLock);
    return FChecked;
}

// Plays one running program by counting waits instead of time. It refers to its starter, which
// must outlive it.
class TFakeProcess final : public IStartedProcess
{
public:
    TFakeProcess(TFakeProcessStarter &AStarter, const TFakeProcessStarter::TPlay &APlay)
        : FStarter(AStarter)
        , FPlay(APlay)
    {}

    bool WaitFor(int AMilliseconds, std::uint32_t &AExitCode) override
    {
        // Recorded before the hold loop, so a test can see through Waits() that a wait has begun
        // while Hold still blocks it.
        FStarter.RecordWait(AMilliseconds);
        while (FStarter.Hold.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // With Slices 2 the first two waits return false and the third gives the exit code. A
        // value of -1 is never counted down, so it never reaches 0. The requested time is not
        // slept.
        if (FPlay.Slices == 0) {
            AExitCode = FPlay.ExitCode;
            return true;
        }
        if (FPlay.Slices > 0)
            --FPlay.Slices;
        return false;
    }

    // Only notes the code; the play is unchanged, so a later wait answers as it would have without
    // this call.
    void Terminate(std::uint32_t AExitCode) override { FStarter.RecordTermination(AExitCode); }

private:
    TFakeProcessStarter &FStarter;
    TFakeProcessStarter::TPlay FPlay;
};

TFakeProcessStarter::TFakeProcessStarter()
{
    IProcessStarter::SetCurrentForTests(this);
}

TFakeProcessStarter::~TFakeProcessStarter()
{
    IProcessStarter::SetCurrentForTests(nullptr);
}

TProcessStart TFakeProcessStarter::Start(const QString &AFile, const QString &AParameters,
                                         const QString &AVerb, quint64, TProcessShow AShow)
{
    const TCall call{AFile, AParameters, AVerb, AShow};
    TPlayer player;
    {
        // The player is copied here and run after the lock is released: it may call Calls() or
        // SetPlayer(), which would deadlock on this non-recursive mutex. The call is stored first,
        // so the player already finds it in Calls().
        std::lock_guard lock(FLock);
        FCalls.append(call);
        player = FPlayer;
    }
    // With no player set, the default play applies: the program starts and ends with code 0 at the
    // first wait.
    const TPlay play = player ? player(call) : TPlay();
    TProcessStart start;
    start.Started = play.Started;
    start.ErrorCode = play.ErrorCode;
    start.ErrorText = play.ErrorText;
    // A play can also report a successful start with no process object, leaving the caller nothing
    // to wait for.
    if (play.Started && play.WithProcess)
        start.Process = std::make_unique<TFakeProcess>(*this, play);
    return start;
}

void TFakeProcessStarter::SetPlayer(TPlayer APlayer)
{
    std::lock_guard lock(FLock);
    FPlayer = std::move(APlayer);
}

QList<TFakeProcessStarter::TCall> TFakeProcessStarter::Calls()
{
    std::lock_guard lock(FLock);
    return FCalls;
}

QList<std::uint32_t> TFakeProcessStarter::Terminated()
{
    std::lock_guard lock(FLock);
    return FTerminated;
}

int TFakeProcessStarter::Waits()
{
    std::lock_guard lock(FLock);
    // One entry is recorded per WaitFor call, so this counts the waits of all programs of this
    // starter together.
    return static_cast<int>(FWaitSlices.size());
}

QList<int> TFakeProcessStarter::WaitSlices()
{
    std::lock_guard lock(FLock);
    return FWaitSlices;
}

void TFakeProcessStarter::RecordTermination(std::uint32_t ACode)
{
    std::lock_guard lock(FLock);
    FTerminated.append(ACode);
}

void TFakeProcessStarter::RecordWait(int AMilliseconds)
{
    std::lock_guard lock(FLock);
    FWaitSlices.append(AMilliseconds);
}

TBatchCall ParseBatchCall(const QString &AParameters)
{
    // The whole command after /c has its own pair of quotes around the quoted paths. From /d /s /c
    // ""C:\a.cmd" "C:\p.exe" add" come C:\a.cmd, C:\p.exe and add. The last word may be empty or
    // lower-case letters only.
    static const QRegularExpression pattern(
        QStringLiteral("^/d /s /c \"\"([^\"]*)\" \"([^\"]*)\" ([a-z]*)\"$"));
    const QRegularExpressionMatch match = pattern.match(AParameters);
    // Any other form gives three empty strings, so a test comparing the fields fails visibly.
    if (!match.hasMatch())
        return {};
    return {match.captured(1), match.captured(2), match.captured(3)};
}
