/*
 * Keeps callbacks under a key of object pointer and method bytes and runs them in the order they
 * were added; plain callbacks use an empty method key, so both kinds share AddEntry and
 * RemoveEntry.
 */
#include "uAppListeners.h"

bool TAppListenerList::Add(const void *AKey, TNotify ANotify)
{
    if (!AKey || !ANotify)
        return false;
    return AddEntry(AKey, QByteArray(), std::move(ANotify), nullptr);
}

bool TAppListenerList::Remove(const void *AKey)
{
    return RemoveEntry(AKey, QByteArray());
}

bool TAppListenerList::AddEntry(const void *AObject, const QByteArray &AMethod, TNotify ANotify,
                                QObject *AGuard)
{
    for (const TEntry &entry : std::as_const(FEntries)) {
        if (entry.Object == AObject && entry.Method == AMethod)
            return false;
    }
    TEntry entry;
    entry.Object = AObject;
    entry.Method = AMethod;
    entry.Notify = std::move(ANotify);
    // Guarded records that there was a QObject at all: a null Guard alone could mean a destroyed
    // listener, which Notify skips, or one that had no guard and must still run.
    entry.Guarded = AGuard != nullptr;
    entry.Guard = AGuard;
    FEntries.append(std::move(entry));
    return true;
}

bool TAppListenerList::RemoveEntry(const void *AObject, const QByteArray &AMethod)
{
    for (qsizetype i = 0; i < FEntries.size(); ++i) {
        if (FEntries[i].Object == AObject && FEntries[i].Method == AMethod) {
            FEntries.removeAt(i);
            return true;
        }
    }
    return false;
}

void TAppListenerList::Notify() const
{
    const QList<TEntry> copy = FEntries;
    for (const TEntry &entry : copy) {
        if (entry.Guarded && entry.Guard.isNull())
            continue;
        entry.Notify();
    }
}
