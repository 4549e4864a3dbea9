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

// An archive whose data is damaged: an entry that ends early, holds more than its header
// declares, cannot be decompressed or fails its CRC-32.
class EDbArchiveDamaged : public EInOutError
{
public:
    using EInOutError::EInOutError;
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
    // Copies one entry's bytes into ATargetFile (replaced, made private to the folder), with
    // the checks of TDbArchiveReader::ExtractTo; raises EInOutError.
    static void Extract(const QString &AZipFile, int AIndex, const QString &ATargetFile);

    // The temporary name under which an archive is written.
    static QString PartialName(const QString &AZipFile);
    // Flushes a written file to the disk; raises EInOutError.
    static void SyncFile(const QString &AFileName);
    // Renames AFrom to ATo, replacing ATo in one step, and flushes the folder; raises
    // EInOutError.
    static void ReplaceFile(const QString &AFrom, const QString &ATo);
    // Removes what runs that died left in AFolder: images ("<archive>.tmp"), partial archives
    // ("<archive>.zapisywany") and the temporaries an older version let the ZIP library make
    // ("<archive>.zapisywany.XXXXXX"), for archive names AIsOwn accepts. A file that a run
    // still in progress holds (TDbWorkFile) is kept, and so is one this account may not open.
    static void RemoveAbandoned(const QString &AFolder,
                                const std::function<bool(const QString &AArchive)> &AIsOwn);

    // Creates the folder and its missing parents, each new one readable and writable by its
    // owner alone (with AGroup also by the owner's group, whose files it keeps); an existing
    // folder is left as it is. Raises EInOutError "nie można założyć katalogu %s (%s)".
    static void MakeFolder(const QString &AFolder, bool AGroup = false);
};

// The mode of a new file that holds what the database holds (an archive, an image, a restored
// database) in a folder: in a folder shared through its group (set-group-ID and writable by
// the group, as the program's group folders are) the owner and that group may read and write
// it, elsewhere the owner alone, whatever the umask.
struct TDbPrivateFileMode
{
    unsigned Mode = 0600;
    // The group to give the file; -1 keeps the one it was made with.
    long long Group = -1;

    static TDbPrivateFileMode In(const QString &AFolder);
    // Gives an open file this mode and group; raises EInOutError. A group the account may not
    // give leaves the file to its owner alone.
    void ApplyTo(int AHandle) const;
};

// A file a run writes before it has its final name: the image of a backup, an archive being
// written. It is made under the folder's private mode from its first byte and held with a
// lock (flock) for as long as the object lives, so that another run can tell a file whose
// writer died (no lock: the kernel dropped it) from one still being written. Closing the
// object leaves the file where it is.
class TDbWorkFile
{
public:
    // Raises EInOutError, also when a file of that name exists.
    explicit TDbWorkFile(const QString &APath);
    ~TDbWorkFile();
    TDbWorkFile(const TDbWorkFile &) = delete;
    TDbWorkFile &operator=(const TDbWorkFile &) = delete;

    int Handle() const { return FHandle; }
    const QString &Path() const { return FPath; }
    // Removes the file at APath unless a run holds it; false when it is kept.
    static bool RemoveIfAbandoned(const QString &APath);

private:
    QString FPath;
    int FHandle = -1;
};

// An archive opened for reading once, for all its entries.
class TDbArchiveReader
{
public:
    // Raises EInOutError: "brak uprawnień do odczytu pliku" for a file this account may not
    // read, else the library's description of what is wrong with the file.
    explicit TDbArchiveReader(const QString &AZipFile);
    ~TDbArchiveReader();
    TDbArchiveReader(const TDbArchiveReader &) = delete;
    TDbArchiveReader &operator=(const TDbArchiveReader &) = delete;

    QStringList EntryNames() const;
    // The uncompressed size the entry's header declares; -1 when it declares none.
    qint64 DeclaredSize(int AIndex) const;
    // The entry's first ACount bytes (fewer only for a shorter entry); raises
    // EDbArchiveDamaged.
    QByteArray Head(int AIndex, qint64 ACount) const;
    // Copies the entry into the open file AHandle, checking that it holds exactly the declared
    // size (stopping as soon as it holds more) and its CRC-32. Raises EDbArchiveDamaged for
    // the archive's faults and EInOutError for the target's.
    void ExtractTo(int AIndex, int AHandle) const;

private:
    QString FFileName;
    struct zip *FArchive = nullptr;
};
