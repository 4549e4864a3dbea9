/*
 * Keeps accounts, roles, permissions, company access, remembered logins and password reset states
 * in the database, and registers the steps that create their tables. Reading takes a row of
 * uzytkownik with its link rows and merges the permissions of the roles into it; Save normalizes
 * and validates a record, then replaces the row and its links. Unique names and the last active
 * administrator are checked before the transaction for a quick answer and again inside it. A
 * password login is verified first and stored in a separate step. The usage checks form one list
 * shared by the whole process.
 */
#include "uUserRepository.h"

#include "uDefaultAdminPassword.h"

#include <database/uDbMigrations.h>
#include <framework/uDateUtils.h>
#include <framework/uFileEncryption.h>
#include <framework/uFormat.h>
#include <framework/uLogger.h>
#include <framework/uStringUtils.h>

#include <QCryptographicHash>
#include <QStringList>

#include <algorithm>
#include <openssl/crypto.h>

namespace {

// The module name that ties the registered steps to CreateSchema; both must use the same one.
const QString UserModule = QStringLiteral("Uzytkownicy");
constexpr int RememberDays = 30;
// Written as hexadecimal these lengths double: 16 bytes give the 32 characters of column selektor,
// and 32 bytes give a secret of 64 characters.
constexpr int SelectorBytes = 16;
constexpr int SecretBytes = 32;
// The width of column stanowisko; CreateRememberToken cuts a longer station name to it.
constexpr int MaxStationLength = 100;
// Any salt will do for the derivation a login nobody has costs; its result is thrown away.
const QByteArray UnknownLoginSalt(16, '\x5a');

// ReadUserRow reads by position, so this order and its indexes 0 to 12 must change together.
const QString UserColumns = QStringLiteral(
    "id, login, imie_nazwisko, email, skrot_hasla, administrator, aktywny, wymagana_zmiana_hasla, uwagi, data_utworzenia, data_modyfikacji, data_ostatniego_logowania, skala_okien");
// Read by position in ReadRoleRow, indexes 0 to 5.
const QString RoleColumns =
    QStringLiteral("id, nazwa, opis, aktywny, data_utworzenia, data_modyfikacji");

// The one list of usage checks of the process. Being a local static, it is built on first use, so
// a check may be registered even while other globals are still being constructed.
QList<TUserUsageCheckItem> &UsageChecks()
{
    static QList<TUserUsageCheckItem> checks;
    return checks;
}

// Throws ERangeError unless the index points at an entry: with three checks 0 to 2 pass, while -1
// and 3 are refused.
void CheckUsageIndex(qsizetype AIndex)
{
    const qsizetype count = UsageChecks().size();
    if (AIndex < 0 || AIndex >= count)
        throw ERangeError(
            Format(QStringLiteral("Indeks %d poza zakresem tablicy sprawdzeń (0..%d)."),
                   {static_cast<int>(AIndex), static_cast<int>(count - 1)}));
}

// Names are matched by the Polish comparison without regard to case, so "Faktury" and "faktury"
// are the same check; -1 means there is none.
int IndexOfUsageCheck(const QString &AName)
{
    const QList<TUserUsageCheckItem> &checks = UsageChecks();
    for (qsizetype i = 0; i < checks.size(); ++i) {
        if (TStringUtils::ComparePolishCI(checks.at(i).Name, AName) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// The permission codes double as column names and, in WritePermissions, as parameter names. Their
// order is that of TUserPermission, which lets ReadPermissions turn a column's position back into
// a permission.
QStringList PermissionColumns()
{
    QStringList columns;
    for (int ordinal = 0; ordinal < UserPermissionCount; ++ordinal)
        columns.append(PermissionCode(static_cast<TUserPermission>(ordinal)));
    return columns;
}

TDbParam Param(const QString &AName, const QVariant &AValue)
{
    return {AName, AValue};
}

// The flags live in SMALLINT columns, and conditions such as aktywny = 1 rely on exactly 0 or 1
// being written.
int Flag(bool AValue)
{
    return AValue ? 1 : 0;
}

// Turns one row selected with UserColumns into a user that still lacks permissions, roles and
// companies; CompleteUser adds those. QList::value gives an empty QVariant past the end, so a
// column missing from the query would pass unnoticed as an empty field.
TUser ReadUserRow(const TDbResultSet &ASet, qsizetype ARow)
{
    const QVariantList &row = ASet.Rows.at(ARow);
    TUser user;
    user.Id = TDbValue::ToInt(row.value(0));
    user.Login = TDbValue::ToString(row.value(1));
    user.FullName = TDbValue::ToString(row.value(2));
    user.Email = TDbValue::ToString(row.value(3));
    user.PasswordHash = TDbValue::ToString(row.value(4));
    user.IsAdmin = TDbValue::ToBool(row.value(5));
    user.IsActive = TDbValue::ToBool(row.value(6));
    user.MustChangePassword = TDbValue::ToBool(row.value(7));
    user.Notes = TDbValue::ToString(row.value(8));
    user.CreatedAt = TDbValue::ToDateTime(row.value(9));
    user.ModifiedAt = TDbValue::ToDateTime(row.value(10));
    user.LastLoginAt = TDbValue::ToDateTime(row.value(11));
    // A scale the program does not accept is read as 0, the same value SetWindowScale writes in
    // its place.
    const int scale = TDbValue::ToInt(row.value(12));
    user.WindowScale = IsValidWindowScale(scale) ? scale : 0;
    return user;
}

// Reads the role's own fields; the permissions lie in another table, and the caller adds them from
// ReadPermissions.
TUserRole ReadRoleRow(const TDbResultSet &ASet, qsizetype ARow)
{
    const QVariantList &row = ASet.Rows.at(ARow);
    TUserRole role;
    role.Id = TDbValue::ToInt(row.value(0));
    role.Name = TDbValue::ToString(row.value(1));
    role.Description = TDbValue::ToString(row.value(2));
    role.IsActive = TDbValue::ToBool(row.value(3));
    role.CreatedAt = TDbValue::ToDateTime(row.value(4));
    role.ModifiedAt = TDbValue::ToDateTime(row.value(5));
    return role;
}

// Two texts the same name to the program: equal to the Polish case-insensitive comparison, or
// to SQLite's own NOCASE, which the unique indexes use.
bool SameNameIgnoringCase(const QString &A, const QString &B)
{
    return TStringUtils::ComparePolishCI(A, B) == 0
           || TStringUtils::AsciiLower(A) == TStringUtils::AsciiLower(B);
}

// Spaces around either login are ignored as well, so " Jan" matches the account "jan".
bool SameLogin(const QString &A, const QString &B)
{
    return SameNameIgnoringCase(TStringUtils::Trim(A), TStringUtils::Trim(B));
}

// Gives 64 lower-case hexadecimal characters, the width of column skrot_klucza. It serves the
// random secrets of remembered logins; passwords go through NewPasswordHash instead.
QString Sha256Hex(const QString &AText)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(AText.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Digests compared without regard to ASCII case, in time that does not depend on where they
// differ.
bool SameDigest(const QString &A, const QString &B)
{
    const QByteArray a = TStringUtils::AsciiLower(A).toLatin1();
    const QByteArray b = TStringUtils::AsciiLower(B).toLatin1();
    // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
    // buffers.
    return a.size() == b.size()
           && CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

// On SQL Server a count inside a transaction takes and keeps update locks on the rows it
// reads, so a second program changing the same rows waits (or is chosen as a deadlock
// victim) instead of reading the state from before the first one's change. SQLite holds the
// database's write lock for the whole transaction already.
QString LockHint(const TDbConnection &AConnection)
{
    // SQL Server takes a table hint directly after the table name, so callers append this text
    // there, before any WHERE or ORDER BY.
    return IsSqlServerConnection(AConnection) ? QStringLiteral(" WITH (UPDLOCK, HOLDLOCK)")
                                              : QString();
}

// A wrong password against a legacy digest, a hash that does not parse or a lower stored
// count cost less than a derivation at the current count; the rest is derived here, so that
// every failed login costs what one for a login nobody has costs, and the time does not tell
// which accounts still have an old hash.
void PadFailedVerification(const QString &AStoredHash, const QString &APassword)
{
    TPasswordHashParts parts;
    // A legacy or unreadable hash counts as nothing spent, so the full current count is derived
    // for it.
    const std::uint32_t spent =
        !IsLegacyPasswordHash(AStoredHash) && ParsePasswordHash(AStoredHash, parts)
            ? parts.Iterations
            : 0;
    const std::uint32_t due = DefaultPasswordIterations();
    // With 100 iterations stored and 300 due, 200 are made up here; a stored count at or above the
    // current one adds nothing.
    if (spent < due)
        DerivePasswordKey(APassword, UnknownLoginSalt, due - spent);
}

QString DefaultAdminPassword()
{
    return QString::fromUtf8(DefaultAdminPasswordUtf8);
}

// Schema steps.

QString PermissionTableSql(const TDbConnection &AConnection, const QString &ATable,
                           const QString &AKey, const QString &AParent, const QString &AUniqueName,
                           const QString &AForeignName)
{
    // Builds the statement for a table of permissions held by a user or a role: one row per holder
    // and function, with a flag for each permission. Users and roles share it, differing only in
    // the names passed in.
    QString sql = QStringLiteral("CREATE TABLE ") + ATable + QStringLiteral(" (id ")
                  + SqlIdentityColumn(AConnection, false) + QStringLiteral(", ") + AKey
                  + QLatin1Char(' ') + SqlIntegerType(AConnection)
                  + QStringLiteral(" NOT NULL, kod_funkcji ") + SqlStringType(AConnection, 50)
                  + QStringLiteral(" NOT NULL");
    // Five flags only. Sending and receiving are added by step 6 with ALTER TABLE; listing them
    // here would make that step fail on a new database, where the columns would already exist.
    for (const QString &column :
         {QStringLiteral("podglad"), QStringLiteral("dodawanie"), QStringLiteral("edycja"),
          QStringLiteral("kasowanie"), QStringLiteral("wydruk")})
        sql += QStringLiteral(", ") + column + QLatin1Char(' ') + SqlSmallIntType(AConnection)
               + QStringLiteral(" NOT NULL DEFAULT 0");
    // The unique constraint allows one row per holder and function, and the cascade removes the
    // rows together with their user or role where the database enforces foreign keys.
    sql += QStringLiteral(", CONSTRAINT ") + AUniqueName + QStringLiteral(" UNIQUE (") + AKey
           + QStringLiteral(", kod_funkcji), CONSTRAINT ") + AForeignName
           + QStringLiteral(" FOREIGN KEY (") + AKey + QStringLiteral(") REFERENCES ") + AParent
           + QStringLiteral(" (id) ON DELETE CASCADE)");
    return sql;
}

// Step 1 of the schema. It looks for each table before creating it, unlike the later steps, so it
// can also run on a database that already holds one or both of them.
void CreateUserTables(TDbConnection &C)
{
    // The id is a plain integer key, not an identity column: NextId chooses its value when Save
    // inserts the account.
    if (!TableExists(C, QStringLiteral("uzytkownik")))
        C.Exec(QStringLiteral("CREATE TABLE uzytkownik (id ") + SqlIntegerType(C)
               + QStringLiteral(" NOT NULL PRIMARY KEY, login ") + SqlStringType(C, 50)
               + QStringLiteral(" NOT NULL, imie_nazwisko ") + SqlStringType(C, 100)
               + QStringLiteral(", email ") + SqlStringType(C, 100)
               + QStringLiteral(", skrot_hasla ") + SqlStringType(C, 128)
               + QStringLiteral(" NOT NULL, administrator ") + SqlSmallIntType(C)
               + QStringLiteral(" NOT NULL DEFAULT 0, aktywny ") + SqlSmallIntType(C)
               + QStringLiteral(" NOT NULL DEFAULT 1, wymagana_zmiana_hasla ") + SqlSmallIntType(C)
               + QStringLiteral(" NOT NULL DEFAULT 0, uwagi ") + SqlStringType(C, 1000)
               + QStringLiteral(", data_utworzenia ") + SqlDateTimeType(C)
               + QStringLiteral(", data_modyfikacji ") + SqlDateTimeType(C)
               + QStringLiteral(", data_ostatniego_logowania ") + SqlDateTimeType(C)
               + QStringLiteral(", CONSTRAINT uq_uzytkownik_login UNIQUE (login))"));
    if (!TableExists(C, QStringLiteral("uzytkownik_uprawnienie")))
        C.Exec(PermissionTableSql(C, QStringLiteral("uzytkownik_uprawnienie"),
                                  QStringLiteral("id_uzytkownik"), QStringLiteral("uzytkownik"),
                                  QStringLiteral("uq_uzytkownik_uprawnienie"),
                                  QStringLiteral("fk_uzytkownik_uprawnienie_uzytkownik")));
}

// Step 3 of the schema. Table rola is created first, because the foreign keys of the other two
// tables point at it.
void CreateRoleTables(TDbConnection &C)
{
    C.Exec(QStringLiteral("CREATE TABLE rola (id ") + SqlIntegerType(C)
           + QStringLiteral(" NOT NULL PRIMARY KEY, nazwa ") + SqlStringType(C, 100)
           + QStringLiteral(" NOT NULL, opis ") + SqlStringType(C, 500)
           + QStringLiteral(", aktywny ") + SqlSmallIntType(C)
           + QStringLiteral(" NOT NULL DEFAULT 1, data_utworzenia ") + SqlDateTimeType(C)
           + QStringLiteral(", data_modyfikacji ") + SqlDateTimeType(C)
           + QStringLiteral(", CONSTRAINT uq_rola_nazwa UNIQUE (nazwa))"));
    C.Exec(PermissionTableSql(C, QStringLiteral("rola_uprawnienie"), QStringLiteral("id_rola"),
                              QStringLiteral("rola"), QStringLiteral("uq_rola_uprawnienie"),
                              QStringLiteral("fk_rola_uprawnienie_rola")));
    // The link goes away with the user but not with the role: the key to rola has no cascade, so
    // where foreign keys are enforced the database refuses to delete a role somebody still holds.
    C.Exec(
        QStringLiteral("CREATE TABLE uzytkownik_rola (id ") + SqlIdentityColumn(C, false)
        + QStringLiteral(", id_uzytkownik ") + SqlIntegerType(C)
        + QStringLiteral(" NOT NULL, id_rola ") + SqlIntegerType(C)
        + QStringLiteral(
            " NOT NULL, CONSTRAINT uq_uzytkownik_rola UNIQUE (id_uzytkownik, id_rola), CONSTRAINT fk_uzytkownik_rola_uzytkownik FOREIGN KEY (id_uzytkownik) REFERENCES uzytkownik (id) ON DELETE CASCADE, CONSTRAINT fk_uzytkownik_rola_rola FOREIGN KEY (id_rola) REFERENCES rola (id))"));
    // The unique constraint starts with id_uzytkownik, so finding the holders of a role, as
    // RoleUserNames does, needs an index of its own.
    C.Exec(QStringLiteral("CREATE INDEX ix_uzytkownik_rola_rola ON uzytkownik_rola (id_rola)"));
}

// Step 4 of the schema. Each row is one remembered login with its own expiry in wazny_do, and a
// user may have several. The selector is stored as it is, to find the row by; of the secret there
// is only a hash.
void CreateRememberTable(TDbConnection &C)
{
    C.Exec(
        QStringLiteral("CREATE TABLE uzytkownik_zapamietanie (id ") + SqlIdentityColumn(C, false)
        + QStringLiteral(", id_uzytkownik ") + SqlIntegerType(C)
        + QStringLiteral(" NOT NULL, selektor ") + SqlStringType(C, 32)
        + QStringLiteral(" NOT NULL, skrot_klucza ") + SqlStringType(C, 64)
        + QStringLiteral(" NOT NULL, stanowisko ") + SqlStringType(C, 100)
        + QStringLiteral(", utworzono ") + SqlDateTimeType(C) + QStringLiteral(", wazny_do ")
        + SqlDateTimeType(C) + QStringLiteral(" NOT NULL, ostatnie_uzycie ") + SqlDateTimeType(C)
        + QStringLiteral(
            ", CONSTRAINT uq_uzytkownik_zapamietanie UNIQUE (selektor), CONSTRAINT fk_uzytkownik_zapamietanie_uzytkownik FOREIGN KEY (id_uzytkownik) REFERENCES uzytkownik (id) ON DELETE CASCADE)"));
    // DeleteRememberTokens and RememberTokenCount select by user, which the unique constraint on
    // selektor does not help with.
    C.Exec(QStringLiteral(
        "CREATE INDEX ix_uzytkownik_zapamietanie_uzytk ON uzytkownik_zapamietanie (id_uzytkownik)"));
}

// Step 5 of the schema: uzytkownik_firma lists the companies a user may open,
// uzytkownik_rola_firma the roles held inside each. No foreign key is declared for id_firma, so
// the database does not check that such a company exists.
void CreateCompanyTables(TDbConnection &C)
{
    C.Exec(
        QStringLiteral("CREATE TABLE uzytkownik_firma (id ") + SqlIdentityColumn(C, false)
        + QStringLiteral(", id_uzytkownik ") + SqlIntegerType(C)
        + QStringLiteral(" NOT NULL, id_firma ") + SqlIntegerType(C)
        + QStringLiteral(
            " NOT NULL, CONSTRAINT uq_uzytkownik_firma UNIQUE (id_uzytkownik, id_firma), CONSTRAINT fk_uzytkownik_firma_uzytkownik FOREIGN KEY (id_uzytkownik) REFERENCES uzytkownik (id) ON DELETE CASCADE)"));
    // Uniqueness covers all three columns, as one role may be held in several companies: user 4
    // with role 2 in companies 1 and 3 takes two rows.
    C.Exec(
        QStringLiteral("CREATE TABLE uzytkownik_rola_firma (id ") + SqlIdentityColumn(C, false)
        + QStringLiteral(", id_uzytkownik ") + SqlIntegerType(C)
        + QStringLiteral(" NOT NULL, id_rola ") + SqlIntegerType(C)
        + QStringLiteral(" NOT NULL, id_firma ") + SqlIntegerType(C)
        + QStringLiteral(
            " NOT NULL, CONSTRAINT uq_uzytkownik_rola_firma UNIQUE (id_uzytkownik, id_rola, id_firma), CONSTRAINT fk_uzytkownik_rola_firma_uzytk FOREIGN KEY (id_uzytkownik) REFERENCES uzytkownik (id) ON DELETE CASCADE, CONSTRAINT fk_uzytkownik_rola_firma_rola FOREIGN KEY (id_rola) REFERENCES rola (id))"));
    C.Exec(QStringLiteral(
        "CREATE INDEX ix_uzytkownik_rola_firma_rola ON uzytkownik_rola_firma (id_rola)"));
}

// Gives every later row whose name repeats an earlier one's regardless of letter case a name of
// its own: the name followed by ASuffix filled with the id, cut to fit AMaxLength. The earlier
// row keeps its name; logins are looked up in id order, so the later user could not log in
// under the repeated login anyway, and now can under the new one.
void RenameCaseDuplicates(TDbConnection &C, const QString &ATable, const QString &AColumn,
                          int AMaxLength, const QString &ASuffix, const QString &AWarning)
{
    const TDbResultSet set =
        C.Query(QStringLiteral("SELECT id, ") + AColumn + QStringLiteral(" FROM ") + ATable
                + QStringLiteral(" ORDER BY id"));
    QStringList names;
    for (const QVariantList &row : set.Rows)
        names.append(TDbValue::ToString(row.value(1)));
    // Compares with every other row, later ones included, so that a new name does not collide with
    // one the loop has yet to reach.
    const auto taken = [&names](const QString &AName, qsizetype AExcept) {
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (i != AExcept && SameNameIgnoringCase(names.at(i), AName))
                return true;
        }
        return false;
    };
    // Starts at the second row, since the first has no earlier one to repeat. The list receives
    // each new name as it is given, so later rows are compared with the current state of the table
    // and not with the one first read.
    for (qsizetype i = 1; i < names.size(); ++i) {
        bool repeats = false;
        for (qsizetype j = 0; j < i && !repeats; ++j)
            repeats = SameNameIgnoringCase(names.at(j), names.at(i));
        if (!repeats)
            continue;
        const int id = TDbValue::ToInt(set.Rows.at(i).value(0));
        const QString old = names.at(i);
        QString renamed;
        // The first round tries the bare id, the next ones add a counter: for "jan" with id 7 and
        // the suffix "_%s" that gives "jan_7", then "jan_7-1" and "jan_7-2", until a name is free.
        for (int round = 0; renamed.isEmpty() || taken(renamed, i); ++round) {
            const QString suffix =
                Format(ASuffix, {round == 0 ? QString::number(id)
                                            : QStringLiteral("%1-%2").arg(id).arg(round)});
            // The old name is shortened and never the suffix, which is what makes the result
            // unique: with a limit of 50 and the suffix "_7", up to 48 characters of the name
            // remain.
            renamed = old.left(AMaxLength - suffix.size()) + suffix;
        }
        C.Exec(QStringLiteral("UPDATE ") + ATable + QStringLiteral(" SET ") + AColumn
                   + QStringLiteral(" = :nazwa WHERE id = :id"),
               {Param(QStringLiteral("nazwa"), renamed), Param(QStringLiteral("id"), id)});
        names[i] = renamed;
        TLogger::WarningFmt(AWarning, {old, id, renamed});
    }
}

// SQL Server compares with the database's collation, case-insensitive as installed, so its
// unique constraints already hold regardless of case; SQLite's compare bytes. NOCASE folds
// only ASCII letters, but it needs no function of the program, so every tool and every earlier
// version of the program can still read and write the file; the repository's own check under
// the write lock covers the Polish letters.
void MakeNamesUniqueIgnoringCase(TDbConnection &C)
{
    if (!IsSQLiteConnection(C))
        return;
    // Both renames run before the indexes are created, because CREATE UNIQUE INDEX fails on a
    // table that still holds duplicates. The limits 50 and 100 are the widths of columns login and
    // nazwa.
    RenameCaseDuplicates(
        C, QStringLiteral("uzytkownik"), QStringLiteral("login"), 50, QStringLiteral("_%s"),
        QStringLiteral(
            "Login \"%s\" użytkownika o identyfikatorze %d powtarzał login innego użytkownika (wielkość liter się nie liczy) - zmieniono go na \"%s\"."));
    RenameCaseDuplicates(
        C, QStringLiteral("rola"), QStringLiteral("nazwa"), 100, QStringLiteral(" (%s)"),
        QStringLiteral(
            "Nazwa roli \"%s\" o identyfikatorze %d powtarzała nazwę innej roli (wielkość liter się nie liczy) - zmieniono ją na \"%s\"."));
    C.Exec(QStringLiteral(
        "CREATE UNIQUE INDEX uq_uzytkownik_login_nocase ON uzytkownik (login COLLATE NOCASE)"));
    C.Exec(
        QStringLiteral("CREATE UNIQUE INDEX uq_rola_nazwa_nocase ON rola (nazwa COLLATE NOCASE)"));
}

// Step 8 of the schema. The user's id is itself the primary key, so a user has at most one reset
// state. The code hash and both times may be null, which leaves room for a state without a code.
void CreatePasswordResetTable(TDbConnection &C)
{
    C.Exec(
        QStringLiteral("CREATE TABLE uzytkownik_reset_hasla (id_uzytkownik ") + SqlIntegerType(C)
        + QStringLiteral(" NOT NULL PRIMARY KEY, skrot_kodu ") + SqlStringType(C, 64)
        + QStringLiteral(", wyslano ") + SqlDateTimeType(C) + QStringLiteral(", wazny_do ")
        + SqlDateTimeType(C) + QStringLiteral(", proby ") + SqlSmallIntType(C)
        + QStringLiteral(
            " NOT NULL DEFAULT 0, CONSTRAINT fk_uzytkownik_reset_hasla_uzytk FOREIGN KEY (id_uzytkownik) REFERENCES uzytkownik (id) ON DELETE CASCADE)"));
}

// Reset times are UTC; the database hands them back as plain date-times.
QDateTime UtcMoment(const QVariant &AValue)
{
    // The stored digits are kept and only labelled as UTC, not converted: 12:00 in the database
    // becomes 12:00 UTC whatever the computer's time zone. A value that gives no valid date-time
    // becomes an invalid QDateTime.
    const QDateTime moment = TDbValue::ToDateTime(AValue);
    return moment.isValid() ? QDateTime(moment.date(), moment.time(), Qt::UTC) : QDateTime();
}

QVariant UtcParam(const QDateTime &AMoment)
{
    // An invalid moment is written as a null that still carries the date-time type, so the
    // parameter does not lose its type along with its value.
    if (!AMoment.isValid())
        return QVariant(QMetaType::fromType<QDateTime>());
    // Converted to UTC and stripped of its zone: 14:00 at +02:00 is stored as 12:00, which
    // UtcMoment reads back as 12:00 UTC.
    const QDateTime utc = AMoment.toUTC();
    return QVariant(QDateTime(utc.date(), utc.time()));
}

} // namespace

// Registers the steps that build the schema from nothing or bring an older one forward. Their
// order matters, as later steps alter or reference tables of earlier ones: step 6 adds columns to
// rola_uprawnienie from step 3. A new column needs a step of its own, as in 2 and 6; an edit of
// step 1 would not reach a database that has already passed it.
void RegisterUserMigrations(TDbMigrator &AMigrator)
{
    AMigrator.AddProc(UserModule, 1, QStringLiteral("Tabele użytkowników i uprawnień"),
                      CreateUserTables);
    // The NOT NULL column needs a default for the rows already there, so existing users receive
    // 100.
    AMigrator.AddCommon(
        UserModule, 2, QStringLiteral("Skala okien użytkownika"),
        {QStringLiteral("ALTER TABLE uzytkownik ADD skala_okien SMALLINT DEFAULT 100 NOT NULL")});
    AMigrator.AddProc(UserModule, 3,
                      QStringLiteral("Role użytkowników (nazwane zestawy uprawnień)"),
                      CreateRoleTables);
    AMigrator.AddProc(UserModule, 4, QStringLiteral("Zapamiętane logowanie na komputerze"),
                      CreateRememberTable);
    AMigrator.AddProc(UserModule, 5, QStringLiteral("Firmy użytkownika i role w firmie"),
                      CreateCompanyTables);
    // Sending and receiving are given to whoever could add or edit before: a row with edycja = 1
    // ends with both new flags set, a row with podglad alone keeps them at 0. The columns have to
    // be added before the updates that fill them.
    AMigrator.AddCommon(
        UserModule, 6, QStringLiteral("Uprawnienia: wysyłka i pobieranie"),
        {QStringLiteral(
             "ALTER TABLE uzytkownik_uprawnienie ADD wysylanie SMALLINT DEFAULT 0 NOT NULL"),
         QStringLiteral(
             "ALTER TABLE uzytkownik_uprawnienie ADD pobieranie SMALLINT DEFAULT 0 NOT NULL"),
         QStringLiteral("ALTER TABLE rola_uprawnienie ADD wysylanie SMALLINT DEFAULT 0 NOT NULL"),
         QStringLiteral("ALTER TABLE rola_uprawnienie ADD pobieranie SMALLINT DEFAULT 0 NOT NULL"),
         QStringLiteral(
             "UPDATE uzytkownik_uprawnienie SET wysylanie = 1, pobieranie = 1 WHERE dodawanie = 1 OR edycja = 1"),
         QStringLiteral(
             "UPDATE rola_uprawnienie SET wysylanie = 1, pobieranie = 1 WHERE dodawanie = 1 OR edycja = 1")});
    AMigrator.AddProc(UserModule, 7,
                      QStringLiteral("Loginy i nazwy ról bez względu na wielkość liter"),
                      MakeNamesUniqueIgnoringCase);
    AMigrator.AddProc(UserModule, 8, QStringLiteral("Kody resetu hasła wysłane e-mailem"),
                      CreatePasswordResetTable);
}

// The connection is kept as a bare pointer and used by nearly every method, so it must outlive the
// repository. A null one is refused here and not at the first query.
TUserRepository::TUserRepository(TDbConnection *AConnection)
    : FConnection(AConnection)
{
    if (!FConnection)
        throw EArgumentError(
            QStringLiteral("Repozytorium użytkowników wymaga połączenia z bazą danych."));
}

// Looks only for the two tables of step 1, so true says that the users' tables exist, not that the
// later steps have been applied.
bool TUserRepository::SchemaExists()
{
    return TableExists(*FConnection, QStringLiteral("uzytkownik"))
           && TableExists(*FConnection, QStringLiteral("uzytkownik_uprawnienie"));
}

// Runs this module's steps from the global migrator, so RegisterUserMigrations must have been
// called on that one before. A failure becomes an EUserError with the migrator's own text.
void TUserRepository::CreateSchema()
{
    QString error;
    if (!TDbMigrator::Global().MigrateModule(FConnection, UserModule, error))
        throw EUserError(error);
}

// Creates the first administrator when the database has no users at all, inactive ones included.
// Returns true only if this call created the account.
bool TUserRepository::EnsureDefaultAdmin()
{
    // A database in use has its accounts; only one without any takes the write lock, which
    // would otherwise wait for every other program's work at every start.
    if (UserCount() != 0)
        return false;
    // Two programs starting at once on an empty database: the second one waits for the
    // first one's transaction and then finds the administrator there.
    TDbTransaction transaction(*FConnection);
    // The same count as in UserCount, now with the lock hint, so that the answer still holds when
    // the account is inserted.
    const int count = TDbValue::ToInt(FConnection->Value(
        QStringLiteral("SELECT COUNT(*) FROM uzytkownik") + LockHint(*FConnection)));
    if (count != 0) {
        transaction.Commit();
        return false;
    }
    TUser admin;
    ClearUser(admin);
    admin.Login = QStringLiteral("Admin");
    admin.FullName = QStringLiteral("Administrator");
    admin.IsAdmin = true;
    admin.IsActive = true;
    admin.MustChangePassword = true;
    SetUserPassword(admin, DefaultAdminPassword());
    // Save opens a transaction of its own inside this one, so this method depends on the
    // connection accepting nested transactions.
    Save(admin);
    transaction.Commit();
    return true;
}

int TUserRepository::UserCount()
{
    return TDbValue::ToInt(FConnection->Value(QStringLiteral("SELECT COUNT(*) FROM uzytkownik")));
}

// Reads permission rows grouped by their holder, for one id or, when AId is 0, for the whole
// table. A holder without permissions has no entry in the result; callers read it with value(),
// which then gives an empty list.
QHash<int, TFunctionPermissions> TUserRepository::ReadPermissions(const QString &ATable,
                                                                  const QString &AKey, int AId)
{
    QString sql = QStringLiteral("SELECT ") + AKey + QStringLiteral(", kod_funkcji, ")
                  + PermissionColumns().join(QStringLiteral(", ")) + QStringLiteral(" FROM ")
                  + ATable;
    TDbParams params;
    if (AId != 0) {
        sql += QStringLiteral(" WHERE ") + AKey + QStringLiteral(" = :") + AKey;
        params.append(Param(AKey, AId));
    }
    sql += QStringLiteral(" ORDER BY ") + AKey + QStringLiteral(", kod_funkcji");
    const TDbResultSet set = FConnection->Query(sql, params);
    QHash<int, TFunctionPermissions> permissions;
    for (const QVariantList &row : set.Rows) {
        TUserPermissions bits;
        // Columns 0 and 1 are the key and the function code, so the permission with ordinal n
        // stands in column n + 2: ordinal 3 is read from column 5.
        for (int ordinal = 0; ordinal < UserPermissionCount; ++ordinal) {
            if (TDbValue::ToBool(row.value(ordinal + 2)))
                bits.Include(static_cast<TUserPermission>(ordinal));
        }
        // A row without a single flag grants as much as no row at all, so it is left out of the
        // list.
        if (!bits.IsEmpty())
            permissions[TDbValue::ToInt(row.value(0))].append(
                {TDbValue::ToString(row.value(1)), bits});
    }
    return permissions;
}

// Replaces the whole set of one holder: the old rows are deleted and one is inserted for each
// entry of the normalized list. Save and SaveRole call it inside their transaction, since a
// failure between the two parts would otherwise lose the old permissions.
void TUserRepository::WritePermissions(const QString &ATable, const QString &AKey, int AId,
                                       const TFunctionPermissions &APermissions)
{
    FConnection->Exec(QStringLiteral("DELETE FROM ") + ATable + QStringLiteral(" WHERE ") + AKey
                          + QStringLiteral(" = :") + AKey,
                      {Param(AKey, AId)});
    const QStringList columns = PermissionColumns();
    QStringList placeholders;
    for (const QString &column : columns)
        placeholders.append(QLatin1Char(':') + column);
    const QString insert = QStringLiteral("INSERT INTO ") + ATable + QStringLiteral(" (") + AKey
                           + QStringLiteral(", kod_funkcji, ") + columns.join(QStringLiteral(", "))
                           + QStringLiteral(") VALUES (:") + AKey
                           + QStringLiteral(", :kod_funkcji, ")
                           + placeholders.join(QStringLiteral(", ")) + QLatin1Char(')');
    // The table refuses a second row for the same holder and function, so the list is normalized
    // before it is written.
    for (const TFunctionPermission &entry : NormalizeFunctionPermissions(APermissions)) {
        TDbParams params = {Param(AKey, AId),
                            Param(QStringLiteral("kod_funkcji"), entry.FunctionCode)};
        for (int ordinal = 0; ordinal < UserPermissionCount; ++ordinal)
            params.append(Param(columns.at(ordinal), Flag(entry.Permissions.Contains(
                                                         static_cast<TUserPermission>(ordinal)))));
        FConnection->Exec(insert, params);
    }
}

// Collects permissions, roles, companies and roles inside companies, each grouped by user id, in
// four queries. An id of 0 reads the links of all users at once; a user without rows in a table
// has no entry in that group.
TUserRepository::TUserLinks TUserRepository::ReadUserLinks(int AUserId)
{
    TDbParams params;
    QString where;
    if (AUserId != 0) {
        where = QStringLiteral(" WHERE id_uzytkownik = :id_uzytkownik");
        params.append(Param(QStringLiteral("id_uzytkownik"), AUserId));
    }
    // Each of these queries selects id_uzytkownik first, so in the loops below column 0 is the key
    // and the values start at column 1.
    const auto query = [&](const QString &AColumns, const QString &ATable, const QString &AOrder) {
        return FConnection->Query(QStringLiteral("SELECT id_uzytkownik, ") + AColumns
                                      + QStringLiteral(" FROM ") + ATable + where
                                      + QStringLiteral(" ORDER BY id_uzytkownik, ") + AOrder,
                                  params);
    };
    TUserLinks links;
    links.Permissions = ReadPermissions(QStringLiteral("uzytkownik_uprawnienie"),
                                        QStringLiteral("id_uzytkownik"), AUserId);
    const TDbResultSet roles = query(QStringLiteral("id_rola"), QStringLiteral("uzytkownik_rola"),
                                     QStringLiteral("id_rola"));
    for (const QVariantList &row : roles.Rows)
        links.RoleIds[TDbValue::ToInt(row.value(0))].append(TDbValue::ToInt(row.value(1)));
    const TDbResultSet companies = query(
        QStringLiteral("id_firma"), QStringLiteral("uzytkownik_firma"), QStringLiteral("id_firma"));
    for (const QVariantList &row : companies.Rows)
        links.CompanyIds[TDbValue::ToInt(row.value(0))].append(TDbValue::ToInt(row.value(1)));
    const TDbResultSet pairs =
        query(QStringLiteral("id_firma, id_rola"), QStringLiteral("uzytkownik_rola_firma"),
              QStringLiteral("id_firma, id_rola"));
    // The pair is built company first and role second, in the order of the selected columns.
    for (const QVariantList &row : pairs.Rows)
        links.CompanyRoles[TDbValue::ToInt(row.value(0))].append(
            {TDbValue::ToInt(row.value(1)), TDbValue::ToInt(row.value(2))});
    return links;
}

// Adds to a user read from its own row what is stored beside it; ALinks may cover this user or all
// of them. The role permissions are worked out for company 0, that is without a company, and
// ApplyCompany redoes them for a chosen one. With AMerged given, merged lists are shared between
// users; without it the merge is done for this user alone.
void TUserRepository::CompleteUser(TUser &AUser, const TUserRoles &ARoles, const TUserLinks &ALinks,
                                   QHash<TUserRoleIds, TFunctionPermissions> *AMerged)
{
    AUser.Permissions = ALinks.Permissions.value(AUser.Id);
    AUser.RoleIds = ALinks.RoleIds.value(AUser.Id);
    AUser.CompanyIds = ALinks.CompanyIds.value(AUser.Id);
    AUser.CompanyRoles = ALinks.CompanyRoles.value(AUser.Id);
    AUser.PreviousLoginAt = QDateTime();
    if (!AMerged) {
        ApplyRolePermissions(AUser, 0, ARoles);
        return;
    }
    // Many users hold the same roles: their merged permissions are worked out once per set
    // of roles, the others share that list.
    const TUserRoleIds ids = UserRoleIds(AUser, 0);
    // Twenty users with the same roles cost one merge and nineteen lookups.
    auto merged = AMerged->constFind(ids);
    if (merged == AMerged->constEnd())
        merged = AMerged->insert(ids, MergeRolePermissions(ARoles, ids));
    AUser.RolePermissions = merged.value();
    AUser.PermissionsCompanyId = 0;
}

// Returns the users with their permissions merged, ordered by login. AActiveOnly narrows the users
// only: roles and links are read whole, and links of users left out of the list are simply not
// used.
TUsers TUserRepository::GetUsers(bool AActiveOnly)
{
    QString sql = QStringLiteral("SELECT ") + UserColumns + QStringLiteral(" FROM uzytkownik");
    if (AActiveOnly)
        sql += QStringLiteral(" WHERE aktywny = 1");
    // The users and what belongs to them as one moment of the database, in a number of
    // statements that does not grow with the users.
    const TDbReadTransaction read(*FConnection);
    // Seven statements in all, for ten users or a thousand: one here, two for the roles with their
    // permissions and four for the links.
    const TDbResultSet set = FConnection->Query(sql);
    // Inactive roles are read as well, because a user may still hold them and the merge has to
    // find them by id.
    const TUserRoles roles = GetRoles(false);
    const TUserLinks links = ReadUserLinks(0);
    QHash<TUserRoleIds, TFunctionPermissions> merged;
    TUsers users;
    users.reserve(set.RowCount());
    for (qsizetype row = 0; row < set.RowCount(); ++row) {
        TUser user = ReadUserRow(set, row);
        CompleteUser(user, roles, links, &merged);
        users.append(std::move(user));
    }
    // Sorted here and not by the query, so that the order follows the Polish comparison whatever
    // collation the database uses.
    std::stable_sort(users.begin(), users.end(), [](const TUser &A, const TUser &B) {
        return TStringUtils::ComparePolishCI(A.Login, B.Login) < 0;
    });
    return users;
}

// The read transaction makes the row and its links come from one moment. AUser is assigned only
// when the record is complete, or emptied when no such id exists, so the result must be checked
// before AUser is used.
bool TUserRepository::FindById(int AId, TUser &AUser)
{
    const TDbReadTransaction read(*FConnection);
    const TDbResultSet set = FConnection->Query(
        QStringLiteral("SELECT ") + UserColumns + QStringLiteral(" FROM uzytkownik WHERE id = :id"),
        {Param(QStringLiteral("id"), AId)});
    if (set.IsEmpty()) {
        AUser = TUser();
        return false;
    }
    TUser user = ReadUserRow(set, 0);
    CompleteUser(user, GetRoles(false), ReadUserLinks(AId));
    AUser = user;
    return true;
}

// Finds the account by comparing every login in the program, because equality in SQL knows neither
// the trimming nor the Polish letters of SameLogin. Of several matches the lowest id wins; with
// none AId becomes 0 and the result is false. ALock is meant for a caller that holds a transaction
// and is about to store the login.
bool TUserRepository::FindUserId(const QString &ALogin, int &AId, bool ALock)
{
    const QString login = TStringUtils::Trim(ALogin);
    const TDbResultSet set = FConnection->Query(QStringLiteral("SELECT id, login FROM uzytkownik")
                                                + (ALock ? LockHint(*FConnection) : QString())
                                                + QStringLiteral(" ORDER BY id"));
    for (const QVariantList &row : set.Rows) {
        if (SameLogin(TDbValue::ToString(row.value(1)), login)) {
            AId = TDbValue::ToInt(row.value(0));
            return true;
        }
    }
    AId = 0;
    return false;
}

bool TUserRepository::FindByLogin(const QString &ALogin, TUser &AUser)
{
    int id = 0;
    if (!FindUserId(ALogin, id)) {
        AUser = TUser();
        return false;
    }
    return FindById(id, AUser);
}

// AExceptId is the account being edited, so its own login is not reported as taken; 0, for a new
// account, excludes nobody.
bool TUserRepository::LoginExists(const QString &ALogin, int AExceptId)
{
    int id = 0;
    return FindUserId(ALogin, id) && id != 0 && id != AExceptId;
}

// Counts active administrators, leaving out AExceptId unless it is 0. Before a change callers
// leave out the account about to lose its role, to see whether another one remains; after the
// change, inside the transaction, they count everyone with ALock set.
int TUserRepository::ActiveAdminCount(int AExceptId, bool ALock)
{
    QString sql = QStringLiteral("SELECT COUNT(*) FROM uzytkownik");
    if (ALock)
        sql += LockHint(*FConnection);
    sql += QStringLiteral(" WHERE administrator = 1 AND aktywny = 1");
    TDbParams params;
    if (AExceptId != 0) {
        sql += QStringLiteral(" AND id <> :id");
        params.append(Param(QStringLiteral("id"), AExceptId));
    }
    return TDbValue::ToInt(FConnection->Value(sql, params));
}

// Tells an updated row from a missing one when an UPDATE comes back with a negative count, which
// says nothing about the rows it touched.
bool TUserRepository::RowExists(const QString &ATable, int AId)
{
    return TDbValue::ToInt(FConnection->Value(QStringLiteral("SELECT COUNT(*) FROM ") + ATable
                                                  + QStringLiteral(" WHERE id = :id"),
                                              {Param(QStringLiteral("id"), AId)}))
           > 0;
}

// MAX(id) is null for an empty table, which gives 1; ids 1, 2 and 5 give 6. Two programs could
// read the same highest id, so Save and SaveRole ask only inside their transaction, after a
// locking read of the same table.
int TUserRepository::NextId(const QString &ATable)
{
    const QVariant highest = FConnection->Value(QStringLiteral("SELECT MAX(id) FROM ") + ATable);
    return highest.isNull() ? 1 : TDbValue::ToInt(highest) + 1;
}

// Stores a new account when Id is 0, otherwise replaces an existing one with all its links. It
// works on a normalized copy, and AUser receives that copy, with the id, dates and merged
// permissions, only after Commit; a thrown EUserError therefore leaves the caller's record as it
// was. The checks that need no lock come first, so ordinary mistakes are reported without holding
// the database.
void TUserRepository::Save(TUser &AUser)
{
    TUser user = NormalizeUser(AUser);
    const TUserValidationResult validation = ValidateUser(user);
    if (HasValidationError(validation))
        throw EUserError(validation.Message);
    // Used before the transaction and again inside it. An account found under its own id is no
    // conflict, so an unchanged login passes.
    const auto checkLogin = [this, &user](bool ALock) {
        int id = 0;
        if (FindUserId(user.Login, id, ALock) && id != 0 && id != user.Id)
            throw EUserError(
                Format(QStringLiteral("Login \"%s\" ma już inny użytkownik."), {user.Login}));
    };
    checkLogin(false);

    const QString lastAdminMessage = QStringLiteral(
        "To jedyny aktywny administrator - nie można go wyłączyć ani odebrać mu uprawnień administratora.");
    TUser stored;
    bool storedFound = false;
    bool demotesAdmin = false;
    if (user.Id != 0) {
        storedFound = FindById(user.Id, stored);
        // Only an active administrator who is about to stop being one needs the check: a new
        // e-mail for the sole administrator passes, while clearing IsAdmin or IsActive is refused.
        demotesAdmin =
            storedFound && stored.IsAdmin && stored.IsActive && (!user.IsAdmin || !user.IsActive);
        if (demotesAdmin && ActiveAdminCount(user.Id, false) == 0)
            throw EUserError(lastAdminMessage);
        // The UPDATE below writes neither of these dates. They are taken over so that AUser comes
        // back with the stored values instead of those the caller happened to hold.
        user.CreatedAt = stored.CreatedAt;
        user.LastLoginAt = stored.LastLoginAt;
    }

    const TUserRoles roles = GetRoles(false);
    // Roles held everywhere and roles held inside companies are checked in one pass, so a deleted
    // role gives a readable message instead of a foreign key error.
    TUserRoleIds wanted = user.RoleIds;
    for (const TUserCompanyRole &pair : std::as_const(user.CompanyRoles))
        wanted.append(pair.RoleId);
    for (const int roleId : std::as_const(wanted)) {
        if (IndexOfRole(roles, roleId) < 0)
            throw EUserError(Format(
                QStringLiteral("Rola o identyfikatorze %d nie istnieje - mogła zostać usunięta."),
                {roleId}));
    }

    const QDateTime now = TDateUtils::Now();
    if (TDateUtils::IsZero(user.CreatedAt))
        user.CreatedAt = now;
    user.ModifiedAt = now;
    // Remembered logins end when the stored password hash changes or the account is saved as
    // inactive; a save that changes only the name or the e-mail keeps them.
    const bool revoke =
        user.Id != 0 && storedFound && (stored.PasswordHash != user.PasswordHash || !user.IsActive);

    TDbTransaction transaction(*FConnection);
    // Checked again under the write lock: another program may have stored the same login in
    // another letter case since the check above, and the unique index does not see every case.
    checkLogin(true);
    // One list serves both statements. The UPDATE does not set the creation date or the last
    // login, so saving a record opened earlier does not overwrite a login made in the meantime.
    const TDbParams values = {
        Param(QStringLiteral("login"), user.Login),
        Param(QStringLiteral("imie_nazwisko"), user.FullName),
        Param(QStringLiteral("email"), user.Email),
        Param(QStringLiteral("skrot_hasla"), user.PasswordHash),
        Param(QStringLiteral("administrator"), Flag(user.IsAdmin)),
        Param(QStringLiteral("aktywny"), Flag(user.IsActive)),
        Param(QStringLiteral("wymagana_zmiana_hasla"), Flag(user.MustChangePassword)),
        Param(QStringLiteral("uwagi"), user.Notes),
        Param(QStringLiteral("data_utworzenia"), user.CreatedAt),
        Param(QStringLiteral("data_modyfikacji"), user.ModifiedAt),
        Param(QStringLiteral("data_ostatniego_logowania"), user.LastLoginAt),
        Param(QStringLiteral("skala_okien"), user.WindowScale),
    };
    if (user.Id == 0) {
        user.Id = NextId(QStringLiteral("uzytkownik"));
        TDbParams params = values;
        params.append(Param(QStringLiteral("id"), user.Id));
        FConnection->Exec(
            QStringLiteral(
                "INSERT INTO uzytkownik (id, login, imie_nazwisko, email, skrot_hasla, administrator, aktywny, wymagana_zmiana_hasla, uwagi, data_utworzenia, data_modyfikacji, data_ostatniego_logowania, skala_okien) VALUES (:id, :login, :imie_nazwisko, :email, :skrot_hasla, :administrator, :aktywny, :wymagana_zmiana_hasla, :uwagi, :data_utworzenia, :data_modyfikacji, :data_ostatniego_logowania, :skala_okien)"),
            params);
    } else {
        TDbParams params = values;
        params.append(Param(QStringLiteral("id"), user.Id));
        const qint64 changed = FConnection->Exec(
            QStringLiteral(
                "UPDATE uzytkownik SET login = :login, imie_nazwisko = :imie_nazwisko, email = :email, skrot_hasla = :skrot_hasla, administrator = :administrator, aktywny = :aktywny, wymagana_zmiana_hasla = :wymagana_zmiana_hasla, uwagi = :uwagi, data_modyfikacji = :data_modyfikacji, skala_okien = :skala_okien WHERE id = :id"),
            params);
        // No changed row means the account is gone; a negative count is settled by RowExists.
        // Without this check the inserts of links below would run for a user that does not exist.
        if (changed == 0 || (changed < 0 && !RowExists(QStringLiteral("uzytkownik"), user.Id)))
            throw EUserError(
                Format(QStringLiteral(
                           "Użytkownik o identyfikatorze %d nie istnieje - mógł zostać usunięty."),
                       {user.Id}));
        // Another program may have demoted the other administrators since the check above;
        // counted again under the transaction, the last one can never be lost.
        if (demotesAdmin && ActiveAdminCount(0, true) == 0)
            throw EUserError(lastAdminMessage);
    }

    // The links are not compared with the stored ones: for each of the four tables the user's rows
    // are deleted and the wanted ones inserted. The transaction keeps others from seeing the state
    // in between as final.
    WritePermissions(QStringLiteral("uzytkownik_uprawnienie"), QStringLiteral("id_uzytkownik"),
                     user.Id, user.Permissions);
    const TDbParams key = {Param(QStringLiteral("id_uzytkownik"), user.Id)};
    FConnection->Exec(
        QStringLiteral("DELETE FROM uzytkownik_rola WHERE id_uzytkownik = :id_uzytkownik"), key);
    // Normalized because the link tables accept each pair only once; the companies and the roles
    // inside them below are treated alike.
    for (const int roleId : NormalizeIds(user.RoleIds))
        FConnection->Exec(
            QStringLiteral(
                "INSERT INTO uzytkownik_rola (id_uzytkownik, id_rola) VALUES (:id_uzytkownik, :id_rola)"),
            {Param(QStringLiteral("id_uzytkownik"), user.Id),
             Param(QStringLiteral("id_rola"), roleId)});
    FConnection->Exec(
        QStringLiteral("DELETE FROM uzytkownik_firma WHERE id_uzytkownik = :id_uzytkownik"), key);
    for (const int companyId : NormalizeIds(user.CompanyIds))
        FConnection->Exec(
            QStringLiteral(
                "INSERT INTO uzytkownik_firma (id_uzytkownik, id_firma) VALUES (:id_uzytkownik, :id_firma)"),
            {Param(QStringLiteral("id_uzytkownik"), user.Id),
             Param(QStringLiteral("id_firma"), companyId)});
    FConnection->Exec(
        QStringLiteral("DELETE FROM uzytkownik_rola_firma WHERE id_uzytkownik = :id_uzytkownik"),
        key);
    for (const TUserCompanyRole &pair : NormalizeCompanyRoles(user.CompanyRoles))
        FConnection->Exec(
            QStringLiteral(
                "INSERT INTO uzytkownik_rola_firma (id_uzytkownik, id_rola, id_firma) VALUES (:id_uzytkownik, :id_rola, :id_firma)"),
            {Param(QStringLiteral("id_uzytkownik"), user.Id),
             Param(QStringLiteral("id_rola"), pair.RoleId),
             Param(QStringLiteral("id_firma"), pair.CompanyId)});
    // Done inside the transaction, so that the new password or the deactivation and the end of the
    // remembered logins become final together.
    if (revoke)
        DeleteRememberTokens(user.Id);
    transaction.Commit();

    // The roles may have changed with this save, so their merged permissions are worked out again,
    // for the same company the record was prepared for.
    ApplyRolePermissions(user, user.PermissionsCompanyId, roles);
    AUser = user;
}

// Removes an account with everything linked to it; an unknown id is not an error and changes
// nothing. The sole active administrator and an account that a usage check reports as used are
// refused. The usage checks run before the transaction, so their queries do not prolong it.
void TUserRepository::Delete(int AId)
{
    TUser user;
    if (!FindById(AId, user))
        return;
    const bool activeAdmin = user.IsAdmin && user.IsActive;
    const QString lastAdminMessage =
        QStringLiteral("Nie można usunąć jedynego aktywnego administratora.");
    if (activeAdmin && ActiveAdminCount(AId, false) == 0)
        throw EUserError(lastAdminMessage);
    const QString usage = UsageDescription(AId);
    if (!usage.isEmpty())
        throw EUserError(Format(
            QStringLiteral("Nie można usunąć użytkownika %s: %s. Oznacz konto jako nieaktywne."),
            {UserDisplayName(user), usage}));

    TDbTransaction transaction(*FConnection);
    const TDbParams id = {Param(QStringLiteral("id"), AId)};
    // The linked rows go first and the account last, so no row is left pointing at a missing user
    // at any moment. The statements do not rely on the cascades, so a new table that refers to a
    // user needs a line of its own here.
    for (const QString &sql :
         {QStringLiteral("DELETE FROM uzytkownik_uprawnienie WHERE id_uzytkownik = :id"),
          QStringLiteral("DELETE FROM uzytkownik_rola WHERE id_uzytkownik = :id"),
          QStringLiteral("DELETE FROM uzytkownik_rola_firma WHERE id_uzytkownik = :id"),
          QStringLiteral("DELETE FROM uzytkownik_firma WHERE id_uzytkownik = :id"),
          QStringLiteral("DELETE FROM uzytkownik_zapamietanie WHERE id_uzytkownik = :id"),
          QStringLiteral("DELETE FROM uzytkownik_reset_hasla WHERE id_uzytkownik = :id"),
          QStringLiteral("DELETE FROM uzytkownik WHERE id = :id")})
        FConnection->Exec(sql, id);
    // The account is already deleted inside this transaction, so nobody has to be left out of the
    // count. The exception skips Commit, and with it the deletion.
    if (activeAdmin && ActiveAdminCount(0, true) == 0)
        throw EUserError(lastAdminMessage);
    transaction.Commit();
}

// Writes the scale alone and leaves data_modyfikacji as it is, so choosing a scale does not look
// like an edit of the account. A value that is not accepted is stored as 0, while an unknown user
// raises EUserError.
void TUserRepository::SetWindowScale(int AId, int AScale)
{
    const qint64 changed = FConnection->Exec(
        QStringLiteral("UPDATE uzytkownik SET skala_okien = :skala_okien WHERE id = :id"),
        {Param(QStringLiteral("skala_okien"), IsValidWindowScale(AScale) ? AScale : 0),
         Param(QStringLiteral("id"), AId)});
    if (changed == 0 || (changed < 0 && !RowExists(QStringLiteral("uzytkownik"), AId)))
        throw EUserError(
            Format(QStringLiteral("Użytkownik o identyfikatorze %d nie istnieje."), {AId}));
}

// Reads the roles and their permissions in two statements, whatever the number of roles, within
// one read transaction so that both show the same moment. GetUsers and FindById call it inside a
// read transaction of their own.
TUserRoles TUserRepository::GetRoles(bool AActiveOnly)
{
    QString sql = QStringLiteral("SELECT ") + RoleColumns + QStringLiteral(" FROM rola");
    if (AActiveOnly)
        sql += QStringLiteral(" WHERE aktywny = 1");
    const TDbReadTransaction read(*FConnection);
    const TDbResultSet set = FConnection->Query(sql);
    const QHash<int, TFunctionPermissions> permissions =
        ReadPermissions(QStringLiteral("rola_uprawnienie"), QStringLiteral("id_rola"), 0);
    TUserRoles roles;
    roles.reserve(set.RowCount());
    for (qsizetype row = 0; row < set.RowCount(); ++row) {
        TUserRole role = ReadRoleRow(set, row);
        role.Permissions = permissions.value(role.Id);
        roles.append(role);
    }
    // Ordered by the Polish comparison, as the users are, and not by the collation of the
    // database.
    std::stable_sort(roles.begin(), roles.end(), [](const TUserRole &A, const TUserRole &B) {
        return TStringUtils::ComparePolishCI(A.Name, B.Name) < 0;
    });
    return roles;
}

// An unknown id empties ARole and returns false, as FindById does for users.
bool TUserRepository::FindRole(int AId, TUserRole &ARole)
{
    const TDbResultSet set = FConnection->Query(QStringLiteral("SELECT ") + RoleColumns
                                                    + QStringLiteral(" FROM rola WHERE id = :id"),
                                                {Param(QStringLiteral("id"), AId)});
    if (set.IsEmpty()) {
        ARole = TUserRole();
        return false;
    }
    TUserRole role = ReadRoleRow(set, 0);
    role.Permissions =
        ReadPermissions(QStringLiteral("rola_uprawnienie"), QStringLiteral("id_rola"), role.Id)
            .value(role.Id);
    ARole = role;
    return true;
}

// A check registered again under the same name replaces the earlier one in its place, so a use is
// not reported twice.
void TUserRepository::RegisterUsageCheck(const QString &AName, const TUserUsageCheck &ACheck)
{
    const int index = IndexOfUsageCheck(AName);
    if (index >= 0) {
        CheckUsageIndex(index);
        UsageChecks()[index] = {AName, ACheck};
    } else {
        UsageChecks().append({AName, ACheck});
    }
}

// A name that was never registered is ignored. The entries after the removed one move down by one,
// so an index must not be kept across calls.
void TUserRepository::UnregisterUsageCheck(const QString &AName)
{
    const int index = IndexOfUsageCheck(AName);
    if (index < 0)
        return;
    CheckUsageIndex(index);
    UsageChecks().removeAt(index);
}

// Gathers what the registered checks say about a user; an empty result means that none reported a
// use, and Delete may go on. Answers "faktury: 3" and "umowy: 1" become "faktury: 3; umowy: 1".
QString TUserRepository::UsageDescription(int AUserId)
{
    QStringList uses;
    // A copy: a check may register or remove checks while it runs.
    const QList<TUserUsageCheckItem> checks = UsageChecks();
    for (const TUserUsageCheckItem &item : checks) {
        // An entry registered without a function cannot be called and is passed over.
        if (!item.Check)
            continue;
        const QString use = item.Check(*FConnection, AUserId);
        if (!use.isEmpty())
            uses.append(use);
    }
    return uses.join(QStringLiteral("; "));
}

// Joins the two halves of a password login: VerifyLogin decides and StoreLogin records the time
// and the hash. AUser is filled only on lrSuccess; with every other result it is an empty user.
TLoginResult TUserRepository::Authenticate(const QString &ALogin, const QString &APassword,
                                           TUser &AUser)
{
    AUser = TUser();
    TUser user;
    const TLoginResult result = VerifyLogin(ALogin, APassword, user);
    if (result != lrSuccess)
        return result;
    StoreLogin(user);
    AUser = user;
    return lrSuccess;
}

// Checks a login and password without writing to the database. The new login time and a renewed
// hash exist only in AUser until the caller passes that record to StoreLogin, so a login that ends
// here leaves no trace.
TLoginResult TUserRepository::VerifyLogin(const QString &ALogin, const QString &APassword,
                                          TUser &AUser)
{
    AUser = TUser();
    TUser user;
    if (!FindByLogin(ALogin, user)) {
        // Both wrong answers read the same; a login nobody has must also take as long as a
        // wrong password, or the time alone would tell which logins exist.
        DerivePasswordKey(APassword, UnknownLoginSalt, DefaultPasswordIterations());
        return lrUnknownUser;
    }
    if (!VerifyUserPassword(user, APassword)) {
        PadFailedVerification(user.PasswordHash, APassword);
        return lrWrongPassword;
    }
    // Tested only after the password, so that nobody without the password learns that the account
    // is inactive.
    if (!user.IsActive)
        return lrInactive;
    // The earlier time is saved before it is overwritten. PreviousLoginAt has no column of its
    // own: CompleteUser clears it, and it lives only in the record of this login.
    user.PreviousLoginAt = user.LastLoginAt;
    user.LastLoginAt = TDateUtils::Now();
    // The plain password is at hand only during a login, so this is where an outdated hash can be
    // replaced without asking the user.
    if (PasswordNeedsRehash(user.PasswordHash))
        user.PasswordHash = NewPasswordHash(APassword);
    AUser = user;
    return lrSuccess;
}

// Writes the two columns VerifyLogin may have changed and leaves the rest of the account alone.
// The hash is written even when it was not renewed, so the record should come straight from
// VerifyLogin: an older copy would bring back an older password.
void TUserRepository::StoreLogin(const TUser &AUser)
{
    FConnection->Exec(
        QStringLiteral(
            "UPDATE uzytkownik SET data_ostatniego_logowania = :data_ostatniego_logowania, skrot_hasla = :skrot_hasla WHERE id = :id"),
        {Param(QStringLiteral("data_ostatniego_logowania"), AUser.LastLoginAt),
         Param(QStringLiteral("skrot_hasla"), AUser.PasswordHash),
         Param(QStringLiteral("id"), AUser.Id)});
}

// Sets a new password that passes the rule and clears wymagana_zmiana_hasla, since a demand for a
// change is met by it. All remembered logins of the user end with it, on this computer too.
void TUserRepository::ChangePassword(int AId, const QString &ANewPassword)
{
    QString message;
    if (!CheckPasswordRule(ANewPassword, message))
        throw EUserError(message);
    // The derivation takes a noticeable time; it is done before the transaction so that the
    // database is not held for it.
    const QString hash = NewPasswordHash(ANewPassword);
    // The new password and the end of the remembered logins belong together: a token that
    // survived a password change would still let in whoever took it.
    TDbTransaction transaction(*FConnection);
    const qint64 changed = FConnection->Exec(
        QStringLiteral(
            "UPDATE uzytkownik SET skrot_hasla = :skrot_hasla, wymagana_zmiana_hasla = 0, data_modyfikacji = :data_modyfikacji WHERE id = :id"),
        {Param(QStringLiteral("skrot_hasla"), hash),
         Param(QStringLiteral("data_modyfikacji"), TDateUtils::Now()),
         Param(QStringLiteral("id"), AId)});
    // Thrown before Commit, when the account has disappeared or never existed.
    if (changed == 0 || (changed < 0 && !RowExists(QStringLiteral("uzytkownik"), AId)))
        throw EUserError(
            Format(QStringLiteral("Użytkownik o identyfikatorze %d nie istnieje."), {AId}));
    DeleteRememberTokens(AId);
    transaction.Commit();
}

// Stores a new remembered login and hands back its two halves: the selector finds the row, the
// secret proves the right to use it. The database keeps only the SHA-256 of the secret, so ASecret
// is the one chance to store it on the computer. Both are set after the insert, so a failed one
// leaves them untouched.
void TUserRepository::CreateRememberToken(int AUserId, const QString &AStation, QString &ASelector,
                                          QString &ASecret)
{
    const QString selector =
        QString::fromLatin1(TFileEncryption::RandomBytes(SelectorBytes).toHex());
    const QString secret = QString::fromLatin1(TFileEncryption::RandomBytes(SecretBytes).toHex());
    const QDateTime now = TDateUtils::Now();
    FConnection->Exec(
        QStringLiteral(
            "INSERT INTO uzytkownik_zapamietanie (id_uzytkownik, selektor, skrot_klucza, stanowisko, utworzono, wazny_do, ostatnie_uzycie) VALUES (:id_uzytkownik, :selektor, :skrot_klucza, :stanowisko, :utworzono, :wazny_do, :ostatnie_uzycie)"),
        {Param(QStringLiteral("id_uzytkownik"), AUserId),
         Param(QStringLiteral("selektor"), selector),
         Param(QStringLiteral("skrot_klucza"), Sha256Hex(secret)),
         Param(QStringLiteral("stanowisko"), TStringUtils::Trim(AStation).left(MaxStationLength)),
         Param(QStringLiteral("utworzono"), now),
         Param(QStringLiteral("wazny_do"), TDateUtils::IncDayWallClock(now, RememberDays)),
         Param(QStringLiteral("ostatnie_uzycie"), now)});
    ASelector = selector;
    ASecret = secret;
}

// Logs in with a remembered selector and secret in place of a password. The row must exist, be
// within its time, belong to the same station and match the hash of the secret; otherwise the
// answer is lrRememberExpired, without saying which condition failed. Unlike VerifyLogin it writes
// the login time itself, so no StoreLogin is needed.
TLoginResult TUserRepository::AuthenticateToken(const QString &ASelector, const QString &ASecret,
                                                const QString &AStation, TUser &AUser)
{
    AUser = TUser();
    if (TStringUtils::Trim(ASelector).isEmpty() || TStringUtils::Trim(ASecret).isEmpty())
        return lrRememberExpired;
    // The row is found by the selector alone. The secret stays out of the query and is compared
    // through SameDigest, whose time does not depend on where two digests differ.
    const TDbResultSet set = FConnection->Query(
        QStringLiteral(
            "SELECT id_uzytkownik, skrot_klucza, stanowisko, wazny_do FROM uzytkownik_zapamietanie WHERE selektor = :selektor"),
        {Param(QStringLiteral("selektor"), ASelector)});
    if (set.IsEmpty())
        return lrRememberExpired;
    const QVariantList &row = set.Rows.first();
    const QDateTime now = TDateUtils::Now();
    const QDateTime validTo = TDbValue::ToDateTime(row.value(3));
    // The last moment still counts, as now may equal validTo, while a row without an expiry is
    // refused. The station is compared without regard to ASCII case or surrounding spaces.
    const bool fits =
        !TDateUtils::IsZero(validTo) && now <= validTo
        && TStringUtils::SameTextAscii(TStringUtils::Trim(TDbValue::ToString(row.value(2))),
                                       TStringUtils::Trim(AStation))
        && SameDigest(TDbValue::ToString(row.value(1)), Sha256Hex(ASecret));
    TUser user;
    // A token that does not fit is deleted at once, so a single wrong secret or another station
    // ends that remembered login, and a second guess at the same selector finds no row.
    if (!fits || !FindById(TDbValue::ToInt(row.value(0)), user)) {
        DeleteRememberToken(ASelector);
        return lrRememberExpired;
    }
    // The row is kept here, unlike after a mismatch; saving the account as inactive removes its
    // tokens in Save.
    if (!user.IsActive)
        return lrInactive;
    user.PreviousLoginAt = user.LastLoginAt;
    user.LastLoginAt = now;
    FConnection->Exec(
        QStringLiteral(
            "UPDATE uzytkownik SET data_ostatniego_logowania = :data_ostatniego_logowania WHERE id = :id"),
        {Param(QStringLiteral("data_ostatniego_logowania"), user.LastLoginAt),
         Param(QStringLiteral("id"), user.Id)});
    // Each use moves the expiry: a token used on 10 March is valid until 9 April, and only 30 days
    // without a login let it run out. The selector and the secret stay the same.
    FConnection->Exec(
        QStringLiteral(
            "UPDATE uzytkownik_zapamietanie SET wazny_do = :wazny_do, ostatnie_uzycie = :ostatnie_uzycie WHERE selektor = :selektor"),
        {Param(QStringLiteral("wazny_do"), TDateUtils::IncDayWallClock(now, RememberDays)),
         Param(QStringLiteral("ostatnie_uzycie"), now),
         Param(QStringLiteral("selektor"), ASelector)});
    AUser = user;
    return lrSuccess;
}

// Ends one remembered login, leaving the user's other ones in force; an unknown selector changes
// nothing.
void TUserRepository::DeleteRememberToken(const QString &ASelector)
{
    FConnection->Exec(
        QStringLiteral("DELETE FROM uzytkownik_zapamietanie WHERE selektor = :selektor"),
        {Param(QStringLiteral("selektor"), ASelector)});
}

// Ends every remembered login of a user. Save and ChangePassword call it inside their transaction,
// together with the change that makes the tokens invalid.
void TUserRepository::DeleteRememberTokens(int AUserId)
{
    FConnection->Exec(
        QStringLiteral("DELETE FROM uzytkownik_zapamietanie WHERE id_uzytkownik = :id_uzytkownik"),
        {Param(QStringLiteral("id_uzytkownik"), AUserId)});
}

int TUserRepository::RememberTokenCount(int AUserId)
{
    return TDbValue::ToInt(FConnection->Value(
        QStringLiteral(
            "SELECT COUNT(*) FROM uzytkownik_zapamietanie WHERE id_uzytkownik = :id_uzytkownik"),
        {Param(QStringLiteral("id_uzytkownik"), AUserId)}));
}

// Returns the reset state of a user. No row gives a default state, so a user who never asked for a
// code needs no separate answer; columns that are null come back as an empty hash or an invalid
// time.
TPasswordResetState TUserRepository::ReadPasswordReset(int AUserId)
{
    const TDbResultSet set = FConnection->Query(
        QStringLiteral(
            "SELECT skrot_kodu, wyslano, wazny_do, proby FROM uzytkownik_reset_hasla WHERE id_uzytkownik = :id_uzytkownik"),
        {Param(QStringLiteral("id_uzytkownik"), AUserId)});
    TPasswordResetState state;
    if (set.IsEmpty())
        return state;
    const QVariantList &row = set.Rows.first();
    state.CodeHash = TDbValue::ToString(row.value(0));
    state.SentAt = UtcMoment(row.value(1));
    state.ExpiresAt = UtcMoment(row.value(2));
    state.Attempts = TDbValue::ToInt(row.value(3));
    return state;
}

// Replaces the whole state of a user. Delete followed by insert works the same whether or not a
// row was there, and the transaction keeps the old state if the insert fails. A caller that wants
// to change only Attempts must pass the other fields as ReadPasswordReset gave them, or they are
// lost.
void TUserRepository::WritePasswordReset(int AUserId, const TPasswordResetState &AState)
{
    TDbTransaction transaction(*FConnection);
    const TDbParams key = {Param(QStringLiteral("id_uzytkownik"), AUserId)};
    FConnection->Exec(
        QStringLiteral("DELETE FROM uzytkownik_reset_hasla WHERE id_uzytkownik = :id_uzytkownik"),
        key);
    // An empty code hash is written as a null of text type, not as an empty string, so a state
    // without a code is plain to see in the table.
    FConnection->Exec(
        QStringLiteral(
            "INSERT INTO uzytkownik_reset_hasla (id_uzytkownik, skrot_kodu, wyslano, wazny_do, proby) VALUES (:id_uzytkownik, :skrot_kodu, :wyslano, :wazny_do, :proby)"),
        {Param(QStringLiteral("id_uzytkownik"), AUserId),
         Param(QStringLiteral("skrot_kodu"), AState.CodeHash.isEmpty()
                                                 ? QVariant(QMetaType::fromType<QString>())
                                                 : QVariant(AState.CodeHash)),
         Param(QStringLiteral("wyslano"), UtcParam(AState.SentAt)),
         Param(QStringLiteral("wazny_do"), UtcParam(AState.ExpiresAt)),
         Param(QStringLiteral("proby"), AState.Attempts)});
    transaction.Commit();
}

// An unknown login and a wrong password share one text, so the message does not tell which logins
// exist. The switch has no default branch, which lets a compiler warn about a result added without
// a text; a value outside the list gives an empty string.
QString TUserRepository::LoginResultText(TLoginResult AResult)
{
    switch (AResult) {
    case lrSuccess:
        return QStringLiteral("Zalogowano.");
    case lrUnknownUser:
    case lrWrongPassword:
        return QStringLiteral("Nieprawidłowy login lub hasło.");
    case lrInactive:
        return QStringLiteral(
            "Konto użytkownika jest nieaktywne. Skontaktuj się z administratorem.");
    case lrRememberExpired:
        return QStringLiteral(
            "Zapamiętane logowanie wygasło albo zostało cofnięte - zaloguj się loginem i hasłem.");
    }
    return QString();
}

// Stores a new role when Id is 0, otherwise replaces the existing one and its permissions. As in
// Save, the work is done on a normalized copy that reaches ARole only after Commit, and the name
// is checked before the transaction and again inside it.
void TUserRepository::SaveRole(TUserRole &ARole)
{
    TUserRole role = NormalizeRole(ARole);
    const QString message = ValidateRole(role);
    if (!message.isEmpty())
        throw EUserError(message);
    const TUserRoles roles = GetRoles(false);
    const int sameName = IndexOfRoleName(roles, role.Name);
    if (sameName >= 0 && roles.at(sameName).Id != role.Id)
        throw EUserError(Format(QStringLiteral("Rola \"%s\" już istnieje."), {role.Name}));
    const QString missingRole =
        QStringLiteral("Rola o identyfikatorze %d nie istnieje - mogła zostać usunięta.");
    // An existing role keeps its stored creation date, whatever the caller's record says; a new
    // one receives the current time below.
    if (role.Id != 0) {
        const int index = IndexOfRole(roles, role.Id);
        if (index < 0)
            throw EUserError(Format(missingRole, {role.Id}));
        role.CreatedAt = roles.at(index).CreatedAt;
    }
    const QDateTime now = TDateUtils::Now();
    if (TDateUtils::IsZero(role.CreatedAt))
        role.CreatedAt = now;
    role.ModifiedAt = now;

    TDbTransaction transaction(*FConnection);
    // Again under the write lock, against another program saving the same name meanwhile.
    const TDbResultSet names =
        FConnection->Query(QStringLiteral("SELECT id, nazwa FROM rola") + LockHint(*FConnection));
    // All names are compared in the program, because the database's own uniqueness covers neither
    // Polish letters of another case nor differences in spacing. The role's own row is skipped, so
    // saving it under an unchanged name passes.
    for (const QVariantList &row : names.Rows) {
        if (TDbValue::ToInt(row.value(0)) != role.Id
            && SameNameIgnoringCase(TStringUtils::Squeeze(TDbValue::ToString(row.value(1))),
                                    role.Name))
            throw EUserError(Format(QStringLiteral("Rola \"%s\" już istnieje."), {role.Name}));
    }
    if (role.Id == 0) {
        // The locking read of names above comes before this, so the highest id is taken while
        // other programs are kept from changing the table.
        role.Id = NextId(QStringLiteral("rola"));
        FConnection->Exec(
            QStringLiteral(
                "INSERT INTO rola (id, nazwa, opis, aktywny, data_utworzenia, data_modyfikacji) VALUES (:id, :nazwa, :opis, :aktywny, :data_utworzenia, :data_modyfikacji)"),
            {Param(QStringLiteral("id"), role.Id), Param(QStringLiteral("nazwa"), role.Name),
             Param(QStringLiteral("opis"), role.Description),
             Param(QStringLiteral("aktywny"), Flag(role.IsActive)),
             Param(QStringLiteral("data_utworzenia"), role.CreatedAt),
             Param(QStringLiteral("data_modyfikacji"), role.ModifiedAt)});
    } else {
        const qint64 changed = FConnection->Exec(
            QStringLiteral(
                "UPDATE rola SET nazwa = :nazwa, opis = :opis, aktywny = :aktywny, data_modyfikacji = :data_modyfikacji WHERE id = :id"),
            {Param(QStringLiteral("nazwa"), role.Name),
             Param(QStringLiteral("opis"), role.Description),
             Param(QStringLiteral("aktywny"), Flag(role.IsActive)),
             Param(QStringLiteral("data_modyfikacji"), role.ModifiedAt),
             Param(QStringLiteral("id"), role.Id)});
        // Deleted by another program since it was read: writing its permission rows would
        // fail on the foreign key at best, or report a save that did not happen.
        if (changed == 0 || (changed < 0 && !RowExists(QStringLiteral("rola"), role.Id)))
            throw EUserError(Format(missingRole, {role.Id}));
    }
    // By now the role's row exists in either branch, as the foreign key of rola_uprawnienie
    // requires.
    WritePermissions(QStringLiteral("rola_uprawnienie"), QStringLiteral("id_rola"), role.Id,
                     role.Permissions);
    transaction.Commit();
    ARole = role;
}

// Removes a role nobody holds; an unknown id changes nothing. While anyone has it, everywhere or
// inside one company, the deletion is refused with the list of holders, inactive accounts
// included.
void TUserRepository::DeleteRole(int AId)
{
    TUserRole role;
    if (!FindRole(AId, role))
        return;
    const QString holders = RoleUserNames(AId);
    if (!holders.isEmpty())
        throw EUserError(Format(
            QStringLiteral(
                "Rolę \"%s\" mają użytkownicy: %s. Odbierz ją użytkownikom albo oznacz rolę jako nieaktywną."),
            {role.Name, holders}));
    // The user links are not deleted here. If another program assigns the role after the check
    // above, the foreign keys to rola, which have no cascade, make the second DELETE fail where
    // they are enforced, and Commit is not reached.
    TDbTransaction transaction(*FConnection);
    FConnection->Exec(QStringLiteral("DELETE FROM rola_uprawnienie WHERE id_rola = :id_rola"),
                      {Param(QStringLiteral("id_rola"), AId)});
    FConnection->Exec(QStringLiteral("DELETE FROM rola WHERE id = :id"),
                      {Param(QStringLiteral("id"), AId)});
    transaction.Commit();
}

// Names the holders of a role for a message, separated by commas and ordered by login; empty when
// there are none. The conditions with IN list a user once even if the role is held both everywhere
// and in several companies, where a join would repeat the name.
QString TUserRepository::RoleUserNames(int ARoleId)
{
    const TDbResultSet set = FConnection->Query(
        QStringLiteral(
            "SELECT u.login, u.imie_nazwisko FROM uzytkownik u WHERE u.id IN (SELECT r.id_uzytkownik FROM uzytkownik_rola r WHERE r.id_rola = :id_rola) OR u.id IN (SELECT f.id_uzytkownik FROM uzytkownik_rola_firma f WHERE f.id_rola = :id_rola_firma)"),
        {Param(QStringLiteral("id_rola"), ARoleId),
         Param(QStringLiteral("id_rola_firma"), ARoleId)});
    TUsers users;
    for (const QVariantList &row : set.Rows) {
        // Only the two fields selected for the name are filled, so these records must not be used
        // as full accounts.
        TUser user;
        user.Login = TDbValue::ToString(row.value(0));
        user.FullName = TDbValue::ToString(row.value(1));
        users.append(user);
    }
    std::stable_sort(users.begin(), users.end(), [](const TUser &A, const TUser &B) {
        return TStringUtils::ComparePolishCI(A.Login, B.Login) < 0;
    });
    QStringList names;
    for (const TUser &user : std::as_const(users))
        names.append(UserDisplayName(user));
    return names.join(QStringLiteral(", "));
}

// Works out the role permissions of a record again for the given company; 0 leaves only the roles
// held everywhere. The roles are read afresh, so a role changed since the record was loaded takes
// effect. Only the record in memory changes, and the user's own links are taken from it as they
// are.
void TUserRepository::ApplyCompany(TUser &AUser, int ACompanyId)
{
    ApplyRolePermissions(AUser, ACompanyId, GetRoles(false));
}

// Reads the current state of an account from the database in place of a copy held in memory, for
// instance to notice changes made since it was loaded. A copy with Id 0 was never stored, so it is
// answered without a query; then, and when the account is gone, AStored is empty and the result
// false.
bool ReadStoredAccount(TUserRepository &AUsers, const TUser &ACopy, TUser &AStored)
{
    if (ACopy.Id == 0 || !AUsers.FindById(ACopy.Id, AStored)) {
        AStored = TUser();
        return false;
    }
    // FindById merges the roles without a company, so the company of the copy is applied again;
    // otherwise the two records would differ in permissions even though nothing had changed.
    if (ACopy.PermissionsCompanyId != 0)
        AUsers.ApplyCompany(AStored, ACopy.PermissionsCompanyId);
    return true;
}
