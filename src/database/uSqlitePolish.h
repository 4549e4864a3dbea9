#pragma once

#include <QString>

// Polish text support of SQLite connections: the collations "POLISH", "POLISH_CI" and
// "POLISH_CI_AI" and the scalar functions "PL_UPPER", "PL_LOWER" and "PL_UNACCENT", which
// every connection the program opens carries, so any statement may name them.
class TSqlitePolish
{
public:
    // Each of the 18 Polish letters replaced by its base letter; same length.
    static QString RemovePolishAccents(const QString &AText);
    // Negative, zero or positive by Polish order.
    static int Compare(const QString &AText1, const QString &AText2, bool AIgnoreCase,
                       bool AIgnoreAccents);
    // ASqliteHandle is the engine's sqlite3 pointer; raises EDbError when the engine refuses.
    static void RegisterCollations(void *ASqliteHandle);
    static void RegisterFunctions(void *ASqliteHandle);
};
