#include <framework/uAppDataDirectory.h>
#include <framework/uFormat.h>
#include <framework/uLogger.h>

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

// Until the main window exists the program starts what there is: the data directory and the
// log, names both and ends.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString title = QStringLiteral("Kolvarina przychodów");
    QTextStream out(stdout);
    QTextStream err(stderr);

    const QString directory = TAppDataDirectory::DataDirectory();
    if (!QDir().mkpath(directory)) {
        err << Format(QStringLiteral("Nie można utworzyć katalogu \"%s\"."), {directory}) << '\n';
        return 1;
    }
    if (!TLogger::InfoFmt(QStringLiteral("Uruchomiono program %s (katalog danych: %s)."), {title, directory}))
        err << TLogger::LastError() << '\n';

    out << Format(QStringLiteral("%s %s: okno główne programu jeszcze nie istnieje w tej wersji."), {title, QStringLiteral(KOLVARINA_VERSION)}) << '\n';
    out << Format(QStringLiteral("Dziennik programu: %s"), {TLogger::FileName()}) << '\n';
    return 0;
}
