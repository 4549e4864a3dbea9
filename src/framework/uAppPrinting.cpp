#include "uAppPrinting.h"

#include "uAppModules.h"

const TAppPrintFunctions &TAppPrinting::Functions()
{
    using TEntry = const TAppPrintFunctions *(*)();
    // Looked up on every call until the module loads, so a missing module is reported each
    // time the user asks for a print, not only the first.
    static const TAppPrintFunctions *functions = nullptr;
    if (!functions)
        functions = reinterpret_cast<TEntry>(
            TAppModules::Symbol(TAppModule::Print, "KolvarinaPrintFunctions"))();
    return *functions;
}
