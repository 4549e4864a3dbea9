#pragma once

#include <QString>

#include <cstdint>
#include <memory>

// A program started by IProcessStarter, as long as the caller holds it; releasing it closes
// the handle, not the program.
class IStartedProcess
{
public:
    virtual ~IStartedProcess() = default;
    // Waits at most AMilliseconds; True and the exit code once the program has ended.
    virtual bool WaitFor(int AMilliseconds, std::uint32_t &AExitCode) = 0;
    // Ends the program at once with that exit code.
    virtual void Terminate(std::uint32_t AExitCode) = 0;
};

enum class TProcessShow { Normal, Hidden };

// What a start request came back with. A refused start carries the system's error code and
// text; a started program without a process to wait for has no Process.
struct TProcessStart
{
    bool Started = false;
    std::uint32_t ErrorCode = 0;
    QString ErrorText;
    std::unique_ptr<IStartedProcess> Process;
};

// Starting a program through the desktop shell, optionally with administrator rights (the
// verb "runas"), as the installation of the database server does on Windows. This system has
// no such shell: every start is refused with a text that says so.
class IProcessStarter
{
public:
    // The error code the shell gives when the user declines the elevation prompt.
    static constexpr std::uint32_t ErrorCancelled = 1223;

    virtual ~IProcessStarter() = default;
    virtual TProcessStart Start(const QString &AFile, const QString &AParameters,
                                const QString &AVerb, quint64 AParentWindow,
                                TProcessShow AShow) = 0;

    static IProcessStarter &Current();
    // Replaces the starter for tests; nullptr restores the real one.
    static void SetCurrentForTests(IProcessStarter *AStarter);
};
