#pragma once

#include "TestSupport.h"

#include <QString>

#include <sys/types.h>

// A folder shared through a group for one test, as an installation makes one for the program's
// users (set-group-ID, 2770). Its group is one this account belongs to other than its own
// where there is one, for root any other group of the system; its own only when there is
// nothing else.
class TTestGroupFolder
{
public:
    TTestGroupFolder();
    QString Path() const { return FFolder.Path(); }
    QString FilePath(const QString &AName) const { return FFolder.FilePath(AName); }
    // False when the folder could not be given a group and its mode.
    bool IsValid() const { return FValid; }
    gid_t Group() const { return FGroup; }

private:
    TTestFolder FFolder;
    gid_t FGroup = 0;
    bool FValid = false;
};

// The mask of the modes of new files for one test: the rights a program gives its files are
// tested under Debian's usual 022, whatever the shell that started the tests.
class TTestUmask
{
public:
    explicit TTestUmask(mode_t AMask);
    ~TTestUmask();
    TTestUmask(const TTestUmask &) = delete;
    TTestUmask &operator=(const TTestUmask &) = delete;

private:
    mode_t FPrevious = 0;
};

// The rights and group of the file APath names; the mode is 0 when there is no such file.
struct TFileRights
{
    mode_t Mode = 0;
    gid_t Group = 0;
};
TFileRights FileRights(const QString &APath);
