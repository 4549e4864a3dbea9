/*
 * Checks automatic database backups: when a backup or a reminder is due, which settings are
 * accepted and stored, which old files retention deletes, and what a whole run does for SQLite and
 * for SQL Server. The rule tests pass times and file lists straight in. The run tests share a
 * fixture that freezes the clock and redirects the common data folder, both process-wide, so each
 * test has to undo them. SQLite runs write real archives in temporary folders, while SQL Server is
 * played by a script that answers statements by a piece of their text. Archives, scripted answers
 * and the frozen clock must therefore be set up before the call under test.
 */
#include "SqlServerSetupFakes.h"
#include "support/TestSupport.h"
#include "support/database/FakeDbSession.h"
#include "support/database/TestDatabase.h"

#include <database/uDbArchive.h>
#include <database/uDbAutoBackup.h>
#include <database/uDbConnectionFactory.h>
#include <database/uDbFileBackup.h>
#include <database/uDbMigrations.h>
#include <database/uDbZipBackup.h>
#include <database/uProgramParameters.h>
#include <platform/uPlatform.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Decodes UTF-8, so the Polish letters in an expected message compare equal to the program's own
// text whatever the system code page is.
QString Text(const char *AText)
{
    return QString::fromUtf8(AText);
}

// Builds a local time, not UTC. The clock-change cases below depend on that, because local days
// can be shorter or longer than 24 hours.
QDateTime At(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond = 0)
{
    return QDateTime(QDate(AYear, AMonth, ADay), QTime(AHour, AMinute, ASecond));
}

// The moment at which every test of the run fixture takes place. It reappears in the names of new
// files as 20261214_175608, so changing it means changing those names, and it decides which of the
// prepared backups count as dated ahead.
const QDateTime RunTime = At(2026, 12, 14, 17, 56, 8);

// Returns the first parameter with exactly this name. A missing one gives a null string, which
// equals none of the names or folders that the fakes compare it with, so such a statement gets the
// answer without rows.
QString ParamOf(const TDbStatement &AStatement, const QString &AName)
{
    for (const TDbParam &param : AStatement.Params) {
        if (param.Name == AName)
            return param.Value.toString();
    }
    return QString();
}

// Takes the list by value, so the caller's list keeps its order. Both sides of a comparison go
// through it, which leaves the order of a folder listing without influence.
QStringList Sorted(QStringList AList)
{
    AList.sort();
    return AList;
}

// Runs the body and hands back the text of the EAppError it throws. An empty result means nothing
// was thrown, so comparing it with a non-empty message also proves that the call refused.
// Exceptions of other kinds pass through and fail the test.
template <typename Body> QString MessageOf(Body ABody)
{
    try {
        ABody();
    } catch (const EAppError &e) {
        return e.Message();
    }
    return QString();
}

// An archive of one entry, as the backups write them.
void MakeArchive(const QString &AZipFile, const QString &AEntry, const QString &AComment = {})
{
    TTestFolder folder;
    const QString source = folder.FilePath(AEntry);
    QFile file(source);
    // A failed ASSERT returns from this helper only, which is also why it has to return void. The
    // calling test goes on without the archive and fails later on its own expectations.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("SQLite format 3");
    // Closing writes out the buffered text, so the archive is packed from the complete file.
    file.close();
    TDbArchive::Write(AZipFile, {{AEntry, source}}, AComment);
}

// Sets just the three values the timing rules are tested with; folder, kept count and ZIP mode
// stay at the defaults of the structure.
TDbAutoBackupSettings Settings(bool AEnabled, TDbBackupFrequency AFrequency, int AReminderDays = 7)
{
    TDbAutoBackupSettings settings;
    settings.Enabled = AEnabled;
    settings.Frequency = AFrequency;
    settings.ReminderDays = AReminderDays;
    return settings;
}

// The server name is the same in each test. Whether the server counts as local or remote is varied
// through the answer given by AnswerServerComputer, not through these parameters.
TDbConnectionParams ServerParams(const QString &ADatabase = QStringLiteral("Kolvarina"))
{
    TDbConnectionParams params;
    params.Provider = QStringLiteral("SQL Server");
    params.Server = QStringLiteral("PC1\\QVR");
    params.Database = ADatabase;
    params.UserName = QStringLiteral("sa");
    params.Password = QStringLiteral("x");
    return params;
}

// Scripts the query that tells which computer the server runs on. The columns are called a to d,
// so the answer fits code that reads them by position; looking them up by their real names would
// find nothing.
void AnswerServerComputer(TFakeDbScript &AScript, const QString &AComputer)
{
    AScript.AnswerRows(
        QStringLiteral("ComputerNamePhysicalNetBIOS"),
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")},
        {{AComputer, 4, QStringLiteral("Express Edition"), QStringLiteral("16.0.1")}});
}

// The refusal of a folder that is no path of this computer.
QString NotHere(const QString &AFolder)
{
    return Text(
               "Katalog kopii: podaj pełną ścieżkę katalogu na tym komputerze, np. /home/anna/Kopie (%1 nią nie jest).")
        .arg(AFolder);
}

// Runs a test inside an empty current folder, where a folder named like "C:\Kopie" would
// appear if one were made.
class TEmptyCurrentFolder
{
public:
    // FPrevious is filled in the initializer list, before the body changes the current folder.
    // Read any later, it would hold the temporary folder and the destructor could not go back.
    TEmptyCurrentFolder()
        : FPrevious(QDir::currentPath())
    {
        QDir::setCurrent(FFolder.Path());
    }
    // The body of a destructor runs before the members are destroyed, so the process has left the
    // temporary folder by the time FFolder goes. Some systems refuse to remove a folder that is
    // current.
    ~TEmptyCurrentFolder() { QDir::setCurrent(FPrevious); }
    QStringList Entries() const
    {
        return QDir(FFolder.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

private:
    TTestFolder FFolder;
    QString FPrevious;
};

} // namespace

// The rows fix the order of the decisions. Disabled wins over everything, then a missing or future
// date makes a backup due, and only then does the frequency count.
TEST(AutoBackupRules, DueAtCloseByTheFrequency)
{
    struct Case
    {
        const char *Name;
        TDbAutoBackupSettings Settings;
        QDateTime Last;
        QDateTime Now;
        bool Due;
    };
    // One minute past midnight separates calendar days from elapsed hours. A daily backup made at
    // 23:59 is two minutes old and due again, while one made at 00:00 is a minute old and not due.
    const QDateTime now = At(2026, 12, 14, 0, 1);
    // Weekly means seven calendar days at the same local time, not 168 hours. From 25 March 12:00
    // to 1 April 12:00 only 167 hours pass where the clock moved forward, yet the backup is due;
    // at 11:59 it is not. Counting seconds would get the first of these wrong.
    const Case cases[] = {
        {"disabled, never backed up", Settings(false, bfEveryClose), QDateTime(), now, false},
        {"no backup yet", Settings(true, bfWeekly), QDateTime(), now, true},
        {"every close", Settings(true, bfEveryClose), now.addSecs(-5), now, true},
        {"daily, yesterday 23:59", Settings(true, bfDaily), At(2026, 12, 13, 23, 59), now, true},
        {"daily, today 00:00:00", Settings(true, bfDaily), At(2026, 12, 14, 0, 0), now, false},
        {"weekly, 6 days 23 hours", Settings(true, bfWeekly), now.addDays(-7).addSecs(3600), now,
         false},
        {"weekly, 7 days", Settings(true, bfWeekly), now.addDays(-7), now, true},
        // Summer time began on 29 March: seven calendar days are 167 hours here.
        {"weekly across the clock change", Settings(true, bfWeekly), At(2026, 3, 25, 12, 0),
         At(2026, 4, 1, 12, 0), true},
        {"weekly, a minute short across it", Settings(true, bfWeekly), At(2026, 3, 25, 12, 0),
         At(2026, 4, 1, 11, 59), false},
        {"a backup dated in the future", Settings(true, bfWeekly), now.addDays(2), now, true},
        {"daily, future", Settings(true, bfDaily), now.addSecs(3600), now, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsAutoBackupDue(c.Settings, c.Last, c.Now), c.Due) << c.Name;
}

// The reminder follows other rules than the backup itself. It comes even when automatic backups
// are disabled, and zero days switches it off even if there has never been a backup.
TEST(AutoBackupRules, RemindsAfterTheDaysWithoutABackup)
{
    struct Case
    {
        const char *Name;
        TDbAutoBackupSettings Settings;
        QDateTime Last;
        bool Due;
    };
    const QDateTime now = At(2026, 12, 14, 9, 0);
    // The limit is inclusive: with 7 days set, a backup 6 days old is quiet and one exactly 7 days
    // old reminds. A date in the future counts as having no backup, as otherwise a clock once set
    // wrong would silence the reminder until that date had passed.
    const Case cases[] = {
        {"never reminds", Settings(true, bfDaily, 0), QDateTime(), false},
        {"no backup, disabled", Settings(false, bfDaily, 7), QDateTime(), true},
        {"6 days", Settings(true, bfDaily, 7), now.addDays(-6), false},
        {"7 days", Settings(true, bfDaily, 7), now.addDays(-7), true},
        {"future", Settings(true, bfDaily, 7), now.addDays(1), true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsBackupReminderDue(c.Settings, c.Last, now), c.Due) << c.Name;

    EXPECT_EQ(TDbAutoBackup::LastBackupText(QDateTime(), now),
              Text("Nie wykonano jeszcze żadnej kopii bazy danych."));
    EXPECT_EQ(TDbAutoBackup::LastBackupText(At(2026, 12, 14, 0, 5), now),
              Text("Ostatnia kopia bazy danych: 2026-12-14 00:05 (0 dni temu)."));
    // Days are counted by date. From 23:59 on the 13th to 09:00 on the 14th is about nine hours,
    // but the text says one day, while 00:05 on the same date gives zero.
    EXPECT_EQ(TDbAutoBackup::LastBackupText(At(2026, 12, 13, 23, 59), now),
              Text("Ostatnia kopia bazy danych: 2026-12-13 23:59 (1 dzień temu)."));
    EXPECT_EQ(TDbAutoBackup::LastBackupText(At(2026, 12, 11, 10, 0), now),
              Text("Ostatnia kopia bazy danych: 2026-12-11 10:00 (3 dni temu)."));

    // A backup made while the clock was ahead is named as such, never "-3 dni temu".
    const QString future = Text(
        " Kopia z datą 2026-12-17 10:00 ma datę z przyszłości (zegar komputera był wtedy źle ustawiony) - nie jest liczona jako ostatnia kopia.");
    // A future time given as the last backup must read the same as no last backup with the future
    // time passed separately, which the next check does. Callers may therefore hand over either
    // form.
    EXPECT_EQ(TDbAutoBackup::LastBackupText(At(2026, 12, 17, 10, 0), now),
              Text("Nie wykonano jeszcze żadnej kopii bazy danych z prawidłową datą.") + future);
    EXPECT_EQ(TDbAutoBackup::LastBackupText(QDateTime(), now, At(2026, 12, 17, 10, 0)),
              Text("Nie wykonano jeszcze żadnej kopii bazy danych z prawidłową datą.") + future);
    // With a true backup and a future one, both sentences appear and the true one comes first. The
    // days are counted from the true one: 22 November to 14 December is 8 + 14 = 22.
    EXPECT_EQ(TDbAutoBackup::LastBackupText(At(2026, 11, 22, 10, 0), now, At(2026, 12, 17, 10, 0)),
              Text("Ostatnia kopia bazy danych: 2026-11-22 10:00 (22 dni temu).") + future);
}

// Which path rule applies depends on who writes the file. A plain SQL Server backup is written by
// the server, so Windows, share and Linux paths all pass; SQLite and ZIP backups are written by
// the program and need a path of this computer.
TEST(AutoBackupSettings, ValidatesBeforeStoring)
{
    struct Case
    {
        const char *Provider;
        bool Zip;
        QString Directory;
        int Keep;
        int Reminder;
        QString Error;
    };
    // A SQL Server's own folder is a path on its machine, Windows or Linux.
    const QString serverPath = Text(
        "Katalog kopii: podaj pełną ścieżkę (baza SQL Server - na komputerze z serwerem), np. C:\\Kopie lub \\\\serwer\\kopie.");
    // A folder the program writes itself must be one of this computer.
    const auto here = [](const char *AFolder) {
        // The folder is put into the message, so comparing the text also shows which form of it
        // was checked: " Kopie " is reported as "Kopie", already trimmed.
        return Text(
                   "Katalog kopii: podaj pełną ścieżkę katalogu na tym komputerze, np. /home/anna/Kopie (%1 nią nie jest).")
            .arg(Text(AFolder));
    };
    const char *sqlite = "SQLite";
    const char *server = "SQL Server";
    // The refusals of "C:\Kopie" for SQLite and of "D:\Kopie" for ZIP hold on a computer whose
    // full paths begin with a slash. "C:Kopie" fails even for a server, since it depends on the
    // drive's current folder. Blank folders are accepted. The length limit includes the slash: "/"
    // and 260 letters make 261 and are refused, "/" and 259 make 260 and pass. Both counts accept
    // 0 and 365, the ends of their range.
    const Case cases[] = {
        {server, false, QStringLiteral("Kopie"), 14, 7, serverPath},
        {server, false, QStringLiteral("C:Kopie"), 14, 7, serverPath},
        {server, false, QStringLiteral("Kopie\\2024"), 14, 7, serverPath},
        {server, false, QStringLiteral("kopie/2024"), 14, 7, serverPath},
        {server, false, QStringLiteral("\\\\serwer\\kopie"), 14, 7, QString()},
        {server, false, QStringLiteral("D:\\Kopie"), 14, 7, QString()},
        {server, false, QStringLiteral("/var/opt/mssql/backup"), 14, 7, QString()},
        {sqlite, false, QStringLiteral("/srv/kopie"), 14, 7, QString()},
        {sqlite, false, QStringLiteral("C:\\Kopie"), 14, 7, here("C:\\Kopie")},
        {sqlite, false, QStringLiteral("\\\\serwer\\kopie"), 14, 7, here("\\\\serwer\\kopie")},
        {sqlite, false, QStringLiteral(" Kopie "), 14, 7, here("Kopie")},
        {sqlite, false, QStringLiteral("~/Kopie"), 14, 7, here("~/Kopie")},
        {server, true, QStringLiteral("D:\\Kopie"), 14, 7, here("D:\\Kopie")},
        {server, true, QStringLiteral("/home/anna/Kopie"), 14, 7, QString()},
        {server, true, QStringLiteral("  "), 0, 0, QString()},
        {sqlite, false, QStringLiteral("  "), 0, 0, QString()},
        {sqlite, false, QStringLiteral("/") + QString(260, QLatin1Char('k')), 14, 7,
         Text("Katalog kopii: najwyżej 260 znaków.")},
        {server, false, QStringLiteral("/") + QString(259, QLatin1Char('k')), 365, 365, QString()},
        {server, false, QString(), -1, 7,
         Text("Liczba zachowanych kopii: od 0 do 365 (0 - bez usuwania starych kopii).")},
        {sqlite, false, QString(), 366, 7,
         Text("Liczba zachowanych kopii: od 0 do 365 (0 - bez usuwania starych kopii).")},
        {server, false, QString(), 14, 366,
         Text("Przypomnienie o kopii: od 0 do 365 dni (0 - bez przypomnienia).")},
    };
    for (const Case &c : cases) {
        TDbAutoBackupSettings settings;
        settings.Directory = c.Directory;
        settings.KeepCount = c.Keep;
        settings.ReminderDays = c.Reminder;
        settings.Zip = c.Zip;
        // A new empty string for each row, so a valid row also proves that the check leaves the
        // error text empty and no message is carried over from the row before.
        QString error;
        const std::string name = std::string(c.Provider) + " " + c.Directory.toStdString();
        EXPECT_EQ(TDbAutoBackup::ValidateSettings(settings, Text(c.Provider), error),
                  c.Error.isEmpty())
            << name;
        EXPECT_EQ(error, c.Error) << name;
    }
    EXPECT_EQ(TDbAutoBackup::FrequencyText(bfEveryClose), Text("Przy każdym zamknięciu programu"));
    EXPECT_EQ(TDbAutoBackup::FrequencyText(bfDaily),
              Text("Raz dziennie (przy zamknięciu programu)"));
    EXPECT_EQ(TDbAutoBackup::FrequencyText(bfWeekly),
              Text("Raz w tygodniu (przy zamknięciu programu)"));
    // A number that stands for no frequency gives an empty text instead of borrowing one of the
    // three above.
    EXPECT_EQ(TDbAutoBackup::FrequencyText(static_cast<TDbBackupFrequency>(3)), QString());
}

// Gives each test its own SQLite database with the program parameters migrated in, so what one
// test stores is not seen by the next.
class AutoBackupStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The migrations have to run before the first read or write through FParameters, which
        // works on what they create. If they fail, the fatal assertion in SetUp keeps the test
        // body from running at all.
        TDbMigrator migrator;
        RegisterProgramParameterMigrations(migrator);
        QString error;
        ASSERT_TRUE(migrator.Migrate(&FDb.Connection(), error)) << error.toStdString();
    }

    // FDb must stay declared before FParameters. Members are built in this order and destroyed in
    // reverse, so the connection whose address FParameters receives exists for as long as
    // FParameters does.
    TTestSqliteDatabase FDb;
    TProgramParameters FParameters{&FDb.Connection()};
};

TEST_F(AutoBackupStore, ReadsDefaultsForWhatIsMissingOrOutOfRange)
{
    // Nothing has been stored yet, so these values are the defaults for missing parameters:
    // enabled, daily, 14 copies, a reminder after 7 days, no ZIP.
    TDbAutoBackupSettings settings = TDbAutoBackup::LoadSettings(FParameters);
    EXPECT_TRUE(settings.Enabled);
    EXPECT_EQ(settings.Frequency, bfDaily);
    EXPECT_EQ(settings.KeepCount, 14);
    EXPECT_EQ(settings.ReminderDays, 7);
    EXPECT_FALSE(settings.Zip);

    struct Case
    {
        const char *Frequency;
        const char *Keep;
        const char *Reminder;
        TDbBackupFrequency ReadFrequency;
        int ReadKeep;
        int ReadReminder;
    };
    // Each value out of range falls back to its own default instead of being moved to the nearest
    // limit: 400 copies become 14, not 365. Text that is no number is treated the same way. Zero
    // is a real value and is kept, and spaces around a number do no harm.
    const Case cases[] = {
        {"5", "400", "366", bfDaily, 14, 7},
        {"abc", "-1", "-1", bfDaily, 14, 7},
        {"2", "0", "0", bfWeekly, 0, 0},
        {" 0 ", "365", "365", bfEveryClose, 365, 365},
    };
    for (const Case &c : cases) {
        // Written directly as strings, because SaveSettings refuses counts such as 400. This is
        // how a value changed outside the settings dialogue's checks would reach LoadSettings.
        FParameters.SetString(QStringLiteral("kopia_czestotliwosc"), Text(c.Frequency));
        FParameters.SetString(QStringLiteral("kopia_liczba_zachowanych"), Text(c.Keep));
        FParameters.SetString(QStringLiteral("kopia_przypomnienie_dni"), Text(c.Reminder));
        settings = TDbAutoBackup::LoadSettings(FParameters);
        EXPECT_EQ(settings.Frequency, c.ReadFrequency) << c.Frequency;
        EXPECT_EQ(settings.KeepCount, c.ReadKeep) << c.Keep;
        EXPECT_EQ(settings.ReminderDays, c.ReadReminder) << c.Reminder;
    }
}

TEST_F(AutoBackupStore, StoresOnlyValidSettings)
{
    TDbAutoBackupSettings settings;
    settings.Enabled = false;
    settings.Frequency = bfWeekly;
    settings.Directory = QStringLiteral("  /srv/kopie ");
    settings.KeepCount = 3;
    settings.ReminderDays = 0;
    settings.Zip = true;
    TDbAutoBackup::SaveSettings(FParameters, settings);
    // The folder is trimmed before it is stored, and the frequency is stored as its number, 2 for
    // weekly. Changing the order of the enumeration would change the meaning of values already in
    // databases.
    EXPECT_EQ(FParameters.GetString(QStringLiteral("kopia_katalog")), QStringLiteral("/srv/kopie"));
    EXPECT_EQ(FParameters.GetString(QStringLiteral("kopia_czestotliwosc")), QStringLiteral("2"));
    const TDbAutoBackupSettings read = TDbAutoBackup::LoadSettings(FParameters);
    EXPECT_FALSE(read.Enabled);
    EXPECT_EQ(read.Frequency, bfWeekly);
    EXPECT_EQ(read.KeepCount, 3);
    EXPECT_EQ(read.ReminderDays, 0);
    EXPECT_TRUE(read.Zip);

    // Enabled is turned on together with the bad count on purpose. If the settings were written
    // one by one before the check, Enabled would read back as true; finding it still false shows
    // that a refused save leaves the stored values alone.
    settings.KeepCount = 400;
    settings.Enabled = true;
    EXPECT_EQ(MessageOf([&] { TDbAutoBackup::SaveSettings(FParameters, settings); }),
              Text("Liczba zachowanych kopii: od 0 do 365 (0 - bez usuwania starych kopii)."));
    EXPECT_FALSE(TDbAutoBackup::LoadSettings(FParameters).Enabled);

    // The store's own database is a SQLite file: its folder is one of this computer.
    settings.KeepCount = 3;
    // With ZIP off, the path rule depends on the provider alone. The refusal of "D:\Kopie" thus
    // shows that SaveSettings takes the provider from the connection behind the parameters.
    settings.Zip = false;
    settings.Directory = QStringLiteral("D:\\Kopie");
    EXPECT_EQ(
        MessageOf([&] { TDbAutoBackup::SaveSettings(FParameters, settings); }),
        Text(
            "Katalog kopii: podaj pełną ścieżkę katalogu na tym komputerze, np. /home/anna/Kopie (D:\\Kopie nią nie jest)."));
    EXPECT_EQ(FParameters.GetString(QStringLiteral("kopia_katalog")), QStringLiteral("/srv/kopie"));
}

TEST(AutoBackupRetention, ChoosesTheOldestAutomaticBackupsOfOneDatabase)
{
    // Later than all sixteen December names, so none of them counts as made ahead of the clock.
    const QDateTime later = At(2026, 12, 31, 12, 0);
    QStringList files;
    // The day is padded to two digits, 1 becoming "01", since the date in the name has a fixed
    // width.
    for (int day = 1; day <= 16; ++day)
        files.append(QStringLiteral("/k/Kolvarina_202612%1_100000_auto.zip")
                         .arg(day, 2, 10, QLatin1Char('0')));
    // Three of these four must survive any count: a manual backup, one made before a restore, and
    // one of a database with a longer name. The last belongs to the same database in capitals, so
    // it is a candidate, and the oldest of them.
    files << QStringLiteral("/k/Kolvarina_20261130_100000.zip")
          << QStringLiteral("/k/Kolvarina_20261129_100000_przed_odtworzeniem.zip")
          << QStringLiteral("/k/Kolvarina2_20261101_100000_auto.zip")
          << QStringLiteral("/k/KOLVARINA_20261101_100000_AUTO.ZIP");
    // Seventeen files qualify, sixteen from December and the one in capitals. The 14 newest, 16
    // down to 3 December, stay, which leaves the 2nd, the 1st and 1 November. The result runs from
    // newer to older.
    EXPECT_EQ(TDbAutoBackup::FilesToDelete(files, QStringLiteral("Kolvarina"), 14,
                                           QStringLiteral(".zip"), later),
              (QStringList{QStringLiteral("/k/Kolvarina_20261202_100000_auto.zip"),
                           QStringLiteral("/k/Kolvarina_20261201_100000_auto.zip"),
                           QStringLiteral("/k/KOLVARINA_20261101_100000_AUTO.ZIP")}));
    // Zero means that old backups are never deleted, not that none are kept.
    EXPECT_TRUE(TDbAutoBackup::FilesToDelete(files, QStringLiteral("Kolvarina"), 0,
                                             QStringLiteral(".zip"), later)
                    .isEmpty());
    // An empty database name selects nothing. Without this, files could be deleted whose owner is
    // unknown.
    EXPECT_TRUE(
        TDbAutoBackup::FilesToDelete(files, QString(), 1, QStringLiteral(".zip"), later).isEmpty());

    // Made while the clock was a year ahead: it keeps no place from the true backups, so it
    // goes once as many true ones as are kept exist, and not before.
    const QString ahead = QStringLiteral("/k/Kolvarina_20271203_100000_auto.zip");
    EXPECT_EQ(TDbAutoBackup::FilesToDelete(files + QStringList{ahead}, QStringLiteral("Kolvarina"),
                                           14, QStringLiteral(".zip"), later),
              (QStringList{QStringLiteral("/k/Kolvarina_20261202_100000_auto.zip"),
                           QStringLiteral("/k/Kolvarina_20261201_100000_auto.zip"),
                           QStringLiteral("/k/KOLVARINA_20261101_100000_AUTO.ZIP"), ahead}));
    // Seventeen true backups fill the seventeen places, so the future one is the only file to go.
    // With 18 places, checked next, one would stay free and nothing is deleted.
    EXPECT_EQ(TDbAutoBackup::FilesToDelete(files + QStringList{ahead}, QStringLiteral("Kolvarina"),
                                           17, QStringLiteral(".zip"), later),
              QStringList{ahead});
    EXPECT_TRUE(TDbAutoBackup::FilesToDelete(files + QStringList{ahead},
                                             QStringLiteral("Kolvarina"), 18,
                                             QStringLiteral(".zip"), later)
                    .isEmpty());
}

// Prepares a complete run with a real SQLite file in a temporary folder, the clock fixed at
// RunTime and the common data folder redirected, so that no test writes to the computer's own
// folders for shared data.
class AutoBackupRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Redirected first, before anything in the test can ask for the folder and get the real
        // one.
        TPlatform::Overrides().CommonAppDataFolder = FCommon.Path();
        TDbMaintenance::SetNowForTests([] { return RunTime; });
        FDatabase = FFolder.FilePath(QStringLiteral("Kolvarina.db"));
        const auto connection = TDbConnectionFactory::NewConnection(SqliteParams(FDatabase, true));
        connection->Exec(QStringLiteral("CREATE TABLE t (a TEXT COLLATE POLISH)"));
    }
    // The clock and the overrides are static and would carry over into tests that run later in the
    // same process. GoogleTest calls TearDown even after a fatal failure in the test body, so the
    // reset belongs here and not at the end of the tests.
    void TearDown() override
    {
        TDbMaintenance::SetNowForTests({});
        TPlatform::ResetOverrides();
    }

    // Only names the folder; a test that needs it beforehand has to create it. It lies beside the
    // database file, where a SQLite run without a folder setting puts its backups.
    QString Kopie() const { return FFolder.FilePath(QStringLiteral("Kopie")); }
    // A folder that does not exist gives an empty list, not an error.
    QStringList KopieFiles() const { return Sorted(QDir(Kopie()).entryList(QDir::Files)); }

    TTestDataDirectory FData;
    TTestFolder FCommon;
    TTestFolder FFolder;
    QString FDatabase;
};

TEST_F(AutoBackupRun, KeepsTheNewestAutomaticArchivesOfItsOwnDatabase)
{
    QDir().mkpath(Kopie());
    QStringList kept;
    // The last of them was made while the clock was a day ahead of this run: it keeps no
    // place from a true backup.
    for (int day = 1; day <= 15; ++day) {
        const QString name =
            QStringLiteral("Kolvarina_202612%1_100000_auto.zip").arg(day, 2, 10, QLatin1Char('0'));
        MakeArchive(Kopie() + QLatin1Char('/') + name, QStringLiteral("Kolvarina.db"));
        // Fourteen places go to the new backup and to 14 down to 2 December. The 1st is too old
        // and the 15th lies ahead of RunTime, so these two are deleted and thirteen of the
        // prepared files remain.
        if (day > 1 && day < 15)
            kept.append(name);
    }
    // Another database's archives: same name before the dot, or a longer name.
    const QStringList others = {QStringLiteral("Kolvarina_20261101_100000_auto.zip"),
                                QStringLiteral("Kolvarina2_20261101_100000_auto.zip"),
                                QStringLiteral("Kolvarina_20261102_100000.zip"),
                                QStringLiteral("Kolvarina_20261103_100000_przed_odtworzeniem.zip")};
    // Its archive name fits Kolvarina.db, but the entry inside is Kolvarina.sqlite. At 1 November
    // it would be the first to be deleted if the name of the archive alone decided.
    MakeArchive(Kopie() + QLatin1Char('/') + others.at(0), QStringLiteral("Kolvarina.sqlite"));
    MakeArchive(Kopie() + QLatin1Char('/') + others.at(1), QStringLiteral("Kolvarina2.db"));
    MakeArchive(Kopie() + QLatin1Char('/') + others.at(2), QStringLiteral("Kolvarina.db"));
    MakeArchive(Kopie() + QLatin1Char('/') + others.at(3), QStringLiteral("Kolvarina.db"));

    // Left at its defaults: an empty folder, which leads to Kopie beside the database, and the
    // count of 14 that the expectations below are worked out from.
    TDbAutoBackupSettings settings;
    QStringList progress;
    const TDbAutoBackupResult result =
        TDbAutoBackup::Run(SqliteParams(FDatabase), settings,
                           [&progress](const QString &AText) { progress.append(AText); });
    ASSERT_TRUE(result.Success) << result.Message.toStdString();
    const QString file = Kopie() + QStringLiteral("/Kolvarina_20261214_175608_auto.zip");
    EXPECT_EQ(result.FileName, file);
    EXPECT_EQ(result.Message, Text("Wykonano kopię bazy danych: %1.").arg(file));
    EXPECT_EQ(result.DeletedCount, 2);
    EXPECT_TRUE(result.Warning.isEmpty());
    // Each step is announced once, before it is done, and deletion comes after the backup. A run
    // that fails to make a backup must not have removed older ones by then.
    EXPECT_EQ(progress, (QStringList{Text("Kopia bazy danych do pliku %1...").arg(file),
                                     Text("Usuwanie najstarszych kopii automatycznych...")}));
    // Thirteen kept, four foreign or not automatic, and the new one: eighteen files in all.
    EXPECT_EQ(KopieFiles(), Sorted(kept + others + QStringList{QFileInfo(file).fileName()}));

    QDateTime last;
    QString error;
    ASSERT_TRUE(TDbAutoBackup::LastBackupTime(SqliteParams(FDatabase), last, error, QString()));
    EXPECT_EQ(last, RunTime);
}

TEST_F(AutoBackupRun, RefusesAFolderOfThisComputerThatIsNoPathOfIt)
{
    // Declared first, so it is destroyed last and stays in force for the whole test.
    TEmptyCurrentFolder current;
    for (const QString &folder : {QStringLiteral("C:\\Kopie"), QStringLiteral("\\\\serwer\\kopie"),
                                  QStringLiteral("Kopie")}) {
        TDbAutoBackupSettings settings;
        settings.Directory = folder;
        const TDbAutoBackupResult result =
            TDbAutoBackup::Run(SqliteParams(FDatabase), settings, {});
        EXPECT_FALSE(result.Success) << folder.toStdString();
        EXPECT_EQ(result.Message, NotHere(folder));
    }

    // A SQL Server here makes its ZIP archive in a folder of this computer; a share named the
    // Windows way is none.
    TFakeSqlServerSystem system;
    TFakeSqlServer server;
    // The server answers that it runs on PC1, which the faked system makes this computer. Only
    // then can the program pack the backup itself, and only then does the local path rule apply.
    AnswerServerComputer(*server.Script, QStringLiteral("PC1"));
    server.Script->AnswerValue(QStringLiteral("COUNT(*) FROM sys.databases"), 1);
    for (const bool zip : {true, false}) {
        TDbAutoBackupSettings settings;
        settings.Zip = zip;
        // With ZIP off, the network share must be refused as well: for a server on this computer a
        // network folder switches the backup to ZIP mode, so the program would have to write to
        // the share itself.
        settings.Directory = zip ? QStringLiteral("D:\\Kopie") : QStringLiteral("\\\\nas\\kopie");
        const TDbAutoBackupResult result = TDbAutoBackup::Run(ServerParams(), settings, {});
        EXPECT_FALSE(result.Success) << zip;
        EXPECT_EQ(result.Message, NotHere(settings.Directory)) << zip;
    }
    // The refusal has to come before the server is asked for a backup and before any folder is
    // made. Otherwise a folder literally named "D:\Kopie" could appear in the current folder,
    // which the next check rules out.
    EXPECT_TRUE(server.Script->CallsWith(QStringLiteral("BACKUP DATABASE")).isEmpty());
    EXPECT_EQ(current.Entries(), QStringList());
}

TEST_F(AutoBackupRun, TheLastBackupExistsAndIsNotDatedAhead)
{
    // SQLite: an archive named while the clock was ahead is named apart.
    QDir().mkpath(Kopie());
    // Of these two, 10 December lies before RunTime and 5 January after it, so one becomes the
    // last backup and the other is reported through the optional last argument.
    MakeArchive(Kopie() + QStringLiteral("/Kolvarina_20261210_100000_auto.zip"),
                QStringLiteral("Kolvarina.db"));
    MakeArchive(Kopie() + QStringLiteral("/Kolvarina_20270105_100000_auto.zip"),
                QStringLiteral("Kolvarina.db"));
    QDateTime last;
    QDateTime future;
    QString error;
    ASSERT_TRUE(
        TDbAutoBackup::LastBackupTime(SqliteParams(FDatabase), last, error, QString(), &future))
        << error.toStdString();
    EXPECT_EQ(last, At(2026, 12, 10, 10, 0));
    EXPECT_EQ(future, At(2027, 1, 5, 10, 0));

    // SQL Server: the history keeps the rows of backups deleted since; only a file the server
    // still has, or an archive in the ZIP folder, is a backup.
    TFakeSqlServer server;
    const QString work = TDbZipBackup::WorkDirectory();
    // The rows of the history differ only in file and finish time. The remaining columns are the
    // same everywhere, so the choice below rests on these two.
    const auto row = [](const QString &AFile, const QDateTime &AFinished) {
        return QVariantList{AFile, QStringLiteral("Kolvarina"), AFinished,
                            1024,  QStringLiteral("x"),         1};
    };
    // The newest row that is not ahead of RunTime is 14 December 12:00, then 10:00, but neither
    // file exists any more: one is absent from the server's listing, the other from the working
    // folder. That leaves 12 December as the last backup and 1 January as the future one.
    server.Script->AnswerRows(
        QStringLiteral("msdb.dbo.backupset"),
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
         QStringLiteral("e"), QStringLiteral("f")},
        {row(QStringLiteral("D:\\Kopie\\Kolvarina_20270101_100000_auto.bak"),
             At(2027, 1, 1, 10, 0)),
         // Failed its check, so it was deleted.
         row(QStringLiteral("D:\\Kopie\\Kolvarina_20261214_100000_auto.bak"),
             At(2026, 12, 14, 10, 0)),
         // Made for an archive whose packing failed: neither the ".bak" nor an archive is left.
         row(work + QStringLiteral("/Kolvarina_20261214_120000_auto.bak"), At(2026, 12, 14, 12, 0)),
         row(QStringLiteral("D:\\Kopie\\Kolvarina_20261212_100000_auto.bak"),
             At(2026, 12, 12, 10, 0)),
         row(QStringLiteral("D:\\Kopie\\Kolvarina_20261201_100000.bak"), At(2026, 12, 1, 10, 0))});
    // Answers according to the folder asked for. A folder other than "D:\Kopie" gets the columns
    // without rows, like an empty one.
    server.Script->AnswerWith(QStringLiteral("xp_dirtree"), [](const TDbStatement &AStatement) {
        TDbResult result;
        TDbResultSet set;
        set.Columns = {QStringLiteral("subdirectory"), QStringLiteral("depth"),
                       QStringLiteral("file")};
        // The file of 12 December is spelled here in a different case than in the history. If
        // names were compared exactly, it would count as deleted and the last backup would wrongly
        // become 1 December.
        if (ParamOf(AStatement, QStringLiteral("katalog")) == QLatin1String("D:\\Kopie"))
            set.Rows = {{QStringLiteral("Kolvarina_20270101_100000_auto.bak"), 1, 1},
                        {QStringLiteral("kolvarina_20261212_100000_AUTO.BAK"), 1, 1},
                        {QStringLiteral("Kolvarina_20261201_100000.bak"), 1, 1}};
        result.Sets.append(set);
        return result;
    });
    ASSERT_TRUE(TDbAutoBackup::LastBackupTime(ServerParams(), last, error, QString(), &future))
        << error.toStdString();
    EXPECT_EQ(last, At(2026, 12, 12, 10, 0));
    // The variable still held 5 January from the SQLite part, so this also shows that the call
    // sets it anew.
    EXPECT_EQ(future, At(2027, 1, 1, 10, 0));
    // The server's folder is listed once; the program's own working folder is looked at here.
    EXPECT_EQ(server.Script->CallsWith(QStringLiteral("xp_dirtree")).size(), 1);

    // An archive in the ZIP folder has passed its check.
    const QString zipFolder = TDbZipBackup::DefaultDirectory();
    TDbArchive::MakeFolder(zipFolder);
    // The comment of the archive names the database, and its date lies between the last .bak and
    // RunTime. An empty folder argument means the default ZIP folder, so this archive now wins
    // over 12 December.
    MakeArchive(zipFolder + QStringLiteral("/Kolvarina_20261213_100000_auto.zip"),
                QStringLiteral("Kolvarina_20261213_100000_auto.bak"), QStringLiteral("Kolvarina"));
    ASSERT_TRUE(TDbAutoBackup::LastBackupTime(ServerParams(), last, error, QString()));
    EXPECT_EQ(last, At(2026, 12, 13, 10, 0));
    // A server's folder is no ZIP folder of this computer: nothing is looked for there.
    ASSERT_TRUE(
        TDbAutoBackup::LastBackupTime(ServerParams(), last, error, QStringLiteral("D:\\Kopie")));
    // The archive of 13 December still lies in the default folder, but another folder was named,
    // so the result falls back to the server's history.
    EXPECT_EQ(last, At(2026, 12, 12, 10, 0));

    // A server that lets nobody list its folders: its history is taken at its word, except in
    // the working folder of this computer, where what is left is seen.
    {
        // A new script drops the earlier answers together with the recorded calls. Otherwise the
        // old listing of "D:\Kopie" would still be there to answer.
        server.Script = std::make_shared<TFakeDbScript>();
        server.Script->AnswerRows(
            QStringLiteral("msdb.dbo.backupset"),
            {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
             QStringLiteral("e"), QStringLiteral("f")},
            {row(work + QStringLiteral("/Kolvarina_20261211_120000_auto.bak"),
                 At(2026, 12, 11, 12, 0)),
             row(QStringLiteral("D:\\Kopie\\Kolvarina_20261210_100000_auto.bak"),
                 At(2026, 12, 10, 10, 0))});
        server.Script->Fail(
            QStringLiteral("xp_dirtree"),
            QStringLiteral("The EXECUTE permission was denied on the object 'xp_dirtree'."));
        ASSERT_TRUE(
            TDbAutoBackup::LastBackupTime(ServerParams(), last, error, QStringLiteral("D:\\Kopie")))
            << error.toStdString();
        // The row of 11 December is newer, but its file would be in the working folder, which can
        // be looked at directly and does not hold it. The one of 10 December cannot be checked and
        // is believed.
        EXPECT_EQ(last, At(2026, 12, 10, 10, 0));
        // Once a file of that name exists in the working folder, the row of 11 December counts. An
        // empty file is enough, because only its presence is looked at.
        TDbArchive::MakeFolder(work);
        QFile left(work + QStringLiteral("/Kolvarina_20261211_120000_auto.bak"));
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
        left.close();
        ASSERT_TRUE(TDbAutoBackup::LastBackupTime(ServerParams(), last, error,
                                                  QStringLiteral("D:\\Kopie")));
        EXPECT_EQ(last, At(2026, 12, 11, 12, 0));
    }
}

TEST_F(AutoBackupRun, DeletesTheAutomaticZipArchivesOfASqlServerDatabaseToo)
{
    TFakeSqlServerSystem system;
    TFakeSqlServer server;
    AnswerServerComputer(*server.Script, QStringLiteral("PC1"));
    server.Script->AnswerValue(QStringLiteral("COUNT(*) FROM sys.databases"), 1);
    // The fake server really writes the file it is told to, as the run then packs it into the
    // archive. Throwing EDbError when the path cannot be opened mimics a server that has no access
    // to the folder.
    server.Script->AnswerWith(QStringLiteral("BACKUP DATABASE"),
                              [](const TDbStatement &AStatement) {
                                  // A local object, so the file is flushed and closed when the
                                  // fake returns, before the program starts packing it.
                                  QFile bak(ParamOf(AStatement, QStringLiteral("plik")));
                                  if (!bak.open(QIODevice::WriteOnly))
                                      throw EDbError(QStringLiteral("Cannot open backup device."));
                                  bak.write("kopia");
                                  return TDbResult();
                              });
    const QString folder = TDbZipBackup::DefaultDirectory();
    TDbArchive::MakeFolder(folder);
    // "K.a" and "Ka" both read "Ka" in file names; only the comment tells whose each is.
    for (int day = 1; day <= 3; ++day) {
        // The archives of "K.a" date from December and those of "Ka" from November. The foreign
        // ones are thus the oldest, and would go first if the file names alone were compared.
        MakeArchive(folder + QStringLiteral("/Ka_2026120%1_100000_auto.zip").arg(day),
                    QStringLiteral("Ka_2026120%1_100000_auto.bak").arg(day), QStringLiteral("K.a"));
        MakeArchive(folder + QStringLiteral("/Ka_2026110%1_100000_auto.zip").arg(day),
                    QStringLiteral("Ka_2026110%1_100000_auto.bak").arg(day), QStringLiteral("Ka"));
    }
    TDbAutoBackupSettings settings;
    settings.Zip = true;
    // Two places go to the new archive and that of 3 December, so the 1st and 2nd are deleted. The
    // three of "Ka" neither take a place nor disappear.
    settings.KeepCount = 2;
    const TDbAutoBackupResult result =
        TDbAutoBackup::Run(ServerParams(QStringLiteral("K.a")), settings, {});
    ASSERT_TRUE(result.Success) << result.Message.toStdString();
    EXPECT_EQ(result.FileName, folder + QStringLiteral("/Ka_20261214_175608_auto.zip"));
    EXPECT_EQ(result.DeletedCount, 2);
    EXPECT_EQ(Sorted(QDir(folder).entryList(QDir::Files)),
              (QStringList{QStringLiteral("Ka_20261101_100000_auto.zip"),
                           QStringLiteral("Ka_20261102_100000_auto.zip"),
                           QStringLiteral("Ka_20261103_100000_auto.zip"),
                           QStringLiteral("Ka_20261203_100000_auto.zip"),
                           QStringLiteral("Ka_20261214_175608_auto.zip")}));
}

TEST_F(AutoBackupRun, DeletesOnlyServerBackupsWhoseHeaderNamesTheDatabase)
{
    TFakeSqlServer server;
    TFakeDbScript &script = *server.Script;
    script.AnswerValue(QStringLiteral("COUNT(*) FROM sys.databases"), 1);
    // The settings name no folder, so the backup goes to the server's default one. The paths
    // expected at the end start with this answer.
    script.AnswerValue(QStringLiteral("InstanceDefaultBackupPath"), QStringLiteral("D:\\Kopie"));
    AnswerServerComputer(script, QStringLiteral("PC1"));
    // The listing already contains the file of this run, because the fake server writes nothing
    // and the folder is read after the backup. The one of 30 November lacks "_auto" and is
    // therefore no candidate.
    script.AnswerRows(
        QStringLiteral("xp_dirtree"),
        {QStringLiteral("subdirectory"), QStringLiteral("depth"), QStringLiteral("file")},
        {{QStringLiteral("Ka_20261214_175608_auto.bak"), 1, 1},
         {QStringLiteral("Ka_20261201_100000_auto.bak"), 1, 1},
         {QStringLiteral("Ka_20261202_100000_auto.bak"), 1, 1},
         {QStringLiteral("Ka_20261203_100000_auto.bak"), 1, 1},
         {QStringLiteral("Ka_20261130_100000.bak"), 1, 1}});
    // For a .bak on the server the header is what tells the owner, as the comment does for an
    // archive. Each file gets its own answer, chosen by the date in its name.
    script.AnswerWith(QStringLiteral("RESTORE HEADERONLY"), [](const TDbStatement &AStatement) {
        // The backups of 2 and 3 December hold the database "Ka", the others "K.a".
        const QString file = ParamOf(AStatement, QStringLiteral("plik"));
        TDbResult result;
        TDbResultSet set;
        set.Columns = {QStringLiteral("Position"), QStringLiteral("DatabaseName")};
        const bool other =
            file.contains(QStringLiteral("1202")) || file.contains(QStringLiteral("1203"));
        set.Rows = {{1, other ? QStringLiteral("Ka") : QStringLiteral("K.a")}};
        result.Sets.append(set);
        return result;
    });
    TDbAutoBackupSettings settings;
    // One place, taken by the new backup. Of the older automatic files just that of 1 December has
    // "K.a" in its header, so it alone is deleted, although 2 and 3 December carry the same name
    // prefix.
    settings.KeepCount = 1;
    const TDbAutoBackupResult result =
        TDbAutoBackup::Run(ServerParams(QStringLiteral("K.a")), settings, {});
    ASSERT_TRUE(result.Success) << result.Message.toStdString();
    EXPECT_EQ(result.FileName, QStringLiteral("D:\\Kopie\\Ka_20261214_175608_auto.bak"));
    EXPECT_EQ(result.DeletedCount, 1);
    // Deletion goes through the server, since the path is one of its machine and not of this
    // computer. The count of calls proves that no foreign file was even tried.
    const auto deletes = script.CallsWith(QStringLiteral("xp_delete_file"));
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_EQ(deletes.first().Params.first().Value.toString(),
              QStringLiteral("D:\\Kopie\\Ka_20261201_100000_auto.bak"));
}

TEST_F(AutoBackupRun, FallsBackToTheServerWhenZipIsNotPossibleAndExplainsNetworkFolders)
{
    TFakeSqlServer server;
    TFakeDbScript &script = *server.Script;
    // The answer differs from this computer's name, so the program cannot reach the .bak to pack
    // it and ZIP mode is out of the question.
    AnswerServerComputer(script, QStringLiteral("SERWER2"));
    script.AnswerValue(QStringLiteral("COUNT(*) FROM sys.databases"), 1);
    // An empty listing leaves the retention step nothing to delete, so the run can finish without
    // headers being scripted.
    script.AnswerRows(
        QStringLiteral("xp_dirtree"),
        {QStringLiteral("subdirectory"), QStringLiteral("depth"), QStringLiteral("file")}, {});
    TDbAutoBackupSettings settings;
    settings.Zip = true;
    settings.Directory = QStringLiteral("E:\\Kopie");
    TDbAutoBackupResult result = TDbAutoBackup::Run(ServerParams(), settings, {});
    ASSERT_TRUE(result.Success) << result.Message.toStdString();
    EXPECT_EQ(result.FileName, QStringLiteral("E:\\Kopie\\Kolvarina_20261214_175608_auto.bak"));
    // The change to a .bak is a warning on a successful run, not a failure: the backup exists,
    // only in another form and in a folder of the server.
    EXPECT_EQ(
        result.Warning,
        Text(
            "Kopia w pliku ZIP wymaga SQL Server na tym komputerze (serwer działa na komputerze SERWER2) - wykonano kopię .bak na serwerze."));

    // Added after the first run, which needed the backup to succeed. From here on the same script
    // refuses it.
    script.Fail(QStringLiteral("BACKUP DATABASE"), QStringLiteral("Access is denied."));
    settings.Zip = false;
    settings.Directory = QStringLiteral("\\\\nas\\kopie");
    result = TDbAutoBackup::Run(ServerParams(), settings, {});
    EXPECT_FALSE(result.Success);
    // The server's own words come first and the explanation follows. It is added because the
    // folder is a network path while the server runs elsewhere, a case where "Access is denied"
    // alone would not tell the user what to change.
    EXPECT_EQ(
        result.Message,
        Text(
            "Kopia bazy danych: Access is denied. Katalog kopii \\\\nas\\kopie jest na dysku sieciowym tego komputera, a plik kopii zapisuje SQL Server na komputerze SERWER2 - podaj katalog widoczny dla serwera (np. na komputerze z serwerem) albo wykonuj kopię na komputerze z SQL Server."));
}

TEST_F(AutoBackupRun, ReadsTheZipModeFromTheDatabasesSettings)
{
    TFakeSqlServerSystem system;
    struct Case
    {
        const char *Name;
        const char *Zip;
        const char *Directory;
        const char *Computer;
        bool Active;
        QString Warning;
    };
    // A network folder turns ZIP mode on even with the setting at 0, provided the server runs on
    // this computer. With the server elsewhere the mode stays off and a warning says why. Merely
    // switched off, as in the first row, it gives no warning.
    const Case cases[] = {
        {"off", "0", "D:\\Kopie", "PC1", false, QString()},
        {"here", "1", "/srv/kopie/", "PC1", true, QString()},
        {"elsewhere", "1", "", "SERWER2", false,
         Text(
             "Kopia w pliku ZIP (parametry programu) wymaga SQL Server na tym komputerze (serwer działa na komputerze SERWER2) - kopia .bak na serwerze.")},
        {"network folder, here", "0", "\\\\nas\\kopie", "PC1", true, QString()},
        {"network folder, elsewhere", "0", "\\\\nas\\kopie", "SERWER2", false,
         TDbAutoBackup::NetworkDirectoryWarning(QStringLiteral("\\\\nas\\kopie"),
                                                QStringLiteral("SERWER2"))},
    };
    for (const Case &c : cases) {
        // A new server for each row, so that the first recorded request below belongs to this row
        // and answers do not mix.
        TFakeSqlServer server;
        // Plays the parameter table of the database. A name other than the two handled here gets a
        // result without rows, which is how a parameter that was never stored looks to the reader.
        server.Script->AnswerWith(
            QStringLiteral("FROM parametr_programu"), [&c](const TDbStatement &AStatement) {
                const QString name = ParamOf(AStatement, QStringLiteral("nazwa"));
                TDbResult result;
                TDbResultSet set;
                set.Columns = {QStringLiteral("wartosc")};
                if (name == QLatin1String("kopia_zip"))
                    set.Rows = {{Text(c.Zip)}};
                else if (name == QLatin1String("kopia_katalog"))
                    set.Rows = {{Text(c.Directory)}};
                result.Sets.append(set);
                return result;
            });
        AnswerServerComputer(*server.Script, Text(c.Computer));
        const TDbZipMode mode = TDbAutoBackup::ZipMode(ServerParams());
        EXPECT_EQ(mode.Active, c.Active) << c.Name;
        EXPECT_EQ(mode.Warning, c.Warning) << c.Name;
        // An inactive mode reports no folder, even if one is set, as with "D:\Kopie" in the first
        // row. An active one reports it normalized, which matters for "/srv/kopie/" with its
        // trailing slash.
        EXPECT_EQ(mode.Directory,
                  c.Active ? TDbZipBackup::NormalizeDirectory(Text(c.Directory)) : QString())
            << c.Name;
        // Has to be fatal, because calling first() on an empty list is not allowed.
        ASSERT_FALSE(server.Requests.isEmpty());
        // The settings live in the database that is to be backed up, so the first connection must
        // already name it. One opened to another database would read foreign settings or none.
        EXPECT_THAT(server.Requests.first().ConnectionString,
                    Includes(QStringLiteral("DATABASE={Kolvarina}")))
            << c.Name;
    }
    TDbAutoBackupSettings settings;
    QString error;
    // A SQLite file has no server to read from. The call reports that through its result and the
    // error text, without throwing.
    EXPECT_FALSE(TDbAutoBackup::ReadServerSettings(SqliteParams(FDatabase), settings, error));
    EXPECT_EQ(error, Text("Ustawienia kopii: wybierz bazę SQL Server."));
}
