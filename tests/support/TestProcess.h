#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A helper program of the tests in a process of its own, read line by line from its standard
// output (its errors go to the test's); killed when the object goes.
class TTestProcess
{
public:
    TTestProcess();
    ~TTestProcess();
    TTestProcess(const TTestProcess &) = delete;
    TTestProcess &operator=(const TTestProcess &) = delete;

    void Start(const QString &AProgram, const QStringList &AArguments);
    // The next line the program printed; empty when it printed none before it ended or
    // before ATimeoutMs passed.
    QString ReadLine(int ATimeoutMs);
    bool WaitForEnd(int ATimeoutMs);
    // Ends the program if it still runs.
    void Stop();
    // Ends the program as a crash would, without a chance to clean up.
    void KillHard();
    QProcess &Process() { return FProcess; }

private:
    QProcess FProcess;
};

// The system's Python interpreter: the test servers' libraries (Debian's aiosmtpd among them)
// belong to it, and a version manager's wrapper earlier on the path costs a second or more at
// every start, while every test starts a server of its own.
QString TestPython();

// A test server: a Python program of the source tree that prints "PORT <n>" on its first
// line once it accepts connections. Killed with the object.
class TTestServerProcess
{
public:
    // Starts AScript (a path below the project root) with AArguments and waits for its port.
    // False with the reason in AError.
    bool Start(const QString &AScript, const QStringList &AArguments, QString &AError);
    int Port() const { return FPort; }

private:
    TTestProcess FProcess;
    int FPort = 0;
};
