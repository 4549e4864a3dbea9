/*
 * Verify answers the unknown-provider status without looking at the file; Current returns the
 * object stored in a process-wide atomic pointer, or the static default when that is null, so a
 * replacement must outlive its use.
 */
#include "uAuthenticode.h"

#include <atomic>

namespace {

class TUnavailableAuthenticode final : public IAuthenticode
{
public:
    TAuthenticodeCheck Verify(const QString &) override
    {
        TAuthenticodeCheck check;
        check.Status = ProviderUnknown;
        return check;
    }
};

std::atomic<IAuthenticode *> &Replacement()
{
    static std::atomic<IAuthenticode *> replacement{nullptr};
    return replacement;
}

} // namespace

IAuthenticode &IAuthenticode::Current()
{
    if (IAuthenticode *replacement = Replacement().load())
        return *replacement;
    static TUnavailableAuthenticode check;
    return check;
}

void IAuthenticode::SetCurrentForTests(IAuthenticode *ACheck)
{
    Replacement().store(ACheck);
}
