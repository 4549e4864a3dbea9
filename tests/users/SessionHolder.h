#pragma once

#include "support/TestProcess.h"
#include "support/TestSupport.h"

#include <QString>
#include <QStringList>

// Another program of the same user on the same database file, in a process of its own.
class TOtherProcess : public TTestProcess
{
public:
    // AStartFile, when given, holds back the watch for logout requests until the file
    // exists, so that a test sees the request pending first.
    TOtherProcess(const QString &ADatabase, const QString &ALocks, int AUserId,
                  const QString &AComputer, const QString &AMode,
                  const QString &AStartFile = QString())
    {
        QStringList arguments = {ADatabase, ALocks, FData.Path(), QString::number(AUserId),
                                 AComputer, AMode};
        if (!AStartFile.isEmpty())
            arguments.append(AStartFile);
        Start(QStringLiteral(KOLVARINA_SESSION_HOLDER), arguments);
    }

    // The program ends before its data folder goes.
    ~TOtherProcess() { Stop(); }

    QString ReadLine(int ATimeoutMs = TestPatienceMs) { return TTestProcess::ReadLine(ATimeoutMs); }

private:
    TTestFolder FData;
};
