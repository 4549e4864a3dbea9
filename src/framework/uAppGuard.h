#pragma once

#include "uAppError.h"

#include <QString>

#include <exception>
#include <functional>

// An exception that reached the edge of code Qt called.
struct TAppCaughtError
{
    QString ClassName;
    QString Message;
};

// The one place where everything thrown by code that Qt calls (slots, lambdas, event
// handlers, timers, queued calls) ends up: nothing may unwind through Qt's event loop.
class TAppGuard
{
public:
    using THandler = std::function<void(const TAppCaughtError &AError)>;
    // The program's handler of unhandled exceptions; the shell installs one that logs and
    // shows an error dialog. Without one the exception is logged.
    static inline THandler UnhandledHandler;

    static TAppCaughtError Describe(std::exception_ptr AError);
    // The text of an exception for a message or a log line: the program's own message
    // unchanged, the text of any other standard exception read as UTF-8 (which is how the
    // program's own exceptions carry their message there too), the generic text otherwise.
    static QString ErrorText(std::exception_ptr AError);
    static QString ErrorText(const std::exception &AError);
    static void HandleUnhandled(std::exception_ptr AError);
    // Logs an exception that a guard turned into a generic message.
    static void LogCaught(std::exception_ptr AError);
    static QString GenericText(); // "Wystąpił nieoczekiwany błąd."
    static QString LogText(const TAppCaughtError &AError);
};

// Runs the body of a slot or handler: the program's own errors reach AOnError with their
// message, anything else is logged and reported with the generic text.
template <typename Body>
void GuardSlot(const std::function<void(const QString &)> &AOnError, Body &&ABody)
{
    try {
        ABody();
    } catch (const EAppError &e) {
        if (AOnError)
            AOnError(e.Message());
    } catch (...) {
        TAppGuard::LogCaught(std::current_exception());
        if (AOnError)
            AOnError(TAppGuard::GenericText());
    }
}
