// Times saves of register entries while 2, 4 and 8 programs save into one SQLite database at
// once, each in a loop, on a quiet disk and while another process keeps writing and flushing
// a large file on the same disk. Each writer is a process of its own that saves through the
// register's repository, as the entry window does; the writers start together. Prints, per
// case and over the rounds, the worst and the median single save (the range of the rounds'
// figures in brackets) and the saves that failed. Fails when a save failed or when four
// writers on a quiet disk had a save of a second or more. Run by hand, on two cores:
//   flock /work/wt/measure.lock taskset -c 0,1 build/default/bench/writers_bench [saves] [rounds]
#include "BenchSupport.h"

#include <database/uDatabase.h>
#include <database/uDbConnectionFactory.h>
#include <framework/uAppDataDirectory.h>
#include <framework/uAppError.h>
#include <platform/uPlatform.h>
#include <register/uRevenueRegisterRepository.h>
#include <shell/uRevenueApp.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int DefaultSaves = 100;
constexpr int DefaultRounds = 3;
constexpr double QuietWorstLimitMs = 1000.0;
constexpr qint64 LoadFileBytes = 256LL * 1024 * 1024;
constexpr qint64 LoadChunkBytes = 4LL * 1024 * 1024;
constexpr int ChildPatienceMs = 900000;

TDbConnectionParams Params(const QString &AFile)
{
    return TRevenueApp::LocalConnectionParams(AFile);
}

// The program's database as the program makes it, with one person; her id, or 0.
int PrepareDatabase(const QString &AData, const QString &AFile)
{
    TAppDataDirectory::SetDataDirectoryOverride(AData);
    TPlatform::Overrides().CommonDocumentsFolder = QDir(AData).filePath(QStringLiteral("dok"));
    TRevenueApp::RegisterFunctions();
    TRevenueApp::ConfigureCompanies();
    TRevenueApp::RegisterModules();
    TRevenueSession session;
    session.ConfigFileName = TDbConnectionConfig::DefaultFileName();
    const TDbConnectionParams params = Params(AFile);
    TDbConnectionFactory::CreateSqliteDatabase(AFile);
    QString message;
    session.Database = std::make_shared<TdmDatabase>();
    bool prepared = session.Database->Connect(params);
    TCompany person;
    if (prepared) {
        TRevenueApp::StoreConnection(session, params);
        bool adminCreated = false;
        prepared = TRevenueApp::PrepareDatabase(session, adminCreated, message);
    }
    if (prepared)
        prepared = Bench::FillRegister(*session.Database, *session.Companies,
                                       {1000, 2019, 8, true, false}, person);
    else
        std::fprintf(stderr, "%s %s\n", qPrintable(message),
                     qPrintable(session.Database->LastError()));
    TRevenueApp::ReleaseSession(session);
    return prepared ? person.Id : 0;
}

// One writer: connects, says READY, waits for a line on its input, saves ASaves new entries
// one after another and prints DONE, the number of failed saves, the first failure's message
// on a line of its own, and the time of every save in milliseconds.
int Writer(const QString &AData, const QString &AFile, int APerson, int ASaves)
{
    TAppDataDirectory::SetDataDirectoryOverride(AData);
    TdmDatabase database;
    if (!database.Connect(Params(AFile))) {
        std::printf("ERROR %s\n", qPrintable(database.LastError()));
        return 3;
    }
    TRevenueRegisterRepository repository(&database.UniConnection(), APerson);
    std::printf("READY\n");
    std::fflush(stdout);
    char line[16] = {};
    if (!std::fgets(line, sizeof(line), stdin))
        return 3;
    std::vector<double> times;
    int failures = 0;
    QString first;
    for (int i = 0; i < ASaves; ++i) {
        TRevenueEntry entry;
        entry.SaleDate = QDate(2026, 1, 1).addDays(i % 365);
        entry.Amount = TMoney::FromGrosze(10000 + i);
        entry.Description = QStringLiteral("Sprzedaż %1 programu %2").arg(i).arg(::getpid());
        entry.Document = QStringLiteral("Paragon");
        times.push_back(Bench::Milliseconds([&] {
            try {
                repository.SaveEntry(entry, QStringLiteral("Admin"));
            } catch (const EAppError &e) {
                if (failures++ == 0)
                    first = e.Message();
            }
        }));
    }
    std::printf("DONE %d\n%s\n", failures, qPrintable(first));
    for (const double time : times)
        std::printf("%.3f\n", time);
    std::fflush(stdout);
    return 0;
}

// The load: rewrites a large file in chunks, each flushed to the disk, until it is killed.
int Load(const QString &AFile)
{
    const int handle =
        ::open(QFile::encodeName(AFile).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (handle < 0)
        return 3;
    const std::string chunk(static_cast<std::size_t>(LoadChunkBytes), 'x');
    std::printf("LOAD\n");
    std::fflush(stdout);
    for (qint64 offset = 0;; offset = (offset + LoadChunkBytes) % LoadFileBytes) {
        if (::pwrite(handle, chunk.data(), chunk.size(), offset) < 0 || ::fsync(handle) != 0)
            return 3;
    }
}

bool ReadLineIs(QProcess &AChild, const QByteArray &AExpected)
{
    while (!AChild.canReadLine())
        if (!AChild.waitForReadyRead(ChildPatienceMs))
            return false;
    const QByteArray line = AChild.readLine().trimmed();
    if (line != AExpected)
        std::fprintf(stderr, "child said: %s\n", line.constData());
    return line == AExpected;
}

struct TRound
{
    double WorstMs = 0;
    double MedianMs = 0;
    int Failures = 0;
    QString FirstFailure;
};

bool RunRound(const QString &AData, const QString &AFile, int APerson, int AWriters, int ASaves,
              TRound &ARound)
{
    const QString self = QCoreApplication::applicationFilePath();
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int i = 0; i < AWriters; ++i) {
        auto child = std::make_unique<QProcess>();
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child->start(self, {QStringLiteral("writer"), AData, AFile, QString::number(APerson),
                            QString::number(ASaves)});
        writers.push_back(std::move(child));
    }
    for (const auto &child : writers)
        if (!ReadLineIs(*child, "READY"))
            return false;
    for (const auto &child : writers)
        child->write("GO\n");
    std::vector<double> times;
    for (const auto &child : writers) {
        if (!child->waitForFinished(ChildPatienceMs) || child->exitCode() != 0) {
            std::fprintf(stderr, "a writer did not end properly\n");
            return false;
        }
        const QList<QByteArray> lines = child->readAllStandardOutput().split('\n');
        if (lines.size() < 2 || !lines.at(0).startsWith("DONE ")) {
            std::fprintf(stderr, "a writer said: %s\n", lines.value(0).constData());
            return false;
        }
        const int failures = lines.at(0).mid(5).toInt();
        if (failures > 0 && ARound.FirstFailure.isEmpty())
            ARound.FirstFailure = QString::fromUtf8(lines.at(1));
        ARound.Failures += failures;
        for (qsizetype i = 2; i < lines.size(); ++i)
            if (!lines.at(i).trimmed().isEmpty())
                times.push_back(lines.at(i).toDouble());
    }
    ARound.WorstMs = Bench::Max(times);
    ARound.MedianMs = Bench::Median(times);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 6 && args.at(1) == QLatin1String("writer"))
        return Writer(args.at(2), args.at(3), args.at(4).toInt(), args.at(5).toInt());
    if (args.size() == 3 && args.at(1) == QLatin1String("load"))
        return Load(args.at(2));
    const int saves = args.size() > 1 ? args.at(1).toInt() : DefaultSaves;
    const int rounds = args.size() > 2 ? args.at(2).toInt() : DefaultRounds;
    if (saves < 1 || rounds < 1)
        return std::fprintf(stderr, "usage: writers_bench [saves per writer] [rounds]\n"), 2;

    // On the disk of the build, not in a folder kept in memory: a save's time is its flushes.
    QTemporaryDir folder(QCoreApplication::applicationDirPath()
                         + QStringLiteral("/writers-XXXXXX"));
    const QString data = folder.filePath(QStringLiteral("dane"));
    const QString file = QDir(data).filePath(QStringLiteral("Kolvarina.db"));
    QDir().mkpath(data);
    const int person = PrepareDatabase(data, file);
    if (person == 0)
        return 2;

    std::printf("%d saves per writer, %d rounds; worst and median save in ms (range of the "
                "rounds), failed saves\n",
                saves, rounds);
    bool failed = false;
    for (const bool loaded : {false, true}) {
        for (const int writers : {2, 4, 8}) {
            std::vector<double> worst, median;
            int failures = 0;
            QString firstFailure;
            for (int round = 0; round < rounds; ++round) {
                QProcess load;
                if (loaded) {
                    load.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                    load.start(
                        QCoreApplication::applicationFilePath(),
                        {QStringLiteral("load"), folder.filePath(QStringLiteral("obciazenie"))});
                    if (!ReadLineIs(load, "LOAD"))
                        return 2;
                }
                TRound result;
                const bool ran = RunRound(data, file, person, writers, saves, result);
                if (loaded) {
                    load.kill();
                    load.waitForFinished();
                }
                if (!ran)
                    return 2;
                worst.push_back(result.WorstMs);
                median.push_back(result.MedianMs);
                failures += result.Failures;
                if (firstFailure.isEmpty())
                    firstFailure = result.FirstFailure;
            }
            std::printf("%-6s %d writers: worst %7.1f (%.1f-%.1f)  median %6.1f (%.1f-%.1f)  "
                        "failed %d\n",
                        loaded ? "fsync" : "quiet", writers, Bench::Median(worst),
                        Bench::Min(worst), Bench::Max(worst), Bench::Median(median),
                        Bench::Min(median), Bench::Max(median), failures);
            if (!firstFailure.isEmpty())
                std::printf("       first failure: %s\n", qPrintable(firstFailure));
            std::fflush(stdout);
            failed = failed || failures > 0
                     || (!loaded && writers == 4 && Bench::Max(worst) >= QuietWorstLimitMs);
        }
    }
    return failed ? 1 : 0;
}
