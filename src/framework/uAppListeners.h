#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <type_traits>

// The change listeners of a framework singleton (appearance, window scale). A listener is
// known by its object and method, so registering the same one twice calls it once; an empty
// one is ignored. Listeners run on a copy of the list, so one may unregister itself, or
// another, while it is being called. A listener that is a QObject is skipped once the object
// is gone, so a window that forgets to unregister cannot be called after its destruction.
class TAppListenerList
{
public:
    using TNotify = std::function<void()>;

    template <typename T> bool Add(T *AObject, void (T::*AMethod)())
    {
        if (!AObject || !AMethod)
            return false;
        return AddEntry(
            AObject, MethodKey(AMethod), [AObject, AMethod] { (AObject->*AMethod)(); },
            GuardOf(AObject));
    }

    template <typename T> bool Remove(T *AObject, void (T::*AMethod)())
    {
        return RemoveEntry(AObject, MethodKey(AMethod));
    }

    // A listener that is not a method: AKey names it for Remove.
    bool Add(const void *AKey, TNotify ANotify);
    bool Remove(const void *AKey);

    void Notify() const;
    int Count() const { return int(FEntries.size()); }

private:
    struct TEntry
    {
        const void *Object = nullptr;
        QByteArray Method;
        TNotify Notify;
        bool Guarded = false;
        QPointer<QObject> Guard;
    };

    template <typename M> static QByteArray MethodKey(M AMethod)
    {
        return QByteArray(reinterpret_cast<const char *>(&AMethod), sizeof(AMethod));
    }

    template <typename T> static QObject *GuardOf(T *AObject)
    {
        if constexpr (std::is_base_of_v<QObject, T>)
            return AObject;
        else
            return nullptr;
    }

    bool AddEntry(const void *AObject, const QByteArray &AMethod, TNotify ANotify, QObject *AGuard);
    bool RemoveEntry(const void *AObject, const QByteArray &AMethod);

    QList<TEntry> FEntries;
};
