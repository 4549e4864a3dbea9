/*
 * Reports the database provider as not registered and refuses each operation on it. Current hands
 * out this fixed answer unless a test has stored a replacement in the shared atomic pointer.
 */
#include "uSqlCompactSystem.h"

#include <atomic>

namespace {

// The class of the provider is not registered: what the system reports for a provider that
// is not installed.
constexpr std::uint32_t ClassNotRegistered = 0x80040154u;

class TUnavailableSqlCompactSystem final : public ISqlCompactSystem
{
public:
    bool IsProviderRegistered() override { return false; }

    bool CreateActivationContext(const QString &, const QString &, QString &ASystemText) override
    {
        ASystemText = NotHere();
        return false;
    }

    bool ActivateContext(QString &ASystemText) override
    {
        ASystemText = NotHere();
        return false;
    }

    std::uint32_t CreateDataSource(const QString &, int, bool &AProviderStarted) override
    {
        // Cleared explicitly because the caller's variable may hold True; together with the code
        // it tells that the provider object was never made, not that making the file failed.
        AProviderStarted = false;
        return ClassNotRegistered;
    }

private:
    static QString NotHere()
    {
        return QStringLiteral(
            "Konteksty aktywacji bibliotek systemu Windows nie istnieją w tym systemie.");
    }
};

std::atomic<ISqlCompactSystem *> &Replacement()
{
    static std::atomic<ISqlCompactSystem *> replacement{nullptr};
    return replacement;
}

} // namespace

ISqlCompactSystem &ISqlCompactSystem::Current()
{
    // The pointer is loaded once, so a change from another thread cannot slip in between the null
    // test and the use.
    if (ISqlCompactSystem *replacement = Replacement().load())
        return *replacement;
    static TUnavailableSqlCompactSystem system;
    return system;
}

void ISqlCompactSystem::SetCurrentForTests(ISqlCompactSystem *ASystem)
{
    Replacement().store(ASystem);
}
