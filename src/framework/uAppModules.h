#pragma once

#include "uAppError.h"

#include <QString>

// The libraries that only some of the program's work needs (HTTPS and mail, ZIP archives,
// the ODBC driver manager, printing) are not linked into the program: each is reached through a
// small module of the program's own, loaded the first time the work needs it, so that the start up
// to the login window maps none of them. The module links its library; the program finds
// the module beside its executable, else in the build's folder of modules.
enum class TAppModule { Curl, Zip, Odbc, Print };

// A module that cannot be loaded or lacks a function; the message says which work it is for.
class EAppModuleError : public EAppError
{
public:
    using EAppError::EAppError;
};

class TAppModules
{
public:
    // Loads the module on its first call; throws EAppModuleError when it cannot be loaded.
    static void Require(TAppModule AModule);
    // The address of a function of the module's library (or of the module itself: the
    // printing module's table), loading the module first.
    static void *Symbol(TAppModule AModule, const char *AName);
    static bool IsLoaded(TAppModule AModule);
    // The module's file name, for example "libkolvarina_curl.so".
    static QString FileName(TAppModule AModule);
    // Tests name a module that does not exist; an empty name restores the real one.
    static void SetFileNameForTests(TAppModule AModule, const QString &AFileName);
};
