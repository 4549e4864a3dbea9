/*
 * Exercises the program's updater from version comparison to starting the downloaded installer,
 * including the variants that run in the background. The first tests sign payloads with fresh key
 * pairs and feed them to the parser or through a fake server. The UpdateService tests talk to a
 * local server instead: CheckedRelease obtains a verified release, ServeInChunks prepares the file
 * parts, and Download fetches them into the fixture's own folder. The release carries the size and
 * digest that the later steps compare with, so it has to be checked before anything is downloaded
 * or started. The updater's process-wide hooks are set for a test and put back in TearDown.
 */
#include "MakerServerTestSupport.h"

#include <framework/uAppBackgroundWork.h>
#include <shell/uAppHttps.h>
#include <shell/uAppUpdate.h>
#include <shell/uLicenseSignature.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocale>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>
#include <support/TestSupport.h>

namespace {

const QString Product = QStringLiteral("KOLVARINA_PRZYCHODOW");
const QString Platform = QStringLiteral("Win64");
const QString Token = QStringLiteral("tajny-token");

// Runs the body and returns the message of the EAppError it throws, or an empty string when it
// returns normally. An expected empty string therefore means success; an exception of another type
// is not caught and fails the test.
template <typename Body> QString MessageOf(Body ABody)
{
    try {
        ABody();
    } catch (const EAppError &e) {
        return e.Message();
    }
    return QString();
}

// The digest is the base64 form of the 32 raw hash bytes, 44 characters long, not the usual
// hexadecimal text.
QString Digest(const QByteArray &AData)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(AData, QCryptographicHash::Sha256).toBase64());
}

// The bytes depend on the position alone: 7, 138, 18 and so on, repeating after 251. Two calls
// with the same size give equal data, so a test can build an installer again instead of keeping
// it. As 1000 and 100000 are not multiples of 251, chunks of those sizes start at different points
// of the pattern, and swapped chunks would change the file.
QByteArray Installer(int ASize)
{
    QByteArray data(ASize, '\0');
    for (int i = 0; i < ASize; ++i)
        data[i] = static_cast<char>((i * 131 + 7) % 251);
    return data;
}

// Builds release data that is valid as a whole but has flawed optional entries. The list of
// changes holds a number and an object without a version next to one good entry, and the current
// version has the impossible date of 30 February. The parser has to skip these without refusing
// the release. The platform is written in lower case, while the program asks with "Win64".
QJsonObject ReleasePayload(const QByteArray &AInstaller, const QString &AIssuedAt,
                           const QString &AVersion = QStringLiteral("1.2.0"))
{
    return {{QStringLiteral("product"), Product},
            {QStringLiteral("platform"), QStringLiteral("win64")},
            {QStringLiteral("issuedAt"), AIssuedAt},
            {QStringLiteral("latest"),
             QJsonObject{{QStringLiteral("version"), AVersion},
                         {QStringLiteral("minVersion"), QStringLiteral("1.0")},
                         {QStringLiteral("sha256"), Digest(AInstaller)},
                         {QStringLiteral("size"), AInstaller.size()},
                         {QStringLiteral("publishedAt"), QStringLiteral("2024-06-01T08:00:00Z")},
                         {QStringLiteral("notes"), QStringLiteral("Poprawki")},
                         {QStringLiteral("zusApproved"), QStringLiteral("2024-06-03")}}},
            {QStringLiteral("changes"),
             QJsonArray{QJsonObject{{QStringLiteral("version"), QStringLiteral("1.1")},
                                    {QStringLiteral("notes"), QStringLiteral("Starsze")}},
                        7, QJsonObject{{QStringLiteral("notes"), QStringLiteral("bez wersji")}}}},
            {QStringLiteral("current"),
             QJsonObject{{QStringLiteral("version"), QStringLiteral("1.0.0")},
                         {QStringLiteral("zusApproved"), QStringLiteral("2024-02-30")}}}};
}

// Signs whatever payload it gets, without checking it. A test can so make data that is wrong but
// correctly signed, which gets past the signature and reaches the checks behind it.
QString Sign(const QJsonObject &APayload, const QByteArray &APrivateKey)
{
    return TLicenseSignature::CreateToken(TMakerServer::Json(APayload), APrivateKey, QString());
}

TEST(UpdateVersions, CompareByNumbersAndAcceptOnlyShortDigitParts)
{
    // Parts compare as numbers, so 10 is above 9; a comparison of the texts would give the
    // opposite order.
    EXPECT_GT(TAppUpdater::CompareVersions(QStringLiteral("1.10"), QStringLiteral("1.9")), 0);
    // Parts that are absent count as zero.
    EXPECT_EQ(TAppUpdater::CompareVersions(QStringLiteral("1.2"), QStringLiteral("1.2.0")), 0);
    EXPECT_LT(TAppUpdater::CompareVersions(QStringLiteral(" 1.2 "), QStringLiteral("1.2.0.1")), 0);
    // Comparing does not validate: a part that is not a number counts as zero here. Code that must
    // refuse such text has to ask IsValidVersion.
    EXPECT_EQ(TAppUpdater::CompareVersions(QStringLiteral("1.x"), QStringLiteral("1.0")), 0);
    struct Case
    {
        const char *Version;
        bool Valid;
    };
    // A valid version has two to four parts of one to five digits each, with spaces allowed around
    // the whole. The refused cases each break one of these limits: one part, five parts, a letter,
    // six digits, an empty part, no text.
    const Case cases[] = {
        {"1", false},        {"1.2.3.4.5", false}, {"1.2a", false},
        {"1.123456", false}, {"1..2", false},      {"", false},
        {"1.2", true},       {" 1.2.3 ", true},    {"12345.12345.12345.12345", true}};
    for (const Case &c : cases)
        EXPECT_EQ(TAppUpdater::IsValidVersion(QString::fromLatin1(c.Version)), c.Valid)
            << c.Version;
}

TEST(UpdateRelease, ReadsTheSignedReleaseData)
{
    QByteArray privateKey;
    QByteArray publicKey;
    TLicenseSignature::GenerateKeyPair(privateKey, publicKey);
    // 1572864 bytes, exactly one and a half times 1048576, which is what the size text further
    // down shows as 1,5.
    const QByteArray installer = Installer(3 * 1048576 / 2);
    const TAppRelease release = TAppUpdater::ParseRelease(
        Sign(ReleasePayload(installer, QStringLiteral("2024-06-02T10:00:00Z")), privateKey),
        publicKey, Product, Platform);
    EXPECT_EQ(release.Platform, QStringLiteral("win64"));
    // The payload says 10:00 UTC; the expected 12:00 is the same moment in Polish summer time.
    EXPECT_EQ(release.IssuedAt, QDateTime(QDate(2024, 6, 2), QTime(12, 0)));
    EXPECT_EQ(release.Version, QStringLiteral("1.2.0"));
    EXPECT_EQ(release.Size, installer.size());
    EXPECT_EQ(release.ZusApproved, QDate(2024, 6, 3));
    // Only one of the three entries has a version. The check is fatal because the next line reads
    // the first element.
    ASSERT_EQ(release.Changes.size(), 1);
    EXPECT_EQ(release.Changes[0].Version, QStringLiteral("1.1"));
    EXPECT_EQ(release.CurrentVersion, QStringLiteral("1.0.0"));
    EXPECT_FALSE(release.CurrentZusApproved.isValid());
    // The first version above is 1.1.9 against 1.2.0. An equal version written in a shorter form,
    // 1.2, does not count as newer.
    EXPECT_TRUE(release.IsNewerThan(QStringLiteral("1.1.9")));
    EXPECT_FALSE(release.IsNewerThan(QStringLiteral("1.2")));
    // The payload's minimum is 1.0: an older program must update, while one that is exactly at the
    // minimum need not.
    EXPECT_TRUE(release.IsRequiredFor(QStringLiteral("0.9")));
    EXPECT_FALSE(release.IsRequiredFor(QStringLiteral("1.0")));
    // The default locale belongs to the whole process, so it is saved here and put back after the
    // check. That check is not fatal, so the restore runs even when it fails.
    const QLocale locale;
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    EXPECT_EQ(release.SizeText(), QStringLiteral("1,5 MB"));
    QLocale::setDefault(locale);

    TAppRelease approved = release;
    // The date is given only for the version it belongs to. 1.0 equals the current version 1.0.0
    // and gets it; 1.1 is another version and gets an invalid date.
    approved.CurrentZusApproved = QDate(2024, 1, 2);
    EXPECT_EQ(approved.ZusApprovedFor(QStringLiteral("1.0")), QDate(2024, 1, 2));
    EXPECT_FALSE(approved.ZusApprovedFor(QStringLiteral("1.1")).isValid());

    // Signed data without a latest version is not an error. It gives a release that is not
    // available, and the empty issue time does not stop the parsing either.
    QJsonObject noLatest = ReleasePayload(installer, QString());
    noLatest.remove(QStringLiteral("latest"));
    EXPECT_FALSE(TAppUpdater::ParseRelease(Sign(noLatest, privateKey), publicKey, Product, Platform)
                     .Available());

    QByteArray otherKey;
    QByteArray otherPublic;
    TLicenseSignature::GenerateKeyPair(otherKey, otherPublic);
    QJsonObject sizeZero = ReleasePayload(installer, QString());
    // A nested object is read out as a copy, so the changed one has to be inserted back, otherwise
    // the payload would still hold the old size.
    QJsonObject latest = sizeZero.value(QStringLiteral("latest")).toObject();
    latest.insert(QStringLiteral("size"), 0);
    sizeZero.insert(QStringLiteral("latest"), latest);
    QJsonObject badMin = ReleasePayload(installer, QString());
    latest = badMin.value(QStringLiteral("latest")).toObject();
    // One part is too few for a version, so this minimum is invalid although it looks like a
    // number.
    latest.insert(QStringLiteral("minVersion"), QStringLiteral("1"));
    badMin.insert(QStringLiteral("latest"), latest);
    QJsonObject otherProduct = ReleasePayload(installer, QString());
    otherProduct.insert(QStringLiteral("product"), QStringLiteral("INNY"));
    QJsonObject noPlatform = ReleasePayload(installer, QString());
    noPlatform.remove(QStringLiteral("platform"));
    struct Case
    {
        const char *Name;
        QString Token;
        QString Error;
    };
    // Each case breaks one thing only. The first is well formed but signed with the private key of
    // another pair; the others carry the right signature, so their messages come from the checks
    // of the content. The text "[]" is valid JSON, but an array and not an object.
    const Case cases[] = {
        {"another key", Sign(ReleasePayload(installer, QString()), otherKey),
         QStringLiteral(
             "Dane wersji programu z serwera mają nieprawidłowy podpis - aktualizacja pominięta.")},
        {"not an object", TLicenseSignature::CreateToken("[]", privateKey, QString()),
         QStringLiteral("Nieprawidłowe dane wersji programu z serwera.")},
        {"another product", Sign(otherProduct, privateKey),
         QStringLiteral("Dane wersji z serwera dotyczą innego programu - aktualizacja pominięta.")},
        {"no platform", Sign(noPlatform, privateKey),
         QStringLiteral("Dane wersji z serwera dotyczą innego programu - aktualizacja pominięta.")},
        {"size zero", Sign(sizeZero, privateKey),
         QStringLiteral("Nieprawidłowe dane najnowszej wersji programu z serwera.")},
        {"bad minimum", Sign(badMin, privateKey),
         QStringLiteral("Nieprawidłowe dane najnowszej wersji programu z serwera.")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            MessageOf([&] { TAppUpdater::ParseRelease(c.Token, publicKey, Product, Platform); }),
            c.Error)
            << c.Name;
}

// A fake server of the check alone.
class TReleaseServer final : public IAppUpdateServer
{
public:
    // Handed back unchanged whatever was asked for, so a test puts a complete signed text here
    // before each check.
    QString Answer;
    // Lets a test prove that a check was refused before the server was asked.
    int Calls = 0;
    QString Release(const QString &, const QString &, const QString &, const QString &,
                    const std::function<bool()> &) override
    {
        ++Calls;
        return Answer;
    }
    // A check asks for no file, so an empty chunk is enough here.
    TAppReleaseChunk FileChunk(const QString &, const QString &, const QString &, const QString &,
                               qint64, const std::function<bool()> &) override
    {
        return {};
    }
};

TEST(UpdateCheck, RefusesAReleaseOlderThanTheLastAccepted)
{
    QByteArray privateKey;
    QByteArray publicKey;
    TLicenseSignature::GenerateKeyPair(privateKey, publicKey);
    TReleaseServer server;
    const QByteArray installer = Installer(10);
    // This is the local form of 10:00 UTC, the issue time in the first case below.
    const QDateTime last(QDate(2024, 6, 2), QTime(12, 0));
    const QString replayed = QStringLiteral(
        "Dane wersji programu z serwera są starsze niż dane sprawdzone wcześniej - aktualizacja pominięta.");
    struct Case
    {
        const char *IssuedAt;
        QString Error;
    };
    // The same time and a later one are accepted, so asking twice for the same release works. One
    // second earlier is refused. Data without an issue time is refused as well once there is an
    // accepted time, because it cannot show that it is not older.
    const Case cases[] = {{"2024-06-02T10:00:00Z", QString()},
                          {"2024-06-03T10:00:00Z", QString()},
                          {"2024-06-02T09:59:59Z", replayed},
                          {"", replayed}};
    for (const Case &c : cases) {
        server.Answer =
            Sign(ReleasePayload(installer, QString::fromLatin1(c.IssuedAt)), privateKey);
        EXPECT_EQ(MessageOf([&] {
                      TAppUpdater::Check(&server, publicKey, Product, Platform,
                                         QStringLiteral("1.0"), Token, last);
                  }),
                  c.Error)
            << c.IssuedAt;
    }
    // The first check of all has nothing to compare with.
    server.Answer = Sign(ReleasePayload(installer, QString()), privateKey);
    EXPECT_EQ(MessageOf([&] {
                  TAppUpdater::Check(&server, publicKey, Product, Platform, QStringLiteral("1.0"),
                                     Token);
              }),
              QString());

    // The count is taken before the call with a blank token, and the comparison after it shows
    // that the server was not asked.
    const int calls = server.Calls;
    EXPECT_EQ(MessageOf([&] {
                  TAppUpdater::Check(&server, publicKey, Product, Platform, QStringLiteral("1.0"),
                                     QStringLiteral(" "));
              }),
              TAppUpdater::NoTokenCheckText());
    EXPECT_EQ(server.Calls, calls);
    EXPECT_EQ(MessageOf([&] {
                  TAppUpdater::Check(nullptr, publicKey, Product, Platform, QStringLiteral("1.0"),
                                     Token);
              }),
              QStringLiteral("Sprawdzenie wersji programu wymaga serwera."));
    // The length of the key is checked on its own and reported with both numbers, so a truncated
    // key is not mistaken for a bad signature.
    EXPECT_EQ(
        MessageOf([&] {
            TAppUpdater::Check(&server, QByteArray(63, 'k'), Product, Platform,
                               QStringLiteral("1.0"), Token);
        }),
        QStringLiteral("Nieprawidłowa długość klucza publicznego: 63 (oczekiwano 64 bajtów)."));
}

// Gives each test a local server, a download folder of its own and helpers for the usual sequence
// of check, serve and download. A test is skipped when the server could not be started.
class UpdateService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!FServer.IsRunning())
            GTEST_SKIP() << FServer.Error().toStdString();
        // Sends downloads below the test folder instead of the user's cache; the expected file
        // names rely on it.
        UpdateFolderOverride = FFolder.FilePath(QStringLiteral("Aktualizacje"));
        // Read before the test body runs, because several tests shorten this shared delay to 1.
        FRetryDelay = UpdateRetryDelay.load();
    }

    void TearDown() override
    {
        // These hooks outlive the test object. A launcher set by a test holds references to that
        // test's local variables, so it must not remain for the next one.
        UpdateFolderOverride.clear();
        InstallerLauncher = nullptr;
        UpdateRetryDelay.store(FRetryDelay);
    }

    // Gets a release in the same way as the program does: the server answers, and the signature
    // and content are verified. Its size and digest are those of AInstaller, so a test that serves
    // other bytes later creates a mismatch. The file parts are prepared separately.
    TAppRelease CheckedRelease(const QByteArray &AInstaller)
    {
        FServer.AnswerRelease(ReleasePayload(AInstaller, QStringLiteral("2024-06-02T10:00:00Z")));
        TAppUpdateHttpServer server(FServer.BaseUrl());
        return TAppUpdater::Check(&server, FServer.PublicKey(), Product, Platform,
                                  QStringLiteral("1.0"), Token);
    }

    // The installer in chunks of AChunk bytes.
    void ServeInChunks(const QByteArray &AInstaller, int AChunk)
    {
        // The last part is whatever is left: 250000 bytes in parts of 100000 give offsets 0,
        // 100000 and 200000, the last with 50000 bytes. AChunk must be above zero, or the loop
        // does not end.
        for (int offset = 0; offset < AInstaller.size(); offset += AChunk)
            FServer.AnswerChunk(offset, AInstaller.mid(offset, AChunk), AInstaller.size());
    }

    // Returns the error message, or an empty string on success. The target is the name derived
    // from the release, so a second call in the same test meets the file left by the first.
    // AOnChunk runs inside the progress callback, which lets a test act between two chunks.
    QString Download(const TAppRelease &ARelease, QList<qint64> *AProgress = nullptr,
                     const IAppUpdateCancel *ACancel = nullptr,
                     const std::function<void(qint64)> &AOnChunk = {})
    {
        TAppUpdateHttpServer server(FServer.BaseUrl());
        return MessageOf([&] {
            TAppUpdater::Download(server, Token, ARelease, TAppUpdater::InstallerFileName(ARelease),
                                  ACancel, [&](qint64 AReceived, qint64 ASize) {
                                      EXPECT_EQ(ASize, ARelease.Size);
                                      if (AProgress)
                                          *AProgress << AReceived;
                                      if (AOnChunk)
                                          AOnChunk(AReceived);
                                  });
        });
    }

    // A file that cannot be opened reads as empty, so a match with content that is not empty also
    // proves that the file exists.
    static QByteArray Read(const QString &AName)
    {
        QFile file(AName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TMakerServer FServer;
    TTestFolder FFolder;
    int FRetryDelay = 0;
};

TEST_F(UpdateService, ChecksDownloadsInChunksAndHandsTheInstallerOn)
{
    const QByteArray installer = Installer(250000);
    const TAppRelease release = CheckedRelease(installer);
    ASSERT_TRUE(release.Available());
    // Whole objects are compared, so an additional field in the request would fail too. The
    // platform goes out in the program's own spelling.
    EXPECT_EQ(FServer.RequestsOf(QStringLiteral("release")).first(),
              QJsonObject({{QStringLiteral("product"), Product},
                           {QStringLiteral("token"), Token},
                           {QStringLiteral("platform"), Platform},
                           {QStringLiteral("version"), QStringLiteral("1.0")}}));

    ServeInChunks(installer, 100000);
    QList<qint64> progress;
    EXPECT_EQ(Download(release, &progress), QString());
    // Progress reports the total received so far, not the size of each chunk.
    EXPECT_EQ(progress, QList<qint64>({100000, 200000, 250000}));
    const QString file = TAppUpdater::InstallerFileName(release);
    // The name is made of the product, the platform as the release spells it, and the release's
    // version.
    EXPECT_EQ(file, FFolder.FilePath(
                        QStringLiteral("Aktualizacje/KOLVARINA_PRZYCHODOW-win64-1.2.0.exe")));
    EXPECT_EQ(Read(file), installer);
    // Data is collected under the .part name, and nothing of it may remain once the installer is
    // complete.
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".part")));
    // Of the folder's permissions only the bits for reading by the group and for reading, writing
    // and entering by others are looked at, and none of them may be set.
    EXPECT_EQ(QFileInfo(QFileInfo(file).absolutePath()).permissions()
                  & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
                     | QFileDevice::ExeOther),
              QFileDevice::Permissions());
    const QList<QJsonObject> chunks = FServer.RequestsOf(QStringLiteral("releasefile"));
    ASSERT_EQ(chunks.size(), 3);
    // The third request continues at the 200000 bytes already received and names the version being
    // downloaded, not the 1.0 that is running.
    EXPECT_EQ(chunks[2].value(QStringLiteral("offset")).toInteger(), 200000);
    EXPECT_EQ(chunks[2].value(QStringLiteral("version")).toString(), QStringLiteral("1.2.0"));

    QStringList launched;
    // Stands in for the real start and records what it was given; returning true reports that the
    // start succeeded.
    InstallerLauncher = [&](const QString &AFile, const QString &AParameters) {
        launched << AFile << AParameters;
        return true;
    };
    QString error;
    EXPECT_TRUE(TAppUpdater::StartInstaller(file, release, &error));
    // The process id in the parameters is that of the running program, so the expected text has to
    // be built at run time.
    EXPECT_EQ(launched,
              QStringList({file, QStringLiteral("/SILENT /SP- /NOCANCEL /NORESTART /RESTARTAPP=1 "
                                                "/WAITPID=%1")
                                     .arg(QCoreApplication::applicationPid())}));

    // Downloaded already: nothing is asked again, progress says complete once.
    progress.clear();
    EXPECT_EQ(Download(release, &progress), QString());
    EXPECT_EQ(progress, QList<qint64>({250000}));
    EXPECT_EQ(FServer.RequestsOf(QStringLiteral("releasefile")).size(), 3);

    // Changed after the download: the installer is not handed on.
    QFile changed(file);
    // Opening for reading and writing keeps the content, while writing alone would truncate the
    // file. The size stays at 250000 and only byte 10 changes, from 62 to 88, so the digest has to
    // be computed again to notice it.
    ASSERT_TRUE(changed.open(QIODevice::ReadWrite));
    changed.seek(10);
    changed.write("X");
    changed.close();
    // Emptied so that the check below speaks of this attempt alone.
    launched.clear();
    EXPECT_FALSE(TAppUpdater::StartInstaller(file, release, &error));
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_EQ(error,
              QStringLiteral("Pobrany instalator zmienił się albo zniknął - pobierz go ponownie."));
}

// No launcher is set here, so the start is refused with the text for this system although the file
// is complete and matches the release.
TEST_F(UpdateService, OnThisSystemTheInstallerIsNotStarted)
{
    const QByteArray installer = Installer(1000);
    const TAppRelease release = CheckedRelease(installer);
    ServeInChunks(installer, 1000);
    ASSERT_EQ(Download(release), QString());
    QString error;
    EXPECT_FALSE(
        TAppUpdater::StartInstaller(TAppUpdater::InstallerFileName(release), release, &error));
    EXPECT_EQ(error, TAppUpdater::NotOnThisSystemText());
}

TEST_F(UpdateService, RetriesOnlyWhatMayPassAfterThreeAndSixSeconds)
{
    const QByteArray installer = Installer(3000);
    const TAppRelease release = CheckedRelease(installer);
    // Requests for the file are answered under a key made of the action and the offset, so this
    // sets the answer for the first chunk only.
    FServer.Server().SetAnswer(QStringLiteral("releasefile-0"), 503, "Service Unavailable");
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(Download(release),
              QStringLiteral("Nieprawidłowa odpowiedź serwera QVR (kod HTTP 503)."));
    // A lower bound holds on any machine: a loaded one only waits longer.
    EXPECT_GE(timer.elapsed(), 9000);
    // Three attempts with waits of three and six seconds between them make up the nine seconds
    // above. The recorded requests add up over the whole test.
    EXPECT_EQ(FServer.RequestsOf(QStringLiteral("releasefile")).size(), 3);
    EXPECT_FALSE(
        QFileInfo::exists(TAppUpdater::InstallerFileName(release) + QStringLiteral(".part")));

    // From here on the waits are negligible; the part above needs the ordinary delay for its lower
    // bound.
    UpdateRetryDelay.store(1);
    // A refusal such as 403 would be the same the next time, so it is not repeated: the count
    // grows by one, from 3 to 4. The user sees the server's own text from the error field.
    FServer.Server().SetAnswer(QStringLiteral("releasefile-0"), 403,
                               R"({"ok":false,"error":"Token nie obejmuje aktualizacji."})");
    EXPECT_EQ(Download(release), QStringLiteral("Token nie obejmuje aktualizacji."));
    EXPECT_EQ(FServer.RequestsOf(QStringLiteral("releasefile")).size(), 4);

    // A failure that passes: the second attempt gets the chunk.
    FServer.AnswerChunk(0, installer, installer.size());
    // Four requests for offset 0 have been made so far, so the suffix .5 applies to the fifth. It
    // gets 429, the sixth gets the chunk, and the count ends at 6.
    FServer.Server().SetAnswer(QStringLiteral("releasefile-0.5"), 429, R"({"ok":false})");
    EXPECT_EQ(Download(release), QString());
    EXPECT_EQ(FServer.RequestsOf(QStringLiteral("releasefile")).size(), 6);
}

TEST_F(UpdateService, AChunkOrFileThatDoesNotMatchTheReleaseIsDropped)
{
    UpdateRetryDelay.store(1);
    const QByteArray installer = Installer(2000);
    const TAppRelease release = CheckedRelease(installer);
    const QString file = TAppUpdater::InstallerFileName(release);
    const QString mismatch = QStringLiteral(
        "Plik instalatora na serwerze nie zgadza się z danymi wersji - spróbuj ponownie później.");
    // The first part is right. The second has the right bytes but states a total of 2001 where the
    // signed release says 2000.
    FServer.AnswerChunk(0, installer.left(1000), installer.size());
    FServer.AnswerChunk(1000, installer.mid(1000), installer.size() + 1);
    EXPECT_EQ(Download(release), mismatch);
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".part")));
    // One request for each part: a mismatch is final and is not tried again.
    EXPECT_EQ(FServer.RequestsOf(QStringLiteral("releasefile")).size(), 2);

    // The stated total is right, but the part has 1001 bytes, one more than the 1000 that are left
    // to receive.
    FServer.AnswerChunk(1000, installer.mid(1000) + "!", installer.size());
    EXPECT_EQ(Download(release), mismatch);
    FServer.AnswerChunk(1000, installer.mid(1100), installer.size());
    // The offset and total fit the release, but the content is not base64. It is reported as an
    // invalid part, with another message than the mismatches before.
    FServer.Server().SetAnswer(
        QStringLiteral("releasefile-1000"), 200,
        TMakerServer::Json({{QStringLiteral("ok"), true},
                            {QStringLiteral("offset"), 1000},
                            {QStringLiteral("size"), installer.size()},
                            {QStringLiteral("content"), QStringLiteral("*")}}));
    EXPECT_EQ(Download(release),
              QStringLiteral("Nieprawidłowa część pliku instalatora z serwera QVR."));

    // Bytes of the right length but another digest: an older complete installer stays.
    QByteArray other = installer;
    // One bit is flipped in the second part. Every length still agrees, so only the digest of the
    // complete file can reveal it.
    other[1500] = static_cast<char>(other[1500] ^ 1);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // This content has neither the size nor the digest of the release, so it is not taken for a
    // finished download.
    old.write("stary instalator");
    old.close();
    FServer.AnswerChunk(1000, other.mid(1000), installer.size());
    EXPECT_EQ(
        Download(release),
        QStringLiteral("Skrót SHA-256 pobranego instalatora nie zgadza się z wersją na serwerze "
                       "- plik usunięto. Spróbuj ponownie."));
    // The existing file is untouched because the new bytes did not pass the digest check under
    // their .part name.
    EXPECT_EQ(Read(file), QByteArrayLiteral("stary instalator"));
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".part")));
}

TEST_F(UpdateService, ACancelStopsBeforeTheNextChunk)
{
    const QByteArray installer = Installer(3000);
    const TAppRelease release = CheckedRelease(installer);
    ServeInChunks(installer, 1000);
    TAppUpdateCancel cancel;
    // The cancel comes from the progress callback of the first chunk, on the same thread, so the
    // outcome does not depend on timing: one request is made and neither the .part file nor the
    // installer remains.
    EXPECT_EQ(Download(release, nullptr, &cancel, [&](qint64) { cancel.Cancel(); }),
              QStringLiteral("Pobieranie aktualizacji przerwane."));
    EXPECT_EQ(FServer.RequestsOf(QStringLiteral("releasefile")).size(), 1);
    EXPECT_FALSE(
        QFileInfo::exists(TAppUpdater::InstallerFileName(release) + QStringLiteral(".part")));
    EXPECT_FALSE(QFileInfo::exists(TAppUpdater::InstallerFileName(release)));
}

TEST_F(UpdateService, RefusesPlainHttpAndNamesTheHostWithoutAConnection)
{
    QString http = FServer.BaseUrl();
    // Only the scheme changes, so the address still leads to the running server. That gives the
    // check for no received requests its meaning.
    http.replace(QStringLiteral("https://"), QStringLiteral("http://"));
    TAppUpdateHttpServer plain(http);
    EXPECT_EQ(
        MessageOf([&] { plain.Release(Product, Token, Platform, QStringLiteral("1.0"), {}); }),
        QStringLiteral("Adres serwera QVR musi zaczynać się od https:// (podano: ") + http
            + QStringLiteral("release)."));
    // An address of spaces alone counts as no server at all.
    TAppUpdateHttpServer none(QStringLiteral("  "));
    EXPECT_EQ(MessageOf([&] { none.Release(Product, Token, Platform, QStringLiteral("1.0"), {}); }),
              TAppUpdater::NoServerText());
    EXPECT_TRUE(FServer.Server().Requests().isEmpty());

    // Listening briefly makes the system assign a free port. After the close nothing listens
    // there, so the connection is refused at once instead of waiting for a timeout.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    TAppUpdateHttpServer away(QStringLiteral("https://127.0.0.1:%1/api").arg(port));
    // A missing slash at the end is added, because the name of the action is appended directly to
    // this address.
    EXPECT_EQ(away.BaseUrl(), QStringLiteral("https://127.0.0.1:%1/api/").arg(port));
    bool retryable = false;
    QString error;
    // Caught here and not with MessageOf, because the test needs the retry flag as well as the
    // text.
    try {
        away.Release(Product, Token, Platform, QStringLiteral("1.0"), {});
    } catch (const EAppUpdateError &e) {
        retryable = e.Retryable();
        error = e.Message();
    }
    EXPECT_TRUE(retryable);
    // Only the beginning is fixed; the reason after the colon comes from the network layer. The
    // host is named without the port and the path.
    EXPECT_TRUE(error.startsWith(QStringLiteral("Brak połączenia z serwerem QVR (127.0.0.1): ")))
        << error.toStdString();
}

TEST(UpdateFolder, InstallersGoToAPrivateFolderOfTheUsersCacheAndOldOnesGo)
{
    // Holds only while the folder override is empty, which the fixture's TearDown leaves it.
    EXPECT_EQ(TAppUpdater::DownloadFolder(),
              QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                  + QStringLiteral("/QVR Software/Aktualizacje"));
    const TTestFolder folder;
    const QString keep = folder.FilePath(QStringLiteral("P-Win64-1.2.exe"));
    // Installers and .part files are to go whatever the case of their extension, except the file
    // passed as the one to keep. The text file stays as it is no installer.
    for (const char *name : {"P-Win64-1.2.exe", "P-Win64-1.1.EXE", "P-Win64-1.3.exe.part",
                             "notatka.txt", "P-Win64-1.0.exe"}) {
        QFile file(folder.FilePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A folder with an installer's extension must survive, since only files are removed.
    ASSERT_TRUE(QDir(folder.Path()).mkdir(QStringLiteral("stare.exe")));
    TAppUpdater::CleanupDownloads(keep);
    QStringList left =
        QDir(folder.Path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    // Sorted by character codes, where the capital P comes before small letters, so the expected
    // order does not depend on the locale.
    left.sort();
    EXPECT_EQ(left, QStringList({QStringLiteral("P-Win64-1.2.exe"), QStringLiteral("notatka.txt"),
                                 QStringLiteral("stare.exe")}));
    // The folder to clean is taken from the path of the kept file. One that does not exist is
    // passed over without an error.
    TAppUpdater::CleanupDownloads(folder.FilePath(QStringLiteral("brak/x.exe")));
}

} // namespace

namespace {

// An upper limit in milliseconds. The waits end as soon as their condition holds, so a passing
// test does not take this long.
constexpr int Patience = 60000;

TEST_F(UpdateService, ChecksInTheBackgroundAndRefusesAnOlderReleaseNextTime)
{
    const TTestEnvironment environment;
    const QByteArray installer = Installer(4000);
    FServer.AnswerRelease(ReleasePayload(installer, QStringLiteral("2024-06-02T10:00:00Z")));
    QObject receiver;
    int calls = 0;
    TAppRelease release;
    // Starts with a text that is neither success nor a real message, so the later comparison with
    // an empty string proves that the callback set it.
    QString error = QStringLiteral("-");
    // Starts one check and waits for its callback. The wait runs the event loop, without which a
    // result from the worker could not reach this thread. The callback writes to local variables
    // by reference, so they have to outlive it.
    const auto check = [&] {
        calls = 0;
        TAppUpdater::StartCheck(
            &receiver, std::make_shared<TAppUpdateHttpServer>(FServer.BaseUrl()),
            FServer.PublicKey(), Product, Platform, QStringLiteral("1.0"), Token,
            TAppUpdater::NewCancel(), [&](const TAppRelease &ARelease, const QString &AError) {
                ++calls;
                release = ARelease;
                error = AError;
                EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            });
        return QTest::qWaitFor([&] { return calls > 0; }, Patience);
    };
    ASSERT_TRUE(check());
    EXPECT_EQ(error, QString());
    EXPECT_EQ(release.Version, QStringLiteral("1.2.0"));
    // The background check remembers the accepted issue time itself, while the direct Check gets
    // it from its caller.
    EXPECT_EQ(TAppUpdater::LastIssuedAt(), QDateTime(QDate(2024, 6, 2), QTime(12, 0)));

    // Someone between the program and the server hands back older signed data.
    FServer.AnswerRelease(
        ReleasePayload(installer, QStringLiteral("2024-05-01T10:00:00Z"), QStringLiteral("1.1.0")));
    ASSERT_TRUE(check());
    EXPECT_EQ(error, QStringLiteral("Dane wersji programu z serwera są starsze niż dane sprawdzone "
                                    "wcześniej - aktualizacja pominięta."));
    // On an error the callback receives an empty release, which replaces the good one from the
    // first check.
    EXPECT_FALSE(release.Available());
    // Refused data must not move the remembered time back, or the same old answer would be
    // accepted on the next try.
    EXPECT_EQ(TAppUpdater::LastIssuedAt(), QDateTime(QDate(2024, 6, 2), QTime(12, 0)));
    // Delivers anything still queued before the count is read. The count was reset for the second
    // check, so 1 means a single callback for it.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

TEST_F(UpdateService, DownloadsInTheBackgroundAndACancelSilencesEveryCallback)
{
    const QByteArray installer = Installer(3000);
    const TAppRelease release = CheckedRelease(installer);
    ServeInChunks(installer, 1000);
    QObject receiver;
    QList<qint64> progress;
    QString done = QStringLiteral("-");
    TAppUpdater::StartDownload(
        &receiver, std::make_shared<TAppUpdateHttpServer>(FServer.BaseUrl()), Token, release,
        TAppUpdater::InstallerFileName(release), TAppUpdater::NewCancel(),
        [&](qint64 AReceived, qint64) { progress << AReceived; },
        [&](const QString &AFile, const QString &AError) {
            done = AError;
            EXPECT_EQ(AFile, TAppUpdater::InstallerFileName(release));
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done != QLatin1String("-"); }, Patience));
    EXPECT_EQ(done, QString());
    // The end is reported after the progress of every chunk, so all three totals are already here.
    EXPECT_EQ(progress, QList<qint64>({1000, 2000, 3000}));

    // A cancel while a chunk request waits: nothing more arrives, no work file stays.
    UpdateRetryDelay.store(1);
    // The version is unchanged, so the target has the same name as the finished installer of 3000
    // bytes. Its size and digest differ, so it does not count as downloaded already.
    const TAppRelease next = CheckedRelease(Installer(5000));
    FServer.AnswerChunk(0, Installer(5000).left(1000), 5000);
    FServer.Server().SetHanging(QStringLiteral("releasefile-1000"));
    // The test keeps its own share of the cancel object, since it has to call it while the
    // background work is using it.
    const std::shared_ptr<IAppUpdateCancel> cancel = TAppUpdater::NewCancel();
    int calls = 0;
    // Progress and completion increase the same counter, so a callback of either kind would show.
    TAppUpdater::StartDownload(
        &receiver, std::make_shared<TAppUpdateHttpServer>(FServer.BaseUrl()), Token, next,
        TAppUpdater::InstallerFileName(next), cancel, [&](qint64, qint64) { ++calls; },
        [&](const QString &, const QString &) { ++calls; });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QJsonObject &request : FServer.RequestsOf(QStringLiteral("releasefile")))
                if (request.value(QStringLiteral("offset")).toInteger() == 1000)
                    return true;
            return false;
        },
        Patience));
    cancel->Cancel();
    // The worker has to finish first: it may still be removing its .part file, and the callbacks
    // refer to local variables of this test.
    EXPECT_TRUE(QTest::qWaitFor([] { return TAppBackgroundWork::Running() == 0; }, Patience));
    // A callback already queued for this thread would run here, so a zero afterwards means that
    // none got through.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(QFileInfo::exists(TAppUpdater::InstallerFileName(next) + QStringLiteral(".part")));
}

} // namespace
