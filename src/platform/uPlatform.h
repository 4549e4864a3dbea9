#pragma once

#include <QList>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

// Facts about this process and this machine, read from the operating system. Every answer
// has a seam (TPlatform::Overrides) so that tests can redirect it without touching the
// real environment.
//
// Common application-data folder: Windows keeps data shared by every user of the computer
// under one system folder. The POSIX counterpart used here is /var/lib, taken when it exists
// as a directory; an installation is expected to create "/var/lib/QVR Software" writable by
// the program's users. When it is missing, or a normal user cannot write there, the caller
// falls back to "ProgramData", then to the user's own data folder and last to the temporary
// folder (DataFolderChain and CanWriteOrCreateFolder). The common documents folder, where the
// first start proposes the local database, is the documents folder of the user who runs the
// program: Linux has no documents folder shared by every user.
class TPlatform
{
public:
    struct TDataFolderStep
    {
        QString Folder;      // the maker's folder in the step's folder
        bool Common = false; // shared by the computer's users, not the user's own
    };

    struct TOverrides
    {
        std::optional<QString> ExecutablePath;
        std::optional<QString> CommonAppDataFolder;
        std::optional<QString> CommonDocumentsFolder;
        std::optional<QString> TempFolder;
        std::optional<QString> UserDataFolder;
        std::optional<QString> HostName;
        std::optional<QString> AccountName;
        // Answers the write probe instead of the file system: lets tests, which run as root,
        // see a folder that refuses new files.
        std::function<bool(const QString &APath)> CreateProbeFile;
        // Answers MoveFileNoReplace: lets tests see a move that the system refuses, which
        // root would otherwise always be allowed.
        std::function<bool(const QString &AFrom, const QString &ATo, QString &AError)> MoveFile;
    };

    // Path of the running program from /proc/self/exe; argv[0] can be relative or a link.
    static QString ExecutablePath();

    // The Windows names the program records: the environment variable when it is set and
    // not empty, otherwise the host name (computer, domain) or the account of the effective
    // user (user name). Never empty.
    static QString ComputerName();
    static QString UserName();
    static QString UserDomain();
    static QString HostName();

    static QString CommonAppDataFolder();
    static QString CommonDocumentsFolder();
    static QString TempFolder();
    // The folder of data that belongs to the user alone (~/.local/share); it need not exist.
    static QString UserDataFolder();

    // The maker's folder, "QVR Software", in which its programs keep their common files.
    static QString MakerFolder();
    // The maker's folder in each folder a program tries for its common files, in order and
    // each only when set: the common application-data folder, "ProgramData", the user's own
    // data folder. The temporary folder, the last resort, is left to the caller.
    static QList<TDataFolderStep> DataFolderChain();
    // Whether a program can keep files in AFolder: it exists and takes a new file, or it is
    // missing and the nearest folder above it that exists takes one, so that it can be made.
    // Only probes; creates nothing that stays.
    static bool CanWriteOrCreateFolder(const QString &AFolder);
    // Whether ADirectory exists and takes a new file, probed with a file of a fresh name.
    static bool IsDirectoryWritable(const QString &ADirectory);

    // Value of an environment variable; empty when unset.
    static QString EnvironmentVariable(const QString &AName);

    // Makes the C library keep the system's time zone it has read instead of checking the
    // zone file again at every conversion of a local time, as it does while TZ is unset
    // (one file status call per moment read from the database). TZ then names the system's
    // default zone file, which every reader of TZ takes as the system's zone; a TZ the user
    // set is left alone. Call before any other thread runs: it changes the environment.
    static void KeepLocalTimeZone();

    // Makes the next ABytes of the heap ready to use: the heap grows by that much at once and
    // its pages are made present in one call, instead of one trap per page when each is
    // first written. The heap then keeps that much at its top when memory is given back.
    // Answers whether the pages were made present (not with a sanitizer's allocator, nor on
    // a kernel that cannot populate memory).
    static bool PrepareHeap(std::size_t ABytes);

    // A new GUID in its registry form: upper case hexadecimal in braces.
    static QString NewGuidText();

    // Creates APath as a new file (O_CREAT | O_EXCL), closes it and removes it again.
    // True when the file could be created.
    static bool ProbeCreateFile(const QString &APath);

    // Renames AFrom to ATo, failing rather than replacing a file that ATo already names, so
    // a file moved aside can never destroy another. False with the system's error text.
    static bool MoveFileNoReplace(const QString &AFrom, const QString &ATo, QString &AError);

    // The system's text for an errno value.
    static QString SystemErrorText(int AErrorCode);

    static TOverrides &Overrides();
    static void ResetOverrides();
};
