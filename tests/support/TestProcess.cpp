#include "TestProcess.h"

#include "TestSupport.h"

#include <QElapsedTimer>
#include <QStandardPaths>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

TTestProcess::TTestProcess()
{
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess.setReadChannel(QProcess::StandardOutput);
    // A test stopped hard (a sanitizer's abort, ctest's timeout) never reaches the destructor;
    // a test server left running would keep ctest waiting on its output until the timeout.
    FProcess.setChildProcessModifier([parent = ::getpid()] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(1);
    });
}

TTestProcess::~TTestProcess()
{
    Stop();
}

void TTestProcess::Stop()
{
    if (FProcess.state() != QProcess::NotRunning) {
        FProcess.kill();
        FProcess.waitForFinished(TestPatienceMs);
    }
}

void TTestProcess::Start(const QString &AProgram, const QStringList &AArguments)
{
    FProcess.start(AProgram, AArguments);
}

QString TTestProcess::ReadLine(int ATimeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!FProcess.canReadLine() && timer.elapsed() < ATimeoutMs) {
        if (!FProcess.waitForReadyRead(100) && FProcess.state() == QProcess::NotRunning
            && !FProcess.canReadLine())
            break;
    }
    return QString::fromUtf8(FProcess.readLine()).trimmed();
}

bool TTestProcess::WaitForEnd(int ATimeoutMs)
{
    return FProcess.waitForFinished(ATimeoutMs);
}

void TTestProcess::KillHard()
{
    // A process that has ended has no id, and a signal to id 0 would go to the whole group.
    if (FProcess.processId() <= 0)
        return;
    ::kill(static_cast<pid_t>(FProcess.processId()), SIGKILL);
    FProcess.waitForFinished(TestPatienceMs);
}

QString TestPython()
{
    const QString system =
        QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    return system.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("python3")) : system;
}

bool TTestServerProcess::Start(const QString &AScript, const QStringList &AArguments,
                               QString &AError)
{
    AError.clear();
    FPort = 0;
    const QString python = TestPython();
    if (python.isEmpty()) {
        AError = QStringLiteral("python3 not found");
        return false;
    }
    FProcess.Start(python, QStringList{SourcePath(AScript)} + AArguments);
    // Generous bounds: on a loaded machine Python alone can take seconds to start.
    if (!FProcess.Process().waitForStarted(TestPatienceMs)) {
        AError = FProcess.Process().errorString();
        return false;
    }
    const QString line = FProcess.ReadLine(TestPatienceMs);
    if (line.startsWith(QLatin1String("PORT ")))
        FPort = line.mid(5).toInt();
    if (FPort <= 0)
        AError = line.isEmpty() ? AScript + QStringLiteral(" did not say its port") : line;
    return FPort > 0;
}
