#include <database/uDbArchive.h>
#include <framework/uAppModules.h>

#include <QFile>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <support/TestSupport.h>

namespace {

QString MappedFiles()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? QString::fromLatin1(maps.readAll()) : QString();
}

struct TModuleCase
{
    const char *Name;
    TAppModule Module;
    // The library the module brings, as its file is named in the process's mappings.
    QString Library;
    // The first call of the program's code that needs the library.
    std::function<void(const QString &AFolder)> FirstUse;
};

const TModuleCase ModuleCases[] = {
    {"Zip", TAppModule::Zip, QStringLiteral("/libzip.so"),
     [](const QString &AFolder) {
         const QString source = AFolder + QStringLiteral("/dane.txt");
         QFile file(source);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         file.write("dane");
         file.close();
         TDbArchive::Write(AFolder + QStringLiteral("/kopia.zip"),
                           {{QStringLiteral("dane.txt"), source}});
         EXPECT_EQ(TDbArchive::EntryNames(AFolder + QStringLiteral("/kopia.zip")),
                   QStringList{QStringLiteral("dane.txt")});
     }},
    {"Curl", TAppModule::Curl, QStringLiteral("/libcurl"),
     [](const QString &) {
         CURL *handle = curl_easy_init();
         ASSERT_NE(handle, nullptr);
         EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_URL, "https://example.invalid/"), CURLE_OK);
         EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_TIMEOUT, 5L), CURLE_OK);
         curl_easy_cleanup(handle);
     }},
    {"Odbc", TAppModule::Odbc, QStringLiteral("/libodbc.so"),
     [](const QString &) {
         SQLHENV environment = SQL_NULL_HENV;
         ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment)));
         EXPECT_TRUE(SQL_SUCCEEDED(SQLFreeHandle(SQL_HANDLE_ENV, environment)));
     }},
};

// Each case runs in a process of its own under CTest; a process where an earlier case already
// loaded the module cannot show what its first use does.
bool AlreadyLoaded(const TModuleCase &ACase)
{
    return TAppModules::IsLoaded(ACase.Module);
}

// The libraries of later work are not in the process until the program's code first calls
// them; then their module and the library are, and the call does its work.
TEST(LazyModules, TheFirstUseLoadsTheModuleAndItsLibrary)
{
    for (const TModuleCase &c : ModuleCases) {
        SCOPED_TRACE(c.Name);
        if (AlreadyLoaded(c))
            continue;
        const QString module = TAppModules::FileName(c.Module);
        EXPECT_FALSE(MappedFiles().contains(c.Library)) << MappedFiles().toStdString();
        EXPECT_FALSE(MappedFiles().contains(module));
        TTestFolder folder;
        c.FirstUse(folder.Path());
        EXPECT_TRUE(TAppModules::IsLoaded(c.Module));
        EXPECT_TRUE(MappedFiles().contains(module));
        EXPECT_TRUE(MappedFiles().contains(c.Library));
    }
}

// A module that is not there stops the work that needs it with a Polish sentence that names
// the module and what it is for; the rest of the program goes on.
TEST(LazyModules, AMissingModuleIsReportedInPolish)
{
    if (TAppModules::IsLoaded(TAppModule::Zip) || TAppModules::IsLoaded(TAppModule::Curl))
        GTEST_SKIP() << "a module was loaded by an earlier test of this process";
    TTestFolder folder;
    TAppModules::SetFileNameForTests(TAppModule::Zip, QStringLiteral("libkolvarina_brak.so"));
    TAppModules::SetFileNameForTests(TAppModule::Curl, QStringLiteral("libkolvarina_brak.so"));
    const auto restore = qScopeGuard([] {
        TAppModules::SetFileNameForTests(TAppModule::Zip, QString());
        TAppModules::SetFileNameForTests(TAppModule::Curl, QString());
    });
    const QString source = folder.FilePath(QStringLiteral("dane.txt"));
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("dane");
    file.close();
    const QString archive = folder.FilePath(QStringLiteral("kopia.zip"));
    try {
        TDbArchive::Write(archive, {{QStringLiteral("dane.txt"), source}});
        ADD_FAILURE() << "the archive was written without its module";
    } catch (const EInOutError &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral(
            "Nie można wczytać modułu programu libkolvarina_brak.so, potrzebnego do kopii bazy w archiwum ZIP. Program może być zainstalowany niekompletnie: zainstaluj go ponownie.")))
            << e.Message().toStdString();
    }
    EXPECT_FALSE(QFile::exists(archive));
    try {
        curl_easy_init();
        ADD_FAILURE() << "libcurl was called without its module";
    } catch (const EAppModuleError &e) {
        EXPECT_TRUE(e.Message().contains(
            QStringLiteral("potrzebnego do połączeń HTTPS i wysyłania poczty")))
            << e.Message().toStdString();
    }
    EXPECT_FALSE(TAppModules::IsLoaded(TAppModule::Zip));
    EXPECT_FALSE(TAppModules::IsLoaded(TAppModule::Curl));
}

} // namespace
