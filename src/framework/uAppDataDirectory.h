#pragma once

#include <QString>

// The data directory of the program and the paths of its data files. A portable copy keeps
// its data beside the executable; an installed copy, or one whose folder cannot be written,
// keeps it in a folder shared by every user under the common application-data root.
// Nothing here creates a directory except DataFile before it copies a file.
// An empty AExeName means the running program.
class TAppDataDirectory
{
public:
    static QString ExeBaseName(const QString &AExeName = QString());
    static QString ProgramDirectory(const QString &AExeName = QString());
    // The first step of the chain that the program can write in or create (the common
    // application-data folder, "ProgramData", the user's own data folder), else the
    // temporary folder; each joined with the maker folder. Probed once for the same steps.
    static QString CommonRoot();
    static QString SharedDirectory(const QString &AExeName = QString());
    static bool IsUnderProgramFiles(const QString &ADirectory);
    static bool IsDirectoryWritable(const QString &ADirectory);
    static bool IsSharedMode(const QString &AExeName = QString());
    static QString DataDirectory(const QString &AExeName = QString());
    static QString DataFile(const QString &AFileName, const QString &AExeName = QString());
    static QString FindDataFile(const QString &AFileName, const QString &AExeName = QString());

    // Joins path parts with one delimiter; raises EArgumentError for a part with a character
    // that no path may hold.
    static QString CombinePath(const QString &AFirst, const QString &ASecond);

    // A data directory that replaces the computed one for the running program (the program
    // and its tests can move all data files elsewhere). Empty: none.
    static void SetDataDirectoryOverride(const QString &ADirectory);
    static QString DataDirectoryOverride();
    // Forgets the cached mode of the running program and the probed common root; for tests.
    static void ResetCacheForTests();
};
