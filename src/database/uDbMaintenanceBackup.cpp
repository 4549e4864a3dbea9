// The backup, verification, listing and restore operations of TDbMaintenance.

#include "uDatabase.h"
#include "uDbMaintenance.h"

#include <framework/uAppGuard.h>
#include <framework/uFormat.h>
#include <framework/uLogger.h>
#include <framework/uStringUtils.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

namespace {

// The statements of the server's backups, in one place.
const QString SqlBackup = QStringLiteral(
    "BACKUP DATABASE %1 TO DISK = :plik WITH COPY_ONLY, INIT, CHECKSUM%2, NAME = :opis");
const QString SqlVerifyBackup =
    QStringLiteral("RESTORE VERIFYONLY FROM DISK = :plik WITH CHECKSUM");
const QString SqlDeleteFile = QStringLiteral("EXEC master.dbo.xp_delete_file 0, :plik");
const QString SqlDefaultBackupPath =
    QStringLiteral("SELECT CAST(SERVERPROPERTY('InstanceDefaultBackupPath') AS NVARCHAR(4000))");
const QString SqlMasterFile = QStringLiteral(
    "SELECT physical_name FROM sys.master_files WHERE database_id = 1 AND file_id = 1");
// The shown size is the one on the disk: a compressed backup's own size when there is one.
const QString SqlHistory = QStringLiteral(
    "SELECT TOP 100 bmf.physical_device_name, bs.database_name, bs.backup_finish_date, COALESCE(bs.compressed_backup_size, bs.backup_size), bs.name, bs.position FROM msdb.dbo.backupset bs JOIN msdb.dbo.backupmediafamily bmf ON bmf.media_set_id = bs.media_set_id WHERE bs.database_name = :baza AND bs.type = 'D' ORDER BY bs.backup_finish_date DESC, bs.backup_set_id DESC");
const QString SqlDirTree = QStringLiteral("EXEC master.sys.xp_dirtree :katalog, 1, 1");
const QString SqlHeaderOnly = QStringLiteral("RESTORE HEADERONLY FROM DISK = :plik");
const QString SqlVerifySet =
    QStringLiteral("RESTORE VERIFYONLY FROM DISK = :plik WITH FILE = :pozycja");
const QString SqlServerMajorVersion =
    QStringLiteral("SELECT CAST(SERVERPROPERTY('ProductMajorVersion') AS INT)");
const QString SqlDatabaseState =
    QStringLiteral("SELECT state_desc FROM sys.databases WHERE name = :baza");
const QString SqlOtherSessions = QStringLiteral(
    "SELECT session_id, login_name, host_name, program_name FROM sys.dm_exec_sessions WHERE database_id = DB_ID(:baza) AND session_id <> @@SPID ORDER BY session_id");
const QString SqlDatabaseFiles = QStringLiteral(
    "SELECT type, physical_name FROM sys.master_files WHERE database_id = DB_ID(:baza) ORDER BY file_id");
const QString SqlFileList =
    QStringLiteral("RESTORE FILELISTONLY FROM DISK = :plik WITH FILE = :pozycja");
// One batch: a session that connects between two statements could take the only place a
// single-user database has, and the restore would fail.
const QString SqlSingleUser =
    QStringLiteral("ALTER DATABASE %1 SET SINGLE_USER WITH ROLLBACK IMMEDIATE; ");
const QString SqlRestore =
    QStringLiteral("RESTORE DATABASE %1 FROM DISK = :plik WITH FILE = :pozycja, REPLACE, RECOVERY");
const QString SqlMultiUser = QStringLiteral("ALTER DATABASE %1 SET MULTI_USER");

const QString CaptionBackup = QStringLiteral("Kopia bazy danych");
const QString CaptionDirectory = QStringLiteral("Odczyt katalogu kopii");
const QString CaptionHistory = QStringLiteral("Odczyt historii kopii");
const QString CaptionList = QStringLiteral("Lista kopii w katalogu");
const QString CaptionDelete = QStringLiteral("Usunięcie kopii");
const QString CaptionRestore = QStringLiteral("Odtworzenie bazy danych");

const QString StageCheck = QStringLiteral("sprawdzenie pliku kopii");
const QString StageSafety = QStringLiteral("kopia bezpieczeństwa bieżącej bazy");
const QString StageRestore = QStringLiteral("odtworzenie kopii");

// At most this many other sessions are named in the question; the count is always given.
constexpr int NamedSessions = 5;

std::mutex &ClockLock()
{
    static std::mutex lock;
    return lock;
}

std::function<QDateTime()> &NowForTests()
{
    static std::function<QDateTime()> now;
    return now;
}

std::function<qint64()> &MonotonicForTests()
{
    static std::function<qint64()> clock;
    return clock;
}

TDbParams FileParam(const QString &AFileName)
{
    return {{QStringLiteral("plik"), AFileName}};
}

TDbParams SetParams(const QString &AFileName, int APosition)
{
    return {{QStringLiteral("plik"), AFileName}, {QStringLiteral("pozycja"), APosition}};
}

void Report(const TDbMaintenanceProgress &AProgress, const QString &AText)
{
    if (AProgress)
        AProgress(AText);
}

// The backup set that a restore works on, from the file's header.
struct TBackupSet
{
    int Position = 0;
    QString DatabaseName;
    int SoftwareVersionMajor = 0;
};

TBackupSet ChooseBackupSet(TDbConnection &AConnection, const QString &AFileName, int APosition)
{
    const TDbResultSet header = AConnection.Query(SqlHeaderOnly, FileParam(AFileName));
    QList<TBackupSet> sets;
    for (qsizetype row = 0; row < header.RowCount(); ++row) {
        TBackupSet set;
        set.Position = TDbValue::ToInt(header.Value(row, QStringLiteral("Position")));
        set.DatabaseName = TDbValue::ToString(header.Value(row, QStringLiteral("DatabaseName")));
        set.SoftwareVersionMajor =
            TDbValue::ToInt(header.Value(row, QStringLiteral("SoftwareVersionMajor")));
        sets.append(set);
    }
    if (APosition > 0) {
        for (const TBackupSet &set : std::as_const(sets)) {
            if (set.Position == APosition)
                return set;
        }
        throw EDbError(Format(QStringLiteral("w pliku kopii nie ma kopii numer %d"), {APosition}));
    }
    if (sets.isEmpty())
        throw EDbError(QStringLiteral("plik kopii nie zawiera kopii bazy danych"));
    // A file written by another tool may hold several backups; restoring the first of them
    // without being asked could bring back data much older than the user chose.
    if (sets.size() > 1)
        throw EDbError(
            Format(QStringLiteral("plik kopii zawiera %d %s bazy - wybierz kopię z historii kopii"),
                   {static_cast<int>(sets.size()),
                    TStringUtils::PolishPlural(sets.size(), QStringLiteral("kopię"),
                                               QStringLiteral("kopie"), QStringLiteral("kopii"))}));
    return sets.first();
}

QString SessionText(const QVariantList &ARow)
{
    const QString login = TStringUtils::Trim(TDbValue::ToString(ARow.value(1)));
    const QString host = TStringUtils::Trim(TDbValue::ToString(ARow.value(2)));
    const QString program = TStringUtils::Trim(TDbValue::ToString(ARow.value(3)));
    QString text = login.isEmpty() ? QStringLiteral("?") : login;
    if (!host.isEmpty())
        text += QStringLiteral(" na komputerze ") + host;
    if (!program.isEmpty())
        text += QStringLiteral(" (") + program + QStringLiteral(")");
    return text;
}

// A name in the folder that no file of the listing has: the name itself, else "_2", "_3",
// ... before its extension, so a safety backup never replaces an older one.
QString FreeName(const QString &AFileName, const QStringList &ATaken)
{
    const QString folder = TDbServerPath::FolderOf(AFileName);
    const QString name = TDbServerPath::FileNameOf(AFileName);
    const QString extension = TDbServerPath::ExtensionOf(name);
    const QString stem = name.left(name.size() - extension.size());
    const auto taken = [&ATaken](const QString &ACandidate) {
        return ATaken.contains(ACandidate, Qt::CaseInsensitive);
    };
    if (!taken(name))
        return AFileName;
    for (int n = 2;; ++n) {
        const QString candidate = stem + QLatin1Char('_') + QString::number(n) + extension;
        if (!taken(candidate))
            return TDbServerPath::Join(folder, candidate);
    }
}

} // namespace

void AddBackupInfo(TDbBackupList &AList, const TDbBackupInfo &AInfo)
{
    AList.append(AInfo);
}

int BackupInfoCount(const TDbBackupList &AList)
{
    return static_cast<int>(AList.size());
}

bool TDbServerPath::IsSeparator(QChar AChar)
{
    return AChar == QLatin1Char('\\') || AChar == QLatin1Char('/');
}

QString TDbServerPath::WithSeparator(const QString &AFolder)
{
    if (!AFolder.isEmpty() && IsSeparator(AFolder.back()))
        return AFolder;
    const bool slash = AFolder.contains(QLatin1Char('/')) && !AFolder.contains(QLatin1Char('\\'));
    return AFolder + (slash ? QLatin1Char('/') : QLatin1Char('\\'));
}

QString TDbServerPath::Join(const QString &AFolder, const QString &AName)
{
    return WithSeparator(AFolder) + AName;
}

QString TDbServerPath::FolderOf(const QString &APath)
{
    for (qsizetype i = APath.size() - 1; i >= 0; --i) {
        if (IsSeparator(APath.at(i)))
            return APath.left(i);
    }
    return QString();
}

QString TDbServerPath::FileNameOf(const QString &APath)
{
    for (qsizetype i = APath.size() - 1; i >= 0; --i) {
        if (IsSeparator(APath.at(i)))
            return APath.mid(i + 1);
    }
    return APath;
}

QString TDbServerPath::ExtensionOf(const QString &APath)
{
    const QString name = FileNameOf(APath);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot);
}

bool TDbServerPath::SameFolder(const QString &AFolder1, const QString &AFolder2)
{
    const auto normal = [](const QString &AFolder) {
        QString folder = WithSeparator(TStringUtils::Trim(AFolder));
        folder.replace(QLatin1Char('/'), QLatin1Char('\\'));
        return folder;
    };
    return normal(AFolder1).compare(normal(AFolder2), Qt::CaseInsensitive) == 0;
}

QString BackupFileName(const QString &ADirectory, const QString &ADatabase, const QDateTime &ATime,
                       const QString &ASuffix)
{
    const QString name = TDbMaintenance::BackupDatabaseName(ADatabase);
    if (name.isEmpty())
        return QString();
    QString file = name + QLatin1Char('_') + ATime.toString(QStringLiteral("yyyyMMdd_HHmmss"));
    if (!ASuffix.isEmpty())
        file += QLatin1Char('_') + ASuffix;
    return TDbServerPath::Join(ADirectory, file + QStringLiteral(".bak"));
}

bool SupportsBackupCompression(const TDbServerInfo &AInfo)
{
    const QStringList parts = AInfo.ProductVersion.split(QLatin1Char('.'));
    if (parts.size() < 2)
        return false;
    bool majorOk = false;
    bool minorOk = false;
    const int major = parts.at(0).toInt(&majorOk);
    const int minor = parts.at(1).toInt(&minorOk);
    if (!majorOk || !minorOk || major * 100 + minor < 1050)
        return false;
    if (AInfo.EngineEdition == 3)
        return true;
    if (AInfo.EngineEdition == 2)
        return !AInfo.Edition.contains(QStringLiteral("Web"), Qt::CaseInsensitive);
    return false;
}

QDateTime TDbMaintenance::Now()
{
    std::function<QDateTime()> now;
    {
        std::lock_guard lock(ClockLock());
        now = NowForTests();
    }
    return now ? now() : QDateTime::currentDateTime();
}

void TDbMaintenance::SetNowForTests(std::function<QDateTime()> ANow)
{
    std::lock_guard lock(ClockLock());
    NowForTests() = std::move(ANow);
}

qint64 TDbMaintenance::MonotonicMs()
{
    std::function<qint64()> clock;
    {
        std::lock_guard lock(ClockLock());
        clock = MonotonicForTests();
    }
    if (clock)
        return clock();
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.elapsed();
}

void TDbMaintenance::SetMonotonicClockForTests(std::function<qint64()> AClock)
{
    std::lock_guard lock(ClockLock());
    MonotonicForTests() = std::move(AClock);
}

QString TDbMaintenance::BackupDatabaseName(const QString &ADatabase)
{
    const QString plain = TdmDatabase::RemovePolishAccents(ADatabase);
    QString name;
    for (const QChar c : plain) {
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_'))
            name += c;
    }
    return name;
}

void TDbMaintenance::BackupDatabaseOn(TDbConnection &AConnection, const QString &ADatabase,
                                      const QString &AFileName, bool ACompress)
{
    if (!DatabaseExistsOn(AConnection, ADatabase))
        throw EDbError(Format(QStringLiteral("baza %s nie istnieje na serwerze"), {ADatabase}));
    QString compression;
    if (ACompress && SupportsBackupCompression(ReadServerInfoOn(AConnection)))
        compression = QStringLiteral(", COMPRESSION");
    AConnection.Exec(SqlBackup.arg(QuoteIdentifier(ADatabase), compression),
                     {{QStringLiteral("plik"), AFileName},
                      {QStringLiteral("opis"),
                       Format(QStringLiteral("%s - kopia pełna (QVR Software)"), {ADatabase})}});
    try {
        AConnection.Exec(SqlVerifyBackup, FileParam(AFileName));
    } catch (const EDbError &) {
        // A file that failed its check must never count as a backup, nor be kept by the
        // retention in place of a good one.
        try {
            AConnection.Exec(SqlDeleteFile, FileParam(AFileName));
        } catch (const EDbError &e) {
            TLogger::Warning(Format(QStringLiteral("Nie usunięto niesprawdzonej kopii %s: %s"),
                                    {AFileName, e.Message()}));
        }
        throw;
    }
}

bool TDbMaintenance::Backup(const TDbConnectionParams &AParams, const QString &AFileName,
                            QString &AError, bool ACompress)
{
    AError.clear();
    if (TStringUtils::Trim(AParams.Database).isEmpty()) {
        AError = QStringLiteral("Kopia bazy danych: wybierz bazę.");
        return false;
    }
    if (TStringUtils::Trim(AFileName).isEmpty()) {
        AError = QStringLiteral("Kopia bazy danych: podaj plik kopii.");
        return false;
    }
    return RunOnMaster(
        AParams, CaptionBackup,
        [&](TDbConnection &AConnection) {
            BackupDatabaseOn(AConnection, AParams.Database, AFileName, ACompress);
        },
        AError, BackupQueryTimeoutSeconds);
}

QString TDbMaintenance::ServerBackupDirectory(TDbConnection &AConnection)
{
    const QString path = TDbValue::ToString(AConnection.Value(SqlDefaultBackupPath));
    if (!path.isEmpty())
        return path;
    return TDbServerPath::FolderOf(TDbValue::ToString(AConnection.Value(SqlMasterFile)));
}

bool TDbMaintenance::DefaultBackupDirectory(const TDbConnectionParams &AParams, QString &ADirectory,
                                            QString &AError)
{
    ADirectory.clear();
    QString directory;
    const bool ran = RunOnMaster(
        AParams, CaptionDirectory,
        [&directory](TDbConnection &AConnection) {
            directory = ServerBackupDirectory(AConnection);
        },
        AError);
    if (ran)
        ADirectory = directory;
    return ran;
}

bool TDbMaintenance::GetBackupHistory(const TDbConnectionParams &AParams, TDbBackupList &AList,
                                      QString &AError)
{
    AList.clear();
    TDbBackupList list;
    const bool ran = RunOnMaster(
        AParams, CaptionHistory,
        [&](TDbConnection &AConnection) {
            const TDbResultSet rows =
                AConnection.Query(SqlHistory, {{QStringLiteral("baza"), AParams.Database}});
            for (const QVariantList &row : rows.Rows) {
                TDbBackupInfo info;
                info.FileName = TDbValue::ToString(row.value(0));
                info.DatabaseName = TDbValue::ToString(row.value(1));
                info.FinishedAt = TDbValue::ToDateTime(row.value(2));
                info.SizeBytes = std::llround(TDbValue::ToString(row.value(3)).toDouble());
                info.Description = TDbValue::ToString(row.value(4));
                info.Position = TDbValue::ToInt(row.value(5));
                AddBackupInfo(list, info);
            }
        },
        AError);
    if (ran)
        AList = list;
    return ran;
}

QStringList TDbMaintenance::ListFilesOn(TDbConnection &AConnection, const QString &ADirectory)
{
    const TDbResultSet rows =
        AConnection.Query(SqlDirTree, {{QStringLiteral("katalog"), ADirectory}});
    QStringList files;
    for (const QVariantList &row : rows.Rows) {
        if (TDbValue::ToInt(row.value(2)) == 1)
            files.append(TDbServerPath::FileNameOf(TDbValue::ToString(row.value(0))));
    }
    return files;
}

QStringList TDbMaintenance::ListBackupFilesOn(TDbConnection &AConnection, const QString &ADirectory)
{
    QStringList files;
    const QStringList names = ListFilesOn(AConnection, ADirectory);
    for (const QString &name : names) {
        if (TDbServerPath::ExtensionOf(name).compare(QStringLiteral(".bak"), Qt::CaseInsensitive)
            == 0)
            files.append(name);
    }
    return files;
}

bool TDbMaintenance::ExistingBackups(const TDbConnectionParams &AParams, const TDbBackupList &AList,
                                     TDbBackupList &AExisting, QString &AError)
{
    AExisting.clear();
    AError.clear();
    if (AList.isEmpty())
        return true;
    TDbBackupList existing;
    const bool ran = RunOnMaster(
        AParams, CaptionHistory,
        [&](TDbConnection &AConnection) {
            // Each folder is listed once; most backups of a database share one.
            QList<std::pair<QString, std::optional<QStringList>>> listed;
            for (const TDbBackupInfo &info : AList) {
                const QString folder = TDbServerPath::FolderOf(info.FileName);
                if (folder.isEmpty())
                    continue;
                auto found = std::find_if(listed.begin(), listed.end(), [&folder](const auto &A) {
                    return TDbServerPath::SameFolder(A.first, folder);
                });
                if (found == listed.end()) {
                    std::optional<QStringList> files;
                    try {
                        files = ListFilesOn(AConnection, folder);
                    } catch (const EDbError &) {
                        // A device that is no folder (a tape, an address), a folder closed to
                        // the server's account, or a server that lets nobody list folders:
                        // what is there cannot be known, so the server's history is taken at
                        // its word rather than every backup there counted as lost.
                    }
                    listed.append({folder, files});
                    found = listed.end() - 1;
                }
                if (!found->second
                    || found->second->contains(TDbServerPath::FileNameOf(info.FileName),
                                               Qt::CaseInsensitive))
                    existing.append(info);
            }
        },
        AError);
    if (ran)
        AExisting = existing;
    return ran;
}

QStringList TDbMaintenance::BackupDatabaseNamesOn(TDbConnection &AConnection,
                                                  const QString &AFileName)
{
    const TDbResultSet header = AConnection.Query(SqlHeaderOnly, FileParam(AFileName));
    QStringList names;
    for (qsizetype row = 0; row < header.RowCount(); ++row)
        names.append(TDbValue::ToString(header.Value(row, QStringLiteral("DatabaseName"))));
    return names;
}

bool TDbMaintenance::ListBackupFiles(const TDbConnectionParams &AParams, const QString &ADirectory,
                                     QStringList &AFiles, QString &AError)
{
    AFiles.clear();
    AError.clear();
    if (TStringUtils::Trim(ADirectory).isEmpty()) {
        AError = QStringLiteral("Lista kopii: podaj katalog.");
        return false;
    }
    QStringList files;
    const bool ran = RunOnMaster(
        AParams, CaptionList,
        [&](TDbConnection &AConnection) { files = ListBackupFilesOn(AConnection, ADirectory); },
        AError);
    if (ran)
        AFiles = files;
    return ran;
}

bool TDbMaintenance::DeleteBackupFile(const TDbConnectionParams &AParams, const QString &AFileName,
                                      QString &AError)
{
    AError.clear();
    if (TDbServerPath::ExtensionOf(AFileName).compare(QStringLiteral(".bak"), Qt::CaseInsensitive)
        != 0) {
        AError = Format(QStringLiteral("Usunięcie kopii: plik %s nie jest plikiem kopii (%s)."),
                        {AFileName, QStringLiteral(".bak")});
        return false;
    }
    return RunOnMaster(
        AParams, CaptionDelete,
        [&](TDbConnection &AConnection) { AConnection.Exec(SqlDeleteFile, FileParam(AFileName)); },
        AError);
}

TDbRestoreResult TDbMaintenance::Restore(const TDbConnectionParams &AParams,
                                         const QString &AFileName, const QString &ASafetyDirectory,
                                         const TDbMaintenanceProgress &AProgress,
                                         const TDbRestoreOptions &AOptions)
{
    TDbRestoreResult result;
    const QString database = TStringUtils::Trim(AParams.Database);
    if (database.isEmpty()) {
        result.Message = QStringLiteral("Odtworzenie bazy danych: wybierz bazę.");
        return result;
    }
    if (TStringUtils::Trim(AFileName).isEmpty()) {
        result.Message = QStringLiteral("Odtworzenie bazy danych: wybierz plik kopii.");
        return result;
    }

    QString stage;
    QString safetyFile;
    bool restoreStarted = false;
    // Not empty when the database was not online and the administrator let the restore go
    // on without a safety backup.
    QString offlineState;
    QString multiUserError;
    TDbRestoreQuestion question = TDbRestoreQuestion::None;
    QString questionText;
    QString error;
    const bool ok = RunOnMaster(
        AParams, CaptionRestore,
        [&](TDbConnection &AConnection) {
            stage = StageCheck;
            Report(AProgress, QStringLiteral("Sprawdzanie pliku kopii..."));
            if (!DatabaseExistsOn(AConnection, database))
                throw EDbError(Format(
                    QStringLiteral("baza %s nie istnieje - utwórz ją, a potem odtwórz kopię"),
                    {database}));
            const TBackupSet set = ChooseBackupSet(AConnection, AFileName, AOptions.Position);
            AConnection.Exec(SqlVerifySet, SetParams(AFileName, set.Position));
            const int serverMajor = TDbValue::ToInt(AConnection.Value(SqlServerMajorVersion));
            if (serverMajor < set.SoftwareVersionMajor)
                throw EDbError(
                    Format(QStringLiteral(
                               "kopia pochodzi z nowszej wersji SQL Server (%d) niż serwer (%d)"),
                           {set.SoftwareVersionMajor, serverMajor}));
            if (!AOptions.AllowOtherDatabase
                && TStringUtils::Trim(set.DatabaseName).compare(database, Qt::CaseInsensitive)
                       != 0) {
                question = TDbRestoreQuestion::OtherDatabase;
                questionText = Format(
                    QStringLiteral(
                        "Plik kopii %s zawiera kopię bazy %s, a odtwarzana jest baza %s. Zastąpić dane bazy %s danymi bazy %s?"),
                    {AFileName, set.DatabaseName, database, database, set.DatabaseName});
                return;
            }
            const QString state = TStringUtils::Trim(TDbValue::ToString(
                AConnection.Value(SqlDatabaseState, {{QStringLiteral("baza"), database}})));
            const bool online = state.compare(QStringLiteral("ONLINE"), Qt::CaseInsensitive) == 0;
            if (!online) {
                // A restore that failed half-way leaves the database restoring or suspect: no
                // backup of it can be made, and only a restore brings it back.
                if (!AOptions.SkipSafetyBackup) {
                    question = TDbRestoreQuestion::SkipSafetyBackup;
                    questionText = Format(
                        QStringLiteral(
                            "Baza %s jest w stanie %s - nie można wykonać jej kopii bezpieczeństwa przed odtworzeniem. Odtworzyć bazę bez kopii bezpieczeństwa?"),
                        {database, state});
                    return;
                }
                offlineState = state;
            } else {
                const TDbResultSet sessions =
                    AConnection.Query(SqlOtherSessions, {{QStringLiteral("baza"), database}});
                if (!sessions.IsEmpty() && !AOptions.EndSessions) {
                    QStringList names;
                    for (qsizetype i = 0; i < sessions.RowCount() && i < NamedSessions; ++i)
                        names.append(SessionText(sessions.Rows.at(i)));
                    if (sessions.RowCount() > NamedSessions)
                        names.append(QStringLiteral("..."));
                    question = TDbRestoreQuestion::EndSessions;
                    questionText = Format(
                        QStringLiteral(
                            "Z bazą %s pracują inne sesje: %d (%s). Odtworzenie zakończy je, a ich niezapisane zmiany zostaną wycofane. Kontynuować?"),
                        {database, static_cast<int>(sessions.RowCount()),
                         names.join(QStringLiteral(", "))});
                    return;
                }
            }

            stage = StageSafety;
            if (online) {
                Report(AProgress, QStringLiteral("Kopia bezpieczeństwa bieżącej bazy..."));
                QString folder = TStringUtils::Trim(ASafetyDirectory);
                if (folder.isEmpty())
                    folder = ServerBackupDirectory(AConnection);
                const QString planned =
                    BackupFileName(folder, database, Now(), QStringLiteral("przed_odtworzeniem"));
                if (planned.isEmpty())
                    throw EDbError(Format(
                        QStringLiteral(
                            "nazwa bazy %s nie zawiera znaków dozwolonych w nazwie pliku kopii (A-Z, a-z, 0-9, _)"),
                        {database}));
                safetyFile = FreeName(planned, ListBackupFilesOn(AConnection, folder));
                BackupDatabaseOn(AConnection, database, safetyFile, true);
            }

            stage = StageRestore;
            QString dataPath;
            QString logPath;
            const TDbResultSet files =
                AConnection.Query(SqlDatabaseFiles, {{QStringLiteral("baza"), database}});
            for (const QVariantList &row : files.Rows) {
                const int type = TDbValue::ToInt(row.value(0));
                if (type == 0 && dataPath.isEmpty())
                    dataPath = TDbValue::ToString(row.value(1));
                else if (type == 1 && logPath.isEmpty())
                    logPath = TDbValue::ToString(row.value(1));
            }
            TDbParams params = SetParams(AFileName, set.Position);
            QString moves;
            bool dataMoved = false;
            bool logMoved = false;
            const TDbResultSet list = AConnection.Query(SqlFileList, params);
            for (qsizetype row = 0; row < list.RowCount(); ++row) {
                const QString type = TDbValue::ToString(list.Value(row, QStringLiteral("Type")));
                QString target;
                if (!dataMoved && type.compare(QStringLiteral("D"), Qt::CaseInsensitive) == 0) {
                    dataMoved = true;
                    target = dataPath;
                } else if (!logMoved
                           && type.compare(QStringLiteral("L"), Qt::CaseInsensitive) == 0) {
                    logMoved = true;
                    target = logPath;
                }
                if (target.isEmpty())
                    continue;
                const QString n = QString::number(params.size());
                moves += QStringLiteral(", MOVE :logiczny%1 TO :fizyczny%1").arg(n);
                params.append({QStringLiteral("logiczny") + n,
                               TDbValue::ToString(list.Value(row, QStringLiteral("LogicalName")))});
                params.append({QStringLiteral("fizyczny") + n, target});
            }

            Report(
                AProgress,
                QStringLiteral("Odtwarzanie bazy - pozostali użytkownicy zostaną rozłączeni..."));
            const QString quoted = QuoteIdentifier(database);
            const QString batch =
                (online ? SqlSingleUser.arg(quoted) : QString()) + SqlRestore.arg(quoted) + moves;
            restoreStarted = true;
            const auto multiUser = [&] {
                if (!online)
                    return;
                try {
                    if (DatabaseExistsOn(AConnection, database))
                        AConnection.Exec(SqlMultiUser.arg(quoted));
                } catch (const std::exception &e) {
                    multiUserError = TAppGuard::ErrorText(e);
                }
            };
            try {
                AConnection.ExecBatch(batch, params);
            } catch (...) {
                multiUser();
                throw;
            }
            multiUser();
        },
        error, BackupQueryTimeoutSeconds);

    if (!multiUserError.isEmpty())
        TLogger::Error(Format(
            QStringLiteral(
                "Odtworzenie bazy danych: baza %s pozostała w trybie jednego użytkownika: %s"),
            {database, multiUserError}));
    result.SafetyBackupFile = safetyFile;
    if (ok && question != TDbRestoreQuestion::None) {
        result.Question = question;
        result.Message = questionText;
        return result;
    }
    result.Success = ok;
    const QString offlineNote =
        Format(QStringLiteral("Kopii bezpieczeństwa nie wykonano (baza była w stanie %s)."),
               {offlineState});
    if (ok) {
        result.Message =
            offlineState.isEmpty()
                ? Format(QStringLiteral(
                             "Odtworzono bazę %s z kopii %s. Kopia bazy sprzed odtworzenia: %s."),
                         {database, AFileName, safetyFile})
                : Format(QStringLiteral("Odtworzono bazę %s z kopii %s. "), {database, AFileName})
                      + offlineNote;
    } else if (restoreStarted) {
        result.Message =
            offlineState.isEmpty() ? Format(
                QStringLiteral(
                    "Odtworzenie nie powiodło się: %s. Bieżące dane zapisano w kopii %s - można ją odtworzyć."),
                {error, safetyFile})
                                   : Format(QStringLiteral("Odtworzenie nie powiodło się: %s. "),
                                            {error})
                                         + offlineNote;
    } else {
        result.Message = Format(
            QStringLiteral("Odtworzenie nie zostało rozpoczęte - dane bez zmian (etap: %s). %s"),
            {stage, error});
    }
    if (!multiUserError.isEmpty())
        result.Message += Format(QStringLiteral(" Baza pozostała w trybie jednego użytkownika: %s"),
                                 {multiUserError});
    return result;
}
