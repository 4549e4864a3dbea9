/*
 * Checks how the program decides where its data files live: beside the executable, or in a shared
 * folder when it is installed or its own folder refuses new files. The fixture points TPlatform at
 * folders inside a temporary one and replaces the write probe, so an installed program can be
 * imitated without special rights. The environment, the overrides and the cached answers of
 * TAppDataDirectory are shared by the whole process. The cache must therefore be reset after the
 * overrides are changed, or a test would get answers that belong to earlier folders.
 */
#include <framework/uAppDataDirectory.h>
#include <framework/uAppError.h>
#include <platform/uPlatform.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdlib>
#include <gtest/gtest.h>
#include <support/TestSupport.h>

namespace {

// Each of these can name a program folder. The fixture clears them before and after a test, since
// the machine may have them set.
const char *const ProgramFolderVariables[] = {"ProgramFiles", "ProgramW6432", "ProgramFiles(x86)"};

// Creates missing parent folders and replaces a file that is already there. A failed ASSERT ends
// only this helper, not the test that called it.
void WriteFile(const QString &APath, const QByteArray &AData)
{
    QDir().mkpath(QFileInfo(APath).absolutePath());
    QFile file(APath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << APath.toStdString();
    file.write(AData);
}

// A file that cannot be opened and an empty file both give an empty result, so a test for which
// the difference matters also asks whether the file exists.
QByteArray ReadAll(const QString &APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Null removes the variable, while an empty string leaves it set but empty. The tests use both,
// since the two are different states for the code that reads them.
void SetVariable(const char *AName, const char *AValue)
{
    if (AValue == nullptr)
        unsetenv(AName);
    else
        setenv(AName, AValue, 1);
}

// A program folder of its own in a temporary folder, a common root beside it, and the
// running program pointed at an executable in that folder.
class DataDirectory : public ::testing::Test
{
protected:
    // Builds the folders first, then points the platform at them, and resets the cache last, so
    // that nothing worked out for an earlier test's folders survives.
    void SetUp() override
    {
        for (const char *name : ProgramFolderVariables)
            unsetenv(name);
        unsetenv("ProgramData");
        FExeDir = FRoot.FilePath(QStringLiteral("program"));
        FExe = FExeDir + QStringLiteral("/Kolvarina.exe");
        // The file has to exist, because the tests look at its folder, and a folder that is
        // missing is not probed for writing.
        WriteFile(FExe, "exe");
        FCommon = FRoot.FilePath(QStringLiteral("wspolne"));
        QDir().mkpath(FCommon);
        TPlatform::Overrides().CommonAppDataFolder = FCommon;
        // Nothing of a test may land in the real home or temporary folder.
        TPlatform::Overrides().UserDataFolder = FRoot.FilePath(QStringLiteral("dom/dane"));
        TPlatform::Overrides().TempFolder = FRoot.FilePath(QStringLiteral("tymczasowy"));
        TPlatform::Overrides().ExecutablePath = FExe;
        TAppDataDirectory::ResetCacheForTests();
    }

    void TearDown() override
    {
        for (const char *name : ProgramFolderVariables)
            unsetenv(name);
        unsetenv("ProgramData");
        // Also drops the probe function a test may have installed, some of which refer to
        // variables of that test.
        TPlatform::ResetOverrides();
        TAppDataDirectory::SetDataDirectoryOverride(QString());
        TAppDataDirectory::ResetCacheForTests();
    }

    // Every folder but the common one refuses new files, as the folders of an installed
    // program do.
    void RefuseNewFiles()
    {
        // Only answers the question whether a file could be made; it creates none. The slash after
        // the folder keeps a neighbour whose name merely begins the same way from passing as the
        // common folder.
        TPlatform::Overrides().CreateProbeFile = [common = FCommon](const QString &APath) {
            return APath.startsWith(common + QLatin1Char('/'));
        };
    }

    // The path expected in shared mode: the common folder, the maker's folder in it, and then the
    // name of the executable without its extension.
    QString SharedFolder() const { return FCommon + QStringLiteral("/QVR Software/Kolvarina"); }

    TTestEnvironment FEnv;
    // Every path the fixture hands out lies under this folder.
    TTestFolder FRoot;
    QString FExeDir;
    QString FExe;
    QString FCommon;
};

// Both functions work on the path as text, so the executables in the table need not exist.
// Relative paths are completed from the current folder, dot segments are resolved, and an empty
// path stands for the running program.
TEST_F(DataDirectory, NamesAndFolderOfAnExecutable)
{
    struct TCase
    {
        QString Exe;
        QString BaseName;
        QString Directory;
    };
    const TCase cases[] = {
        {QStringLiteral("/opt/QVR/Kolvarina.exe"), QStringLiteral("Kolvarina"),
         QStringLiteral("/opt/QVR")},
        {QStringLiteral("/opt/QVR/Kolvarina"), QStringLiteral("Kolvarina"),
         QStringLiteral("/opt/QVR")},
        // Only the last extension goes.
        {QStringLiteral("/opt/QVR/Kolvarina.2.exe"), QStringLiteral("Kolvarina.2"),
         QStringLiteral("/opt/QVR")},
        {QStringLiteral("/opt/QVR/../Inne/./Program.exe"), QStringLiteral("Program"),
         QStringLiteral("/opt/Inne")},
        {QStringLiteral("bin/Program.exe"), QStringLiteral("Program"),
         QDir::currentPath() + QStringLiteral("/bin")},
        {QString(), QStringLiteral("Kolvarina"), FExeDir},
    };
    for (const TCase &c : cases) {
        EXPECT_EQ(TAppDataDirectory::ExeBaseName(c.Exe), c.BaseName) << c.Exe.toStdString();
        EXPECT_EQ(TAppDataDirectory::ProgramDirectory(c.Exe), c.Directory) << c.Exe.toStdString();
    }
}

// Joining must give exactly one slash whichever side brings its own, and an empty part must add
// none: "/dane" with "" stays "/dane", and "" with a name stays relative.
TEST_F(DataDirectory, JoinsPathsWithOneDelimiterAndRefusesNul)
{
    struct TCase
    {
        const char *First;
        const char *Second;
        const char *Joined;
    };
    const TCase cases[] = {
        {"/dane", "plik.dat", "/dane/plik.dat"},
        {"/dane/", "plik.dat", "/dane/plik.dat"},
        {"/dane", "/plik.dat", "/dane/plik.dat"},
        {"/", "plik.dat", "/plik.dat"},
        {"", "plik.dat", "plik.dat"},
        {"/dane", "", "/dane"},
        {"/dane", "Kopie/plik.dat", "/dane/Kopie/plik.dat"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(
            TAppDataDirectory::CombinePath(QString::fromUtf8(c.First), QString::fromUtf8(c.Second)),
            QString::fromUtf8(c.Joined))
            << c.First << " + " << c.Second;

    // System calls end a path at the first NUL, so this name would reach them as "plik" alone and
    // mean a different file.
    const QString withNul = QStringLiteral("plik") + QChar(0) + QStringLiteral(".dat");
    // Puts the character once in the second part and once in the first, since both have to be
    // checked.
    for (const auto &[first, second] : {std::pair{QStringLiteral("/dane"), withNul},
                                        std::pair{withNul, QStringLiteral("plik.dat")}}) {
        // Written out instead of EXPECT_THROW because the message is compared too.
        try {
            TAppDataDirectory::CombinePath(first, second);
            ADD_FAILURE() << "no error for a NUL in a path";
        } catch (const EArgumentError &error) {
            EXPECT_EQ(error.Message(), QStringLiteral("Ścieżka pliku zawiera niedozwolony znak."));
        }
    }
    // The functions that take a file name must refuse it as well, and not answer as if the file
    // were simply missing.
    EXPECT_THROW(TAppDataDirectory::DataFile(withNul), EArgumentError);
    EXPECT_THROW(TAppDataDirectory::FindDataFile(withNul), EArgumentError);
}

// The common root is the first step of the chain in which the program's folder exists and
// takes new files, or can be made: the common application-data folder, "ProgramData", the
// user's own data folder; the temporary folder when none can.
TEST_F(DataDirectory, CommonRootTakesTheFirstStepThatCanBeWritten)
{
    enum TStep {
        sNone,     // not set
        sMissing,  // the folder and the maker's folder in it are missing, the parent takes files
        sOpen,     // the folder exists and takes new files
        sPrepared, // the program's folder in it exists and takes new files
        sRefused,  // the folder exists and refuses new files
        sLocked,   // the program's folder in it exists and refuses new files
    };
    struct TCase
    {
        const char *What;
        TStep Common;
        TStep ProgramData;
        TStep UserData;
        int Taken; // 0 common, 1 ProgramData, 2 the user's data folder, 3 temporary
    };
    // Each row gives the state of the three steps and the one that must win. A usable step ends
    // the search, so in the first row ProgramData and the user's folder are open and still
    // ignored.
    const TCase cases[] = {
        {"common folder takes files", sOpen, sOpen, sOpen, 0},
        {"program folder prepared by root", sPrepared, sOpen, sOpen, 0},
        {"common folder to be made", sMissing, sOpen, sOpen, 0},
        {"common folder refuses", sRefused, sOpen, sOpen, 1},
        {"no common folder", sNone, sOpen, sOpen, 1},
        {"common and ProgramData refuse", sRefused, sRefused, sOpen, 2},
        {"common refuses, no ProgramData", sRefused, sNone, sOpen, 2},
        {"prepared program folder refuses", sLocked, sNone, sOpen, 2},
        {"user's data folder still to be made", sRefused, sNone, sMissing, 2},
        {"user's program folder refuses", sRefused, sNone, sLocked, 3},
        {"every step refuses", sRefused, sRefused, sRefused, 3},
        {"no step set", sNone, sNone, sNone, 3},
    };
    const QString temp = FRoot.FilePath(QStringLiteral("tymczasowy"));
    TPlatform::Overrides().TempFolder = temp;
    int row = 0;
    for (const TCase &c : cases) {
        // Each row gets a base folder of its own, since folders made for an earlier row would
        // change a state such as "missing".
        const QString base = FRoot.FilePath(QStringLiteral("wiersz%1").arg(++row));
        // Filled by prepare and read by the probe function below, which refers to it. It must
        // therefore outlive the calls made in this round.
        QStringList refused;
        // Brings one step into the state asked for and returns its folder, or a null string for a
        // step that is not set. The path comes back in every other state, even when the folder
        // does not exist.
        const auto prepare = [&](TStep AStep, const QString &AName) -> QString {
            const QString folder = base + QLatin1Char('/') + AName;
            const QString program = folder + QStringLiteral("/QVR Software/Kolvarina");
            switch (AStep) {
            case sNone:
                return QString();
            case sMissing:
                // Only the base is made. For "var/lib" that leaves both levels missing, and the
                // nearest folder that exists is one that takes files.
                QDir().mkpath(base);
                break;
            case sOpen:
                QDir().mkpath(folder);
                break;
            case sPrepared:
                QDir().mkpath(program);
                break;
            case sRefused:
                QDir().mkpath(folder);
                refused << folder;
                break;
            case sLocked:
                QDir().mkpath(program);
                // Only the innermost folder refuses. The step must still fail, although the
                // folders around it would take a file, because that is where the program would
                // write.
                refused << program;
                break;
            }
            return folder;
        };
        // The order matches the numbers of Taken, so roots[c.Taken] is the expected winner; the
        // temporary folder is the last, at index 3.
        const QString roots[] = {prepare(c.Common, QStringLiteral("var/lib")),
                                 prepare(c.ProgramData, QStringLiteral("ProgramData")),
                                 prepare(c.UserData, QStringLiteral("dom/.local/share")), temp};
        TPlatform::Overrides().CommonAppDataFolder = roots[0];
        // The converted bytes live until the end of this statement, and setenv makes its own copy,
        // so the pointer is not needed later.
        SetVariable("ProgramData", roots[1].isEmpty() ? nullptr : roots[1].toUtf8().constData());
        TPlatform::Overrides().UserDataFolder = roots[2];
        TPlatform::Overrides().CreateProbeFile = [&refused](const QString &APath) {
            // Compares the folder that directly holds the probe file, so refusing one folder says
            // nothing about those above or below it.
            return !refused.contains(QFileInfo(APath).absolutePath());
        };
        TAppDataDirectory::ResetCacheForTests();

        const QString root = TAppDataDirectory::CommonRoot();
        EXPECT_EQ(root, roots[c.Taken] + QStringLiteral("/QVR Software")) << c.What;
        EXPECT_EQ(TAppDataDirectory::SharedDirectory(QStringLiteral("/opt/QVR/Kolvarina.exe")),
                  root + QStringLiteral("/Kolvarina"))
            << c.What;
        // Looking is not making: only the program creates its folder when it writes.
        const TStep taken[] = {c.Common, c.ProgramData, c.UserData, sNone};
        EXPECT_EQ(QFileInfo::exists(root), taken[c.Taken] == sPrepared) << c.What;
    }
}

// The log asks for the data directory on every line: the chain is probed once, and again
// only when one of its steps changes.
TEST_F(DataDirectory, CommonRootIsProbedOnceForTheSameSteps)
{
    // Counts the calls of the probe function, which stand for the cost the cache is meant to save.
    int probes = 0;
    TPlatform::Overrides().CreateProbeFile = [&probes, common = FCommon](const QString &APath) {
        ++probes;
        // The common folder refuses and anything outside it accepts, so the search has to go past
        // its first step.
        return !APath.startsWith(common + QLatin1Char('/'));
    };
    const QString user = FRoot.FilePath(QStringLiteral("dom/dane"));
    QDir().mkpath(user);
    const QString root = TAppDataDirectory::CommonRoot();
    EXPECT_EQ(root, user + QStringLiteral("/QVR Software"));
    const int first = probes;
    // One probe is refused in the common folder and one accepted in the user's data folder.
    // ProgramData is not set and costs none.
    EXPECT_EQ(first, 2);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(TAppDataDirectory::CommonRoot(), root);
    // A hundred further calls add nothing, so the answer comes from the cache.
    EXPECT_EQ(probes, first);

    const QString other = FRoot.FilePath(QStringLiteral("inne"));
    QDir().mkpath(other);
    // Changing one step must be noticed without a reset. The new folder lies outside the refused
    // one and is accepted at the first try, which makes one more probe.
    TPlatform::Overrides().CommonAppDataFolder = other;
    EXPECT_EQ(TAppDataDirectory::CommonRoot(), other + QStringLiteral("/QVR Software"));
    EXPECT_EQ(probes, first + 1);
}

// The folder must be one of the program folders or lie inside it. Comparing only the beginnings of
// the paths would wrongly accept a neighbour such as "Program Files2".
TEST_F(DataDirectory, ProgramFolderTestNeedsAWholeFolderName)
{
    struct TCase
    {
        const char *ProgramFiles;
        const char *ProgramW6432;
        const char *ProgramFilesX86;
        const char *Directory;
        bool Expected;
    };
    // Besides whole names the rows cover letter case, which is ignored, a trailing slash, and a
    // ".." that leads out of the folder again. A variable that is empty must be skipped, or it
    // would match every path, and a blank folder is never inside.
    const TCase cases[] = {
        {"/opt/Program Files", nullptr, nullptr, "/opt/Program Files/QVR/Kolvarina", true},
        {"/opt/Program Files", nullptr, nullptr, "/opt/Program Files", true},
        {"/opt/Program Files/", nullptr, nullptr, "/opt/Program Files/", true},
        {"/opt/Program Files", nullptr, nullptr, "/opt/Program Files2/QVR", false},
        {"/opt/Program Files", nullptr, nullptr, "/opt/program files/qvr", true},
        {"/opt/Program Files", nullptr, nullptr, "/opt/Program Files/../Inne", false},
        {nullptr, "/opt/Program W6432", nullptr, "/opt/Program W6432/QVR", true},
        {nullptr, nullptr, "/opt/Program Files (x86)", "/opt/Program Files (x86)/QVR", true},
        {"", "", "/opt/Program Files (x86)", "/opt/Program Files (x86)/QVR", true},
        {"/opt/A", "/opt/B", "/opt/C", "/opt/D/QVR", false},
        {nullptr, nullptr, nullptr, "/opt/Program Files/QVR", false},
        {"/opt/Program Files", nullptr, nullptr, "   ", false},
        {"/opt/Program Files", nullptr, nullptr, "", false},
    };
    for (const TCase &c : cases) {
        // All three are set in each row, so null removes what the row before has left.
        SetVariable("ProgramFiles", c.ProgramFiles);
        SetVariable("ProgramW6432", c.ProgramW6432);
        SetVariable("ProgramFiles(x86)", c.ProgramFilesX86);
        EXPECT_EQ(TAppDataDirectory::IsUnderProgramFiles(QString::fromUtf8(c.Directory)),
                  c.Expected)
            << c.Directory;
    }
}

// First the real file system is used to show that nothing is left behind, then a recording probe
// to see which name is tried and when no attempt is made at all.
TEST_F(DataDirectory, WriteProbeUsesAFreshNameAndLeavesNothing)
{
    TTestFolder folder;
    EXPECT_TRUE(TAppDataDirectory::IsDirectoryWritable(folder.Path()));
    // Hidden entries are listed too, since a forgotten probe file might be one.
    EXPECT_TRUE(QDir(folder.Path())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());

    QStringList probes;
    TPlatform::Overrides().CreateProbeFile = [&probes](const QString &APath) {
        probes << APath;
        return false;
    };
    EXPECT_FALSE(TAppDataDirectory::IsDirectoryWritable(folder.Path()));
    EXPECT_FALSE(TAppDataDirectory::IsDirectoryWritable(QStringLiteral("  ")));
    EXPECT_FALSE(TAppDataDirectory::IsDirectoryWritable(folder.FilePath(QStringLiteral("brak"))));
    // Three questions but one probe: a blank path and a missing folder are answered without trying
    // to create anything.
    ASSERT_EQ(probes.size(), 1);
    const QFileInfo probe(probes.first());
    EXPECT_EQ(probe.absolutePath(), folder.Path());
    // The name holds a braced identifier in capitals, so that a probe does not meet a file that is
    // already there. The \z accepts only the very end of the name, where $ would also allow a line
    // break after it.
    static const QRegularExpression name(QStringLiteral(
        "^~qvr-zapis-\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}\\.tmp\\z"));
    EXPECT_TRUE(name.match(probe.fileName()).hasMatch()) << probe.fileName().toStdString();
}

// Any one of three signs makes the program shared: an uninstaller beside it, a place inside a
// program folder, or a folder that refuses new files. The data folder then follows from the mode.
TEST_F(DataDirectory, SharedModeRules)
{
    struct TCase
    {
        const char *Name;
        const char *ExtraFile;
        bool UnderProgramFiles;
        bool RefusesNewFiles;
        bool FolderMissing;
        bool Shared;
    };
    // An uninstaller is recognised by its whole name, in either case, so "uninstall.txt" does not
    // count. The last row would refuse files, but its folder does not exist and the program stays
    // portable.
    const TCase cases[] = {
        {"writable folder", nullptr, false, false, false, false},
        {"uninstaller in a writable folder", "unins000.exe", false, false, false, true},
        {"uninstaller in capitals", "UNINS001.EXE", false, false, false, true},
        {"another file", "uninstall.txt", false, false, false, false},
        {"inside a program folder", nullptr, true, false, false, true},
        {"folder refuses new files", nullptr, false, true, false, true},
        {"missing folder is not probed", nullptr, false, true, true, false},
    };
    int index = 0;
    for (const TCase &c : cases) {
        const QString folder = FRoot.FilePath(QStringLiteral("przypadek%1").arg(++index));
        const QString exe = folder + QStringLiteral("/Program.exe");
        if (!c.FolderMissing)
            WriteFile(exe, "exe");
        if (c.ExtraFile != nullptr)
            WriteFile(folder + QLatin1Char('/') + QString::fromUtf8(c.ExtraFile), "x");
        // All the folders of the rows lie under FRoot, so naming it as the program folder puts the
        // executable inside one.
        SetVariable("ProgramFiles",
                    c.UnderProgramFiles ? FRoot.Path().toUtf8().constData() : nullptr);
        // Without a refusal the function is taken away, and the real file system answers for the
        // new folder.
        if (c.RefusesNewFiles)
            RefuseNewFiles();
        else
            TPlatform::Overrides().CreateProbeFile = nullptr;

        EXPECT_EQ(TAppDataDirectory::IsSharedMode(exe), c.Shared) << c.Name;
        EXPECT_EQ(TAppDataDirectory::DataDirectory(exe),
                  c.Shared ? FCommon + QStringLiteral("/QVR Software/Program") : folder)
            << c.Name;
        if (!c.FolderMissing) {
            // The executable and, in some rows, the extra file: nothing else may remain after the
            // probing.
            EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(),
                      c.ExtraFile ? 2 : 1)
                << c.Name;
        }
    }
}

// The mode is decided once, at the first question, and kept. Were it to change in the middle of a
// run, the program would write some files to one folder and look for them in another.
TEST_F(DataDirectory, ModeOfTheRunningProgramIsFixedForTheRun)
{
    EXPECT_FALSE(TAppDataDirectory::IsSharedMode());
    EXPECT_EQ(TAppDataDirectory::DataDirectory(), FExeDir);

    // The folder now refuses files, which on a new look would mean shared mode, but the answer
    // already given stands.
    RefuseNewFiles();
    EXPECT_FALSE(TAppDataDirectory::IsSharedMode());
    EXPECT_EQ(TAppDataDirectory::DataDirectory(), FExeDir);
    // Asked about by name, the same executable is looked at afresh.
    EXPECT_TRUE(TAppDataDirectory::IsSharedMode(FExe));

    // Forgetting the cached mode stands for starting the program again.
    TAppDataDirectory::ResetCacheForTests();
    EXPECT_TRUE(TAppDataDirectory::IsSharedMode());
    EXPECT_EQ(TAppDataDirectory::DataDirectory(), SharedFolder());
}

// The override applies to the running program when no executable is named. A call that names one
// gets the folder worked out by the usual rules, even if it is the same file.
TEST_F(DataDirectory, OverrideMovesTheRunningProgramsDataOnly)
{
    RefuseNewFiles();
    const QString moved = FRoot.FilePath(QStringLiteral("inne-dane"));
    // The trailing slash is dropped, as the next check shows.
    TAppDataDirectory::SetDataDirectoryOverride(moved + QLatin1Char('/'));
    EXPECT_EQ(TAppDataDirectory::DataDirectory(), moved);
    EXPECT_EQ(TAppDataDirectory::DataDirectory(FExe), SharedFolder());

    // Files of the installation are neither found nor taken over into the moved folder.
    WriteFile(FExeDir + QStringLiteral("/a.dat"), "obok programu");
    WriteFile(SharedFolder() + QStringLiteral("/b.dat"), "wspolny");
    // Only the path is given. The next check shows that the moved folder was not created and so
    // nothing was copied into it.
    EXPECT_EQ(TAppDataDirectory::DataFile(QStringLiteral("a.dat")),
              moved + QStringLiteral("/a.dat"));
    EXPECT_FALSE(QFileInfo::exists(moved));
    // An empty string means that the file was not found, although a file of that name lies beside
    // the executable.
    EXPECT_EQ(TAppDataDirectory::FindDataFile(QStringLiteral("a.dat")), QString());
    EXPECT_EQ(TAppDataDirectory::FindDataFile(QStringLiteral("b.dat")), QString());
    WriteFile(moved + QStringLiteral("/a.dat"), "przeniesiony");
    EXPECT_EQ(TAppDataDirectory::FindDataFile(QStringLiteral("a.dat")),
              moved + QStringLiteral("/a.dat"));

    // A blank folder counts as no override, so the usual rules apply again.
    TAppDataDirectory::SetDataDirectoryOverride(QStringLiteral(" "));
    EXPECT_EQ(TAppDataDirectory::DataDirectory(), SharedFolder());
}

// DataFile does more than name a path: in shared mode it first copies a file found beside the
// executable to the shared folder, unless one is already there. The portable program uses its own
// folder and leaves the shared one alone.
TEST_F(DataDirectory, DataFileTakesTheExeSideFileOverOnce)
{
    struct TCase
    {
        const char *Name;
        // The content to write before the call; null means that the file is absent. Different
        // words tell afterwards which of the two files survived.
        const char *BesideExe;
        const char *Shared;
        bool Portable;
        bool ExpectShared;
        const char *SharedAfter;
    };
    const TCase cases[] = {
        {"shared, neither exists", nullptr, nullptr, false, true, nullptr},
        {"shared, only beside the exe", "stary", nullptr, false, true, "stary"},
        {"shared, both exist", "stary", "nowy", false, true, "nowy"},
        {"shared, only shared", nullptr, "nowy", false, true, "nowy"},
        {"portable", "stary", "nowy", true, false, "nowy"},
    };
    int index = 0;
    for (const TCase &c : cases) {
        // A new name in each row, since the rows share both folders and would otherwise find each
        // other's files.
        const QString name = QStringLiteral("plik%1.dat").arg(++index);
        const QString besideExe = FExeDir + QLatin1Char('/') + name;
        const QString shared = SharedFolder() + QLatin1Char('/') + name;
        if (c.BesideExe)
            WriteFile(besideExe, c.BesideExe);
        if (c.Shared)
            WriteFile(shared, c.Shared);
        if (c.Portable)
            TPlatform::Overrides().CreateProbeFile = nullptr;
        else
            RefuseNewFiles();

        EXPECT_EQ(TAppDataDirectory::DataFile(name, FExe), c.ExpectShared ? shared : besideExe)
            << c.Name;
        EXPECT_EQ(QFileInfo::exists(shared), c.SharedAfter != nullptr) << c.Name;
        if (c.SharedAfter) {
            // With both files present this must still be "nowy": a second takeover would overwrite
            // newer data with the old file.
            EXPECT_EQ(ReadAll(shared), QByteArray(c.SharedAfter)) << c.Name;
        }
        if (c.BesideExe) {
            // The file beside the executable is copied and not moved, so it keeps its content.
            EXPECT_EQ(ReadAll(besideExe), QByteArray(c.BesideExe)) << c.Name;
        }
    }
}

// A failed takeover must not hide the user's data: both functions go on giving the file beside the
// executable, where the content still is.
TEST_F(DataDirectory, DataFileStaysBesideTheExeWhenTheCopyFails)
{
    RefuseNewFiles();
    const QString besideExe = FExeDir + QStringLiteral("/Kolvarina_Polaczenia.dat");
    WriteFile(besideExe, "polaczenia");
    // A file where the maker's folder should be: the shared folder cannot be created.
    WriteFile(FCommon + QStringLiteral("/QVR Software"), "przeszkoda");

    EXPECT_EQ(TAppDataDirectory::DataFile(QStringLiteral("Kolvarina_Polaczenia.dat"), FExe),
              besideExe);
    EXPECT_EQ(TAppDataDirectory::FindDataFile(QStringLiteral("Kolvarina_Polaczenia.dat"), FExe),
              besideExe);
}

// Looks for an existing file and returns its path, or an empty string. In shared mode the shared
// file comes first and the one beside the executable second; a portable program looks only beside
// itself.
TEST_F(DataDirectory, FindDataFilePrefersTheSharedCopy)
{
    struct TCase
    {
        const char *Name;
        bool BesideExe;
        bool Shared;
        bool Portable;
        int Expected; // 0 none, 1 beside the exe, 2 shared
    };
    const TCase cases[] = {
        {"shared, both", true, true, false, 2},
        {"shared, only shared", false, true, false, 2},
        {"shared, only beside the exe", true, false, false, 1},
        {"shared, neither", false, false, false, 0},
        {"portable, both", true, true, true, 1},
        {"portable, only shared", false, true, true, 0},
    };
    int index = 0;
    for (const TCase &c : cases) {
        const QString name = QStringLiteral("plik%1.dat").arg(++index);
        const QString besideExe = FExeDir + QLatin1Char('/') + name;
        const QString shared = SharedFolder() + QLatin1Char('/') + name;
        if (c.BesideExe)
            WriteFile(besideExe, "x");
        if (c.Shared)
            WriteFile(shared, "x");
        if (c.Portable)
            TPlatform::Overrides().CreateProbeFile = nullptr;
        else
            RefuseNewFiles();
        const QString expected = c.Expected == 0 ? QString() : c.Expected == 1 ? besideExe : shared;
        EXPECT_EQ(TAppDataDirectory::FindDataFile(name, FExe), expected) << c.Name;
        // Unlike DataFile, looking copies nothing: the shared file exists afterwards only if the
        // row has written it.
        EXPECT_EQ(QFileInfo::exists(shared), c.Shared) << c.Name;
    }
}

} // namespace
