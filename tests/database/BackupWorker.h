#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <csignal>

// The helper program backup_worker in a process of its own; killed when the object goes.
class TBackupWorker
{
public:
    explicit TBackupWorker(const QStringList &AArguments)
    {
        FProcess.setProcessChannelMode(QProcess::SeparateChannels);
        FProcess.setReadChannel(QProcess::StandardOutput);
        FProcess.start(QStringLiteral(KOLVARINA_BACKUP_WORKER), AArguments);
    }

    ~TBackupWorker()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(10000);
        }
    }

    TBackupWorker(const TBackupWorker &) = delete;
    TBackupWorker &operator=(const TBackupWorker &) = delete;

    // The next line the program printed; empty when it printed none before it ended.
    QString ReadLine(int ATimeoutMs = 60000)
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

    bool WaitForEnd(int ATimeoutMs = 60000) { return FProcess.waitForFinished(ATimeoutMs); }

    void KillHard()
    {
        ::kill(static_cast<pid_t>(FProcess.processId()), SIGKILL);
        FProcess.waitForFinished(10000);
    }

    QProcess &Process() { return FProcess; }

private:
    QProcess FProcess;
};

// Runs the helper to its end and gives its first line.
inline QString RunBackupWorker(const QStringList &AArguments)
{
    TBackupWorker worker(AArguments);
    const QString line = worker.ReadLine();
    worker.WaitForEnd();
    return line;
}
