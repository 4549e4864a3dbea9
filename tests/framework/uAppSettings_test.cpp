/*
 * Runs TAppSettings through its static methods against a real settings file. Registry-style key
 * paths are turned into groups, values are written, read back and deleted, and a nested batch is
 * held to a single file write by comparing the FileWrites() counter before and after. The store is
 * static state, so the tests count on finding none of their own values when they begin, and they
 * look at the file directly where it matters what has reached the disk.
 */
#include <framework/uAppSettings.h>

#include <QFile>

#include <gtest/gtest.h>
#include <support/TestSupport.h>

namespace {

class AppSettings : public ::testing::Test
{
protected:
    // Built anew for each test and destroyed after it; its SettingsDirectory() is the folder in
    // which the settings file must lie.
    TTestEnvironment FEnvironment;
};

TEST_F(AppSettings, MapsRegistryKeyPathsToGroups)
{
    // The program's root is cut off without regard to case, together with a hive name in front of
    // it, and the backslashes left over become slashes. The third case loses "HKCU\Software\QVR
    // Software\" and ends as "Okna/Kolvarina/TfrmLogin". A trailing backslash adds no empty
    // segment, and a path without the root counts as a group already.
    const struct
    {
        const char *path;
        const char *group;
    } cases[] = {
        {"Software\\QVR Software", ""},
        {"Software\\QVR Software\\Zamykanie", "Zamykanie"},
        {"HKCU\\Software\\QVR Software\\Okna\\Kolvarina\\TfrmLogin", "Okna/Kolvarina/TfrmLogin"},
        {"software\\qvr software\\Listy\\", "Listy"},
        {"Zamykanie", "Zamykanie"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TAppSettings::GroupOf(QString::fromUtf8(c.path)), QString::fromUtf8(c.group))
            << c.path;
}

TEST_F(AppSettings, WritesReadsAndDeletesValues)
{
    const QString key = QStringLiteral("Software\\QVR Software\\Zamykanie");
    // Nothing is stored yet, so the -1 read next can only be the caller's default.
    EXPECT_FALSE(TAppSettings::ValueExists(key, QStringLiteral("BezczynnoscMinuty")));
    EXPECT_EQ(TAppSettings::ReadInteger(key, QStringLiteral("BezczynnoscMinuty"), -1), -1);

    ASSERT_TRUE(TAppSettings::Write(key, QStringLiteral("BezczynnoscMinuty"), 30));
    // Stored at the root and not in the group, so that deleting the group later can be shown to
    // leave it alone.
    ASSERT_TRUE(TAppSettings::Write(TAppSettings::RootKeyPath(), QStringLiteral("TrybWygladu"), 2));
    ASSERT_TRUE(TAppSettings::Write(key, QStringLiteral("Opis"), QStringLiteral("zażółć")));
    EXPECT_TRUE(QFile::exists(TAppSettings::FileName()));
    EXPECT_TRUE(TAppSettings::FileName().startsWith(FEnvironment.SettingsDirectory()));

    EXPECT_EQ(TAppSettings::ReadInteger(key, QStringLiteral("BezczynnoscMinuty"), -1), 30);
    EXPECT_EQ(
        TAppSettings::ReadInteger(TAppSettings::RootKeyPath(), QStringLiteral("TrybWygladu"), -1),
        2);
    EXPECT_EQ(TAppSettings::ReadString(key, QStringLiteral("Opis")), QStringLiteral("zażółć"));
    // Text that is not a number gives the caller's default: the answer is 7, not 0.
    EXPECT_EQ(TAppSettings::ReadInteger(key, QStringLiteral("Opis"), 7), 7);
    EXPECT_TRUE(TAppSettings::KeyExists(key));
    // Only groups are listed; TrybWygladu, a value of the root itself, does not appear.
    EXPECT_EQ(TAppSettings::SubKeys(TAppSettings::RootKeyPath()),
              QStringList{QStringLiteral("Zamykanie")});

    ASSERT_TRUE(TAppSettings::DeleteValue(key, QStringLiteral("Opis")));
    EXPECT_EQ(TAppSettings::ValueNames(key), QStringList{QStringLiteral("BezczynnoscMinuty")});
    // The group goes although it still holds BezczynnoscMinuty.
    ASSERT_TRUE(TAppSettings::DeleteKey(key));
    EXPECT_FALSE(TAppSettings::KeyExists(key));
    EXPECT_TRUE(
        TAppSettings::ValueExists(TAppSettings::RootKeyPath(), QStringLiteral("TrybWygladu")));
}

TEST_F(AppSettings, ABatchWritesTheFileOnceAtItsEnd)
{
    const QString key = QStringLiteral("Software\\QVR Software\\Okna\\Kolvarina\\TfrmLogin");
    // Reads the file past TAppSettings, so it shows only what has reached the disk; a file that
    // cannot be opened gives an empty text.
    const auto fileText = [] {
        QFile file(TAppSettings::FileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    // Written outside any batch and before the counter is taken, so the batch has a value to
    // delete that is already stored.
    ASSERT_TRUE(TAppSettings::Write(key, QStringLiteral("Stare"), 1));
    const quint64 before = TAppSettings::FileWrites();
    {
        TAppSettingsBatch batch;
        {
            // The end of a nested batch must not write: the counter still equals its starting
            // value after this block closes.
            TAppSettingsBatch inner;
            for (int i = 0; i < 8; ++i)
                ASSERT_TRUE(TAppSettings::Write(key, QStringLiteral("W%1").arg(i), i * 10));
        }
        ASSERT_TRUE(TAppSettings::DeleteValue(key, QStringLiteral("Stare")));
        ASSERT_TRUE(TAppSettings::ReplaceKey(key + QStringLiteral("\\Listy1"),
                                             {{QStringLiteral("Lista"), QStringLiteral("x")}}));
        // The collected values are read back before they reach the file.
        EXPECT_EQ(TAppSettings::ReadInteger(key, QStringLiteral("W7"), -1), 70);
        EXPECT_FALSE(TAppSettings::ValueExists(key, QStringLiteral("Stare")));
        EXPECT_EQ(TAppSettings::SubKeys(key), QStringList{QStringLiteral("Listy1")});
        // W0 to W7 make eight; Stare is deleted, and Lista belongs to the subkey Listy1.
        EXPECT_EQ(TAppSettings::ValueNames(key).size(), 8);
        EXPECT_EQ(TAppSettings::FileWrites(), before);
        EXPECT_FALSE(fileText().contains(QStringLiteral("W7=70")));
        // Commit() writes and reports the outcome while the batch is still alive; the destructor
        // that follows must not write a second time.
        EXPECT_TRUE(batch.Commit());
    }
    // Eight writes, one deletion and one replaced key add up to ten changes but a single file
    // write.
    EXPECT_EQ(TAppSettings::FileWrites() - before, 1u);
    const QString text = fileText();
    EXPECT_TRUE(text.contains(QStringLiteral("W7=70"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("Lista=x"))) << qPrintable(text);
    EXPECT_FALSE(text.contains(QStringLiteral("Stare"))) << qPrintable(text);

    // A batch that changed nothing writes nothing.
    {
        TAppSettingsBatch unchanged;
        EXPECT_EQ(TAppSettings::ReadInteger(key, QStringLiteral("W1"), -1), 10);
    }
    EXPECT_EQ(TAppSettings::FileWrites() - before, 1u);
}

TEST_F(AppSettings, ReportsAStoreThatRefusesWrites)
{
    TAppSettings::SetReadOnlyForTests(true);
    // A refused write returns false and leaves no trace in memory either, so the value does not
    // appear to exist afterwards.
    EXPECT_FALSE(
        TAppSettings::Write(TAppSettings::RootKeyPath(), QStringLiteral("SkalaOkien"), 125));
    EXPECT_FALSE(
        TAppSettings::ValueExists(TAppSettings::RootKeyPath(), QStringLiteral("SkalaOkien")));
}

} // namespace
