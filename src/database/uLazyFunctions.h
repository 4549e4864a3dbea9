#pragma once

#include <framework/uAppModules.h>

// The table of a module's functions, each looked up when the module is loaded: a call made
// inside one of the library's callbacks must never be the one that finds a function missing
// and throws. LIST(X) names the functions; Api() loads the module at its first call.
#define KOLVARINA_MODULE_API(MODULE, LIST)                                                         \
    namespace {                                                                                    \
    constexpr TAppModule ApiModule = MODULE;                                                       \
    struct TModuleApi                                                                              \
    {                                                                                              \
        LIST(KOLVARINA_MODULE_MEMBER)                                                              \
    };                                                                                             \
    const TModuleApi &Api()                                                                        \
    {                                                                                              \
        static const TModuleApi api = [] {                                                         \
            TModuleApi functions;                                                                  \
            LIST(KOLVARINA_MODULE_LOOKUP)                                                          \
            return functions;                                                                      \
        }();                                                                                       \
        return api;                                                                                \
    }                                                                                              \
    }

#define KOLVARINA_MODULE_MEMBER(name) decltype(&::name) name = nullptr;
#define KOLVARINA_MODULE_LOOKUP(name)                                                              \
    functions.name = reinterpret_cast<decltype(&::name)>(TAppModules::Symbol(ApiModule, #name));
