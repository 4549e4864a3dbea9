#pragma once

#include "uSqlCompactRuntime.h"

#include <QString>

// Whether the SQL Server Compact provider can be used, and the creation of its database files.
// None of these raise: failures come back as False and a message.

constexpr int SqlCompactPolishLcid = 1045;

// A private runtime lies beside the program or the provider is registered.
bool IsSqlCompactAvailable();
// Creates a new empty database file; True when the file exists afterwards.
bool CreateSqlCompactDatabase(const QString &AFileName, QString &AMessage,
                              int ALcid = SqlCompactPolishLcid);
// The provider options put the SQL Server provider into Compact mode.
bool IsSqlCompactOptions(const QString &AOptions);
