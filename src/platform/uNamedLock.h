#pragma once

#include <QString>

// The stand-in for a named mutex of the whole computer: an exclusive flock on a lock file
// whose name is the mutex name reduced to the characters A-Z, a-z, 0-9 and "_". Every program
// on the computer finds the files in one folder: /run/lock when it exists (a memory file
// system writable by every user), otherwise /tmp. The kernel releases the lock when its holder
// closes it or its process ends in any way, so a lock file left behind by a crash is not held
// by anybody; the files themselves stay, they mean nothing.
class TNamedLock
{
public:
    enum class TResult { Taken, HeldElsewhere, Failed };

    TNamedLock() = default;
    ~TNamedLock();
    TNamedLock(const TNamedLock &) = delete;
    TNamedLock &operator=(const TNamedLock &) = delete;

    // Takes the lock without waiting for a holder. Failed comes with the system's text.
    TResult TryAcquire(const QString &AName, QString &AError);
    void Release();
    bool IsHeld() const { return FHandle >= 0; }

    // Whether some holder has the lock, this process included; takes no lock for longer than
    // a moment.
    static bool IsLocked(const QString &AName);
    static QString FileName(const QString &AName);
    static QString Folder();
    // Test seam: the folder of the lock files; empty restores the computer's folder.
    static void SetFolderForTests(const QString &AFolder);

private:
    int FHandle = -1;
};
