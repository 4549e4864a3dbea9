/*
 * Checks which rights and group new data files get from the folder they are made in. Every entry
 * of Makers is run in a plain folder and in a group folder, so that the different ways of making a
 * file keep to one rule. The last test pins that rule in TPrivateFile::ModeIn, with a table of
 * folder modes.
 */
#include <platform/uLockedFile.h>
#include <platform/uPrivateFile.h>

#include <QFile>

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <support/FileRights.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The ways a file of the program's data comes into being in a folder.
struct TMaker
{
    // Serves as the trace text and as the name of the file made, so it must be unique in the table
    // and hold no slash.
    const char *Name;
    std::function<bool(const QString &APath)> Make;
};

const TMaker Makers[] = {
    {"new private file",
     [](const QString &APath) {
         const int handle = TPrivateFile::Create(APath, O_WRONLY);
         return handle >= 0 && ::close(handle) == 0;
     }},
    {"log opened for appending",
     [](const QString &APath) {
         TLockedFile file;
         QString error;
         return file.OpenForAppend(APath, 0, error) && file.Append("wpis\r\n", error);
     }},
};

TEST(PrivateFile, NewFilesInAPlainFolderAreTheOwnersAlone)
{
    const TTestUmask umask(022);
    TTestFolder folder;
    for (const TMaker &maker : Makers) {
        SCOPED_TRACE(maker.Name);
        const QString path = folder.FilePath(QString::fromLatin1(maker.Name));
        ASSERT_TRUE(maker.Make(path));
        EXPECT_EQ(FileRights(path).Mode, 0600u);
    }
}

TEST(PrivateFile, NewFilesInAGroupFolderAreSharedWithItsGroupOnly)
{
    // This umask would cut 0660 down to 0640 if the mode were only passed to open, so the test
    // shows that group writing survives it.
    const TTestUmask umask(022);
    TTestGroupFolder folder;
    if (!folder.IsValid())
        GTEST_SKIP() << "no group of this account can be given to a folder";
    for (const TMaker &maker : Makers) {
        SCOPED_TRACE(maker.Name);
        const QString path = folder.FilePath(QString::fromLatin1(maker.Name));
        ASSERT_TRUE(maker.Make(path));
        const TFileRights rights = FileRights(path);
        EXPECT_EQ(rights.Mode, 0660u);
        EXPECT_EQ(rights.Group, folder.Group());
    }
}

TEST(PrivateFile, OnlyASetGroupFolderThatItsGroupMayWriteSharesFiles)
{
    TTestFolder root;
    // Sharing needs both the set-group bit (02000) and group writing (0020). 02775 and 03770 have
    // both, 0775 lacks the first and 02755 the second.
    const struct
    {
        const char *Name;
        mode_t Mode;
        mode_t Expected;
    } cases[] = {
        {"own", 0700, 0600},
        {"installed", 02775, 0660},
        {"locks", 03770, 0660},
        // Files made here keep their creator's group, which may be one every account is in.
        {"group-writable", 0775, 0600},
        {"set-group, read-only for the group", 02755, 0600},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString folder = root.FilePath(QString::fromLatin1(c.Name));
        ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0);
        // mkdir is subject to the umask, so the exact mode, special bits included, is set in a
        // step of its own.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.Mode), 0);
        EXPECT_EQ(TPrivateFile::ModeIn(folder), c.Expected);
    }
    // A folder that doesn't exist gets the narrow answer, owner only.
    EXPECT_EQ(TPrivateFile::ModeIn(root.FilePath(QStringLiteral("brak"))), 0600u);
}

} // namespace
