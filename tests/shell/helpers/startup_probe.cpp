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
#include <QElapsedTimer>
#include <QFile>
#include <QWindow>

#include <cstdio>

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

} // namespace

// The program's start as far as the login window, in an executable linked as the program is:
// what the start maps shows in the process's map at the moment the window is exposed. The
// probe answers the first start's question of the database with the local one, prints its
// map under "LOGIN", then asks for a print preview (answered at once) and prints its map
// again under "PREVIEW". Arguments: data folder, documents folder, settings folder.
int main(int argc, char *argv[])
{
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
    return 0;
}
