#pragma once

#include "uDbConnectionConfig.h"
#include "uDbMaintenance.h"

#include <QByteArray>
#include <QString>

#include <functional>

// True for a UNC path ("\\server\share", "\\?\UNC\...") or a local path on a network file
// system of this computer (NFS, SMB, ...). Linux has no drive letters: "X:..." is no local
// path here.
bool IsNetworkPath(const QString &APath);
// Raises EInOutError when the entry is missing, has another size, ends early or fails its
// CRC-32.
void VerifyZippedBackup(const QString &AZipFile, const QString &AEntryName, qint64 AExpectedSize);

// The file system type of a local path, for tests that need a folder on a network file
// system; empty in the program.
inline std::function<QByteArray(const QString &APath)> DbFileSystemTypeForTests;

// Backups of a SQL Server database kept as ZIP archives on this computer instead of ".bak"
// files on the server. SQL Server still makes and reads every backup, in a working folder on
// this computer; the program packs what it wrote into a verified archive and removes the
// ".bak", and for a restore unpacks an archive (or copies a ".bak" from a network folder)
// into the working folder for the server to read. The server must therefore run on this
// computer; every operation checks that first. The working folder and the ZIP folders are
// shared by the program's users and the server's service through a group (mode 2770), never
// open to every local account; the service's account must be a member of that group.
class TDbZipBackup
{
public:
    // The folder "Kopie" in the program's common folder.
    static QString DefaultDirectory();
    // "Robocze" in the default ZIP folder.
    static QString WorkDirectory();
    // Trimmed, without a trailing separator (a root keeps its own); empty gives the default.
    static QString NormalizeDirectory(const QString &ADirectory);

    static bool Backup(const TDbConnectionParams &AParams, const QString &AFileName,
                       QString &AError);
    // From an archive or a ".bak"; the packed safety backup goes into the ZIP folder of
    // ADirectory.
    static TDbRestoreResult Restore(const TDbConnectionParams &AParams, const QString &AFileName,
                                    const QString &ADirectory,
                                    const TDbMaintenanceProgress &AProgress,
                                    const TDbRestoreOptions &AOptions = {});
    // The database's archives in the ZIP folder of ADirectory together with the server's own
    // backups elsewhere, newest first. False with the server's message when only the
    // archives could be read.
    static bool GetBackupHistory(const TDbConnectionParams &AParams, const QString &ADirectory,
                                 TDbBackupList &AList, QString &AError);

    // The archive of a backup of ADatabase: its one entry is a ".bak", and its comment, which
    // the backup sets to the database's name, names ADatabase (names in file form may be
    // equal for different databases).
    static bool IsArchiveOf(const QString &AZipFile, const QString &ADatabase);
    // The archive name of a backup of ADatabase; empty when the name leaves nothing.
    static QString ArchiveFileName(const QString &ADirectory, const QString &ADatabase,
                                   const QDateTime &ATime, const QString &ASuffix = QString());
    static bool SameDirectory(const QString &A, const QString &B);
    static bool CheckLocalServer(const TDbConnectionParams &AParams, const QString &ACaption,
                                 TDbServerInfo &AInfo, QString &AError);
    // Creates the ZIP folder (a network one only as a folder) and the working folder; raises
    // EInOutError "%s: %s" with the folder and the reason.
    static void PrepareFolders(const QString &AZipDirectory);
    // Packs ABakFile into AZipFile as its one entry and checks it; raises EInOutError and
    // leaves no archive then.
    static void ZipAndVerify(const QString &ABakFile, const QString &AZipFile,
                             const QString &ADatabase);
    static bool ExtractBackup(const QString &AZipFile, const QString &ATargetFile, QString &AError);
    // A copy under a temporary name, checked by its size and then renamed; raises EInOutError.
    static void CopyChecked(const QString &ASource, const QString &ATarget);
    // Deletes a file of the working folder, or asks the server to when the program may not.
    static void DeleteWorkFile(const TDbConnectionParams &AParams, const QString &AFileName);
};
