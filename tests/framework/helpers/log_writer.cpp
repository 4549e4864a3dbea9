#include <framework/uAppDataDirectory.h>
#include <framework/uLogger.h>

#include <QCoreApplication>
#include <QStringList>

// A second instance of the program, as far as the log can tell: writes numbered entries into
// the log of a given data directory. Arguments: data directory, tag, number of entries, size
// past which the file is moved aside. Exits 1 when any entry was refused.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 5)
        return 2;
    TAppDataDirectory::SetDataDirectoryOverride(args.at(1));
    TLogger::SetRotationThresholdForTests(args.at(4).toLongLong());
    const QString tag = args.at(2);
    const int count = args.at(3).toInt();
    int refused = 0;
    for (int entry = 0; entry < count; ++entry) {
        if (!TLogger::InfoFmt(QStringLiteral("proces %s wpis %d"), {tag, entry}))
            ++refused;
    }
    return refused == 0 ? 0 : 1;
}
