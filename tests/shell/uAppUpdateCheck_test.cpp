/*
 * Exercises the update check end to end against a local test server: asking for the latest
 * release, offering it, then fetching and launching its installer. The fixture points the update
 * folder into a temporary directory and builds settings for an installed version 1.0.0. Each test
 * starts a check or install and spins the Qt event loop until it ends, because results arrive
 * through callbacks. The folder override and the launcher hook are globals, so they are reset
 * after each test.
 */
#include "MakerServerTestSupport.h"

#include <framework/uAppBackgroundWork.h>
#include <shell/uAppUpdateCheck.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>
#include <support/database/TestDatabase.h>

namespace {

// Milliseconds, as an upper limit only: qWaitFor returns as soon as its condition holds.
constexpr int Patience = 60000;
const QString Product = QStringLiteral("KOLVARINA_PRZYCHODOW");

// The size and the Base64 SHA-256 are computed from the installer bytes, so a test that also
// serves the download must pass the same bytes to AnswerChunk.
QJsonObject Release(const QByteArray &AInstaller, const QString &AVersion)
{
    return {{QStringLiteral("product"), Product},
            {QStringLiteral("platform"), QStringLiteral("Win64")},
            {QStringLiteral("issuedAt"), QStringLiteral("2024-06-02T10:00:00Z")},
            {QStringLiteral("latest"),
             QJsonObject{
                 {QStringLiteral("version"), AVersion},
                 {QStringLiteral("sha256"),
                  QString::fromLatin1(
                      QCryptographicHash::hash(AInstaller, QCryptographicHash::Sha256).toBase64())},
                 {QStringLiteral("size"), AInstaller.size()}}}};
}

class UpdateCheckEntry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!FServer.IsRunning())
            GTEST_SKIP() << FServer.Error().toStdString();
        UpdateFolderOverride = FFolder.FilePath(QStringLiteral("Aktualizacje"));
    }
    // Runs even when SetUp skips the test, so it must cope with an override that was never set.
    // The launcher may hold references to locals of the finished test body and must not reach the
    // next test.
    void TearDown() override
    {
        UpdateFolderOverride.clear();
        InstallerLauncher = nullptr;
        // Background work has to drain while the server and folders still exist, since the
        // fixture's members are destroyed right after this.
        EXPECT_TRUE(QTest::qWaitFor([] { return TAppBackgroundWork::Running() == 0; }, Patience));
    }

    TAppUpdateSettings Settings(const QString &AToken = QStringLiteral("token"))
    {
        TAppUpdateSettings settings;
        settings.Product = Product;
        settings.Version = QStringLiteral("1.0.0");
        settings.PublicKey = FServer.PublicKey();
        settings.Server = std::make_shared<TAppUpdateHttpServer>(FServer.BaseUrl());
        settings.Token = [AToken] { return AToken; };
        return settings;
    }

    TTestEnvironment FEnvironment;
    TTestDataDirectory FData;
    TMakerServer FServer;
    TTestFolder FFolder;
};

TEST_F(UpdateCheckEntry, WithoutATokenOrAnAddressNothingIsSent)
{
    TAppUpdateCheck check;
    // A token of one space counts as no token.
    EXPECT_FALSE(check.Start(Settings(QStringLiteral(" "))));
    TAppUpdateSettings noServer = Settings();
    // Drops only this copy's pointer, leaving a valid token so that the missing server is the sole
    // reason for refusal.
    noServer.Server.reset();
    EXPECT_FALSE(check.Start(noServer));
    EXPECT_FALSE(check.IsRunning());
    EXPECT_TRUE(FServer.Server().Requests().isEmpty());
    EXPECT_TRUE(FData.LogText().contains(QStringLiteral("Sprawdzenie wersji programu pominięte: ")
                                         + TAppUpdater::NoTokenCheckText()));
    EXPECT_TRUE(FData.LogText().contains(QStringLiteral("Sprawdzenie wersji programu pominięte: ")
                                         + TAppUpdater::NoServerText()));
}

TEST_F(UpdateCheckEntry, OffersANewerVersionAndHandsItsInstallerToTheLauncher)
{
    const QByteArray installer(5000, 'i');
    FServer.AnswerRelease(Release(installer, QStringLiteral("1.1.0")));
    FServer.AnswerChunk(0, installer, installer.size());
    // An empty file named as version 1.0.5, planted to show that installing 1.1.0 clears older
    // installers.
    QFile old(
        FFolder.FilePath(QStringLiteral("Aktualizacje/KOLVARINA_PRZYCHODOW-Win64-1.0.5.exe")));
    // Opening a file for writing does not create its parent directory.
    ASSERT_TRUE(QDir().mkpath(FFolder.FilePath(QStringLiteral("Aktualizacje"))));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();

    TAppUpdateCheck check;
    TAppRelease offered;
    check.OnNewVersion = [&](const TAppRelease &ARelease) { offered = ARelease; };
    ASSERT_TRUE(check.Start(Settings()));
    EXPECT_FALSE(check.Start(Settings())) << "one check at a time";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !check.IsRunning(); }, Patience));
    EXPECT_EQ(offered.Version, QStringLiteral("1.1.0"));
    EXPECT_EQ(TAppUpdateCheck::NewVersionText(offered, QStringLiteral("1.0.0")),
              QStringLiteral("Dostępna jest nowa wersja programu: 1.1.0 (zainstalowana: 1.0.0, "
                             "instalator: %1).")
                  .arg(offered.SizeText()));

    // On this system nothing is started, and the user is told why.
    bool started = true;
    QString message;
    check.OnInstallDone = [&](bool AStarted, const QString &AMessage) {
        started = AStarted;
        message = AMessage;
    };
    ASSERT_TRUE(check.Install(offered));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !check.IsRunning(); }, Patience));
    EXPECT_FALSE(started);
    EXPECT_EQ(message, TAppUpdater::NotOnThisSystemText());
    // The old file is removed even though the launch was refused.
    EXPECT_FALSE(old.exists()) << "an older installer goes";

    QString launched;
    // Returning true reports a successful launch. The first install left started false, so seeing
    // true below proves that OnInstallDone ran again.
    InstallerLauncher = [&](const QString &AFile, const QString &) {
        launched = AFile;
        return true;
    };
    ASSERT_TRUE(check.Install(offered));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !check.IsRunning(); }, Patience));
    EXPECT_TRUE(started);
    EXPECT_EQ(launched, TAppUpdater::InstallerFileName(offered));
    EXPECT_TRUE(
        FData.LogText().contains(QStringLiteral("Uruchomiono instalator wersji 1.1.0 programu.")));
}

TEST_F(UpdateCheckEntry, TheInstalledVersionIsNotOffered)
{
    // "1.0" is offered against the installed "1.0.0": the texts differ, but the versions must
    // compare as equal.
    FServer.AnswerRelease(Release(QByteArray(10, 'i'), QStringLiteral("1.0")));
    TAppUpdateCheck check;
    int offers = 0;
    // The dash tells a callback with an empty error, meaning a successful check, from a callback
    // that never came.
    QString error = QStringLiteral("-");
    check.OnNewVersion = [&](const TAppRelease &) { ++offers; };
    check.OnNoNewVersion = [&](const QString &AError) { error = AError; };
    ASSERT_TRUE(check.Start(Settings()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !check.IsRunning(); }, Patience));
    EXPECT_EQ(offers, 0);
    EXPECT_EQ(error, QString());
}

TEST_F(UpdateCheckEntry, ACheckThatEndsAfterItsOwnerIsDropped)
{
    FServer.Server().SetHanging(QStringLiteral("release"));
    auto check = std::make_unique<TAppUpdateCheck>();
    int calls = 0;
    check->OnNoNewVersion = [&](const QString &) { ++calls; };
    ASSERT_TRUE(check->Start(Settings()));
    // Waits until the request has reached the server, so the owner is destroyed while the check is
    // truly under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !FServer.Server().Requests().isEmpty(); }, Patience));
    check.reset();
    EXPECT_TRUE(QTest::qWaitFor([] { return TAppBackgroundWork::Running() == 0; }, Patience));
    // Delivers callbacks still queued on this thread, so that a late one would be counted before
    // the final expectation.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

} // namespace
