#pragma once

#include <QString>
#include <QStringList>

class TDbConnection;

// What SQLite runs on one connection while the trace lives: every statement as it starts and
// every row it steps to, so that tests count the work of an action instead of timing it.
class TStatementTrace
{
public:
    explicit TStatementTrace(TDbConnection &AConnection);
    ~TStatementTrace();
    TStatementTrace(const TStatementTrace &) = delete;
    TStatementTrace &operator=(const TStatementTrace &) = delete;

    int Statements() const { return int(FTexts.size()); }
    qint64 Rows() const { return FRows; }
    // The steps of the engine's machine over all statements that ended: what they read, rows
    // they only passed over included.
    qint64 Steps() const { return FSteps; }
    // The statements' texts as the engine expanded them, in the order they started.
    const QStringList &Texts() const { return FTexts; }
    // How many of the statements contain AText.
    int Count(const QString &AText) const;
    void Clear();

private:
    static int Callback(unsigned AType, void *AContext, void *AStatement, void *AExtra);

    void *FHandle = nullptr;
    QStringList FTexts;
    qint64 FRows = 0;
    qint64 FSteps = 0;
};
