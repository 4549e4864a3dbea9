#pragma once

#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <csignal>

// Another program of the same user on the same database file, in a process of its own.
class TOtherProcess
{
public:
    // AStartFile, when given, holds back the watch for logout requests until the file
    // exists, so that a test sees the request pending first.
    TOtherProcess(const QString &ADatabase, const QString &ALocks, int AUserId,
                  const QString &AComputer, const QString &AMode,
                  const QString &AStartFile = QString())
    {
        FProcess.setProcessChannelMode(QProcess::SeparateChannels);
        FProcess.setReadChannel(QProcess::StandardOutput);
        QStringList arguments = {ADatabase, ALocks, FData.Path(), QString::number(AUserId),
                                 AComputer, AMode};
        if (!AStartFile.isEmpty())
            arguments.append(AStartFile);
        FProcess.start(QStringLiteral(KOLVARINA_SESSION_HOLDER), arguments);
    }

    ~TOtherProcess()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }

    QString ReadLine(int ATimeoutMs = 20000)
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

    void KillHard()
    {
        ::kill(static_cast<pid_t>(FProcess.processId()), SIGKILL);
        FProcess.waitForFinished(5000);
    }

    QProcess &Process() { return FProcess; }

private:
    TTestFolder FData;
    QProcess FProcess;
};
