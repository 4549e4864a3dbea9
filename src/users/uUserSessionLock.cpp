/*
 * Keeps one account from being used in two running copies of the same program. A held lock, on SQL
 * Server or on the machine, decides whether a session is alive; the row in uzytkownik_sesja only
 * describes it and carries requests to log out. CheckLogin calls Acquire, which takes the lock and
 * writes the row, and if the account is busy it can mark the other session's row and keep trying.
 * The other program learns of the mark through TakeoverRequested and has to call Release itself.
 * FUserId is the account held by this object, 0 for none.
 */
#include "uUserSessionLock.h"

#include <database/uDbMigrations.h>
#include <framework/uAppDateText.h>
#include <framework/uAppGuard.h>
#include <framework/uDateUtils.h>
#include <framework/uFormat.h>
#include <framework/uLogger.h>
#include <framework/uStringUtils.h>
#include <platform/uNamedLock.h>
#include <platform/uPlatform.h>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QMutex>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

namespace {

const QString SessionModule = QStringLiteral("UzytkownicySesje");
const QString NoConnectionText = QStringLiteral("Brak połączenia do blokady użytkownika.");
// These limits equal the widths of the columns created by the migrations below; longer texts are
// cut before writing. Change both together.
constexpr int MaxComputerLength = 128;
constexpr int MaxAdministratorLength = 100;

// The Session owner ties the lock to the connection, not to a transaction, so it lasts until it is
// released or the connection ends. A timeout of 0 makes the call answer at once instead of waiting
// for the other holder.
const QString SqlTakeLock = QStringLiteral(
    "SET NOCOUNT ON; DECLARE @wynik INT; EXEC @wynik = sp_getapplock @Resource = :zasob, @LockMode = 'Exclusive', @LockOwner = 'Session', @LockTimeout = 0; SELECT @wynik AS wynik");
// The mode is tested first because sp_releaseapplock raises an error for a lock the session does
// not hold.
const QString SqlReleaseLock = QStringLiteral(
    "IF APPLOCK_MODE('public', :zasob, 'Session') <> 'NoLock' EXEC sp_releaseapplock @Resource = :zasob_zwalniany, @LockOwner = 'Session'");
// APPLOCK_TEST gives 1 when this session could get the lock and 0 when it could not. A lock the
// session itself holds therefore reads as free, which is why IsActive looks at FUserId first.
const QString SqlTestLock =
    QStringLiteral("SELECT APPLOCK_TEST('public', :zasob, 'Exclusive', 'Session') AS wolny");

QMutex &SleepLock()
{
    static QMutex lock;
    return lock;
}

std::function<void(int)> &SleepOverride()
{
    static std::function<void(int)> sleep;
    return sleep;
}

void Sleep(int AMilliseconds)
{
    // The replacement is copied under the mutex and called after it is freed, so a long wait, or a
    // replacement that calls SetSleepForTests, does not block on SleepLock.
    std::function<void(int)> sleep;
    {
        QMutexLocker locker(&SleepLock());
        sleep = SleepOverride();
    }
    if (sleep)
        sleep(AMilliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(AMilliseconds));
}

// Session times are kept in UTC, so programs in other time zones or on both sides of a clock
// change agree on them; the database hands them back as plain date-times.
QDateTime AsUtc(const QVariant &AValue)
{
    const QDateTime moment = TDbValue::ToDateTime(AValue);
    if (!moment.isValid())
        return QDateTime();
    // Only relabels the value and shifts nothing: a stored 10:00 becomes 10:00 UTC. Converting it
    // as local time would move it by the zone's offset.
    return QDateTime(moment.date(), moment.time(), Qt::UTC);
}

// SQLite only: identifies the database file, so that only programs on the same file share a
// lock; empty for a server's database.
QString LockScope(TDbConnection &AConnection)
{
    if (!IsSQLiteConnection(AConnection))
        return QString();
    // Path and letter case are evened out before hashing, so a relative and an absolute path to
    // the same file give one scope. The hash also keeps backslashes out of the lock name, where
    // Windows allows only the one after the Global prefix. A SQL Server application lock belongs
    // to its database and needs no such part.
    const QString path =
        TStringUtils::PolishLower(QFileInfo(AConnection.Database()).absoluteFilePath());
    return QString::fromLatin1(
               QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex())
        .left(16);
}

// For product KADRY and user 7 the name is QVR_KADRY_Uzytkownik_7 without a scope, and with one
// its 16 hex digits stand after KADRY. Programs exclude each other only while they build exactly
// the same name, so changing the format lets differing copies run side by side.
QString LockNameOf(const QString &AProduct, const QString &AScope, int AUserId)
{
    QString name = QStringLiteral("QVR_") + AProduct;
    if (!AScope.isEmpty())
        name += QLatin1Char('_') + AScope;
    return name + QStringLiteral("_Uzytkownik_") + QString::number(AUserId);
}

// The text starts with a space because the messages put it straight after a word. Without a
// computer name it is empty, even when the start time is known, and the sentence still reads
// correctly.
QString Place(const TUserSessionInfo &AInfo)
{
    if (AInfo.ComputerName.isEmpty())
        return QString();
    QString place = QStringLiteral(" na komputerze ") + AInfo.ComputerName;
    if (AInfo.StartedAt.isValid())
        place +=
            QStringLiteral(" od ") + TAppDateText::FormatDateTime(AInfo.StartedAt.toLocalTime());
    return place;
}

} // namespace

void RegisterUserSessionMigrations(TDbMigrator &AMigrator)
{
    AMigrator.AddProc(
        SessionModule, 1, QStringLiteral("Sesje zalogowanych użytkowników"), [](TDbConnection &C) {
            // The key of product and user allows one row per account in each program, so the same
            // user may work in two different products at once.
            C.Exec(QStringLiteral("CREATE TABLE uzytkownik_sesja (produkt ") + SqlStringType(C, 50)
                   + QStringLiteral(" NOT NULL, id_uzytkownik ") + SqlIntegerType(C)
                   + QStringLiteral(" NOT NULL, komputer ") + SqlStringType(C, 128)
                   + QStringLiteral(", data_startu ") + SqlDateTimeType(C)
                   + QStringLiteral(
                       ", CONSTRAINT pk_uzytkownik_sesja PRIMARY KEY (produkt, id_uzytkownik))"));
        });
    AMigrator.AddProc(
        SessionModule, 2, QStringLiteral("Przejęcie sesji użytkownika"), [](TDbConnection &C) {
            // The columns added in steps 2 and 3 allow NULL, so rows written before them stay
            // valid. A NULL przejecie_data means that nobody has asked this session to end.
            C.Exec(QStringLiteral("ALTER TABLE uzytkownik_sesja ADD przejecie_komputer ")
                   + SqlStringType(C, 128));
            C.Exec(QStringLiteral("ALTER TABLE uzytkownik_sesja ADD przejecie_data ")
                   + SqlDateTimeType(C));
        });
    AMigrator.AddProc(
        SessionModule, 3, QStringLiteral("Wylogowanie użytkownika przez administratora"),
        [](TDbConnection &C) {
            C.Exec(QStringLiteral("ALTER TABLE uzytkownik_sesja ADD przejecie_administrator ")
                   + SqlStringType(C, 100));
        });
}

TSqlServerUserLock::TSqlServerUserLock(TDbConnection &AConnection)
    : FConnection(AConnection)
{}

bool TSqlServerUserLock::TryTake(const QString &ALockName)
{
    const TDbResult result =
        FConnection.ExecBatch(SqlTakeLock, {{QStringLiteral("zasob"), ALockName}});
    // -999 stands for no usable answer and is also the procedure's own code for a failed call, so
    // both end in the exception. Of the other codes, 0 and 1 mean the lock was granted, while -1,
    // a timeout, means somebody else holds it and gives false.
    int code = -999;
    for (const TDbResultSet &set : result.Sets) {
        if (!set.IsEmpty() && set.ColumnIndex(QStringLiteral("wynik")) >= 0)
            code = TDbValue::ToInt(set.Value(0, QStringLiteral("wynik")), -999);
    }
    if (code == -999)
        throw EUserSessionLock(
            QStringLiteral("Błąd blokady użytkownika na serwerze SQL (sp_getapplock)."));
    return code >= 0;
}

void TSqlServerUserLock::Release(const QString &ALockName)
{
    // A lost connection took the lock with its session.
    if (!FConnection.IsConnected())
        return;
    FConnection.Exec(SqlReleaseLock, {{QStringLiteral("zasob"), ALockName},
                                      {QStringLiteral("zasob_zwalniany"), ALockName}});
}

bool TSqlServerUserLock::IsTaken(const QString &ALockName)
{
    // The default of 1 makes a missing answer count as free.
    return TDbValue::ToInt(FConnection.Value(SqlTestLock, {{QStringLiteral("zasob"), ALockName}}),
                           1)
           == 0;
}

TMachineUserLock::TMachineUserLock() = default;
TMachineUserLock::~TMachineUserLock() = default;

QString TMachineUserLock::MutexName(const QString &ALockName)
{
    // On Windows the Global prefix makes the name visible to all logon sessions of the machine, so
    // two users on one terminal server meet the same lock.
    return QStringLiteral("Global\\") + ALockName;
}

bool TMachineUserLock::TryTake(const QString &ALockName)
{
    auto lock = std::make_shared<TNamedLock>();
    QString error;
    switch (lock->TryAcquire(MutexName(ALockName), error)) {
    case TNamedLock::TResult::Taken:
        // The lock object is kept for as long as the account is held; Release does no more than
        // drop this entry.
        FHeld.insert(ALockName, lock);
        return true;
    case TNamedLock::TResult::HeldElsewhere:
        return false;
    case TNamedLock::TResult::Failed:
        break;
    }
    // A failure is raised as an error and not returned as false, since false would tell the caller
    // that the user is logged in elsewhere.
    throw EOSError(error);
}

void TMachineUserLock::Release(const QString &ALockName)
{
    FHeld.remove(ALockName);
}

bool TMachineUserLock::IsTaken(const QString &ALockName)
{
    return TNamedLock::IsLocked(MutexName(ALockName));
}

TUserSessionLock::TUserSessionLock(TDbConnection *AConnection, const QString &AProduct,
                                   const QString &AComputerName)
    : FConnection(AConnection)
{
    if (!FConnection)
        throw EUserSessionLock(NoConnectionText);
    // Trimmed and upper-cased because the code is part of both the lock name and the row key: "
    // kadry " and "KADRY" must mean the same program.
    FProduct = TStringUtils::PolishUpper(TStringUtils::Trim(AProduct));
    if (FProduct.isEmpty())
        throw EUserSessionLock(QStringLiteral("Nie podano kodu programu (produktu)."));
    FComputerName = TStringUtils::Trim(AComputerName);
    if (FComputerName.isEmpty())
        FComputerName = TPlatform::ComputerName();
    FSqlServer = IsSqlServerConnection(*FConnection);
    FScope = LockScope(*FConnection);
    if (FSqlServer)
        FHolder = std::make_unique<TSqlServerUserLock>(*FConnection);
    else
        FHolder = std::make_unique<TMachineUserLock>();
}

TUserSessionLock::~TUserSessionLock()
{
    try {
        Release();
    } catch (...) {
        // Ending the program must not fail on a connection that is already gone.
    }
}

QString TUserSessionLock::LockName(int AUserId) const
{
    return LockNameOf(FProduct, FScope, AUserId);
}

void TUserSessionLock::SetSleepForTests(std::function<void(int)> ASleep)
{
    QMutexLocker locker(&SleepLock());
    SleepOverride() = std::move(ASleep);
}

void TUserSessionLock::EnsureSchema()
{
    // The flag is set only after a successful migration, so a failed one is tried again by the
    // next call that needs the table.
    if (FSchemaReady)
        return;
    QString error;
    if (!TDbMigrator::Global().MigrateModule(FConnection, SessionModule, error))
        throw EUserSessionLock(error);
    FSchemaReady = true;
}

void TUserSessionLock::WriteSessionRow(int AUserId)
{
    const TDbParams key = {{QStringLiteral("produkt"), FProduct},
                           {QStringLiteral("id_uzytkownik"), AUserId}};
    // A program that ended without releasing leaves its row behind, and the primary key would then
    // refuse the insert. Replacing the row also clears an old logout request, because the insert
    // leaves the przejecie columns NULL; an update of the two session fields would keep it and the
    // new session would be asked to end.
    FConnection->Exec(
        QStringLiteral(
            "DELETE FROM uzytkownik_sesja WHERE produkt = :produkt AND id_uzytkownik = :id_uzytkownik"),
        key);
    FConnection->Exec(
        QStringLiteral(
            "INSERT INTO uzytkownik_sesja (produkt, id_uzytkownik, komputer, data_startu) VALUES (:produkt, :id_uzytkownik, :komputer, :data_startu)"),
        {{QStringLiteral("produkt"), FProduct},
         {QStringLiteral("id_uzytkownik"), AUserId},
         {QStringLiteral("komputer"), FComputerName.left(MaxComputerLength)},
         {QStringLiteral("data_startu"), TDateUtils::NowUtc()}});
}

// Returns false when another program holds the account; AInfo then says where, as far as the row
// tells, and the lock held so far is kept. Errors are thrown. Switching from user 5 to 8 takes
// lock 8, deletes row 5, frees lock 5, writes row 8 and commits.
bool TUserSessionLock::Acquire(int AUserId, TUserSessionInfo &AInfo)
{
    AInfo = TUserSessionInfo();
    if (AUserId < 1)
        throw EUserSessionLock(
            Format(QStringLiteral("Nieprawidłowy identyfikator użytkownika: %d."), {AUserId}));
    // The lock must not be taken twice: SQL Server would grant it again to the same session and
    // then expect a second release before it is free.
    if (AUserId == FUserId)
        return true;
    if (!FConnection->IsConnected())
        throw EUserSessionLock(NoConnectionText);
    EnsureSchema();
    const QString name = LockName(AUserId);
    if (!FHolder->TryTake(name)) {
        AInfo = SessionInfo(AUserId);
        return false;
    }
    // The new lock is taken before the old one goes, so a user switch never leaves the
    // program without one.
    // The old row's end and the new row go to disk together.
    std::optional<TDbTransaction> together;
    try {
        together.emplace(*FConnection);
        Release();
    } catch (...) {
        // If the transaction could not start, the old session is still held as before; if Release
        // failed, FUserId is already 0. In both cases the new lock has to go back, as nothing
        // would remember it.
        FHolder->Release(name);
        throw;
    }
    FUserId = AUserId;
    try {
        WriteSessionRow(AUserId);
        together->Commit();
    } catch (...) {
        // Held without its row nobody could tell where the user works.
        FUserId = 0;
        FHolder->Release(name);
        throw;
    }
    return true;
}

void TUserSessionLock::Release()
{
    if (FUserId == 0)
        return;
    // FUserId is cleared first, so a second call after a failure does nothing. The id is kept
    // aside for the row and the lock name.
    const int userId = FUserId;
    FUserId = 0;
    // The row goes before the lock. In the other order another program could take the lock and
    // write its own row under the same key, and this DELETE would remove it. Without a connection
    // the row stays behind, and the listings sort it out by testing the lock.
    try {
        if (FConnection->IsConnected())
            FConnection->Exec(
                QStringLiteral(
                    "DELETE FROM uzytkownik_sesja WHERE produkt = :produkt AND id_uzytkownik = :id_uzytkownik"),
                {{QStringLiteral("produkt"), FProduct}, {QStringLiteral("id_uzytkownik"), userId}});
    } catch (...) {
        FHolder->Release(LockName(userId));
        throw;
    }
    FHolder->Release(LockName(userId));
}

TUserSessionInfo TUserSessionLock::SessionInfo(int AUserId)
{
    // May find no row, as the other program takes its lock before it writes one. The result then
    // has an empty computer name and no valid start time.
    EnsureSchema();
    const TDbResultSet set = FConnection->Query(
        QStringLiteral(
            "SELECT komputer, data_startu FROM uzytkownik_sesja WHERE produkt = :produkt AND id_uzytkownik = :id_uzytkownik"),
        {{QStringLiteral("produkt"), FProduct}, {QStringLiteral("id_uzytkownik"), AUserId}});
    TUserSessionInfo info;
    if (!set.IsEmpty()) {
        info.ComputerName = TDbValue::ToString(set.Rows.first().value(0));
        info.StartedAt = AsUtc(set.Rows.first().value(1));
    }
    return info;
}

bool TUserSessionLock::CheckLogin(const TUser &AUser, QString &AMessage)
{
    AMessage.clear();
    try {
        TUserSessionInfo info;
        if (Acquire(AUser.Id, info))
            return true;
        const QString suffix =
            info.ComputerName.isEmpty()
                ? QString()
                : QStringLiteral(" (komputer ") + info.ComputerName + QLatin1Char(')');
        const QString displayName = UserDisplayName(AUser);
        // Without a ConfirmTakeoverFunc, or when the user declines, the other session is left
        // alone and the login is refused with BusyMessage.
        if (ConfirmTakeoverFunc && ConfirmTakeoverFunc(TakeoverQuestion(displayName, info))) {
            // The result is not needed: if there was no row to mark, the loop below still tries to
            // take the lock.
            RequestTakeover(AUser.Id);
            TLogger::InfoFmt(
                QStringLiteral("Żądanie wylogowania użytkownika %s z innego programu%s."),
                {AUser.Login, suffix});
            // The lock is tried after each pause, so the total wait is rounded up to whole steps.
            // With a wait of 1000 and a step of 300 it is tried four times, the last one after
            // 1200 ms.
            for (int waited = 0; waited < FTakeoverWaitMs; waited += TakeoverStepMs) {
                if (WaitProc)
                    WaitProc();
                Sleep(TakeoverStepMs);
                // Kept apart from info, so that the log texts go on naming the computer found at
                // the first attempt.
                TUserSessionInfo ignored;
                if (Acquire(AUser.Id, ignored)) {
                    TLogger::InfoFmt(QStringLiteral("Przejęto sesję użytkownika %s%s."),
                                     {AUser.Login, suffix});
                    return true;
                }
            }
            AMessage = QStringLiteral(
                "Tamten program nie odpowiada (np. trwa w nim długa operacja). Wyloguje się, gdy tylko odpowie - spróbuj zalogować się ponownie za chwilę.");
            TLogger::WarningFmt(
                QStringLiteral(
                    "Odmowa logowania - sesja użytkownika %s%s nie została zwolniona w ciągu %d s."),
                {AUser.Login, suffix, FTakeoverWaitMs / 1000});
            return false;
        }
        AMessage = BusyMessage(displayName, info);
        TLogger::WarningFmt(
            QStringLiteral("Odmowa logowania - użytkownik %s jest już zalogowany%s."),
            {AUser.Login, suffix});
        return false;
    } catch (const std::exception &e) {
        AMessage.clear();
        TLogger::ErrorFmt(
            QStringLiteral("Nie udało się sprawdzić, czy użytkownik %s jest już zalogowany: %s"),
            {AUser.Login, TAppGuard::ErrorText(e)});
        return true;
    }
}

bool TUserSessionLock::RequestTakeover(int AUserId)
{
    return RequestLogout(AUserId, QString());
}

// Marks the session's row and ends nothing itself. False means the user has no row for this
// product. A later request overwrites an earlier one.
bool TUserSessionLock::RequestLogout(int AUserId, const QString &AAdministrator)
{
    EnsureSchema();
    const QString administrator = TStringUtils::Trim(AAdministrator).left(MaxAdministratorLength);
    const qint64 changed = FConnection->Exec(
        QStringLiteral(
            "UPDATE uzytkownik_sesja SET przejecie_komputer = :przejecie_komputer, przejecie_data = :przejecie_data, przejecie_administrator = :przejecie_administrator WHERE produkt = :produkt AND id_uzytkownik = :id_uzytkownik"),
        {{QStringLiteral("przejecie_komputer"), FComputerName.left(MaxComputerLength)},
         {QStringLiteral("przejecie_data"), TDateUtils::NowUtc()},
         {QStringLiteral("przejecie_administrator"), administrator.isEmpty()
                                                         ? QVariant(QMetaType::fromType<QString>())
                                                         : QVariant(administrator)},
         {QStringLiteral("produkt"), FProduct},
         {QStringLiteral("id_uzytkownik"), AUserId}});
    if (changed >= 0)
        return changed > 0;
    // The driver cannot count: the statement changed the row when there is one.
    return TDbValue::ToInt(FConnection->Value(
               QStringLiteral(
                   "SELECT COUNT(*) FROM uzytkownik_sesja WHERE produkt = :produkt AND id_uzytkownik = :id_uzytkownik"),
               {{QStringLiteral("produkt"), FProduct}, {QStringLiteral("id_uzytkownik"), AUserId}}))
           > 0;
}

// Looks only at the row of the account held here. In AInfo the fields describe the request, not
// the session: ComputerName is where it came from and StartedAt is when it was made.
bool TUserSessionLock::TakeoverRequested(TUserSessionInfo &AInfo)
{
    AInfo = TUserSessionInfo();
    if (FUserId == 0)
        return false;
    EnsureSchema();
    const TDbResultSet set = FConnection->Query(
        QStringLiteral(
            "SELECT przejecie_komputer, przejecie_data, przejecie_administrator FROM uzytkownik_sesja WHERE produkt = :produkt AND id_uzytkownik = :id_uzytkownik AND przejecie_data IS NOT NULL"),
        {{QStringLiteral("produkt"), FProduct}, {QStringLiteral("id_uzytkownik"), FUserId}});
    if (set.IsEmpty())
        return false;
    const QVariantList &row = set.Rows.first();
    AInfo.ComputerName = TDbValue::ToString(row.value(0));
    AInfo.StartedAt = AsUtc(row.value(1));
    AInfo.RequestedBy = TDbValue::ToString(row.value(2));
    return true;
}

bool TUserSessionLock::IsActive(int AUserId)
{
    if (AUserId > 0 && AUserId == FUserId)
        return true;
    return FHolder->IsTaken(LockName(AUserId));
}

TUserSessionEntries TUserSessionLock::Sessions()
{
    EnsureSchema();
    // Both queries return the same six columns in the same order, since the loop reads them by
    // position. The left join keeps sessions whose user is missing from uzytkownik.
    const QString sql =
        TableExists(*FConnection, QStringLiteral("uzytkownik"))
            ? QStringLiteral(
                "SELECT s.id_uzytkownik, s.komputer, s.data_startu, s.przejecie_data, u.login, u.imie_nazwisko FROM uzytkownik_sesja s LEFT JOIN uzytkownik u ON u.id = s.id_uzytkownik WHERE s.produkt = :produkt")
            : QStringLiteral(
                "SELECT id_uzytkownik, komputer, data_startu, przejecie_data, CAST(NULL AS VARCHAR(50)) AS login, CAST(NULL AS VARCHAR(100)) AS imie_nazwisko FROM uzytkownik_sesja WHERE produkt = :produkt");
    const TDbResultSet set = FConnection->Query(sql, {{QStringLiteral("produkt"), FProduct}});
    TUserSessionEntries entries;
    for (const QVariantList &row : set.Rows) {
        TUserSessionEntry entry;
        entry.UserId = TDbValue::ToInt(row.value(0));
        entry.ComputerName = TDbValue::ToString(row.value(1));
        entry.StartedAt = AsUtc(row.value(2));
        entry.LogoutRequested = TDbValue::ToDateTime(row.value(3)).isValid();
        entry.Login = TDbValue::ToString(row.value(4));
        entry.UserName = TStringUtils::Trim(TDbValue::ToString(row.value(5)));
        // The name falls back to the login and then to a text with the id, such as "Użytkownik 7",
        // so an entry always has something to show and sort by.
        if (entry.UserName.isEmpty())
            entry.UserName = entry.Login;
        if (entry.UserName.isEmpty())
            entry.UserName = QStringLiteral("Użytkownik ") + QString::number(entry.UserId);
        entry.IsCurrent = entry.UserId == FUserId;
        // A row of a program that ended without releasing is left behind; only a held lock
        // says that the session is alive.
        if (IsActive(entry.UserId))
            entries.append(entry);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TUserSessionEntry &A, const TUserSessionEntry &B) {
                         const int order = TStringUtils::ComparePolishCI(A.UserName, B.UserName);
                         // Equal names are ordered by id, which keeps the list in the same order
                         // from one refresh to the next.
                         return order != 0 ? order < 0 : A.UserId < B.UserId;
                     });
    return entries;
}

// Lists the holders for all products, not for one. It tests for the tables instead of running the
// migrations, so a database without the session table is left unchanged and gives an empty list.
QStringList TUserSessionLock::DatabaseHolders(TDbConnection &AConnection)
{
    if (!TableExists(AConnection, QStringLiteral("uzytkownik_sesja")))
        return {};
    const QString sql =
        TableExists(AConnection, QStringLiteral("uzytkownik"))
            ? QStringLiteral(
                "SELECT s.produkt, s.id_uzytkownik, s.komputer, u.login, u.imie_nazwisko FROM uzytkownik_sesja s LEFT JOIN uzytkownik u ON u.id = s.id_uzytkownik")
            : QStringLiteral(
                "SELECT produkt, id_uzytkownik, komputer, CAST(NULL AS VARCHAR(50)) AS login, CAST(NULL AS VARCHAR(100)) AS imie_nazwisko FROM uzytkownik_sesja");
    const TDbResultSet set = AConnection.Query(sql);
    const QString scope = LockScope(AConnection);
    const QString here = TPlatform::ComputerName();
    const bool server = IsSqlServerConnection(AConnection);
    std::unique_ptr<IUserLockHolder> locks;
    if (server)
        locks = std::make_unique<TSqlServerUserLock>(AConnection);
    else
        locks = std::make_unique<TMachineUserLock>();
    QStringList holders;
    for (const QVariantList &row : set.Rows) {
        const QString product = TDbValue::ToString(row.value(0));
        const int userId = TDbValue::ToInt(row.value(1));
        const QString computer = TStringUtils::Trim(TDbValue::ToString(row.value(2)));
        // A row whose lock can be tested and is free was left by a program that ended without
        // releasing it. The lock of a SQLite file is one of its computer: a row of another
        // computer is taken as it stands.
        const bool testable = server || computer.compare(here, Qt::CaseInsensitive) == 0;
        // The name is built from the row's own product and the scope of this database, and must
        // come out the same as LockName gives in the program that holds the lock.
        if (testable && !locks->IsTaken(LockNameOf(product, scope, userId)))
            continue;
        QString name = TStringUtils::Trim(TDbValue::ToString(row.value(4)));
        if (name.isEmpty())
            name = TStringUtils::Trim(TDbValue::ToString(row.value(3)));
        if (name.isEmpty())
            name = QStringLiteral("Użytkownik ") + QString::number(userId);
        const QString text =
            computer.isEmpty() ? name : name + QStringLiteral(" na komputerze ") + computer;
        // One user working in two products on the same computer gives the same text twice and is
        // listed once.
        if (!holders.contains(text))
            holders.append(text);
    }
    std::stable_sort(holders.begin(), holders.end(), [](const QString &A, const QString &B) {
        return TStringUtils::ComparePolishCI(A, B) < 0;
    });
    return holders;
}

QString TUserSessionLock::BusyMessage(const QString &AUserName, const TUserSessionInfo &AInfo)
{
    return Format(
        QStringLiteral(
            "Użytkownik %s jest już zalogowany w programie%s. Zamknij tamten program albo zaloguj się jako inny użytkownik."),
        {AUserName, Place(AInfo)});
}

QString TUserSessionLock::TakeoverQuestion(const QString &AUserName, const TUserSessionInfo &AInfo)
{
    return Format(QStringLiteral("Użytkownik %s jest już zalogowany w programie%s."),
                  {AUserName, Place(AInfo)})
           + QStringLiteral("\r\n\r\n")
           + QStringLiteral(
               "Wylogować tamtą sesję i zalogować się tutaj? Zmiany niezapisane w oknach otwartych w tamtym ")
           + QStringLiteral("programie mogą zostać utracone.");
}
