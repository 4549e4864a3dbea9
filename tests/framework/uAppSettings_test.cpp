#include <framework/uAppSettings.h>

#include <QFile>

#include <gtest/gtest.h>
#include <support/TestSupport.h>

namespace {

class AppSettings : public ::testing::Test
{
protected:
    TTestEnvironment FEnvironment;
};

TEST_F(AppSettings, MapsRegistryKeyPathsToGroups)
{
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
    EXPECT_FALSE(TAppSettings::ValueExists(key, QStringLiteral("BezczynnoscMinuty")));
    EXPECT_EQ(TAppSettings::ReadInteger(key, QStringLiteral("BezczynnoscMinuty"), -1), -1);

    ASSERT_TRUE(TAppSettings::Write(key, QStringLiteral("BezczynnoscMinuty"), 30));
    ASSERT_TRUE(TAppSettings::Write(TAppSettings::RootKeyPath(), QStringLiteral("TrybWygladu"), 2));
    ASSERT_TRUE(TAppSettings::Write(key, QStringLiteral("Opis"), QStringLiteral("zażółć")));
    EXPECT_TRUE(QFile::exists(TAppSettings::FileName()));
    EXPECT_TRUE(TAppSettings::FileName().startsWith(FEnvironment.SettingsDirectory()));

    EXPECT_EQ(TAppSettings::ReadInteger(key, QStringLiteral("BezczynnoscMinuty"), -1), 30);
    EXPECT_EQ(
        TAppSettings::ReadInteger(TAppSettings::RootKeyPath(), QStringLiteral("TrybWygladu"), -1),
        2);
    EXPECT_EQ(TAppSettings::ReadString(key, QStringLiteral("Opis")), QStringLiteral("zażółć"));
    EXPECT_EQ(TAppSettings::ReadInteger(key, QStringLiteral("Opis"), 7), 7);
    EXPECT_TRUE(TAppSettings::KeyExists(key));
    EXPECT_EQ(TAppSettings::SubKeys(TAppSettings::RootKeyPath()),
              QStringList{QStringLiteral("Zamykanie")});

    ASSERT_TRUE(TAppSettings::DeleteValue(key, QStringLiteral("Opis")));
    EXPECT_EQ(TAppSettings::ValueNames(key), QStringList{QStringLiteral("BezczynnoscMinuty")});
    ASSERT_TRUE(TAppSettings::DeleteKey(key));
    EXPECT_FALSE(TAppSettings::KeyExists(key));
    EXPECT_TRUE(
        TAppSettings::ValueExists(TAppSettings::RootKeyPath(), QStringLiteral("TrybWygladu")));
}

TEST_F(AppSettings, ReportsAStoreThatRefusesWrites)
{
    TAppSettings::SetReadOnlyForTests(true);
    EXPECT_FALSE(
        TAppSettings::Write(TAppSettings::RootKeyPath(), QStringLiteral("SkalaOkien"), 125));
    EXPECT_FALSE(
        TAppSettings::ValueExists(TAppSettings::RootKeyPath(), QStringLiteral("SkalaOkien")));
}

} // namespace
