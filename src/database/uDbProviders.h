#pragma once

#include "uDbConnectionConfig.h"

#include <QString>

// The facts about database types that the data module and the factory both go by, known
// without a connection: which types keep their database in a file, which one is SQL Server
// Compact, and the provider options a connection is opened with.
class TDbProviders
{
public:
    static bool IsFileProvider(const QString &AProvider);
    static bool IsSqlCompactProvider(const QString &AProvider);
    static bool SupportsWindowsAuthentication(const QString &AProvider);
    static bool SupportsUnicodeOption(const QString &AProvider);
    static QString BuildSpecificOptions(const TDbConnectionParams &AParams);
};
