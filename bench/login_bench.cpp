// Times the way from the click on "Zaloguj" to the first paint of the main window, clicked as
// soon as the login window has painted (the database's check of the file has not begun), on
// a register of 100 000 and 1 000 000 entries of one person, against a floor in a Qt-only
// process: the user's row read by login, one PBKDF2-HMAC-SHA256 derivation with the
// program's iterations done directly with OpenSSL, the last login stored in one durable
// statement, the limit period summed in SQL, and a main window with the summary in a label
// painted. Both open the database and paint their login window before the clock starts.
// Every measurement is a child process of its own, program and floor alternating. Run it on
// a real display:
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" sh -c 'openbox & sleep 1;
//   build/default/bench/login_bench [rounds] [size...]'
//
// A third child per round times the floor with the file's quick_check run beside the
// derivation, which the program's check of the file is, to show apart what that check costs.
// The program keeps its data folder from round to round, as a user's computer does: each
// round's program starts on the file the round before closed cleanly, whose check it leaves
// out (the record of a sound file closed cleanly). A fourth child per round is the program's
// first start after the file was changed (its times set to now), which checks the whole
// file; it is printed against the floor with quick_check. The floors work on a copy of the
// register of their own, so that their writes are not a change of the program's file.
// Registers are kept in $KOLVARINA_BENCH_DATA (a temporary folder when unset) and reused.
// Prints, for each size, the median and spread of both sides and the ratio of the medians
// with the spread of the rounds' ratios.

#include "BenchSupport.h"

#include <database/uDatabase.h>
#include <database/uDbConnectionFactory.h>
#include <database/uDbIntegrityCheck.h>
#include <database/uDbMigrations.h>
#include <framework/uAppDataDirectory.h>
#include <framework/uAppScale.h>
#include <framework/uAppTheme.h>
#include <framework/uAppWindows.h>
#include <framework/uApplication.h>
#include <framework/uDateUtils.h>
#include <platform/uNamedLock.h>
#include <platform/uPlatform.h>
#include <register/uCompanyRepository.h>
#include <register/uRevenueRegister.h>
#include <register/uRevenueRegisterRepository.h>
#include <shell/uAppStartup.h>
#include <shell/uRevenueApp.h>
#include <shell/uRevenueMainForm.h>
#include <users/uLoginForm.h>
#include <users/uUserRepository.h>

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

constexpr int Years = 8;
constexpr int FirstYear = 2019;
const QDate Today(FirstYear + Years - 1, 12, 31);
const QString Password = QStringLiteral("Pomiar-logowania-2026");

// Until the window's first paint: a window whose children cover it is never painted itself,
// so a paint of any of its widgets counts (one repaint of a window paints all of them).
void AwaitPaint(QWidget *AWidget)
{
    Bench::TPaintWatch watch;
    QList<QWidget *> widgets = AWidget->findChildren<QWidget *>();
    widgets.prepend(AWidget);
    for (QWidget *widget : widgets)
        widget->installEventFilter(&watch);
    QElapsedTimer waited;
    waited.start();
    while (!watch.Painted && waited.elapsed() < 300000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    for (QWidget *widget : widgets)
        widget->removeEventFilter(&watch);
}

void UseFolders(const QString &AFolder)
{
    TAppDataDirectory::SetDataDirectoryOverride(QDir(AFolder).filePath(QStringLiteral("dane")));
    TPlatform::Overrides().CommonDocumentsFolder =
        QDir(AFolder).filePath(QStringLiteral("dokumenty"));
    TNamedLock::SetFolderForTests(AFolder);
}

TDbConnectionParams Params(const QString &AFile)
{
    TDbConnectionParams params;
    params.Name = QStringLiteral("Pomiar");
    params.Provider = QStringLiteral("SQLite");
    params.Database = AFile;
    return params;
}

void PrepareProgram()
{
    TRevenueApp::PrepareApplication();
    TAppTheme::Initialize();
    TAppScale::SetScale(100, false);
    TDateUtils::SetClockForTests([] { return QDateTime(Today, QTime(12, 0)); });
    TRevenueApp::RegisterFunctions();
    TRevenueApp::ConfigureCompanies();
    TRevenueApp::RegisterModules();
}

// The program: argv = --program file person folder, its data kept in folder between rounds.
// Prints the time and the number of opens whose check was left out.
int RunProgram(int argc, char *argv[])
{
    TApplication app(argc, argv);
    if (argc < 5)
        return 2;
    UseFolders(QString::fromLocal8Bit(argv[4]));
    PrepareProgram();
    TRevenueSession session;
    session.Database = std::make_shared<TdmDatabase>();
    const TDbConnectionParams params = Params(QString::fromLocal8Bit(argv[2]));
    // As the start opens it: the file's check waits for the login window.
    TDbOpenOptions options;
    options.CheckInBackground = true;
    options.DeferCheck = true;
    if (!session.Database->Connect(params, options))
        return std::fprintf(stderr, "%s\n", qPrintable(session.Database->LastError())), 2;
    TRevenueApp::StoreConnection(session, params);
    bool adminCreated = false;
    QString error;
    if (!TRevenueApp::PrepareDatabase(session, adminCreated, error))
        return std::fprintf(stderr, "%s\n", qPrintable(error)), 2;

    TfrmLogin login;
    login.UseRepository(session.Users.get());
    TAppStartup::LoginSetup(session.Users.get(), session.Database.get(),
                            QStringLiteral("KolvarinaPomiar"), nullptr, false)(login);
    login.show();
    AwaitPaint(&login);
    login.LoginEdit()->setText(QStringLiteral("Admin"));
    login.PasswordEdit()->setText(Password);

    QElapsedTimer timer;
    timer.start();
    login.LoginButton()->click();
    if (login.Outcome() != loSuccess)
        return std::fprintf(stderr, "login: %s\n", qPrintable(login.StatusText())), 2;
    login.hide();
    session.User = login.User();
    if (!session.Companies->FindById(std::atoi(argv[3]), session.Company))
        return std::fprintf(stderr, "no person\n"), 2;
    TRevenueApp::ApplyCompanyRoles(session);
    TfrmRevenueMain main;
    TAppWindows::SetMainWindow(&main);
    main.Initialize(session);
    main.resize(1280, 800);
    main.show();
    AwaitPaint(&main);
    std::printf("%.3f %d\n", double(timer.nsecsElapsed()) / 1e6, TDbIntegrityCheck::Skips());
    std::fflush(stdout);
    TAppWindows::SetMainWindow(nullptr);
    TRevenueApp::ReleaseSession(session);
    return 0;
}

// PRAGMA quick_check of AFile on a read-only connection of its own, as the program checks
// the file it opens.
void QuickCheck(const char *AFile)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(AFile, &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &statement, nullptr) == SQLITE_OK)
            while (sqlite3_step(statement) == SQLITE_ROW) {
            }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
}

// The floor: argv = --baseline file person [checked]. With "checked" the file's quick_check
// runs beside the derivation and the write waits for it, as the program's check does: not
// the target's floor, a second line that shows what the check itself costs.
int RunBaseline(int argc, char *argv[])
{
    QApplication app(argc, argv);
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(argv[2], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return std::fprintf(stderr, "%s\n", sqlite3_errmsg(db)), 2;
    const int person = std::atoi(argv[3]);
    QWidget login;
    auto *column = new QVBoxLayout(&login);
    auto *name = new QLineEdit(QStringLiteral("Admin"), &login);
    auto *secret = new QLineEdit(Password, &login);
    auto *button = new QPushButton(QStringLiteral("Zaloguj"), &login);
    column->addWidget(name);
    column->addWidget(secret);
    column->addWidget(button);
    login.show();
    AwaitPaint(&login);

    const bool checked = argc >= 5 && qstrcmp(argv[4], "checked") == 0;

    QElapsedTimer timer;
    timer.start();
    std::thread check;
    if (checked)
        check = std::thread(QuickCheck, argv[2]);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, skrot_hasla FROM uzytkownik WHERE login = ?1", -1,
                       &statement, nullptr);
    const QByteArray login8 = name->text().toUtf8();
    sqlite3_bind_text(statement, 1, login8.constData(), int(login8.size()), SQLITE_TRANSIENT);
    int id = 0;
    QByteArray hash;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        id = sqlite3_column_int(statement, 0);
        hash = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(statement, 1)));
    }
    sqlite3_finalize(statement);
    const QByteArray secret8 = secret->text().toUtf8();
    unsigned char key[32];
    PKCS5_PBKDF2_HMAC(secret8.constData(), int(secret8.size()),
                      reinterpret_cast<const unsigned char *>(hash.constData()),
                      std::min<int>(16, int(hash.size())), int(DefaultPasswordIterations()),
                      EVP_sha256(), sizeof(key), key);
    if (check.joinable())
        check.join();
    sqlite3_prepare_v2(db, "UPDATE uzytkownik SET data_ostatniego_logowania = ?1 WHERE id = ?2", -1,
                       &statement, nullptr);
    sqlite3_bind_text(statement, 1, "2026-12-31T12:00:00", -1, SQLITE_STATIC);
    sqlite3_bind_int(statement, 2, id);
    sqlite3_step(statement);
    sqlite3_finalize(statement);

    const TRevenueLimitRule rule = LimitRuleAt(Today);
    sqlite3_prepare_v2(db,
                       "SELECT COALESCE(SUM(kwota), 0) FROM kolvarina_sprzedazy WHERE id_firma = "
                       "?1 AND data >= ?2 AND data < ?3",
                       -1, &statement, nullptr);
    const QByteArray from = rule.PeriodStart.toString(Qt::ISODate).toUtf8();
    const QByteArray to = rule.PeriodEnd.addDays(1).toString(Qt::ISODate).toUtf8();
    sqlite3_bind_int(statement, 1, person);
    sqlite3_bind_text(statement, 2, from.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 3, to.constData(), -1, SQLITE_TRANSIENT);
    double sum = 0;
    if (sqlite3_step(statement) == SQLITE_ROW)
        sum = sqlite3_column_double(statement, 0);
    sqlite3_finalize(statement);

    login.hide();
    QMainWindow main;
    auto *label = new QLabel(
        QStringLiteral("%1: przychód %2 zł").arg(rule.PeriodName()).arg(sum, 0, 'f', 2), &main);
    main.setCentralWidget(label);
    main.resize(1280, 800);
    main.show();
    AwaitPaint(&main);
    std::printf("%.3f\n", double(timer.nsecsElapsed()) / 1e6);
    std::fflush(stdout);
    sqlite3_close(db);
    return 0;
}

// A register of ACount entries, migrated for the whole program, whose administrator logs in
// with Password; the person's id. A register made before is taken as it is.
int PrepareDatabase(const QString &AFile, int ACount)
{
    const QString idFile = AFile + QStringLiteral(".osoba");
    if (QFileInfo::exists(AFile)) {
        QFile kept(idFile);
        if (kept.open(QIODevice::ReadOnly))
            return kept.readAll().trimmed().toInt();
    }
    QFile::remove(AFile);
    QTemporaryDir folder;
    UseFolders(folder.path());
    TDbConnectionFactory::CreateSqliteDatabase(AFile);
    TRevenueSession session;
    session.Database = std::make_shared<TdmDatabase>();
    const TDbConnectionParams params = Params(AFile);
    QString error;
    bool adminCreated = false;
    if (!session.Database->Connect(params))
        return std::fprintf(stderr, "%s\n", qPrintable(session.Database->LastError())), 0;
    TRevenueApp::StoreConnection(session, params);
    if (!TRevenueApp::PrepareDatabase(session, adminCreated, error))
        return std::fprintf(stderr, "%s\n", qPrintable(error)), 0;
    TUser admin;
    if (!session.Users->FindByLogin(QStringLiteral("Admin"), admin))
        return std::fprintf(stderr, "no administrator\n"), 0;
    admin.MustChangePassword = false;
    SetUserPassword(admin, Password);
    session.Users->Save(admin);
    TCompany person;
    Bench::TRegisterFill fill;
    fill.Count = ACount;
    fill.FirstYear = FirstYear;
    fill.Years = Years;
    fill.VariedAmounts = true;
    TCompanyRepository companies(&session.Database->UniConnection());
    if (!Bench::FillRegister(*session.Database, companies, fill, person))
        return 0;
    TRevenueApp::ReleaseSession(session);
    QFile id(idFile);
    if (id.open(QIODevice::WriteOnly | QIODevice::Truncate))
        id.write(QByteArray::number(person.Id));
    return person.Id;
}

// The child's time; ASkips, when given, gets the second figure of its line.
double Child(const QStringList &AArguments, int *ASkips = nullptr)
{
    QString line;
    if (!Bench::RunSelf(AArguments, &line))
        return -1;
    const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool ok = !parts.isEmpty();
    const double ms = ok ? parts.first().toDouble(&ok) : -1;
    if (ASkips)
        *ASkips = parts.size() > 1 ? parts.at(1).toInt() : -1;
    return ok ? ms : -1;
}

// A change of the file as any other program's write is one: its times set to now.
bool Touch(const QString &AFile)
{
    return ::utimensat(AT_FDCWD, QFile::encodeName(AFile).constData(), nullptr, 0) == 0;
}

int RunDriver(int argc, char *argv[])
{
    QApplication app(argc, argv);
    PrepareProgram();
    int rounds = 5;
    std::vector<int> sizes;
    if (argc >= 2)
        rounds = std::max(1, std::atoi(argv[1]));
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {100000, 1000000};
    QTemporaryDir temporary;
    const QString kept = qEnvironmentVariable("KOLVARINA_BENCH_DATA");
    const QString folder = kept.isEmpty() ? temporary.path() : kept;
    QDir().mkpath(folder);
    for (const int size : sizes) {
        const QString file = QDir(folder).filePath(QStringLiteral("logowanie-%1.db").arg(size));
        const int person = PrepareDatabase(file, size);
        if (person == 0)
            return 2;
        const QString floorFile =
            QDir(folder).filePath(QStringLiteral("logowanie-%1-podloga.db").arg(size));
        QFile::remove(floorFile);
        if (!QFile::copy(file, floorFile))
            return std::fprintf(stderr, "no copy for the floor\n"), 2;
        const QString data = QDir(folder).filePath(QStringLiteral("program-%1").arg(size));
        QDir(data).removeRecursively();
        QDir().mkpath(data);
        std::vector<double> program, floor, checkedFloor, changed;
        for (int round = 0; round < rounds; ++round) {
            const bool floorFirst = round % 2 == 1;
            const QStringList programArgs = {QStringLiteral("--program"), file,
                                             QString::number(person), data};
            const QStringList floorArgs = {QStringLiteral("--baseline"), floorFile,
                                           QString::number(person)};
            double p = -1, f = -1, c = -1, x = -1;
            int skipped = -1, changedSkipped = -1;
            if (!Touch(file))
                return std::fprintf(stderr, "the register cannot be touched\n"), 2;
            x = Child(programArgs, &changedSkipped);
            if (floorFirst)
                f = Child(floorArgs);
            p = Child(programArgs, &skipped);
            if (!floorFirst)
                f = Child(floorArgs);
            c = Child(floorArgs + QStringList{QStringLiteral("checked")});
            if (p < 0 || f < 0 || c < 0 || x < 0)
                return 2;
            // Each kind of round is what it is said to be: else its figures would mislead.
            if (skipped != 1 || changedSkipped != 0)
                return std::fprintf(stderr,
                                    "the program's check was left out %d times after a clean "
                                    "close and %d times after a change (expected 1 and 0)\n",
                                    skipped, changedSkipped),
                       2;
            program.push_back(p);
            floor.push_back(f);
            checkedFloor.push_back(c);
            changed.push_back(x);
        }
        const std::vector<double> ratios = Bench::Ratios(program, floor);
        std::printf(
            "%d entries, %d rounds:\n  login to main window, the file closed cleanly before: program %.1f ms "
            "(%.1f-%.1f), floor %.1f ms (%.1f-%.1f), ratio of medians %.2f (rounds "
            "%.2f-%.2f)\n",
            size, rounds, Bench::Median(program), Bench::Min(program), Bench::Max(program),
            Bench::Median(floor), Bench::Min(floor), Bench::Max(floor),
            Bench::Median(program) / Bench::Median(floor), Bench::Min(ratios), Bench::Max(ratios));
        const std::vector<double> checkedRatios = Bench::Ratios(program, checkedFloor);
        std::printf("  against the floor with the file's quick_check beside the derivation: "
                    "%.1f ms (%.1f-%.1f), ratio of medians %.2f (rounds %.2f-%.2f)\n",
                    Bench::Median(checkedFloor), Bench::Min(checkedFloor), Bench::Max(checkedFloor),
                    Bench::Median(program) / Bench::Median(checkedFloor), Bench::Min(checkedRatios),
                    Bench::Max(checkedRatios));
        const std::vector<double> changedRatios = Bench::Ratios(changed, checkedFloor);
        const std::vector<double> changedToFloor = Bench::Ratios(changed, floor);
        std::printf("  the first start after a change of the file (the whole check): program "
                    "%.1f ms (%.1f-%.1f), against the floor with quick_check %.2f (rounds "
                    "%.2f-%.2f), against the floor %.2f (rounds %.2f-%.2f)\n",
                    Bench::Median(changed), Bench::Min(changed), Bench::Max(changed),
                    Bench::Median(changed) / Bench::Median(checkedFloor), Bench::Min(changedRatios),
                    Bench::Max(changedRatios), Bench::Median(changed) / Bench::Median(floor),
                    Bench::Min(changedToFloor), Bench::Max(changedToFloor));
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 4 && qstrcmp(argv[1], "--program") == 0)
        return RunProgram(argc, argv);
    if (argc >= 4 && qstrcmp(argv[1], "--baseline") == 0)
        return RunBaseline(argc, argv);
    return RunDriver(argc, argv);
}
