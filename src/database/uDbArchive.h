#pragma once

#include <framework/uAppError.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// A file that cannot be read or written as expected: a damaged archive, a short file, a full
// disk. The message is Polish and may end with the system's or the library's own words.
class EInOutError : public EAppError
{
public:
    using EAppError::EAppError;
};

// Called at the named steps of a backup or restore; a test that kills its process there
// shows what a crash at that step leaves behind. Empty in the program.
inline std::function<void(const char *AStep)> DbBackupStepHookForTests;
void DbBackupStep(const char *AStep);

// The ZIP archives of the backups: standard ZIP files whose entries are compressed with
// Deflate and have no folders. Every archive is written under a temporary name, read back and
// checked, and only then given its name, so an archive that exists is whole and a failed
// write never replaces an older archive. Reads and copies go in blocks of at most 1 MiB.
class TDbArchive
{
public:
    struct TEntry
    {
        // The entry's name inside the archive.
        QString Name;
        // The file whose bytes the entry holds.
        QString SourceFile;
    };

    static constexpr qint64 BlockSize = 1024 * 1024;

    // Writes the entries to AZipFile (replacing a file of that name only once the new one is
    // complete and checked); AComment, when not empty, becomes the archive's comment. Raises
    // EInOutError; nothing but the old file (if any) is left at AZipFile then.
    static void Write(const QString &AZipFile, const QList<TEntry> &AEntries,
                      const QString &AComment = QString());
    // Raises EInOutError when the entry is missing, has another size, ends early or fails its
    // CRC-32.
    static void VerifyEntry(const QString &AZipFile, const QString &AEntryName,
                            qint64 AExpectedSize);
    // The names of the entries in archive order; raises EInOutError for a file that is no
    // readable archive.
    static QStringList EntryNames(const QString &AZipFile);
    static QString Comment(const QString &AZipFile);
    // Copies one entry's bytes into ATargetFile (replaced); raises EInOutError.
    static void Extract(const QString &AZipFile, int AIndex, const QString &ATargetFile);

    // The temporary name under which an archive is written.
    static QString PartialName(const QString &AZipFile);
    // Flushes a written file to the disk; raises EInOutError.
    static void SyncFile(const QString &AFileName);
    // Renames AFrom to ATo, replacing ATo in one step, and flushes the folder; raises
    // EInOutError.
    static void ReplaceFile(const QString &AFrom, const QString &ATo);
    // Creates the folder and its missing parents, each new one readable and writable by its
    // owner alone (with AGroup also by the owner's group, whose files it keeps); an existing
    // folder is left as it is. Raises EInOutError "nie można założyć katalogu %s (%s)".
    static void MakeFolder(const QString &AFolder, bool AGroup = false);
};
