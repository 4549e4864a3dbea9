#pragma once

#include <QApplication>

// The program's application object: an exception that escapes an event handler goes to
// TAppGuard::HandleUnhandled instead of through the event loop.
class TApplication : public QApplication
{
    Q_OBJECT

public:
    TApplication(int &AArgc, char **AArgv);

    bool notify(QObject *AReceiver, QEvent *AEvent) override;
};
