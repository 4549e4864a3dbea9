#pragma once

#include "support/TestProcess.h"
#include "support/TestSupport.h"

#include <QString>
#include <QStringList>

// The helper program backup_worker in a process of its own; killed when the object goes.
class TBackupWorker : public TTestProcess
{
public:
    explicit TBackupWorker(const QStringList &AArguments)
    {
        Start(QStringLiteral(KOLVARINA_BACKUP_WORKER), AArguments);
    }

    QString ReadLine(int ATimeoutMs = TestPatienceMs) { return TTestProcess::ReadLine(ATimeoutMs); }
    bool WaitForEnd(int ATimeoutMs = TestPatienceMs)
    {
        return TTestProcess::WaitForEnd(ATimeoutMs);
    }
};

// Runs the helper to its end and gives its first line.
inline QString RunBackupWorker(const QStringList &AArguments)
{
    TBackupWorker worker(AArguments);
    const QString line = worker.ReadLine();
    worker.WaitForEnd();
    return line;
}
