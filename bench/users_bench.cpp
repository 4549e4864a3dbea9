// Times a password login of an existing user against one PBKDF2-HMAC-SHA256 derivation with
// 600 000 iterations done directly with OpenSSL, in the same run on the same machine. The
// derivation is meant to be the whole cost of a login; the ratio shows what the repository,
// the reads of the user with its roles and permissions, and the recorded login time add.
// The database is a SQLite file with every schema module migrated, a few dozen users and a
// handful of roles. Prints the best and the median of each and the ratio of the best times;
// exits with 1 when the ratio is above 1.2.

#include <database/uDatabase.h>
#include <database/uDbConnectionFactory.h>
#include <database/uDbMigrations.h>
#include <database/uProgramParameters.h>
#include <framework/uAppDataDirectory.h>
#include <platform/uNamedLock.h>
#include <register/uCompanyRepository.h>
#include <register/uRevenueRegisterRepository.h>
#include <users/uUserRepository.h>
#include <users/uUserSessionLock.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <openssl/evp.h>
#include <vector>

namespace {

constexpr int Rounds = 7;
constexpr int Iterations = 600000;
constexpr double Limit = 1.2;
const QString Password = QStringLiteral("Zażółć gęślą jaźń 2024");

double Seconds(std::chrono::steady_clock::duration ADuration)
{
    return std::chrono::duration<double>(ADuration).count();
}

double DirectDerivation(const QByteArray &ASalt)
{
    const QByteArray secret = Password.toUtf8();
    unsigned char key[32];
    const auto start = std::chrono::steady_clock::now();
    PKCS5_PBKDF2_HMAC(secret.constData(), static_cast<int>(secret.size()),
                      reinterpret_cast<const unsigned char *>(ASalt.constData()),
                      static_cast<int>(ASalt.size()), Iterations, EVP_sha256(), sizeof(key), key);
    return Seconds(std::chrono::steady_clock::now() - start);
}

double Median(std::vector<double> AValues)
{
    std::sort(AValues.begin(), AValues.end());
    return AValues.at(AValues.size() / 2);
}

void FillDatabase(TUserRepository &AUsers)
{
    TUserRoles roles;
    for (int r = 1; r <= 6; ++r) {
        TUserRole role;
        ClearRole(role);
        role.Name = QStringLiteral("Rola %1").arg(r);
        for (int f = 0; f < 8; ++f)
            role.Permissions.append(
                {QStringLiteral("FUNKCJA_%1").arg(f), {upView, upAdd, upPrint}});
        AUsers.SaveRole(role);
        roles.append(role);
    }
    // Other users' hashes are not what is timed; a cheap count keeps the set-up short.
    SetDefaultPasswordIterationsForTests(1000);
    for (int u = 1; u <= 40; ++u) {
        TUser user;
        ClearUser(user);
        user.Login = QStringLiteral("uzytkownik%1").arg(u);
        user.FullName = QStringLiteral("Użytkownik numer %1").arg(u);
        SetUserPassword(user, QStringLiteral("inne"));
        AUsers.Save(user);
    }
    SetDefaultPasswordIterationsForTests(Iterations);
    TUser user;
    ClearUser(user);
    user.Login = QStringLiteral("kasjer");
    user.FullName = QStringLiteral("Kasjer Główny");
    user.RoleIds = {roles.at(0).Id, roles.at(1).Id};
    user.CompanyRoles = {{3, roles.at(2).Id}, {5, roles.at(3).Id}};
    user.CompanyIds = {3, 5, 8};
    for (int f = 0; f < 8; ++f)
        user.Permissions.append({QStringLiteral("WLASNA_%1").arg(f), {upView, upEdit}});
    SetUserPassword(user, Password);
    AUsers.Save(user);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid())
        return 2;
    TAppDataDirectory::SetDataDirectoryOverride(folder.path());
    TNamedLock::SetFolderForTests(folder.path());

    TDbMigrator &migrator = TDbMigrator::Global();
    RegisterLogMigrations(migrator);
    RegisterCompanyMigrations(migrator);
    RegisterRevenueRegisterMigrations(migrator);
    RegisterUserMigrations(migrator);
    RegisterUserSessionMigrations(migrator);
    RegisterProgramParameterMigrations(migrator);

    TdmDatabase database;
    TDbConnectionParams params;
    params.Provider = QStringLiteral("SQLite");
    params.Database = folder.filePath(QStringLiteral("Kolvarina.db"));
    TDbConnectionFactory::CreateSqliteDatabase(params.Database);
    QString error;
    if (!database.Connect(params) || !migrator.Migrate(&database.UniConnection(), error)) {
        std::fprintf(stderr, "%s%s\n", qPrintable(database.LastError()), qPrintable(error));
        return 2;
    }
    TUserRepository users(&database.UniConnection());
    FillDatabase(users);

    const QByteArray salt(16, '\x5a');
    std::vector<double> direct;
    std::vector<double> logins;
    DirectDerivation(salt);
    for (int round = 0; round < Rounds; ++round) {
        direct.push_back(DirectDerivation(salt));
        TUser user;
        const auto start = std::chrono::steady_clock::now();
        const TLoginResult result = users.Authenticate(QStringLiteral("Kasjer"), Password, user);
        logins.push_back(Seconds(std::chrono::steady_clock::now() - start));
        if (result != lrSuccess) {
            std::fprintf(stderr, "login failed: %d\n", static_cast<int>(result));
            return 2;
        }
    }
    const double bestDirect = *std::min_element(direct.begin(), direct.end());
    const double bestLogin = *std::min_element(logins.begin(), logins.end());
    const double ratio = bestLogin / bestDirect;
    std::printf("PBKDF2-HMAC-SHA256, %d iterations, OpenSSL: best %.1f ms, median %.1f ms\n",
                Iterations, bestDirect * 1000, Median(direct) * 1000);
    std::printf("Authenticate of an existing user:          best %.1f ms, median %.1f ms\n",
                bestLogin * 1000, Median(logins) * 1000);
    std::printf("ratio (best): %.3f (limit %.1f), ratio (median): %.3f\n", ratio, Limit,
                Median(logins) / Median(direct));
    return ratio <= Limit ? 0 : 1;
}
