#pragma once

#include <QString>

#include <sys/types.h>

// A file that holds the program's data (the register, its users, the log) is kept from the
// other accounts of the computer, whatever the umask of the program that makes it. It is its
// owner's alone, or, in a folder that an administrator shares through its group (the
// set-group-ID bit and a group that may write in it, as in "install -d -m 2775 -g users"),
// also that group's: the kernel gives a file made there the folder's group, and the program's
// users share it through that group. Never anyone else's.
class TPrivateFile
{
public:
    // The mode of a new file of the program's data in AFolder: 0660 in a folder shared
    // through its group, 0600 elsewhere (also when the folder cannot be read).
    static mode_t ModeIn(const QString &AFolder);
    // Whether AFolder is shared through its group: set-group-ID and writable by the group.
    static bool IsGroupFolder(const QString &AFolder);
    // Gives the open file AHandle, made in AFolder, the mode ModeIn answers and, in a group
    // folder, the folder's group; the group's rights only once the file has that group. False
    // with errno set.
    static bool Apply(int AHandle, const QString &AFolder);
    // Creates APath as a new file (O_CREAT | O_EXCL, never through a link), opened with
    // AFlags (O_WRONLY, O_RDWR, O_APPEND ...) and private from its first moment. The
    // descriptor, or -1 with errno (EEXIST when the path names something already).
    static int Create(const QString &APath, int AFlags);
};
