// Times the backup and the restore of the program's SQLite database holding 100 000 register
// entries against the command-line tools doing the same on the same file, side by side in one
// run: the backup (image, ZIP archive, the archive's entry read back) against the sqlite3
// command's VACUUM INTO followed by the zip command at the program's compression level (the
// fastest, "zip -1"), and the restore of that archive against unzip, the sqlite3 command's
// PRAGMA quick_check and the same safety copy the restore makes before it replaces the
// database (the current file zipped at that level). Prints the medians, the spread and the
// ratios, and fails when a ratio is above 2. Run by hand:
//   QT_QPA_PLATFORM=offscreen build/default/bench/backup_bench
#include "BenchSupport.h"

#include <database/uDatabase.h>
#include <database/uDbArchive.h>
#include <database/uDbConnectionFactory.h>
#include <database/uDbFileBackup.h>
#include <framework/uAppDataDirectory.h>
#include <framework/uApplication.h>
#include <platform/uPlatform.h>
#include <shell/uRevenueApp.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// The round number becomes the last digit of the day in the archive name, so the name keeps its
// form only up to 9 rounds.
constexpr int Rounds = 5;
// A multiple of Years, so that FillRegister puts the same 12500 entries in each year.
constexpr int EntryCount = 100000;
constexpr int Years = 8;
constexpr int FirstYear = 2019;
constexpr double Limit = 2.0;

// The program's own database, made as the program makes it, with one person and her entries
// over eight years.
bool PrepareDatabase(const QString &AData, TDbConnectionParams &AParams)
{
    // Both overrides come before any file name is asked for, so that the paths taken below can
    // follow them into the given folder.
    TAppDataDirectory::SetDataDirectoryOverride(AData);
    TPlatform::Overrides().CommonDocumentsFolder = QDir(AData).filePath(QStringLiteral("dok"));
    TRevenueApp::RegisterFunctions();
    TRevenueApp::ConfigureCompanies();
    TRevenueApp::RegisterModules();
    TRevenueSession session;
    session.ConfigFileName = TDbConnectionConfig::DefaultFileName();
    AParams = TRevenueApp::LocalConnectionParams(TRevenueApp::LocalDatabaseFileName());
    // SQLite creates a missing file but not a missing folder.
    QDir().mkpath(QFileInfo(AParams.Database).absolutePath());
    TDbConnectionFactory::CreateSqliteDatabase(AParams.Database);
    QString message;
    bool prepared = TRevenueApp::SaveDefaultConnection(session.ConfigFileName, AParams, message);
    // Created even when saving the connection failed, because the error branch below asks it for
    // LastError. The && then skips Connect.
    session.Database = std::make_shared<TdmDatabase>();
    prepared = prepared && session.Database->Connect(AParams);
    if (prepared) {
        TRevenueApp::StoreConnection(session, AParams);
        bool adminCreated = false;
        prepared = TRevenueApp::PrepareDatabase(session, adminCreated, message);
    }
    if (prepared) {
        TCompany person;
        // The braces follow the field order of TRegisterFill: numbered texts on, varied amounts
        // off. FillRegister reports its own failure, so the else branch speaks only for the steps
        // before it.
        prepared = Bench::FillRegister(*session.Database, *session.Companies,
                                       {EntryCount, FirstYear, Years, true, false}, person);
    } else {
        std::fprintf(stderr, "%s %s\n", qPrintable(message),
                     qPrintable(session.Database->LastError()));
    }
    // Reached on success and on failure alike. The timed rounds do not use this session; they work
    // from AParams and the file.
    TRevenueApp::ReleaseSession(session);
    return prepared;
}

} // namespace

// Exits with 0 when both ratios are within Limit, 1 when one is above it, and 2 when something
// could not be prepared or run, so a failed measurement is not mistaken for a slow one.
int main(int argc, char *argv[])
{
    TApplication app(argc, argv);
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    const QString zip = QStandardPaths::findExecutable(QStringLiteral("zip"));
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    // Checked before the database is filled, so that a missing command ends the run at once.
    if (sqlite3.isEmpty() || zip.isEmpty() || unzip.isEmpty()) {
        std::fprintf(stderr, "the sqlite3, zip and unzip commands are needed\n");
        return 2;
    }
    // Holds the database, the archives and the images of both sides, and removes them when main
    // returns.
    QTemporaryDir folder;
    TDbConnectionParams params;
    if (!PrepareDatabase(folder.filePath(QStringLiteral("dane")), params))
        return 2;
    const QString database = params.Database;
    const QString ours = folder.filePath(QStringLiteral("program"));
    const QString tools = folder.filePath(QStringLiteral("narzedzia"));
    QDir().mkpath(ours);
    QDir().mkpath(tools);

    std::vector<double> backup, toolsBackup, restore, toolsRestore;
    // Where the time of the program's own backup and restore goes, step by step.
    std::map<std::string, std::vector<double>> steps;
    auto stepStart = std::chrono::steady_clock::now();
    // Files the time since the previous mark under the name of the step now reached, so a figure
    // belongs to the work before that name. With marks A at 40 ms and B at 100 ms, A gets 40 and B
    // gets 60. What follows the last mark is not recorded. The hook holds references to steps and
    // stepStart, which must outlive its calls.
    DbBackupStepHookForTests = [&](const char *AStep) {
        const auto now = std::chrono::steady_clock::now();
        steps[AStep].push_back(std::chrono::duration<double, std::milli>(now - stepStart).count());
        stepStart = now;
    };
    QString lastArchive;
    for (int round = 0; round < Rounds; ++round) {
        const QString archive =
            QDir(ours).filePath(QStringLiteral("Kolvarina_2026010%1_120000.zip").arg(round + 1));
        QString error;
        bool done = false;
        // Set again right before each of the program's runs, or the first step would also count
        // the time of the tools that ran in between.
        stepStart = std::chrono::steady_clock::now();
        backup.push_back(
            Bench::Milliseconds([&] { done = TDbFileBackup::Backup(params, archive, error); }));
        // The comma operator prints the message and then returns 2, not the count that fprintf
        // gives.
        if (!done)
            return std::fprintf(stderr, "backup: %s\n", qPrintable(error)), 2;
        lastArchive = archive;

        // Names of their own for each round: VACUUM INTO refuses a file that already has content,
        // and zip would update an existing archive instead of writing a new one.
        const QString image = QDir(tools).filePath(QStringLiteral("obraz%1.db").arg(round));
        const QString toolsArchive = QDir(tools).filePath(QStringLiteral("obraz%1.zip").arg(round));
        done = false;
        // The time includes starting the two processes. The && leaves zip out when the image was
        // not made, and done carries the result out of the timed call.
        toolsBackup.push_back(Bench::Milliseconds([&] {
            done =
                Bench::RunChild(sqlite3, {database, QStringLiteral("VACUUM INTO '%1'").arg(image)})
                && Bench::RunChild(zip, {QStringLiteral("-q"), QStringLiteral("-1"),
                                         QStringLiteral("-j"), toolsArchive, image});
        }));
        if (!done)
            return 2;
        // Only the archive is needed from here on; the restore below unpacks the image again from
        // it.
        QFile::remove(image);

        TDbRestoreResult result;
        stepStart = std::chrono::steady_clock::now();
        // Restores the archive made in this same round, so the next round's backup starts from the
        // same entries.
        restore.push_back(Bench::Milliseconds([&] {
            result = TDbFileBackup::Restore(params, archive, ours, TDbMaintenanceProgress());
        }));
        if (!result.Success)
            return std::fprintf(stderr, "restore: %s\n", qPrintable(result.Message)), 2;

        const QString unpacked = QDir(tools).filePath(QStringLiteral("rozpakowane"));
        const QString safety =
            QDir(tools).filePath(QStringLiteral("przed_odtworzeniem%1.zip").arg(round));
        done = false;
        // Since -j stored the image without its folders, it unpacks under its bare file name,
        // which the check then opens. The -o keeps unzip from stopping to ask about an existing
        // file. These commands only read the program's database, so it stays as the restore above
        // left it.
        toolsRestore.push_back(Bench::Milliseconds([&] {
            done =
                Bench::RunChild(unzip, {QStringLiteral("-q"), QStringLiteral("-o"), toolsArchive,
                                        QStringLiteral("-d"), unpacked})
                && Bench::RunChild(sqlite3, {QDir(unpacked).filePath(QFileInfo(image).fileName()),
                                             QStringLiteral("PRAGMA quick_check")})
                && Bench::RunChild(zip, {QStringLiteral("-q"), QStringLiteral("-1"),
                                         QStringLiteral("-j"), safety, database});
        }));
        if (!done)
            return 2;
        // Done outside the timed part. Each round's image has another name, so without this the
        // unpacked databases would pile up.
        QDir(unpacked).removeRecursively();
    }

    // Medians are divided, not single rounds, so one slow round out of five hardly moves the
    // verdict: 300 ms against 200 ms gives 1.50.
    const double backupRatio = Bench::Median(backup) / Bench::Median(toolsBackup);
    const double restoreRatio = Bench::Median(restore) / Bench::Median(toolsRestore);
    std::printf("database: %d entries, %.1f MB; archive %.1f MB; %d rounds\n", EntryCount,
                double(QFileInfo(database).size()) / 1048576.0,
                double(QFileInfo(lastArchive).size()) / 1048576.0, Rounds);
    std::printf("backup  (image, ZIP, check):        median %.0f ms (%.0f-%.0f)\n",
                Bench::Median(backup), Bench::Min(backup), Bench::Max(backup));
    std::printf("sqlite3 VACUUM INTO + zip -1:       median %.0f ms (%.0f-%.0f)\n",
                Bench::Median(toolsBackup), Bench::Min(toolsBackup), Bench::Max(toolsBackup));
    std::printf("restore (safety archive, unpack, check, swap): median %.0f ms (%.0f-%.0f)\n",
                Bench::Median(restore), Bench::Min(restore), Bench::Max(restore));
    std::printf(
        "unzip + sqlite3 PRAGMA quick_check + zip -1 of the current file: median %.0f ms (%.0f-%.0f)\n",
        Bench::Median(toolsRestore), Bench::Min(toolsRestore), Bench::Max(toolsRestore));
    // The map lists the steps by name, not in the order they ran. A name reached by both the
    // backup and the restore has the figures of both in one list, which the printed count shows.
    for (const auto &[name, figures] : steps)
        std::printf("  step before \"%s\": median %.0f ms over %zu\n", name.c_str(),
                    Bench::Median(figures), figures.size());
    std::printf("ratios: backup %.2f, restore %.2f (allowed %.1f)\n", backupRatio, restoreRatio,
                Limit);
    // A ratio of exactly 2.0 still passes, and both have to.
    return backupRatio <= Limit && restoreRatio <= Limit ? 0 : 1;
}
