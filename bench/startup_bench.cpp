// Times the start of the program up to its login window against the start of a login-like Qt
// Widgets window (a line edit and a button), in the same run on the same machine, alternating,
// on a database holding 100 000 register entries of one person; then times the work the main
// window does with that register: the limit text of the welcome panel (all entries read) and
// the opening of the register window up to the first paint of its filled list.
//
// The login-like window is started twice over: as startup_floor, an executable of its own that
// links Qt Widgets and Gui only (the honest floor: what any Qt Widgets program pays), and as
// this executable started with "--minimal", which loads every library the program links
// before showing the same window (what is left when the libraries cost nothing). "--program"
// runs the program's own start (the application's preparation and TRevenueApp::Start:
// framework, log, connections file, connection, schema check, default administrator, user
// lock) in this executable, linked as the program is, and stops when the login window is
// exposed, by answering the login window itself. "--program-binary PATH" times the program's
// start in another build's startup_bench instead (the same commit before and after a change,
// in one run). Each child prints the moment of its first exposed window on the system's
// monotonic clock; the driver subtracts the moment it started the child. Run it on a real
// display, for example:
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" sh -c 'openbox & sleep 1;
//   QT_QPA_PLATFORM=xcb build/default/bench/startup_bench'
//
// Prints the median and the spread of each start, the ratios of the medians and the spread of
// the ratios of the rounds; the exit code tells whether the start holds against the floor.

#include "BenchSupport.h"

#include <database/uDatabase.h>
#include <database/uDbConnectionFactory.h>
#include <database/uDbMigrations.h>
#include <framework/uAppDataDirectory.h>
#include <framework/uAppGrid.h>
#include <framework/uAppWindows.h>
#include <framework/uApplication.h>
#include <platform/uPlatform.h>
#include <register/uRevenueRegister.h>
#include <register/uRevenueRegisterForm.h>
#include <shell/uAppStartup.h>
#include <shell/uRevenueApp.h>
#include <shell/uRevenueMainForm.h>
#include <users/uLoginForm.h>
#include <users/uUserRepository.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Thirty rounds: a start takes a tenth of a second, and single rounds on a shared machine vary
// by half of that.
constexpr int Rounds = 30;
constexpr int EntryCount = 100000;
constexpr int Years = 8;
constexpr int FirstYear = 2019;
constexpr double Limit = 1.2;

qint64 NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits until the window is on screen and painted, then prints the moment.
void ReportWhenExposed(QWidget &AWindow)
{
    QElapsedTimer waited;
    waited.start();
    while ((!AWindow.windowHandle() || !AWindow.windowHandle()->isExposed())
           && waited.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();
    std::printf("%lld\n", static_cast<long long>(NowNs()));
    std::fflush(stdout);
}

int RunMinimal(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    row->addWidget(new QLineEdit(&window));
    row->addWidget(new QPushButton(QStringLiteral("Zaloguj"), &window));
    window.show();
    ReportWhenExposed(window);
    return 0;
}

// The configuration folder of the measurement's own: the connections file's protected copy and
// its key live there under the program's name, so another run of this bench (a preparation, a
// profile, another build's bench) would otherwise replace the copy, and the next start would
// derive the file's key the long way. The children inherit it.
void UseOwnConfiguration(const QString &AFolder)
{
    QDir().mkpath(AFolder);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(AFolder));
}

void UseFolders(const QString &AData, const QString &ADocuments)
{
    TAppDataDirectory::SetDataDirectoryOverride(AData);
    TPlatform::Overrides().CommonDocumentsFolder = ADocuments;
}

int RunProgram(int argc, char *argv[])
{
    TApplication app(argc, argv);
    UseFolders(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    TRevenueApp::PrepareApplication();
    TfrmLogin::Exec = [](TfrmLogin &AForm) {
        AForm.show();
        ReportWhenExposed(AForm);
        return 0;
    };
    TRevenueSession session;
    TRevenueApp::Start(session);
    TRevenueApp::ReleaseSession(session);
    return 0;
}

// Milliseconds from starting the child to the moment it reports.
double TimeChild(const QString &AProgram, const QStringList &AArguments)
{
    const qint64 started = NowNs();
    QString shown;
    if (!Bench::RunChild(AProgram, AArguments, &shown, 120000))
        return -1;
    return double(shown.toLongLong() - started) / 1e6;
}

// The program's local database with one person and her entries, eight years of them.
bool PrepareDatabase(const QString &AData, const QString &ADocuments, TRevenueSession &ASession)
{
    UseFolders(AData, ADocuments);
    TRevenueApp::RegisterFunctions();
    TRevenueApp::ConfigureCompanies();
    TRevenueApp::RegisterModules();
    ASession.ConfigFileName = TDbConnectionConfig::DefaultFileName();
    const TDbConnectionParams params =
        TRevenueApp::LocalConnectionParams(TRevenueApp::LocalDatabaseFileName());
    QDir().mkpath(QFileInfo(params.Database).absolutePath());
    TDbConnectionFactory::CreateSqliteDatabase(params.Database);
    QString message;
    if (!TRevenueApp::SaveDefaultConnection(ASession.ConfigFileName, params, message))
        return std::fprintf(stderr, "%s\n", qPrintable(message)), false;
    ASession.Database = std::make_shared<TdmDatabase>();
    if (!ASession.Database->Connect(params))
        return std::fprintf(stderr, "%s\n", qPrintable(ASession.Database->LastError())), false;
    TRevenueApp::StoreConnection(ASession, params);
    bool adminCreated = false;
    if (!TRevenueApp::PrepareDatabase(ASession, adminCreated, message))
        return std::fprintf(stderr, "%s\n", qPrintable(message)), false;
    ASession.Users->FindByLogin(QStringLiteral("Admin"), ASession.User);

    TCompany person;
    if (!Bench::FillRegister(*ASession.Database, *ASession.Companies,
                             {EntryCount, FirstYear, Years, false, false}, person))
        return false;
    ASession.Company = person;
    std::printf("Baza: %d wpisów osoby %s w latach %d-%d.\n", EntryCount,
                qPrintable(person.ShortName), FirstYear, FirstYear + Years - 1);
    return true;
}

// Leaves the database of the measurement in a folder of one's choice, for a closer look at one
// start ("--program" on it, under a profiler).
int RunPrepare(int argc, char *argv[])
{
    TApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QString data = QDir(folder).filePath(QStringLiteral("dane"));
    const QString documents = QDir(folder).filePath(QStringLiteral("dokumenty"));
    const QString configuration = QDir(folder).filePath(QStringLiteral("konfiguracja"));
    QDir().mkpath(data);
    UseOwnConfiguration(configuration);
    TRevenueSession session;
    const bool prepared = PrepareDatabase(data, documents, session);
    TRevenueApp::ReleaseSession(session);
    if (prepared)
        std::printf("XDG_CONFIG_HOME=%s ... --program %s %s\n", qPrintable(configuration),
                    qPrintable(data), qPrintable(documents));
    return prepared ? 0 : 2;
}

int RunDriver(int argc, char *argv[], const QString &AProgramBinary)
{
    TApplication app(argc, argv);
    QTemporaryDir folder;
    const QString data = folder.filePath(QStringLiteral("dane"));
    const QString documents = folder.filePath(QStringLiteral("dokumenty"));
    QDir().mkpath(data);
    UseOwnConfiguration(folder.filePath(QStringLiteral("konfiguracja")));
    TRevenueSession session;
    if (!PrepareDatabase(data, documents, session))
        return 2;
    TRevenueApp::PrepareApplication();

    // The main window of that person: its welcome panel reads every entry for the limit text.
    QElapsedTimer timer;
    timer.start();
    auto main = std::make_unique<TfrmRevenueMain>();
    TAppWindows::SetMainWindow(main.get());
    main->Initialize(session);
    const double mainWindow = double(timer.nsecsElapsed()) / 1e6;
    std::vector<double> limits;
    for (int round = 0; round < Rounds; ++round) {
        timer.restart();
        main->UpdateLimitInfo();
        limits.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf(
        "Okno główne (utworzenie i dane sesji): %.1f ms; tekst limitu z %d wpisów: najlepszy %.1f ms, mediana %.1f ms.\n",
        mainWindow, EntryCount, Bench::Min(limits), Bench::Median(limits));
    std::printf("Tekst limitu: %s\n", qPrintable(main->LimitText()));
    if (main->RegisterWindowFactory) {
        main->show();
        QElapsedTimer exposed;
        exposed.start();
        while ((!main->windowHandle() || !main->windowHandle()->isExposed())
               && exposed.elapsed() < 30000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        timer.restart();
        main->ShowRegister();
        auto *window = main->findChild<TfrmRevenueRegister *>();
        if (!window)
            return std::fprintf(stderr, "no register window\n"), 2;
        QWidget *viewport = window->EntriesView()->Site()->viewport();
        Bench::TPaintWatch watch;
        viewport->installEventFilter(&watch);
        QElapsedTimer waited;
        waited.start();
        while (!watch.Painted && waited.elapsed() < 120000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        viewport->removeEventFilter(&watch);
        std::printf("Otwarcie okna ewidencji osoby z %d wpisami do pierwszego malowania listy: "
                    "%.1f ms.\n",
                    EntryCount, double(timer.nsecsElapsed()) / 1e6);
    } else {
        std::printf(
            "Okno ewidencji nie jest jeszcze dostępne w programie: jego otwarcie nie zostało zmierzone.\n");
    }
    main.reset();
    TAppWindows::SetMainWindow(nullptr);
    TRevenueApp::ReleaseSession(session);

    // One round starts the three in a turning order, so that a slower spell of the machine
    // falls on each of them alike.
    const QString self = QCoreApplication::applicationFilePath();
    const QString programBinary = AProgramBinary.isEmpty() ? self : AProgramBinary;
    std::vector<double> floor;
    std::vector<double> minimal;
    std::vector<double> program;
    std::vector<double> floorRatios;
    std::vector<double> minimalRatios;
    for (int round = 0; round < Rounds; ++round) {
        double times[3] = {0, 0, 0};
        for (int step = 0; step < 3; ++step) {
            const int which = (round + step) % 3;
            if (which == 0)
                times[0] = TimeChild(QStringLiteral(KOLVARINA_STARTUP_FLOOR), {});
            else if (which == 1)
                times[1] = TimeChild(self, {QStringLiteral("--minimal")});
            else
                times[2] = TimeChild(programBinary, {QStringLiteral("--program"), data, documents});
            if (times[which] < 0)
                return 2;
        }
        floor.push_back(times[0]);
        minimal.push_back(times[1]);
        program.push_back(times[2]);
        floorRatios.push_back(times[2] / times[0]);
        minimalRatios.push_back(times[2] / times[1]);
    }
    const double floorRatio = Bench::Median(program) / Bench::Median(floor);
    const double minimalRatio = Bench::Median(program) / Bench::Median(minimal);
    std::printf(
        "Okno podobne do logowania w programie tylko z Qt (startup_floor): mediana %.1f ms (%.1f-%.1f).\n",
        Bench::Median(floor), Bench::Min(floor), Bench::Max(floor));
    std::printf(
        "Okno podobne do logowania w tym programie, ze wszystkimi bibliotekami programu: mediana %.1f ms (%.1f-%.1f).\n",
        Bench::Median(minimal), Bench::Min(minimal), Bench::Max(minimal));
    std::printf("Start programu do pokazania okna logowania%s: mediana %.1f ms (%.1f-%.1f).\n",
                AProgramBinary.isEmpty()
                    ? ""
                    : qPrintable(QStringLiteral(" (") + AProgramBinary + QStringLiteral(")")),
                Bench::Median(program), Bench::Min(program), Bench::Max(program));
    std::printf("Stosunek do okna tylko z Qt: %.2f (rundy %.2f-%.2f, %d rund; granica %.2f).\n",
                floorRatio, Bench::Min(floorRatios), Bench::Max(floorRatios), Rounds, Limit);
    std::printf("Stosunek do okna w tym programie: %.2f (rundy %.2f-%.2f, %d rund).\n",
                minimalRatio, Bench::Min(minimalRatios), Bench::Max(minimalRatios), Rounds);
    return floorRatio <= Limit ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 2 && qstrcmp(argv[1], "--minimal") == 0)
        return RunMinimal(argc, argv);
    if (argc >= 4 && qstrcmp(argv[1], "--program") == 0)
        return RunProgram(argc, argv);
    if (argc >= 3 && qstrcmp(argv[1], "--prepare") == 0)
        return RunPrepare(argc, argv);
    QString programBinary;
    if (argc >= 3 && qstrcmp(argv[1], "--program-binary") == 0)
        programBinary = QString::fromLocal8Bit(argv[2]);
    return RunDriver(argc, argv, programBinary);
}
