#pragma once

#include <QByteArray>
#include <QString>

// A file opened for appending under an exclusive lock (flock) for as long as it is open: the
// POSIX stand-in for a file opened with other writers denied. The kernel releases the lock
// when the file is closed or its process ends, so a crashed writer never blocks the others.
// Every writer that shares the file must take the lock the same way; the lock binds writers
// of this program, not arbitrary processes.
class TLockedFile
{
public:
    TLockedFile() = default;
    ~TLockedFile();
    TLockedFile(const TLockedFile &) = delete;
    TLockedFile &operator=(const TLockedFile &) = delete;

    // Opens APath for appending, creating it when missing (private to its owner or the group of
    // a shared folder, see TPrivateFile), and takes its lock, waiting at
    // most ALockWaitMs for another holder. The file locked is always the one the path names
    // at that moment, also when another writer has just moved it aside. False with the
    // reason in AError.
    bool OpenForAppend(const QString &APath, int ALockWaitMs, QString &AError);
    bool IsOpen() const { return FHandle >= 0; }
    qint64 Size() const;
    // Appends all of AData or nothing: a write that stops short (a full disk, a size limit)
    // is cut off again, so the file never ends in half a record.
    bool Append(const QByteArray &AData, QString &AError);
    void Close();

    // The text of a file that another process holds.
    static QString InUseText();

private:
    int FHandle = -1;
};
