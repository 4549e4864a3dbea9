/*
 * Gives a SQLite connection Polish sorting and text functions by registering C callbacks with the
 * engine. The callbacks turn the engine's UTF-16 buffers into QString and pass them to
 * TSqlitePolish or TStringUtils. SQLite keeps such registrations per connection, so both Register
 * methods have to run on each handle before a statement uses the names.
 */
#include "uSqlitePolish.h"

#include "uDbConnection.h"

#include <framework/uFormat.h>
#include <framework/uStringUtils.h>

#include <sqlite3.h>

namespace {

// The two strings are paired by position and must stay equally long: "ł" is at index 3, and so is
// its base letter "l".
const QString PolishLetters = QStringLiteral("ąćęłńóśźżĄĆĘŁŃÓŚŹŻ");
const QString BaseLetters = QStringLiteral("acelnoszzACELNOSZZ");

// SQLite gives lengths in bytes, so 8 bytes make 4 QChars. The text is copied and does not depend
// on the engine's buffer.
QString FromUtf16(int ABytes, const void *AData)
{
    return QString(reinterpret_cast<const QChar *>(AData), ABytes / 2);
}

// The flags are template parameters, so each collation gets its own plain function pointer and
// needs no user data.
template <bool IgnoreCase, bool IgnoreAccents>
int CollationCompare(void *, int ALength1, const void *AData1, int ALength2, const void *AData2)
{
    const QString a = FromUtf16(ALength1, AData1);
    const QString b = FromUtf16(ALength2, AData2);
    // An exception must not cross the engine's C frames; the ordinal order still sorts.
    try {
        return TSqlitePolish::Compare(a, b, IgnoreCase, IgnoreAccents);
    } catch (...) {
        return a.compare(b);
    }
}

using TTextFunction = QString (*)(const QString &);

template <TTextFunction Function>
void ScalarFunction(sqlite3_context *AContext, int, sqlite3_value **AArgs)
{
    // NULL in gives NULL out, as with SQLite's built-in text functions.
    if (sqlite3_value_type(AArgs[0]) == SQLITE_NULL) {
        sqlite3_result_null(AContext);
        return;
    }
    try {
        // The text must be fetched first: that call converts the value to UTF-16, and the byte
        // count then refers to the converted form.
        const void *data = sqlite3_value_text16(AArgs[0]);
        const int bytes = sqlite3_value_bytes16(AArgs[0]);
        const QString result = Function(data ? FromUtf16(bytes, data) : QString());
        // The length is in bytes, and SQLITE_TRANSIENT makes the engine copy the text before
        // result is destroyed.
        sqlite3_result_text16(AContext, result.utf16(), static_cast<int>(result.size() * 2),
                              SQLITE_TRANSIENT);
    } catch (...) {
        sqlite3_result_error(AContext, "PL text function failed", -1);
    }
}

QString Upper(const QString &AText)
{
    return TStringUtils::PolishUpper(AText);
}

QString Lower(const QString &AText)
{
    return TStringUtils::PolishLower(AText);
}

QString Unaccent(const QString &AText)
{
    return TSqlitePolish::RemovePolishAccents(AText);
}

// Call it directly after the registration, since sqlite3_errmsg describes the handle's most recent
// call.
void Check(sqlite3 *AHandle, int AResult, const char *AName)
{
    if (AResult != SQLITE_OK)
        throw EDbError(
            Format(QStringLiteral("Nie można zarejestrować %s w bazie SQLite: %s"),
                   {QString::fromLatin1(AName), QString::fromUtf8(sqlite3_errmsg(AHandle))}));
}

sqlite3 *HandleOf(void *ASqliteHandle)
{
    if (!ASqliteHandle)
        throw EDbError(QStringLiteral("Połączenie nie jest połączeniem z bazą SQLite."));
    return static_cast<sqlite3 *>(ASqliteHandle);
}

} // namespace

QString TSqlitePolish::RemovePolishAccents(const QString &AText)
{
    QString result = AText;
    for (QChar &c : result) {
        // Matches single precomposed characters only; a letter followed by a combining accent
        // passes through unchanged.
        const qsizetype index = PolishLetters.indexOf(c);
        if (index >= 0)
            c = BaseLetters.at(index);
    }
    return result;
}

int TSqlitePolish::Compare(const QString &AText1, const QString &AText2, bool AIgnoreCase,
                           bool AIgnoreAccents)
{
    // Both texts lose their accents before comparing, so "łąka" and "laka" give 0.
    if (AIgnoreAccents) {
        const QString a = TStringUtils::Unaccent(RemovePolishAccents(AText1));
        const QString b = TStringUtils::Unaccent(RemovePolishAccents(AText2));
        return AIgnoreCase ? TStringUtils::ComparePolishCI(a, b)
                           : TStringUtils::ComparePolish(a, b);
    }
    return AIgnoreCase ? TStringUtils::ComparePolishCI(AText1, AText2)
                       : TStringUtils::ComparePolish(AText1, AText2);
}

void TSqlitePolish::RegisterCollations(void *ASqliteHandle)
{
    sqlite3 *handle = HandleOf(ASqliteHandle);
    // SQLITE_UTF16_ALIGNED guarantees the even addresses that the QChar cast needs. Indexes built
    // with these collations rely on their order, so a change to Compare calls for a REINDEX.
    Check(handle,
          sqlite3_create_collation_v2(handle, "POLISH", SQLITE_UTF16_ALIGNED, nullptr,
                                      &CollationCompare<false, false>, nullptr),
          "POLISH");
    Check(handle,
          sqlite3_create_collation_v2(handle, "POLISH_CI", SQLITE_UTF16_ALIGNED, nullptr,
                                      &CollationCompare<true, false>, nullptr),
          "POLISH_CI");
    Check(handle,
          sqlite3_create_collation_v2(handle, "POLISH_CI_AI", SQLITE_UTF16_ALIGNED, nullptr,
                                      &CollationCompare<true, true>, nullptr),
          "POLISH_CI_AI");
}

void TSqlitePolish::RegisterFunctions(void *ASqliteHandle)
{
    sqlite3 *handle = HandleOf(ASqliteHandle);
    // SQLITE_DETERMINISTIC promises equal output for equal input, which SQLite requires for use in
    // indexes.
    constexpr int flags = SQLITE_UTF16 | SQLITE_DETERMINISTIC;
    Check(handle,
          sqlite3_create_function_v2(handle, "PL_UPPER", 1, flags, nullptr, &ScalarFunction<&Upper>,
                                     nullptr, nullptr, nullptr),
          "PL_UPPER");
    Check(handle,
          sqlite3_create_function_v2(handle, "PL_LOWER", 1, flags, nullptr, &ScalarFunction<&Lower>,
                                     nullptr, nullptr, nullptr),
          "PL_LOWER");
    Check(handle,
          sqlite3_create_function_v2(handle, "PL_UNACCENT", 1, flags, nullptr,
                                     &ScalarFunction<&Unaccent>, nullptr, nullptr, nullptr),
          "PL_UNACCENT");
}
