#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <ostream>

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
