#pragma once

#include <QString>

// The stand-in for a named mutex of the whole computer: an exclusive flock on a lock file
// whose name is the mutex name reduced to the characters A-Z, a-z, 0-9 and "_". The kernel
// releases the lock when its holder closes it or its process ends in any way, so a lock file
// left behind by a crash is not held by anybody; the files themselves stay, they mean nothing.
//
// A lock file anybody can open can be held by anybody, for ever, and a folder anybody can
// write lets anybody plant a link in a lock file's place. The files therefore live in a
// folder only the program's users can write: "QVR Software/Blokady" in the first common data
// folder of the chain (the common application-data folder, then "ProgramData") in which the
// installation has made "QVR Software" for the program's users and this account can write
// or make "Blokady" (the folder gets that folder's group, the sticky bit and no access for
// others), otherwise "QVR Software/Blokady" in the account's own runtime folder. A folder
// that others may write, a link, a file that is no plain file, and a file of another owner
// (outside the shared folder's group) are refused with a text that names them; files are
// opened without following links and grant nothing to others.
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
    // Where the folder is when no test has set one: AShared for the common data folder's.
    static QString DefaultFolder(bool &AShared);
    // Test seam: the folder of the lock files; empty restores the computer's folder.
    static void SetFolderForTests(const QString &AFolder);

private:
    int FHandle = -1;
};
