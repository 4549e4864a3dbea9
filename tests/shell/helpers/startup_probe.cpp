#include <framework/uAppDataDirectory.h>
#include <framework/uAppDialog.h>
#include <framework/uAppSettings.h>
#include <framework/uApplication.h>
#include <platform/uDataProtection.h>
#include <platform/uPlatform.h>
#include <register/uPrintReport.h>
#include <shell/uRevenueApp.h>
#include <users/uLoginForm.h>
#include <users/uUser.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QWindow>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// Without Qt Test: the probe links what the program links and nothing more.
bool WaitExposed(QWidget &AWindow)
{
    QElapsedTimer waited;
    waited.start();
    while ((!AWindow.windowHandle() || !AWindow.windowHandle()->isExposed())
           && waited.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return AWindow.windowHandle() && AWindow.windowHandle()->isExposed();
}

void PrintMaps(const char *AHeading)
{
    QFile file(QStringLiteral("/proc/self/maps"));
    std::printf("%s\n", AHeading);
    if (file.open(QIODevice::ReadOnly)) {
        // The kernel's files have no size; what was read tells.
        const QByteArray maps = file.readAll();
        std::fwrite(maps.constData(), 1, size_t(maps.size()), stdout);
    }
    std::fflush(stdout);
}

// The threads named as this process's main thread: the program's own (a std::thread takes the
// name of the thread that starts it; Qt names its threads).
int OwnThreads()
{
    QFile self(QStringLiteral("/proc/self/comm"));
    if (!self.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name = self.readAll();
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll() == name)
            ++count;
    }
    return count;
}

// A session bus of the probe's own at the socket APath: at the moment the start connects to
// it, it counts the program's own threads, then turns the connection away.
class TProbeBus
{
public:
    explicit TProbeBus(const QByteArray &APath)
    {
        FListener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        if (FListener < 0 || size_t(APath.size()) >= sizeof(address.sun_path))
            return;
        std::memcpy(address.sun_path, APath.constData(), size_t(APath.size()));
        ::unlink(APath.constData());
        if (::bind(FListener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0
            || ::listen(FListener, 4) != 0)
            return;
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + APath);
        std::promise<void> named;
        FThread = std::thread([this, &named] {
            pthread_setname_np(pthread_self(), "proba-szyny");
            named.set_value();
            const int client = ::accept(FListener, nullptr, nullptr);
            if (client >= 0) {
                FThreadsAtConnection = OwnThreads();
                ::close(client);
            }
        });
        named.get_future().wait();
    }
    ~TProbeBus()
    {
        // Wakes an accept still waiting when nothing connected.
        ::shutdown(FListener, SHUT_RDWR);
        if (FThread.joinable())
            FThread.join();
        ::close(FListener);
    }

    // -1 when nothing connected.
    int ThreadsAtConnection() const { return FThreadsAtConnection; }

private:
    int FListener = -1;
    std::thread FThread;
    std::atomic<int> FThreadsAtConnection{-1};
};

} // namespace

// The program's start as far as the login window, in an executable linked as the program is:
// what the start maps shows in the process's map at the moment the window is exposed. The
// probe answers the first start's question of the database with the local one, prints its
// map under "LOGIN", then asks for a print preview (answered at once) and prints its map
// again under "PREVIEW". Arguments: data folder, documents folder, settings folder. With
// KOLVARINA_PROBE_BUS naming a socket path the probe is the session bus itself and prints,
// last, "BUS n": how many of the program's own threads there were when the start connected.
int main(int argc, char *argv[])
{
    std::unique_ptr<TProbeBus> bus;
    if (const QByteArray path = qgetenv("KOLVARINA_PROBE_BUS"); !path.isEmpty())
        bus = std::make_unique<TProbeBus>(path);
    TApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4)
        return 2;
    TAppDataDirectory::SetDataDirectoryOverride(args.at(1));
    TPlatform::Overrides().CommonDocumentsFolder = args.at(2);
    TAppSettings::SetDirectoryForTests(args.at(3));
    TDataProtection::SetKeyFolderForTests(args.at(3) + QStringLiteral("/klucze"));
    SetDefaultPasswordIterationsForTests(1000);
    TRevenueApp::PrepareApplication();

    TAppDialog::Exec = [](TfrmAppDialog &) { return int(TAppDialog::ButtonResult(dbYes)); };
    bool shown = false;
    TfrmLogin::Exec = [&shown](TfrmLogin &AForm) {
        AForm.show();
        shown = WaitExposed(AForm);
        if (shown)
            PrintMaps("LOGIN");
        return 0;
    };
    TRevenueSession session;
    TRevenueApp::Start(session);
    TRevenueApp::ReleaseSession(session);
    if (!shown)
        return 3;

    TPrintDocument document =
        TPrintDocument::Make(QStringLiteral("Wydruk próbny"), QString(), false);
    document.Sections.append(TPrintSection::Make(QStringLiteral("Sekcja")));
    bool previewed = false;
    TPrintReport::DefaultHooks().RunPreview = [&previewed](QPrintPreviewDialog &) {
        previewed = true;
    };
    TPrintReport::ShowDocument(document);
    if (!previewed)
        return 4;
    PrintMaps("PREVIEW");
    if (bus) {
        const int threads = bus->ThreadsAtConnection();
        bus.reset();
        std::printf("BUS %d\n", threads);
    }
    return 0;
}
