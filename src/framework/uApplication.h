#pragma once

#include <QApplication>
#include <QStringList>

// The program's application object: an exception that escapes an event handler goes to
// TAppGuard::HandleUnhandled instead of through the event loop.
class TApplication : public QApplication
{
    Q_OBJECT

public:
    TApplication(int &AArgc, char **AArgv);

    bool notify(QObject *AReceiver, QEvent *AEvent) override;

    // The arguments the process was started with, without the program's own name, as they
    // were before Qt took its own options out of them: a restart passes on all of them.
    static QStringList StartArguments();
};
