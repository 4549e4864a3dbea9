#include <platform/uPlatform.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <support/TestSupport.h>

namespace {

class Platform : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (const char *name : {"COMPUTERNAME", "USERNAME", "USERDOMAIN"})
            unsetenv(name);
        TPlatform::ResetOverrides();
    }
};

TEST_F(Platform, NamesComeFromTheEnvironmentFirst)
{
    setenv("COMPUTERNAME", "BIURO-1", 1);
    setenv("USERNAME", "ksiegowa", 1);
    setenv("USERDOMAIN", "FIRMA", 1);
    EXPECT_EQ(TPlatform::ComputerName(), QStringLiteral("BIURO-1"));
    EXPECT_EQ(TPlatform::UserName(), QStringLiteral("ksiegowa"));
    EXPECT_EQ(TPlatform::UserDomain(), QStringLiteral("FIRMA"));
}

TEST_F(Platform, NamesFallBackToTheHostAndAccountWhenUnsetOrEmpty)
{
    unsetenv("COMPUTERNAME");
    setenv("USERNAME", "", 1);
    unsetenv("USERDOMAIN");
    TPlatform::Overrides().HostName = QStringLiteral("stanowisko");
    TPlatform::Overrides().AccountName = QStringLiteral("jan");
    EXPECT_EQ(TPlatform::ComputerName(), QStringLiteral("stanowisko"));
    EXPECT_EQ(TPlatform::UserName(), QStringLiteral("jan"));
    EXPECT_EQ(TPlatform::UserDomain(), QStringLiteral("stanowisko"));

    // A variable of blanks names nobody: the station of a remembered login and of a
    // session must never be blank.
    setenv("COMPUTERNAME", " \t ", 1);
    setenv("USERNAME", "  ", 1);
    EXPECT_EQ(TPlatform::ComputerName(), QStringLiteral("stanowisko"));
    EXPECT_EQ(TPlatform::UserName(), QStringLiteral("jan"));
    setenv("COMPUTERNAME", " BIURO-2 ", 1);
    EXPECT_EQ(TPlatform::ComputerName(), QStringLiteral("BIURO-2"));

    unsetenv("COMPUTERNAME");
    unsetenv("USERNAME");
    TPlatform::ResetOverrides();
    EXPECT_FALSE(TPlatform::ComputerName().isEmpty());
    EXPECT_FALSE(TPlatform::UserName().isEmpty());
}

TEST_F(Platform, ExecutablePathIsTheRunningBinary)
{
    const QFileInfo exe(TPlatform::ExecutablePath());
    EXPECT_TRUE(exe.isAbsolute());
    EXPECT_TRUE(exe.exists());
    EXPECT_EQ(exe.fileName(), QStringLiteral("platform_tests"));
}

TEST_F(Platform, ProbeFileLeavesNothingBehindAndFailsWhenTheNameIsTaken)
{
    TTestFolder folder;
    const QString probe = folder.FilePath(QStringLiteral("~probe.tmp"));
    EXPECT_TRUE(TPlatform::ProbeCreateFile(probe));
    EXPECT_FALSE(QFile::exists(probe));

    QFile existing(probe);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    EXPECT_FALSE(TPlatform::ProbeCreateFile(probe));
    EXPECT_TRUE(QFile::exists(probe));
    EXPECT_FALSE(TPlatform::ProbeCreateFile(folder.FilePath(QStringLiteral("brak/plik.tmp"))));
}

TEST_F(Platform, GuidHasTheRegistryForm)
{
    static const QRegularExpression form(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}\\z"));
    const QString guid = TPlatform::NewGuidText();
    EXPECT_TRUE(form.match(guid).hasMatch()) << guid.toStdString();
    EXPECT_NE(guid, TPlatform::NewGuidText());
}

QByteArray ReadAll(const QString &APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString &APath, const QByteArray &AData)
{
    QFile file(APath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(AData);
}

TEST_F(Platform, MoveNeverReplacesAnExistingFile)
{
    TTestFolder folder;
    const QString from = folder.FilePath(QStringLiteral("dziennik.log"));
    const QString to = folder.FilePath(QStringLiteral("dziennik_kopia.log"));
    WriteFile(from, "stary");
    WriteFile(to, "inny");

    QString error;
    EXPECT_FALSE(TPlatform::MoveFileNoReplace(from, to, error));
    EXPECT_EQ(error, TPlatform::SystemErrorText(EEXIST));
    EXPECT_EQ(ReadAll(from), QByteArray("stary"));
    EXPECT_EQ(ReadAll(to), QByteArray("inny"));

    ASSERT_TRUE(QFile::remove(to));
    error.clear();
    EXPECT_TRUE(TPlatform::MoveFileNoReplace(from, to, error)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(from));
    EXPECT_EQ(ReadAll(to), QByteArray("stary"));

    EXPECT_FALSE(TPlatform::MoveFileNoReplace(from, to, error));
    EXPECT_EQ(error, TPlatform::SystemErrorText(ENOENT));
}

} // namespace

TEST(PlatformTimeZone, KeepsTheSystemZoneAndLeavesAUsersZoneAlone)
{
    const QByteArray saved = qgetenv("TZ");
    const bool wasSet = qEnvironmentVariableIsSet("TZ");
    const auto restore = qScopeGuard([&] {
        if (wasSet)
            qputenv("TZ", saved);
        else
            qunsetenv("TZ");
        tzset();
    });
    const auto localParts = [](time_t AMoment) {
        tm parts{};
        localtime_r(&AMoment, &parts);
        return QStringLiteral("%1 %2 %3")
            .arg(parts.tm_hour)
            .arg(parts.tm_gmtoff)
            .arg(parts.tm_isdst);
    };
    const time_t winter = 1736935200; // 2025-01-15 10:00 UTC
    const time_t summer = 1752573600; // 2025-07-15 10:00 UTC

    qunsetenv("TZ");
    tzset();
    const QString systemWinter = localParts(winter);
    const QString systemSummer = localParts(summer);
    TPlatform::KeepLocalTimeZone();
    EXPECT_EQ(qgetenv("TZ"), QByteArray(":/etc/localtime"));
    EXPECT_EQ(localParts(winter), systemWinter);
    EXPECT_EQ(localParts(summer), systemSummer);

    qputenv("TZ", "Europe/Warsaw");
    TPlatform::KeepLocalTimeZone();
    EXPECT_EQ(qgetenv("TZ"), QByteArray("Europe/Warsaw"));
}
