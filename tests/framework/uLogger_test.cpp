/*
 * Tests the log file written by TLogger: its lines and preamble, moving a full file aside, retries
 * and the pause after a failure, and sharing between threads and processes. The fixture sends the
 * log to a temporary folder under a fixed clock, so whole files can be compared with bytes built
 * by Line. Failures are brought about by a TLockedFile that holds the log, a regular file where a
 * folder is needed, or a replaced MoveFile. The concurrent tests use the real clock and leave the
 * checking to CheckLogFiles, which looks for torn, lost and doubled entries.
 */
#include <framework/uAppDataDirectory.h>
#include <framework/uAppError.h>
#include <framework/uDateUtils.h>
#include <framework/uFormat.h>
#include <framework/uLogger.h>
#include <platform/uLockedFile.h>
#include <platform/uPlatform.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <support/TestSupport.h>
#include <thread>
#include <vector>

namespace {

const QByteArray Bom("\xEF\xBB\xBF");
const QDateTime FixedNow(QDate(2026, 3, 5), QTime(7, 8, 9, 12));
// FixedNow as it appears in a line; the name of a file moved aside carries the same instant as
// 20260305-070809.
const QString FixedStamp = QStringLiteral("2026-03-05 07:08:09.012");

// Gives empty data when the file cannot be opened, so a missing file fails the comparison in the
// test.
QByteArray ReadAll(const QString &APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the folders first, since cases use folders that do not exist yet. A failed assertion
// ends only this helper, not the calling test.
void WriteFile(const QString &APath, const QByteArray &AData)
{
    QDir().mkpath(QFileInfo(APath).absolutePath());
    QFile file(APath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << APath.toStdString();
    file.write(AData);
}

// Builds the expected bytes independently of the logger: stamp, level in brackets, text and CR LF,
// in UTF-8.
QByteArray Line(const QString &ALevel, const QString &AText, const QString &AStamp = FixedStamp)
{
    return (AStamp + QStringLiteral(" [") + ALevel + QStringLiteral("] ") + AText
            + QStringLiteral("\r\n"))
        .toUtf8();
}

// The log writes into a temporary data directory, at a fixed time, without waiting between
// attempts.
class Logger : public ::testing::Test
{
protected:
    // No database is attached in these tests, so the result of an entry and LastError speak for
    // the file alone.
    void SetUp() override
    {
        setenv("COMPUTERNAME", "BIURO-7", 1);
        setenv("USERNAME", "ksiegowa", 1);
        TAppDataDirectory::SetDataDirectoryOverride(FFolder.Path());
        TLogger::ResetForTests();
        TLogger::SetRetryDelayForTests(0);
        TDateUtils::SetClockForTests([] { return FixedNow; });
    }

    void TearDown() override
    {
        TLogger::ResetForTests();
        TAppDataDirectory::SetDataDirectoryOverride(QString());
        unsetenv("COMPUTERNAME");
        unsetenv("USERNAME");
    }

    // The path follows the data directory, so a test that changes the directory has to ask for it
    // again.
    QString LogPath() const { return TLogger::FileName(); }
    QString ProgramName() const { return QFileInfo(LogPath()).completeBaseName(); }
    QString InFolder(const QString &AName) const { return FFolder.FilePath(AName); }

    TTestEnvironment FEnv;
    TTestFolder FFolder;
};

TEST_F(Logger, FileIsNamedAfterTheProgramInTheDataDirectory)
{
    EXPECT_EQ(LogPath(), FFolder.Path() + QStringLiteral("/framework_tests.log"));
}

TEST_F(Logger, PreambleOpensANewOrEmptyFileOnly)
{
    struct TCase
    {
        const char *Name;
        const char *Folder;
        const char *Existing; // nullptr: no file
        QByteArray Expected;
    };
    const QByteArray first = Line(QStringLiteral("INFORMACJA"), QStringLiteral("pierwszy"));
    const QByteArray second = Line(QStringLiteral("INFORMACJA"), QStringLiteral("drugi"));
    // An empty file counts as new and gets the preamble; a file that already has lines is only
    // appended to, even if it has no preamble.
    const TCase cases[] = {
        {"missing folders", "nowy/katalog", nullptr, Bom + first + second},
        {"empty file", "pusty", "", Bom + first + second},
        {"file with lines", "pelny", "dawny wpis\r\n",
         QByteArray("dawny wpis\r\n") + first + second},
    };
    for (const TCase &c : cases) {
        TAppDataDirectory::SetDataDirectoryOverride(InFolder(QString::fromUtf8(c.Folder)));
        // A null pointer means no file at all, an empty string a file of zero bytes.
        if (c.Existing != nullptr)
            WriteFile(LogPath(), c.Existing);
        EXPECT_TRUE(TLogger::Info(QStringLiteral("pierwszy"))) << c.Name;
        EXPECT_TRUE(TLogger::Info(QStringLiteral("drugi"))) << c.Name;
        EXPECT_EQ(ReadAll(LogPath()), c.Expected) << c.Name;
        EXPECT_EQ(TLogger::LastError(), QString()) << c.Name;
    }
}

TEST_F(Logger, EveryOperationWritesItsLevelAndTheTextUnchanged)
{
    struct TCase
    {
        std::function<bool(const QString &)> Write;
        QString Level;
    };
    // The text is passed as an argument, so its closing "100%" is not read as part of a pattern.
    const QString pattern = QStringLiteral("%s");
    const TCase cases[] = {
        {[](const QString &t) { return TLogger::Log(llDebug, t); }, QStringLiteral("DIAGNOSTYKA")},
        {[](const QString &t) { return TLogger::Log(llInfo, t); }, QStringLiteral("INFORMACJA")},
        {[](const QString &t) { return TLogger::Log(llWarning, t); },
         QStringLiteral("OSTRZEŻENIE")},
        {[](const QString &t) { return TLogger::Log(llError, t); }, QStringLiteral("BŁĄD")},
        {[](const QString &t) { return TLogger::Info(t); }, QStringLiteral("INFORMACJA")},
        {[](const QString &t) { return TLogger::Warning(t); }, QStringLiteral("OSTRZEŻENIE")},
        {[](const QString &t) { return TLogger::Error(t); }, QStringLiteral("BŁĄD")},
        {[&](const QString &t) { return TLogger::InfoFmt(pattern, {t}); },
         QStringLiteral("INFORMACJA")},
        {[&](const QString &t) { return TLogger::WarningFmt(pattern, {t}); },
         QStringLiteral("OSTRZEŻENIE")},
        {[&](const QString &t) { return TLogger::ErrorFmt(pattern, {t}); }, QStringLiteral("BŁĄD")},
    };
    // Not escaped: a text of several lines spans several lines of the file.
    const QString text = QStringLiteral("Zażółć gęślą jaźń\r\ndruga linia [BŁĄD] 100%");
    // All cases append to one file, so the preamble is expected once and the lines add up in the
    // order of the table.
    QByteArray expected = Bom;
    for (const TCase &c : cases) {
        EXPECT_TRUE(c.Write(text)) << c.Level.toStdString();
        expected += Line(c.Level, text);
    }
    EXPECT_EQ(ReadAll(LogPath()), expected);
}

TEST_F(Logger, BadPatternIsLoggedWithANoteInsteadOfRaising)
{
    struct TCase
    {
        QString Pattern;
        TFormatArgs Args;
    };
    // Three ways to fail: an argument of the wrong type, one argument too few, and a lone percent
    // sign at the end.
    const TCase cases[] = {
        {QStringLiteral("Faktura %d"), {QStringLiteral("FV/1")}},
        {QStringLiteral("Klient %s, kwota %s"), {QStringLiteral("Nowak")}},
        {QStringLiteral("Postęp 100%"), {}},
    };
    EXPECT_EQ(TLogger::FormatText(QStringLiteral("Dodano wpis nr %d."), {7}),
              QStringLiteral("Dodano wpis nr 7."));
    QByteArray expected = Bom;
    for (const TCase &c : cases) {
        QString reason;
        // Takes the reason from Format itself, so the note is compared with the real message and
        // not with a copy kept here.
        try {
            Format(c.Pattern, c.Args);
        } catch (const EConvertError &error) {
            reason = error.Message();
        }
        // If Format accepted the pattern, the case would prove nothing about the note.
        ASSERT_FALSE(reason.isEmpty()) << c.Pattern.toStdString();
        const QString noted = c.Pattern + QStringLiteral(" [błąd formatu komunikatu: ") + reason
                              + QStringLiteral("]");
        EXPECT_EQ(TLogger::FormatText(c.Pattern, c.Args), noted);
        // A bad pattern does not make the entry fail: it is written, with the note, and counts as
        // a success.
        EXPECT_TRUE(TLogger::InfoFmt(c.Pattern, c.Args));
        expected += Line(QStringLiteral("INFORMACJA"), noted);
    }
    EXPECT_EQ(ReadAll(LogPath()), expected);
}

// The threshold is tested at its real value: sparse files make 100 MB cost nothing.
TEST_F(Logger, FileIsMovedAsideOnlyWhenTheEntryWouldPassTheThreshold)
{
    // 100 * 1024 * 1024 bytes.
    const qint64 threshold = 104857600;
    const QByteArray line = Line(QStringLiteral("INFORMACJA"), QStringLiteral("wpis"));
    QFile log(LogPath());
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    // The line has 43 bytes, so the file starts at 104857557 and the first entry fills it to
    // exactly 104857600. Reaching the threshold is allowed; only passing it moves the file.
    ASSERT_TRUE(log.resize(threshold - line.size()));
    log.close();

    EXPECT_TRUE(TLogger::Info(QStringLiteral("wpis")));
    EXPECT_EQ(QFileInfo(LogPath()).size(), threshold);
    EXPECT_EQ(QDir(FFolder.Path()).entryList(QDir::Files).size(), 1);

    const QString rotated = InFolder(ProgramName() + QStringLiteral("_20260305-070809.log"));
    // One more line would pass the threshold, so the full file is renamed first and the entry
    // opens a new one with its own preamble.
    EXPECT_TRUE(TLogger::Info(QStringLiteral("wpis")));
    EXPECT_EQ(QFileInfo(rotated).size(), threshold);
    EXPECT_EQ(ReadAll(LogPath()), Bom + line);

    // A second move in the same second takes the first free numbered name.
    ASSERT_TRUE(QFile(LogPath()).resize(threshold));
    EXPECT_TRUE(TLogger::Info(QStringLiteral("wpis")));
    EXPECT_EQ(QFileInfo(InFolder(ProgramName() + QStringLiteral("_20260305-070809-1.log"))).size(),
              threshold);
    // The file moved first keeps its name and content; the second one went to the name ending in
    // -1.
    EXPECT_EQ(QFileInfo(rotated).size(), threshold);
    EXPECT_EQ(ReadAll(LogPath()), Bom + line);
    EXPECT_EQ(TLogger::LastError(), QString());
}

TEST_F(Logger, EmptyFileIsNeverMovedAside)
{
    // Every entry here is longer than the threshold. Moving an empty file would not make room, so
    // the entry is written there regardless of its length.
    TLogger::SetRotationThresholdForTests(10);
    WriteFile(LogPath(), "");
    const QByteArray line = Line(QStringLiteral("INFORMACJA"), QStringLiteral("dłuższy niż próg"));
    EXPECT_TRUE(TLogger::Info(QStringLiteral("dłuższy niż próg")));
    EXPECT_EQ(ReadAll(LogPath()), Bom + line);
    EXPECT_EQ(QDir(FFolder.Path()).entryList(QDir::Files).size(), 1);

    // The file now has content, so it is moved, and the new one again takes an entry longer than
    // the threshold.
    EXPECT_TRUE(TLogger::Info(QStringLiteral("dłuższy niż próg")));
    EXPECT_EQ(ReadAll(LogPath()), Bom + line);
    EXPECT_EQ(ReadAll(InFolder(ProgramName() + QStringLiteral("_20260305-070809.log"))),
              Bom + line);
}

TEST_F(Logger, FailedWriteIsTriedSixTimesThenReported)
{
    struct TCase
    {
        // Reason and Kept are functions because the folder they refer to is only set in the loop,
        // after the table has been built.
        const char *Name;
        std::function<void()> Arrange;
        std::function<QString()> Reason;
        // The file that must be left as it was.
        std::function<QString()> Kept;
    };
    QString folder; // each case in a folder of its own
    // Lives outside the table so that the lock outlasts Arrange and is still held while the entry
    // is being written.
    std::unique_ptr<TLockedFile> holder;
    int moves = 0;
    const TCase cases[] = {
        {"held by another writer",
         [&] {
             WriteFile(LogPath(), "dawny\r\n");
             holder = std::make_unique<TLockedFile>();
             QString error;
             ASSERT_TRUE(holder->OpenForAppend(LogPath(), 0, error));
         },
         [] {
             return QStringLiteral(
                 "Proces nie może uzyskać dostępu do pliku, ponieważ jest on używany przez inny proces.");
         },
         [&] { return LogPath(); }},
        {"folder cannot be created",
         [&] {
             WriteFile(folder + QStringLiteral("/plik"), "dawny\r\n");
             TAppDataDirectory::SetDataDirectoryOverride(folder + QStringLiteral("/plik/dane"));
         },
         [&] {
             return QStringLiteral("Nie można utworzyć katalogu \"") + folder
                    + QStringLiteral("/plik/dane\".");
         },
         [&] { return folder + QStringLiteral("/plik"); }},
        {"file cannot be moved aside",
         [&] {
             WriteFile(LogPath(), "dawny\r\n");
             // The old content has 7 bytes and the entry alone has more than 20, so the file must
             // be moved before anything can be written.
             TLogger::SetRotationThresholdForTests(20);
             // Refuses every move with a reason of its own and counts the attempts.
             TPlatform::Overrides().MoveFile = [&moves](const QString &, const QString &,
                                                        QString &AError) {
                 ++moves;
                 AError = QStringLiteral("Odmowa dostępu.");
                 return false;
             };
         },
         [&] {
             return QStringLiteral("Nie można utworzyć kopii pliku logu \"") + folder
                    + QLatin1Char('/') + ProgramName()
                    + QStringLiteral("_20260305-070809.log\": Odmowa dostępu.");
         },
         [&] { return LogPath(); }},
    };
    for (const TCase &c : cases) {
        folder = InFolder(QString::fromUtf8(c.Name));
        TAppDataDirectory::SetDataDirectoryOverride(folder);
        c.Arrange();
        // Read after Arrange, which may have changed the data directory once more.
        const QString path = LogPath();
        EXPECT_FALSE(TLogger::Error(QStringLiteral("nie dotrze"))) << c.Name;
        EXPECT_EQ(TLogger::LastError(),
                  QStringLiteral("Plik logu \"") + path
                      + QStringLiteral("\": zapis przerwany po 5 powtórzeniach. ") + c.Reason())
            << c.Name;
        // A failed entry leaves the old content untouched, and the next check shows that no second
        // file was left behind.
        EXPECT_EQ(ReadAll(c.Kept()), QByteArray("dawny\r\n")) << c.Name;
        EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1) << c.Name;
        // The lock and the replaced MoveFile must not reach the next case.
        holder.reset();
        TPlatform::ResetOverrides();
        TLogger::SetRotationThresholdForTests(0);
    }
    // Six attempts: the first one and the five repeats named in the message.
    EXPECT_EQ(moves, 6);
}

// An installed copy may point the log at a folder it cannot write: only the first entry pays
// for the retries, the next ones skip the file at once until the pause is over.
TEST_F(Logger, AFileThatCannotBeWrittenIsSkippedForAWhile)
{
    // Brings back the real delay of 250 ms, so the first entry waits 5 * 250 ms = 1.25 s before it
    // gives up.
    TLogger::SetRetryDelayForTests(-1);
    const QString folder = InFolder(QStringLiteral("zablokowany"));
    WriteFile(folder + QStringLiteral("/plik"), "dawny\r\n");
    TAppDataDirectory::SetDataDirectoryOverride(folder + QStringLiteral("/plik/dane"));
    const QString path = LogPath();
    const QString paused = QStringLiteral("Plik logu \"") + path
                           + QString::fromUtf8("\": zapis wstrzymany po nieudanej próbie zapisu.");

    EXPECT_FALSE(TLogger::Error(QStringLiteral("pierwszy")));
    EXPECT_TRUE(TLogger::LastError().contains(QStringLiteral("zapis przerwany po 5 powtórzeniach")))
        << TLogger::LastError().toStdString();
    // If each of these went through the retries again, the loop would take 25 seconds; the
    // different message shows that they did not try.
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(TLogger::Info(QStringLiteral("kolejny")));
        EXPECT_EQ(TLogger::LastError(), paused);
    }

    // The folder can be made now, but the pause still holds; once it is over the file is
    // written again.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/plik")));
    EXPECT_FALSE(TLogger::Info(QStringLiteral("w przerwie")));
    EXPECT_EQ(TLogger::LastError(), paused);
    // Applies to the pause already running, so the next entry tries the file at once.
    TLogger::SetFilePauseForTests(0);
    TLogger::SetRetryDelayForTests(0);
    EXPECT_TRUE(TLogger::Info(QStringLiteral("po przerwie"))) << TLogger::LastError().toStdString();
    // Entries refused earlier are not kept and written later: the file holds only this one.
    EXPECT_EQ(ReadAll(path),
              Bom + Line(QStringLiteral("INFORMACJA"), QStringLiteral("po przerwie")));
}

// Counted rather than timed: the other writer lets go during the second wait, whatever the
// machine's load, and the entry is written at the third attempt.
TEST_F(Logger, WriteSucceedsWhenTheOtherWriterLetsGoDuringTheRetries)
{
    auto holder = std::make_unique<TLockedFile>();
    QString error;
    // This creates the log as an empty file, so the entry written later still has to add the
    // preamble.
    ASSERT_TRUE(holder->OpenForAppend(LogPath(), 0, error));
    int waits = 0;
    // Stands in for the wait itself, so nothing sleeps and the lock is let go at an exact point of
    // the sequence.
    TLogger::SetRetryWaitForTests([&](int) {
        if (++waits == 2)
            holder->Close();
    });
    EXPECT_TRUE(TLogger::Info(QStringLiteral("po chwili")));
    EXPECT_EQ(waits, 2);
    EXPECT_EQ(TLogger::LastError(), QString());
    EXPECT_EQ(ReadAll(LogPath()),
              Bom + Line(QStringLiteral("INFORMACJA"), QStringLiteral("po chwili")));
}

TEST_F(Logger, HeldFileIsGivenUpAfterTheRealRetryWaits)
{
    // The real delay is in force, but the function set below takes the place of the waiting, so
    // only the requested times are recorded.
    TLogger::SetRetryDelayForTests(-1);
    QList<int> waits;
    TLogger::SetRetryWaitForTests([&waits](int AMilliseconds) { waits.append(AMilliseconds); });
    TLockedFile holder;
    QString error;
    ASSERT_TRUE(holder.OpenForAppend(LogPath(), 0, error));
    EXPECT_FALSE(TLogger::Info(QStringLiteral("nie dotrze")));
    // Five waits of 250 ms lie between six attempts; there is none after the last.
    EXPECT_EQ(waits, QList<int>(5, 250));
    EXPECT_THAT(TLogger::LastError(), Includes(QStringLiteral("po 5 powtórzeniach")));
}

// Checks a set of log files written concurrently: every file opens with exactly one preamble,
// every line is whole, and each writer's entries appear once each and in order.
void CheckLogFiles(const QStringList &AFiles, const QStringList &ATags, int ACount, qint64 AMaxSize)
{
    // \z matches only at the very end, whereas $ would also accept a line break there. Any stamp
    // of the right form passes, since the writers run on the real clock.
    static const QRegularExpression form(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[INFORMACJA\\] proces (\\w+) wpis (\\d+)\\z"));
    QHash<QString, QList<int>> seen;
    for (const QString &file : AFiles) {
        const QByteArray data = ReadAll(file);
        ASSERT_TRUE(data.startsWith(Bom)) << file.toStdString();
        // A second preamble further down would mean that two writers both took the file for a new
        // one.
        EXPECT_EQ(data.count(Bom), 1) << file.toStdString();
        EXPECT_LE(data.size(), AMaxSize) << file.toStdString();
        ASSERT_TRUE(data.endsWith("\r\n")) << file.toStdString();
        // The data ends with a line break, so the split leaves an empty last piece, which is
        // dropped.
        QList<QByteArray> lines = data.mid(Bom.size()).split('\n');
        lines.removeLast();
        for (const QByteArray &raw : lines) {
            // A line cut or mixed with another fails here or at the pattern below, which must
            // match it from start to end.
            ASSERT_TRUE(raw.endsWith('\r')) << raw.toStdString();
            const QRegularExpressionMatch match = form.match(QString::fromUtf8(raw.chopped(1)));
            ASSERT_TRUE(match.hasMatch()) << raw.toStdString();
            seen[match.captured(1)].append(match.captured(2).toInt());
        }
    }
    for (const QString &tag : ATags) {
        QList<int> expected;
        for (int entry = 0; entry < ACount; ++entry)
            expected.append(entry);
        QList<int> got = seen.value(tag);
        // Files moved aside earlier hold earlier entries; the order within a file is kept.
        std::sort(got.begin(), got.end());
        // Comparing with the full run from 0 to ACount - 1 finds lost and doubled entries alike.
        EXPECT_EQ(got, expected) << tag.toStdString();
    }
}

TEST_F(Logger, ThreadsOfOneProcessNeverInterleaveLines)
{
    TDateUtils::SetClockForTests({});
    constexpr int Threads = 8;
    constexpr int Entries = 200;
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    QStringList tags;
    for (int t = 0; t < Threads; ++t) {
        tags << QStringLiteral("w%1").arg(t);
        // The tag is copied into the thread, because the list goes on growing while earlier
        // threads already run.
        threads.emplace_back([&refused, tag = tags.last()] {
            for (int entry = 0; entry < Entries; ++entry) {
                if (!TLogger::InfoFmt(QStringLiteral("proces %s wpis %d"), {tag, entry}))
                    ++refused;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(refused, 0);
    // 1600 lines of at most 57 bytes make about 91 kB, far below the limit of 1 MiB given here, so
    // one file has to hold them all.
    CheckLogFiles({LogPath()}, tags, Entries, 1 << 20);
}

// The program's name comes from the running binary, not from the name it was started by.
TEST_F(Logger, FileIsNamedAfterTheBinaryNotTheNameItWasStartedBy)
{
    const QString link = InFolder(QStringLiteral("Kolvarina"));
    // The link gives the helper program a different starting name without changing the binary that
    // runs.
    ASSERT_TRUE(QFile::link(QStringLiteral(KOLVARINA_LOG_WRITER), link));
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedChannels);
    // The arguments are the data directory, the writer's tag, the number of entries and the
    // threshold for moving the file.
    writer.start(link, {FFolder.Path(), QStringLiteral("p0"), QStringLiteral("1"),
                        QStringLiteral("100000")});
    ASSERT_TRUE(writer.waitForFinished(60000));
    EXPECT_EQ(writer.exitCode(), 0);
    EXPECT_TRUE(QFileInfo::exists(InFolder(QStringLiteral("log_writer.log"))));
    EXPECT_FALSE(QFileInfo::exists(InFolder(QStringLiteral("Kolvarina.log"))));
}

// Several instances of the program share one log, also while it is moved aside again and
// again.
TEST_F(Logger, ProcessesShareTheFileAndItsRotation)
{
    constexpr int Processes = 4;
    constexpr int Entries = 2000;
    constexpr qint64 Threshold = 8192;
    // Held by pointer because a QProcess can be neither copied nor moved.
    std::vector<std::unique_ptr<QProcess>> writers;
    QStringList tags;
    for (int p = 0; p < Processes; ++p) {
        tags << QStringLiteral("p%1").arg(p);
        auto writer = std::make_unique<QProcess>();
        writer->setProcessChannelMode(QProcess::ForwardedChannels);
        // All writers are started before the first one is waited for, so that they run side by
        // side.
        writer->start(
            QStringLiteral(KOLVARINA_LOG_WRITER),
            {FFolder.Path(), tags.last(), QString::number(Entries), QString::number(Threshold)});
        writers.push_back(std::move(writer));
    }
    for (const auto &writer : writers) {
        ASSERT_TRUE(writer->waitForFinished(120000));
        // The exit code means something only after a normal exit, so that is checked as well.
        EXPECT_EQ(writer->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(writer->exitCode(), 0);
    }
    const QStringList files =
        QDir(FFolder.Path()).entryList({QStringLiteral("log_writer*.log")}, QDir::Files);
    // The 8000 lines come to about 460 kB, which at 8192 bytes a file needs more than 50 files.
    // The lower bound of 10 only makes sure that moving really happened many times.
    EXPECT_GT(files.size(), 10);
    QStringList paths;
    for (const QString &file : files)
        paths << InFolder(file);
    // The threshold is also the largest size allowed: a writer that appended to a file without
    // counting what the others had added would pass it.
    CheckLogFiles(paths, tags, Entries, Threshold);
    EXPECT_THAT(files, Includes(QStringLiteral("log_writer.log")));
    // Accepts the current log without a stamp, a moved one such as log_writer_20260305-070809.log,
    // and the same name with a number such as -1 after the stamp.
    static const QRegularExpression rotatedName(
        QStringLiteral("^log_writer(_\\d{8}-\\d{6}(-\\d+)?)?\\.log\\z"));
    for (const QString &file : files)
        EXPECT_TRUE(rotatedName.match(file).hasMatch()) << file.toStdString();
}

} // namespace
