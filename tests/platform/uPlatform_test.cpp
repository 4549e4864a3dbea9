/*
 * Checks TPlatform against the running system: environment variables, the file system, the C
 * library's heap and its time zone. Answers are steered through the environment and
 * TPlatform::Overrides(), which reach beyond a single test, so the fixture clears both after each
 * of its tests. The heap test needs no fixture because it compares the same allocation work before
 * and after PrepareHeap, and the time zone test puts TZ back with a guard of its own.
 */
#include <platform/uPlatform.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <support/TestSupport.h>
#include <sys/resource.h>
#include <vector>

namespace {

class Platform : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The names are unset, not put back to what they were before the test, so tests that run
        // later in this process can't rely on values from outside.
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
    // Missing and empty must act alike, so one variable is unset and another is set to an empty
    // text.
    unsetenv("COMPUTERNAME");
    setenv("USERNAME", "", 1);
    unsetenv("USERDOMAIN");
    TPlatform::Overrides().HostName = QStringLiteral("stanowisko");
    TPlatform::Overrides().AccountName = QStringLiteral("jan");
    EXPECT_EQ(TPlatform::ComputerName(), QStringLiteral("stanowisko"));
    EXPECT_EQ(TPlatform::UserName(), QStringLiteral("jan"));
    // Without USERDOMAIN the host name stands in for the domain.
    EXPECT_EQ(TPlatform::UserDomain(), QStringLiteral("stanowisko"));

    // A variable of blanks names nobody: the station of a remembered login and of a
    // session must never be blank.
    setenv("COMPUTERNAME", " \t ", 1);
    setenv("USERNAME", "  ", 1);
    EXPECT_EQ(TPlatform::ComputerName(), QStringLiteral("stanowisko"));
    EXPECT_EQ(TPlatform::UserName(), QStringLiteral("jan"));
    // Blanks around a real name are cut off, so " BIURO-2 " answers as "BIURO-2".
    setenv("COMPUTERNAME", " BIURO-2 ", 1);
    EXPECT_EQ(TPlatform::ComputerName(), QStringLiteral("BIURO-2"));

    unsetenv("COMPUTERNAME");
    unsetenv("USERNAME");
    // Now the machine's real host and account answer. Their values differ from one computer to the
    // next, so only emptiness can be checked.
    TPlatform::ResetOverrides();
    EXPECT_FALSE(TPlatform::ComputerName().isEmpty());
    EXPECT_FALSE(TPlatform::UserName().isEmpty());
}

TEST_F(Platform, ExecutablePathIsTheRunningBinary)
{
    const QFileInfo exe(TPlatform::ExecutablePath());
    EXPECT_TRUE(exe.isAbsolute());
    EXPECT_TRUE(exe.exists());
    // This is the file name of the test program itself; renaming the built binary means changing
    // it here too.
    EXPECT_EQ(exe.fileName(), QStringLiteral("platform_tests"));
}

TEST_F(Platform, ProbeFileLeavesNothingBehindAndFailsWhenTheNameIsTaken)
{
    TTestFolder folder;
    const QString probe = folder.FilePath(QStringLiteral("~probe.tmp"));
    EXPECT_TRUE(TPlatform::ProbeCreateFile(probe));
    EXPECT_FALSE(QFile::exists(probe));

    // A probe that met an existing file must fail and leave it in place, as its clean-up would
    // otherwise delete somebody's data.
    QFile existing(probe);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    EXPECT_FALSE(TPlatform::ProbeCreateFile(probe));
    EXPECT_TRUE(QFile::exists(probe));
    // The folder "brak" doesn't exist, and the probe must not succeed by making it.
    EXPECT_FALSE(TPlatform::ProbeCreateFile(folder.FilePath(QStringLiteral("brak/plik.tmp"))));
}

TEST_F(Platform, GuidHasTheRegistryForm)
{
    // The closing \z matches at the very end only, while $ would also accept a line break after
    // the brace.
    static const QRegularExpression form(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}\\z"));
    const QString guid = TPlatform::NewGuidText();
    EXPECT_TRUE(form.match(guid).hasMatch()) << guid.toStdString();
    EXPECT_NE(guid, TPlatform::NewGuidText());
}

// A file that can't be opened reads as empty, so comparing it with a non-empty text fails the
// test.
QByteArray ReadAll(const QString &APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT_TRUE leaves this function only; the calling test is marked as failed but runs
// on.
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

    // The source is gone and the target exists, so two errors could apply; the missing source is
    // the one expected.
    EXPECT_FALSE(TPlatform::MoveFileNoReplace(from, to, error));
    EXPECT_EQ(error, TPlatform::SystemErrorText(ENOENT));
}

// Page faults of the calling thread so far.
long ThreadFaults()
{
    // Counting for this thread alone keeps the work of other threads out of the figures. ru_minflt
    // holds the faults served without reading from disk.
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// A fixed figure, not asked of the system. With pages of 16 KiB, 1 MiB would cost about 64 faults,
// below the 128 the heap test wants, and that test would be skipped.
constexpr std::size_t PageSize = 4096;

// Takes ABytes in blocks of a page and writes every byte of them, as the start's small
// allocations do; answers the page faults that took.
long FaultsOfWriting(std::size_t ABytes, std::vector<void *> &ABlocks)
{
    const long before = ThreadFaults();
    for (std::size_t taken = 0; taken < ABytes; taken += PageSize) {
        void *block = std::malloc(PageSize);
        // Writing is what brings a fresh page in; malloc alone may hand out addresses with no
        // memory behind them yet.
        std::memset(block, 0x5A, PageSize);
        ABlocks.push_back(block);
    }
    return ThreadFaults() - before;
}

void FreeAll(std::vector<void *> &ABlocks)
{
    for (void *block : ABlocks)
        std::free(block);
    // Clearing keeps the vector's capacity, so the test's single reserve serves all its rounds.
    ABlocks.clear();
}

TEST(PlatformHeap, APreparedHeapIsWrittenWithoutAFaultPerPageAndStaysSoAfterAFree)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "Sanitizers bring allocators of their own.";
#endif
    // 1 MiB in pages of 4096 bytes makes 256 pages. The unprepared round must show at least 128
    // faults for the test to mean anything, and the prepared rounds fewer than 16.
    constexpr std::size_t Size = 1024 * 1024;
    constexpr long Pages = long(Size / PageSize);
    std::vector<void *> blocks;
    // Reserved up front so that the vector doesn't grow, and take heap of its own, inside a
    // counted loop.
    blocks.reserve(2 * Pages);

    // The heap as the C library leaves it: every fresh page costs a fault when first written.
    const long unprepared = FaultsOfWriting(Size, blocks);
    FreeAll(blocks);
    if (unprepared < Pages / 2)
        GTEST_SKIP() << "This system gives the heap its pages without a fault each (" << unprepared
                     << " faults for " << Pages << " pages).";

    // Twice the amount written, which leaves room for the allocator's own data beside each block.
    ASSERT_TRUE(TPlatform::PrepareHeap(2 * Size));
    EXPECT_LT(FaultsOfWriting(Size, blocks), Pages / 16);
    // Given back, the memory stays at the heap's top, ready for the next start of work.
    FreeAll(blocks);
    // An allocator that returned the freed top of the heap to the system would pay for the pages
    // again here.
    EXPECT_LT(FaultsOfWriting(Size, blocks), Pages / 16);
    FreeAll(blocks);
}

} // namespace

TEST(PlatformTimeZone, KeepsTheSystemZoneAndLeavesAUsersZoneAlone)
{
    // qgetenv alone can't tell an unset TZ from an empty one clearly enough to restore it, hence
    // the separate flag.
    const QByteArray saved = qgetenv("TZ");
    const bool wasSet = qEnvironmentVariableIsSet("TZ");
    const auto restore = qScopeGuard([&] {
        if (wasSet)
            qputenv("TZ", saved);
        else
            qunsetenv("TZ");
        // The C library remembers the zone it read last, so each change of TZ needs tzset before
        // local times follow it.
        tzset();
    });
    // Hour, offset from UTC in seconds and summer-time flag in one text. In a zone one hour ahead
    // of UTC in winter and two in summer, the two moments below give "11 3600 0" and "12 7200 1".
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

    // The reference values are taken with TZ unset, before KeepLocalTimeZone sets it; afterwards
    // there would be nothing independent to compare with.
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
