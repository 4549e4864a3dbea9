#include "uAppModules.h"

#include "uFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <array>
#include <dlfcn.h>
#include <mutex>

namespace {

struct TModuleState
{
    const char *FileName;
    const char *Purpose;
    // The library's functions join the process's common scope: a library it loads in turn
    // (the ODBC driver manager's SQL Server driver) finds them first, as when it was linked.
    bool Global;
    QString FileNameForTests;
    void *Handle = nullptr;
};

struct TModules
{
    std::mutex Lock;
    std::array<TModuleState, 4> States{
        {{"libkolvarina_curl.so", "połączeń HTTPS i wysyłania poczty", false, {}, nullptr},
         {"libkolvarina_zip.so", "kopii bazy w archiwum ZIP", false, {}, nullptr},
         {"libkolvarina_odbc.so", "połączenia z SQL Server", true, {}, nullptr},
         {"libkolvarina_print.so", "drukowania i podglądu wydruku", false, {}, nullptr}}};
};

TModules &Modules()
{
    static TModules modules;
    return modules;
}

TModuleState &StateOf(TModules &AModules, TAppModule AModule)
{
    return AModules.States[static_cast<size_t>(AModule)];
}

QString NameOf(const TModuleState &AState)
{
    return AState.FileNameForTests.isEmpty() ? QString::fromLatin1(AState.FileName)
                                             : AState.FileNameForTests;
}

// The folder of the running executable, read from the kernel: the module of a copy moved to
// another folder is looked for beside it.
QString ExecutableFolder()
{
    const QString executable = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return executable.isEmpty() ? QString() : QFileInfo(executable).absolutePath();
}

// Beside the executable first (a copy moved to another folder takes its modules along); then
// in the build's folder of modules, where the tests and the timing programs of the build find
// them; last by the name alone, on the system's library path.
void *Open(const QString &AName, bool AGlobal, QString &AError)
{
    const int flags = RTLD_NOW | (AGlobal ? RTLD_GLOBAL : RTLD_LOCAL);
    QStringList paths;
    const QString folder = ExecutableFolder();
    if (!folder.isEmpty())
        paths.append(QDir(folder).filePath(AName));
    paths.append(QDir(QStringLiteral(KOLVARINA_MODULE_BUILD_DIR)).filePath(AName));
    for (const QString &path : std::as_const(paths)) {
        if (!QFileInfo::exists(path))
            continue;
        if (void *handle = ::dlopen(QFile::encodeName(path).constData(), flags))
            return handle;
        AError = QString::fromLocal8Bit(::dlerror());
        return nullptr;
    }
    if (void *handle = ::dlopen(QFile::encodeName(AName).constData(), flags))
        return handle;
    AError = QString::fromLocal8Bit(::dlerror());
    return nullptr;
}

void *Loaded(TAppModule AModule)
{
    TModules &modules = Modules();
    const std::lock_guard lock(modules.Lock);
    TModuleState &state = StateOf(modules, AModule);
    if (state.Handle)
        return state.Handle;
    QString error;
    state.Handle = Open(NameOf(state), state.Global, error);
    if (!state.Handle)
        throw EAppModuleError(Format(
            QStringLiteral(
                "Nie można wczytać modułu programu %s, potrzebnego do %s. Program może być zainstalowany niekompletnie: zainstaluj go ponownie. Szczegóły: %s"),
            {NameOf(state), QString::fromUtf8(state.Purpose), error}));
    return state.Handle;
}

} // namespace

void TAppModules::Require(TAppModule AModule)
{
    Loaded(AModule);
}

void *TAppModules::Symbol(TAppModule AModule, const char *AName)
{
    void *handle = Loaded(AModule);
    // The module's own library answers, or the module for a function of its own.
    if (void *address = ::dlsym(handle, AName))
        return address;
    throw EAppModuleError(Format(
        QStringLiteral("Moduł programu %s nie zawiera funkcji %s. Zainstaluj program ponownie."),
        {FileName(AModule), QString::fromLatin1(AName)}));
}

bool TAppModules::IsLoaded(TAppModule AModule)
{
    TModules &modules = Modules();
    const std::lock_guard lock(modules.Lock);
    return StateOf(modules, AModule).Handle != nullptr;
}

QString TAppModules::FileName(TAppModule AModule)
{
    TModules &modules = Modules();
    const std::lock_guard lock(modules.Lock);
    return NameOf(StateOf(modules, AModule));
}

void TAppModules::SetFileNameForTests(TAppModule AModule, const QString &AFileName)
{
    TModules &modules = Modules();
    const std::lock_guard lock(modules.Lock);
    StateOf(modules, AModule).FileNameForTests = AFileName;
}
