/*
 * Turns caught exceptions into a class name and message, and those into a log line or a text for
 * the user. The functions that take an exception_ptr rethrow it inside their own try block to
 * learn its type, so the pointer must not be null. HandleUnhandled offers the result to the
 * installed handler first and uses the log only when there is none or it throws.
 */
#include "uAppGuard.h"

#include "uFormat.h"
#include "uLogger.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace {

QString Demangled(const char *AName)
{
    if (!AName)
        return QStringLiteral("?");
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free as the deleter. When it
    // fails, the raw name is returned instead.
    std::unique_ptr<char, void (*)(void *)> name(
        abi::__cxa_demangle(AName, nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : AName);
}

} // namespace

TAppCaughtError TAppGuard::Describe(std::exception_ptr AError)
{
    try {
        std::rethrow_exception(AError);
    } catch (const EAppError &e) {
        return {Demangled(typeid(e).name()), e.Message()};
    } catch (const std::exception &e) {
        return {Demangled(typeid(e).name()), QString::fromUtf8(e.what())};
    } catch (...) {
        // No object is available here, but the runtime still knows the type while this handler is
        // active: throw 5 gives "int" with an empty message.
        const std::type_info *type = abi::__cxa_current_exception_type();
        return {Demangled(type ? type->name() : nullptr), QString()};
    }
}

QString TAppGuard::ErrorText(std::exception_ptr AError)
{
    try {
        std::rethrow_exception(AError);
    } catch (const std::exception &e) {
        return ErrorText(e);
    } catch (...) {
        return GenericText();
    }
}

QString TAppGuard::ErrorText(const std::exception &AError)
{
    if (const auto *own = dynamic_cast<const EAppError *>(&AError))
        return own->Message();
    const QString text = QString::fromUtf8(AError.what());
    // An exception whose what() is empty would otherwise produce a blank message.
    return text.isEmpty() ? GenericText() : text;
}

void TAppGuard::HandleUnhandled(std::exception_ptr AError)
{
    const TAppCaughtError error = Describe(AError);
    if (UnhandledHandler) {
        try {
            UnhandledHandler(error);
            return;
        } catch (...) {
            // A handler that fails itself still leaves the error in the log.
        }
    }
    TLogger::Error(LogText(error));
}

void TAppGuard::LogCaught(std::exception_ptr AError)
{
    TLogger::Error(LogText(Describe(AError)));
}

QString TAppGuard::GenericText()
{
    return QStringLiteral("Wystąpił nieoczekiwany błąd.");
}

QString TAppGuard::LogText(const TAppCaughtError &AError)
{
    return Format(QStringLiteral("Nieobsłużony błąd (%s): %s"), {AError.ClassName, AError.Message});
}
