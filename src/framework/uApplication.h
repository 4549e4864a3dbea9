#pragma once

#include <QApplication>
#include <QStringList>

#include <thread>

// The program's application object: an exception that escapes an event handler goes to
// TAppGuard::HandleUnhandled instead of through the event loop.
class TApplication : public QApplication
{
    Q_OBJECT

public:
    TApplication(int &AArgc, char **AArgv);
    ~TApplication() override;

    bool notify(QObject *AReceiver, QEvent *AEvent) override;

    // Reads the system's fonts and readies the cryptography library, each on a thread of its
    // own, while the start goes on: the first window would otherwise read the fonts on the way
    // to its first paint, and the opening of the connections file would load the library's
    // ciphers. The session bus is connected first. Once per application.
    void PrepareLibraries();

    // The arguments the process was started with, without the program's own name, as they
    // were before Qt took its own options out of them: a restart passes on all of them.
    static QStringList StartArguments();

private:
    std::thread FFontReader;
    std::thread FCipherReader;
};
