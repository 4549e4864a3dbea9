#pragma once

#include <QString>

// The check of a large file's pages costs as much as reading the whole file. A file this
// program knew sound and left closed cleanly, and that nothing has touched since, need not be
// checked again at its next open. When the last connection of this process to a file closes,
// every connection of it had a sound answer (the check's, or this record's) and none of them
// met damage, the file's identity is written in a small file of the program's data folder:
// device, inode, size, and the times of its last change of content and of its inode, to the
// nanosecond. Nothing in user space can set the inode's time back, so a change made in place,
// also one whose modification time was restored afterwards, shows; a copy put in the file's
// place has an inode of its own; any program's write changes both times.
//
// The record is only written when no program holds the file (no restore or other connection
// can be half-way), when no journal or write-ahead log with content lies beside it, and not
// on a network file system, whose times come from a server. The first connection of a
// process takes the record away before the engine opens the file, so a session that never
// closes cleanly (a crash, a killed program) leaves none behind: the next open checks. A
// connection that finds damage leaves a mark in the record's place, which no record matches
// and which keeps every connection open meanwhile from recording the file.
class TDbSoundRecord
{
public:
    // Takes the record of the database file APath (absolute) for a connection opening it; a
    // connection while another one of this process has the file open finds none.
    explicit TDbSoundRecord(const QString &APath);
    // Without Close, as a connection that did not end soundly.
    ~TDbSoundRecord();
    TDbSoundRecord(const TDbSoundRecord &) = delete;
    TDbSoundRecord &operator=(const TDbSoundRecord &) = delete;

    // True when the record said that the file is as this program left it, sound.
    bool KnownSound() const { return FKnownSound; }
    // The connection has closed, the engine's handle and its hold on the file gone; ASound:
    // its answer was sound and it met no damage. The last connection of this process to the
    // file records it when every connection was sound.
    void Close(bool ASound);

    // Damage was found in the file APath: a connection of any program that has it open now
    // does not record it at its close, though it met no damage itself.
    static void MarkDamaged(const QString &APath);

    // The file that holds the record of the database file APath; for tests.
    static QString RecordFile(const QString &APath);

private:
    QString FPath;
    bool FKnownSound = false;
    bool FClosed = false;
};
