#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream(stdout) << QStringLiteral("Kolvarina przychodów %1: okno główne programu jeszcze nie istnieje w tej wersji.\n")
                               .arg(QStringLiteral(KOLVARINA_VERSION));
    return 0;
}
