#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <ostream>
#include <sys/types.h>

// How long a test waits for what another thread, process or timer brings about. A wait ends
// as soon as its condition holds, so only a failing test pays the whole time, and a machine
// busy with a parallel build or a sanitizer never makes a passing test fail.
constexpr int TestPatienceMs = 60000;

// A folder of its own for one test, removed afterwards.
class TTestFolder
{
public:
    TTestFolder();
    QString Path() const { return FDir.path(); }
    QString FilePath(const QString &AName) const { return FDir.filePath(AName); }
    bool IsValid() const { return FDir.isValid(); }

private:
    QTemporaryDir FDir;
};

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

// Points the per-user settings store and the key of the data protection at a fresh folder for
// the lifetime of the object and resets the platform seams when it ends, so no test sees
// another's settings or secrets.
class TTestEnvironment
{
public:
    TTestEnvironment();
    ~TTestEnvironment();
    TTestEnvironment(const TTestEnvironment &) = delete;
    TTestEnvironment &operator=(const TTestEnvironment &) = delete;

    QString SettingsDirectory() const { return FSettings.Path(); }

private:
    TTestFolder FSettings;
};

// Reads a file of the source tree (test data) by its path below the project root.
QString SourcePath(const QString &ARelativePath);

// GoogleTest shows these as text instead of a list of code units.
void PrintTo(const QString &AValue, std::ostream *AOut);
void PrintTo(const QByteArray &AValue, std::ostream *AOut);

// EXPECT_THAT(log, Includes(text)): the value's own contains() (a text in a text, an item in a
// list or set), but a failure shows the whole value instead of only "false".
MATCHER_P(Includes, ANeedle, "")
{
    return arg.contains(ANeedle);
}
