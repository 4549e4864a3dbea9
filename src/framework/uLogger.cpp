#include "uLogger.h"

#include "uAppDataDirectory.h"
#include "uAppError.h"
#include "uAppGuard.h"
#include "uDateUtils.h"

#include <platform/uLockedFile.h>
#include <platform/uPlatform.h>

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QThread>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

constexpr qint64 DefaultRotationThreshold = 104857600;
constexpr int WriteAttempts = 6;
constexpr int DefaultRetryDelayMs = 250;
// A file that could not be written is left alone this long: its retries would hold up every
// entry (and the thread that logs it) while the folder stays unwritable.
constexpr int DefaultFilePauseMs = 60000;
// Another instance of the program holds the file only for one short append; an attempt
// waits this long for it before it counts as failed.
constexpr int LockWaitMs = 50;
// How often one entry may move the file aside before it is appended whatever the size.
constexpr int MaxRotationsPerEntry = 64;

const QByteArray Utf8Preamble("\xEF\xBB\xBF");

struct TLogState
{
    // Recursive: the database sink may itself log (a failing query of the data module), and
    // such an entry must reach the file instead of deadlocking the thread that holds the lock.
    std::recursive_mutex Lock;
    bool IdentityRead = false;
    QString Program;
    QString Computer;
    QString WindowsUser;
    ILogDatabase *Connection = nullptr;
    QThread *Owner = nullptr;
    // Lives in the owner thread, so that a call queued to it runs where the connection may
    // be used.
    QObject *Flusher = nullptr;
    bool FlushPosted = false;
    bool ToDatabase = true;
    QList<TLogRow> Pending;
    // Written inside a transaction that has not committed yet.
    QList<TLogRow> BeforeCommit;
    int RetryDelayMs = DefaultRetryDelayMs;
    int FilePauseMs = DefaultFilePauseMs;
    // The file whose last write failed, and until when it is skipped.
    QString PausedFile;
    std::chrono::steady_clock::time_point PausedUntil;
    std::function<void(int)> RetryWait;
    qint64 RotationThreshold = DefaultRotationThreshold;
};

// Never destroyed: a thread that logs while the program ends must not find the lock gone.
TLogState &State()
{
    static TLogState *state = new TLogState;
    return *state;
}

// Per thread, so that an entry of one thread never reads or clears the failures of another.
thread_local QString ThreadLastError;
// Above zero while this thread is inside an entry or a flush: a nested entry writes the file
// alone and leaves the outer entry's failures in place.
thread_local int ThreadDepth = 0;

class TDepthGuard
{
public:
    TDepthGuard() { ++ThreadDepth; }
    ~TDepthGuard() { --ThreadDepth; }
    TDepthGuard(const TDepthGuard &) = delete;
    TDepthGuard &operator=(const TDepthGuard &) = delete;
};

void AddLastError(const QString &AMessage)
{
    if (ThreadLastError.isEmpty())
        ThreadLastError = AMessage;
    else
        ThreadLastError += QStringLiteral("\r\n") + AMessage;
}

void EnsureIdentity(TLogState &AState)
{
    if (AState.IdentityRead)
        return;
    AState.Program = TAppDataDirectory::ExeBaseName();
    AState.Computer = TPlatform::ComputerName();
    AState.WindowsUser = TPlatform::UserName();
    AState.IdentityRead = true;
}

QString RotatedName(const QString &ALogPath)
{
    const QFileInfo info(ALogPath);
    const QString stem = TAppDataDirectory::CombinePath(info.path(), info.completeBaseName())
                         + QLatin1Char('_')
                         + TDateUtils::Now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = stem + QStringLiteral(".log");
    for (int number = 1; QFileInfo::exists(name); ++number)
        name = Format(QStringLiteral("%s-%d.log"), {stem, number});
    return name;
}

bool AppendAttempt(const TLogState &AState, const QString &APath, const QByteArray &ALine,
                   QString &AError)
{
    const QString directory = QFileInfo(APath).path();
    if (!directory.isEmpty() && !QDir().mkpath(directory)) {
        AError = Format(QStringLiteral("Nie można utworzyć katalogu \"%s\"."), {directory});
        return false;
    }
    // Size and move are decided while the lock is held, so that two processes never move
    // the same file aside or append to one that has just been moved.
    // Between the move and the next pass the lock is free, and other processes may fill the
    // new file up to the threshold; the entry then moves that one aside too, or it would
    // push the file past the threshold. Each further move needs the others to have written,
    // so the passes end; the bound only keeps a starved process from looping for ever.
    for (int moves = 0;; ++moves) {
        TLockedFile file;
        if (!file.OpenForAppend(APath, LockWaitMs, AError))
            return false;
        const qint64 size = file.Size();
        if (moves < MaxRotationsPerEntry && size > 0
            && size + ALine.size() > AState.RotationThreshold) {
            const QString rotated = RotatedName(APath);
            QString reason;
            if (!TPlatform::MoveFileNoReplace(APath, rotated, reason)) {
                AError = Format(QStringLiteral("Nie można utworzyć kopii pliku logu \"%s\": %s"),
                                {rotated, reason});
                return false;
            }
            continue; // the next pass creates the new file
        }
        return file.Append(size == 0 ? Utf8Preamble + ALine : ALine, AError);
    }
}

bool AppendWithRetries(const TLogState &AState, const QString &APath, const QByteArray &ALine)
{
    QString lastAttempt;
    for (int attempt = 1; attempt <= WriteAttempts; ++attempt) {
        if (attempt > 1) {
            if (AState.RetryWait)
                AState.RetryWait(AState.RetryDelayMs);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(AState.RetryDelayMs));
        }
        try {
            if (AppendAttempt(AState, APath, ALine, lastAttempt))
                return true;
        } catch (const std::exception &error) {
            lastAttempt = TAppGuard::ErrorText(error);
        }
    }
    AddLastError(Format(QStringLiteral("Plik logu \"%s\": zapis przerwany po %d powtórzeniach. %s"),
                        {APath, WriteAttempts - 1, lastAttempt}));
    return false;
}

bool WriteFileSink(TLogState &AState, const QDateTime &ATime, const QString &ALevel,
                   const QString &AText)
{
    try {
        const QString line = ATime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                             + QStringLiteral(" [") + ALevel + QStringLiteral("] ") + AText
                             + QStringLiteral("\r\n");
        const QString path = TLogger::FileName();
        const auto now = std::chrono::steady_clock::now();
        if (path == AState.PausedFile && now < AState.PausedUntil) {
            AddLastError(Format(
                QStringLiteral("Plik logu \"%s\": zapis wstrzymany po nieudanej próbie zapisu."),
                {path}));
            return false;
        }
        if (AppendWithRetries(AState, path, line.toUtf8())) {
            AState.PausedFile.clear();
            return true;
        }
        AState.PausedFile = path;
        AState.PausedUntil =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(AState.FilePauseMs);
        return false;
    } catch (const std::exception &error) {
        AddLastError(TAppGuard::ErrorText(error));
        return false;
    }
}

// A line about the database sink that no caller waits for: it goes to the file alone and
// leaves the current entry's failures as they are.
void ReportToFile(TLogState &AState, const QString &AText)
{
    const QString outer = ThreadLastError;
    WriteFileSink(AState, TDateUtils::Now(), TLogger::LevelText(llError), AText);
    ThreadLastError = outer;
}

QString DatabaseError(const QString &AMessage)
{
    return QStringLiteral("Baza danych: ") + AMessage;
}

// On the owner thread, connected and outside a transaction: writes the waiting rows in the
// order they were logged. A row that fails is dropped and the failure reported in the file,
// so that one bad row does not hold back the rows behind it.
void WriteQueued(TLogState &AState)
{
    while (!AState.Pending.isEmpty() && AState.Connection != nullptr) {
        const TLogRow row = AState.Pending.takeFirst();
        try {
            AState.Connection->InsertLogRow(row);
        } catch (const std::exception &error) {
            ReportToFile(AState, DatabaseError(TAppGuard::ErrorText(error)));
        }
    }
}

// Writes the waiting rows if this thread may; rows that cannot be written for good (the
// connection is closed) are dropped with one line in the file. Rows wait on while the
// connection's transaction is open.
void DrainQueued(TLogState &AState)
{
    if (AState.Pending.isEmpty() || AState.Connection == nullptr
        || QThread::currentThread() != AState.Owner)
        return;
    try {
        if (!AState.Connection->IsConnected()) {
            AState.Pending.clear();
            ReportToFile(AState, QStringLiteral("Baza danych: brak połączenia."));
            return;
        }
        if (AState.Connection->InTransaction())
            return;
        WriteQueued(AState);
    } catch (const std::exception &error) {
        AState.Pending.clear();
        ReportToFile(AState, DatabaseError(TAppGuard::ErrorText(error)));
    }
}

void PostFlush(TLogState &AState)
{
    if (AState.FlushPosted || AState.Flusher == nullptr)
        return;
    AState.FlushPosted = true;
    QMetaObject::invokeMethod(
        AState.Flusher, [] { TLogger::FlushPending(); }, Qt::QueuedConnection);
}

bool WriteDatabaseSink(TLogState &AState, const TLogRow &ARow)
{
    try {
        // A connection is used only on its own thread; a row from elsewhere is handed over.
        if (QThread::currentThread() != AState.Owner) {
            AState.Pending.append(ARow);
            PostFlush(AState);
            return true;
        }
        if (!AState.Connection->IsConnected()) {
            AddLastError(QStringLiteral("Baza danych: brak połączenia."));
            DrainQueued(AState);
            return false;
        }
        // Written inside the caller's transaction, the row would vanish with its rollback.
        if (AState.Connection->InTransaction()) {
            AState.Pending.append(ARow);
            return true;
        }
        WriteQueued(AState);
        AState.Connection->InsertLogRow(ARow);
        return true;
    } catch (const std::exception &error) {
        AddLastError(DatabaseError(TAppGuard::ErrorText(error)));
        return false;
    }
}

void DetachConnection(TLogState &AState)
{
    if (AState.Connection == nullptr)
        return;
    if (!AState.Pending.isEmpty()) {
        if (ThreadDepth == 0) {
            TDepthGuard depth;
            DrainQueued(AState);
        }
        if (!AState.Pending.isEmpty()) {
            const int lost = static_cast<int>(AState.Pending.size());
            AState.Pending.clear();
            const QString pattern = QStringLiteral(
                "Baza danych: połączenie zostało odłączone, liczba niezapisanych wpisów dziennika: %d.");
            ReportToFile(AState, Format(pattern, {lost}));
        }
    }
    if (AState.Flusher != nullptr) {
        if (AState.Flusher->thread() == QThread::currentThread())
            delete AState.Flusher;
        else
            AState.Flusher->deleteLater();
    }
    AState.Flusher = nullptr;
    AState.Connection = nullptr;
    AState.Owner = nullptr;
    AState.FlushPosted = false;
}

} // namespace

QString TLogger::LevelText(TLogLevel ALevel)
{
    switch (ALevel) {
    case llDebug:
        return QStringLiteral("DIAGNOSTYKA");
    case llInfo:
        return QStringLiteral("INFORMACJA");
    case llWarning:
        return QStringLiteral("OSTRZEŻENIE");
    case llError:
        return QStringLiteral("BŁĄD");
    }
    return QString::number(static_cast<int>(ALevel));
}

QString TLogger::FormatText(const QString &AFormat, const TFormatArgs &AArgs)
{
    QString problem;
    try {
        return Format(AFormat, AArgs);
    } catch (const std::exception &error) {
        problem = TAppGuard::ErrorText(error);
    } catch (...) {
        problem = QStringLiteral("nieznany błąd");
    }
    return Format(QStringLiteral("%s [błąd formatu komunikatu: %s]"), {AFormat, problem});
}

bool TLogger::Log(TLogLevel ALevel, const QString &AText)
{
    const QDateTime now = TDateUtils::Now();
    TLogState &state = State();
    std::lock_guard lock(state.Lock);
    try {
        EnsureIdentity(state);
    } catch (const std::exception &) {
        // The names only fill the row; an entry is still worth writing without them.
    }
    const QString level = LevelText(ALevel);

    if (ThreadDepth > 0) {
        const QString outer = ThreadLastError;
        ThreadLastError.clear();
        const bool written = WriteFileSink(state, now, level, AText);
        ThreadLastError = outer;
        return written;
    }

    TDepthGuard depth;
    ThreadLastError.clear();
    bool result = WriteFileSink(state, now, level, AText);
    if (state.ToDatabase && state.Connection != nullptr) {
        const TLogRow row{now, level, state.Program, state.Computer, state.WindowsUser, AText};
        result = WriteDatabaseSink(state, row) && result;
    }
    return result;
}

bool TLogger::Info(const QString &AText)
{
    return Log(llInfo, AText);
}

bool TLogger::Warning(const QString &AText)
{
    return Log(llWarning, AText);
}

bool TLogger::Error(const QString &AText)
{
    return Log(llError, AText);
}

bool TLogger::InfoFmt(const QString &AFormat, const TFormatArgs &AArgs)
{
    return Log(llInfo, FormatText(AFormat, AArgs));
}

bool TLogger::WarningFmt(const QString &AFormat, const TFormatArgs &AArgs)
{
    return Log(llWarning, FormatText(AFormat, AArgs));
}

bool TLogger::ErrorFmt(const QString &AFormat, const TFormatArgs &AArgs)
{
    return Log(llError, FormatText(AFormat, AArgs));
}

QString TLogger::LastError()
{
    return ThreadLastError;
}

ILogDatabase *TLogger::Connection()
{
    TLogState &state = State();
    std::lock_guard lock(state.Lock);
    return state.Connection;
}

void TLogger::SetConnection(ILogDatabase *AConnection)
{
    TLogState &state = State();
    std::lock_guard lock(state.Lock);
    if (state.Connection == AConnection)
        return;
    DetachConnection(state);
    if (AConnection == nullptr)
        return;
    state.Connection = AConnection;
    state.Owner = AConnection->OwnerThread();
    if (state.Owner == nullptr)
        state.Owner = QThread::currentThread();
    state.Flusher = new QObject;
    state.Flusher->moveToThread(state.Owner);
}

void TLogger::ClearConnection(ILogDatabase *AConnection)
{
    TLogState &state = State();
    std::lock_guard lock(state.Lock);
    if (AConnection != nullptr && state.Connection == AConnection)
        DetachConnection(state);
}

bool TLogger::ToDatabase()
{
    TLogState &state = State();
    std::lock_guard lock(state.Lock);
    return state.ToDatabase;
}

void TLogger::SetToDatabase(bool AValue)
{
    TLogState &state = State();
    std::lock_guard lock(state.Lock);
    state.ToDatabase = AValue;
}

void TLogger::FlushPending()
{
    TLogState &state = State();
    std::lock_guard lock(state.Lock);
    if (QThread::currentThread() != state.Owner)
        return;
    state.FlushPosted = false;
    if (ThreadDepth > 0)
        return;
    TDepthGuard depth;
    DrainQueued(state);
}

bool TLogger::WriteHeldRowsBeforeCommit(const void *AConnection)
{
    TLogState &state = State();
    std::lock_guard lock(state.Lock);
    if (state.Pending.isEmpty() || state.Connection == nullptr || ThreadDepth > 0
        || QThread::currentThread() != state.Owner)
        return false;
    TDepthGuard depth;
    try {
        if (!state.Connection->WritesTo(AConnection) || !state.Connection->IsConnected())
            return false;
    } catch (const std::exception &) {
        return false;
    }
    // A row that fails here is left with those behind it for the write after the commit,
    // which reports it: the caller's commit does not depend on its log.
    while (!state.Pending.isEmpty()) {
        try {
            state.Connection->InsertLogRow(state.Pending.first());
        } catch (const std::exception &) {
            break;
        }
        state.BeforeCommit.append(state.Pending.takeFirst());
    }
    return !state.BeforeCommit.isEmpty();
}

void TLogger::HeldRowsCommitted(bool ACommitted)
{
    TLogState &state = State();
    std::lock_guard lock(state.Lock);
    if (!ACommitted)
        state.Pending = state.BeforeCommit + state.Pending;
    state.BeforeCommit.clear();
}

QString TLogger::FileName()
{
    TLogState &state = State();
    std::lock_guard lock(state.Lock);
    EnsureIdentity(state);
    return TAppDataDirectory::CombinePath(TAppDataDirectory::DataDirectory(),
                                          state.Program + QStringLiteral(".log"));
}

void TLogger::SetRetryDelayForTests(int AMilliseconds)
{
    TLogState &state = State();
    std::lock_guard lock(state.Lock);
    state.RetryDelayMs = AMilliseconds < 0 ? DefaultRetryDelayMs : AMilliseconds;
}

void TLogger::SetFilePauseForTests(int AMilliseconds)
{
    TLogState &state = State();
    std::lock_guard lock(state.Lock);
    state.FilePauseMs = AMilliseconds < 0 ? DefaultFilePauseMs : AMilliseconds;
    state.PausedFile.clear();
}

void TLogger::SetRetryWaitForTests(std::function<void(int AMilliseconds)> AWait)
{
    TLogState &state = State();
    std::lock_guard lock(state.Lock);
    state.RetryWait = std::move(AWait);
}

void TLogger::SetRotationThresholdForTests(qint64 ABytes)
{
    TLogState &state = State();
    std::lock_guard lock(state.Lock);
    state.RotationThreshold = ABytes <= 0 ? DefaultRotationThreshold : ABytes;
}

void TLogger::ResetForTests()
{
    TLogState &state = State();
    std::lock_guard lock(state.Lock);
    state.Pending.clear();
    state.BeforeCommit.clear();
    DetachConnection(state);
    state.ToDatabase = true;
    state.RetryDelayMs = DefaultRetryDelayMs;
    state.FilePauseMs = DefaultFilePauseMs;
    state.PausedFile.clear();
    state.RetryWait = nullptr;
    state.RotationThreshold = DefaultRotationThreshold;
    state.IdentityRead = false;
}
