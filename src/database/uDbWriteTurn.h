#pragma once

#include <QString>

#include <functional>

// Programs that save into one SQLite file take turns, first come first served. The engine
// lets a writer that finds the file locked sleep and try again; another writer that keeps
// committing wins the lock at each try, and a save could wait for a minute. So before its
// transaction begins, a connection takes a ticket from a lock file beside the database and
// waits in the kernel until the writer before it in line has ended its transaction; the
// worst save then waits about as long as the writers ahead of it take for one save each.
//
// The lock file ("<database>-zapis.lock", private as the database is) holds the number of
// the next ticket; the ticket's holder keeps a lock on the byte of its ticket (open file
// description locks: each connection queues on its own, also within one process) until its
// turn ends, and its successor waits for that byte alone, so a writer that ends wakes just
// the next one. The kernel drops the locks of a process that dies, and its successor goes
// on. The line only orders writers: the engine's lock still guards the file, so a writer of
// another kind, or one whose wait in line was given up, is merely not queued.
class TDbWriteTurn
{
public:
    explicit TDbWriteTurn(const QString &ADatabasePath);
    ~TDbWriteTurn();
    TDbWriteTurn(const TDbWriteTurn &) = delete;
    TDbWriteTurn &operator=(const TDbWriteTurn &) = delete;

    // Joins the line of the file's writers and waits for the writer ahead to end its turn,
    // asking AKeepWaiting now and then whether to wait on. True when the connection's turn
    // has come; false when the wait was given up (the place in line is kept until Release,
    // so the writers behind still wait) or when the lock file cannot be used, in which case
    // the connection is not in line and the engine's own wait decides. A thread that holds a
    // turn of the same file on another connection is not queued behind itself.
    bool Take(const std::function<bool()> &AKeepWaiting);
    // Ends the turn, or leaves the line; nothing when not in it.
    void Release();
    bool IsHeld() const { return FTicket >= 0; }

    static QString LockFileName(const QString &ADatabasePath);

    // The number of the next ticket of the database's line (the turns taken so far); for tests.
    static long long NextTicketForTests(const QString &ADatabasePath);
    // The ticket of the turn this process took last, -1 before any; for tests.
    static long long LastTicketForTests();
    // Turns taken by this process, and those among them that waited for a writer ahead.
    static int TakenForTests();
    static int WaitedForTests();

private:
    bool Open();

    QString FLockFile;
    int FHandle = -1;
    bool FUnusable = false;
    long long FTicket = -1;
    unsigned long long FDevice = 0;
    unsigned long long FInode = 0;
};
