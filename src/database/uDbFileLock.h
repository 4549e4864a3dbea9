#pragma once

#include <QString>

#include <memory>

// Linux lets a file that is open be renamed or replaced, so "the database is open" cannot be
// asked of the file system the way an exclusive open asks it on Windows. Instead every
// connection the program opens to a SQLite file (the main one, the log's, the session lock's,
// background work) holds a shared lock (flock) on that file for as long as it is open, and
// a restore takes the lock exclusively, without waiting, before it touches anything. The
// kernel drops the lock of a process that dies. Tools that take no such lock (the sqlite3
// command among them) are not seen.
//
// Closing any descriptor of a file drops every POSIX lock the process holds on it, the
// engine's own locks of other connections included. So a process keeps one descriptor per
// file for as long as any connection of it holds the file, and closes it only with the last
// one; a file already held by this process is recognised by its device and inode number
// without being opened again.
class TDbFileLock
{
public:
    ~TDbFileLock();
    TDbFileLock(const TDbFileLock &) = delete;
    TDbFileLock &operator=(const TDbFileLock &) = delete;

    // A shared hold on the file APath names. While a restore holds the file it waits up to
    // AWaitMs for it, then raises EDbError. The held file is the one the path names once the
    // lock is granted, also when a restore has just put another file in its place.
    static std::unique_ptr<TDbFileLock> Shared(const QString &APath, int AWaitMs);
    // The exclusive hold of a restore: null, at once, when any connection of this or another
    // process holds the file, or when the file cannot be opened (AError says why).
    static std::unique_ptr<TDbFileLock> TryExclusive(const QString &APath, QString &AError);
    // True when a connection of this process holds the file APath names.
    static bool IsHeldHere(const QString &APath);

private:
    TDbFileLock(unsigned long long ADevice, unsigned long long AInode);

    unsigned long long FDevice = 0;
    unsigned long long FInode = 0;
};
