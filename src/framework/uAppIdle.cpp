/*
 * Keeps a list of keyed callbacks and runs them in the order they were added each time the main
 * thread's event dispatcher is about to block. Add stores the callback and hooks the dispatcher if
 * that is not done yet. The state is shared by the whole process without a lock, so calls belong
 * on the main thread.
 */
#include "uAppIdle.h"

#include "uAppGuard.h"
#include "uLogger.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <exception>

namespace {

struct TIdleHandler
{
    const void *Key = nullptr;
    std::function<void()> Handler;
};

struct TIdleState
{
    QList<TIdleHandler> Handlers;
    QPointer<QAbstractEventDispatcher> Dispatcher;
    bool Running = false;
};

TIdleState &State()
{
    static TIdleState state;
    return state;
}

void Connect()
{
    TIdleState &state = State();
    // Before the application object exists a handler is only stored; a later successful Add makes
    // the connection. The QPointer clears itself with its dispatcher and so allows a new
    // connection, while a live one prevents a double one.
    if (state.Dispatcher || !QCoreApplication::instance())
        return;
    QAbstractEventDispatcher *dispatcher =
        QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread());
    if (!dispatcher)
        return;
    state.Dispatcher = dispatcher;
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock,
                     QCoreApplication::instance(), [] { TAppIdle::Run(); });
}

} // namespace

bool TAppIdle::Add(const void *AKey, std::function<void()> AHandler)
{
    if (!AKey || !AHandler)
        return false;
    TIdleState &state = State();
    for (const TIdleHandler &handler : std::as_const(state.Handlers)) {
        if (handler.Key == AKey)
            return false;
    }
    state.Handlers.append({AKey, std::move(AHandler)});
    Connect();
    return true;
}

bool TAppIdle::Remove(const void *AKey)
{
    TIdleState &state = State();
    for (qsizetype i = 0; i < state.Handlers.size(); ++i) {
        if (state.Handlers[i].Key == AKey) {
            state.Handlers.removeAt(i);
            return true;
        }
    }
    return false;
}

void TAppIdle::Run()
{
    TIdleState &state = State();
    // A handler that opens a nested event loop must not start the pass over again.
    if (state.Running)
        return;
    state.Running = true;
    // The pass walks a copy, so handlers may call Add or Remove. One removed during the pass can
    // still be called in it; one added waits for the next.
    const QList<TIdleHandler> handlers = state.Handlers;
    for (const TIdleHandler &handler : handlers) {
        try {
            handler.Handler();
        } catch (const std::exception &e) {
            TLogger::Error(TAppGuard::ErrorText(e));
        } catch (...) {
            TLogger::Error(QStringLiteral("Nieznany błąd w obsłudze bezczynności programu."));
        }
    }
    // The catches sit inside the loop, so a throwing handler neither skips the others nor leaves
    // the flag set, which would block every later pass.
    state.Running = false;
}
