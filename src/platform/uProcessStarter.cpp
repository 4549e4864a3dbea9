/*
 * Answers every request to start a program with the same refusal, unless a test has stored its own
 * starter in the atomic pointer that Current reads first.
 */
#include "uProcessStarter.h"

#include <atomic>

namespace {

// The code the shell gives for a request it does not support.
constexpr std::uint32_t ErrorNotSupported = 50;

class TUnavailableProcessStarter final : public IProcessStarter
{
public:
    TProcessStart Start(const QString &, const QString &, const QString &, quint64,
                        TProcessShow) override
    {
        // Started stays False and Process stays null by the struct's defaults; only the code and
        // the text are filled in.
        TProcessStart start;
        start.ErrorCode = ErrorNotSupported;
        start.ErrorText = QStringLiteral(
            "Uruchamianie programów instalacyjnych systemu Windows nie jest dostępne w tym systemie.");
        return start;
    }
};

std::atomic<IProcessStarter *> &Replacement()
{
    static std::atomic<IProcessStarter *> replacement{nullptr};
    return replacement;
}

} // namespace

IProcessStarter &IProcessStarter::Current()
{
    if (IProcessStarter *replacement = Replacement().load())
        return *replacement;
    static TUnavailableProcessStarter starter;
    return starter;
}

void IProcessStarter::SetCurrentForTests(IProcessStarter *AStarter)
{
    // Only the pointer is kept, so the caller still owns the starter and must keep it alive until
    // it is replaced.
    Replacement().store(AStarter);
}
