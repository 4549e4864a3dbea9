#pragma once

#include <QString>

// Folders of the user's own files that nobody else may read or replace: the downloaded
// installers and the pages of the messages window. Each is made with mode 0700 and refused
// when it is a link or belongs to another account.
class TAppPrivateFolder
{
public:
    // Creates the folder with its parents; raises EAppError with the reason.
    static void Ensure(const QString &AFolder);
    // The folder "QVR Software/<name>" in the user's cache folder.
    static QString InUserCache(const QString &AName);
};
