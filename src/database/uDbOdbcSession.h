#pragma once

#include "uDbConnection.h"
#include "uDbEngine.h"

#include <QString>

#include <memory>

// SQL Server through the ODBC driver of Qt SQL and the FreeTDS driver of the driver manager.

// Raises EDbError with the driver's text, the password blanked.
std::unique_ptr<IDbSession> OpenSqlServer(const TDbSessionRequest &ARequest);

// The ODBC driver of SQL Server connections, as the driver manager lists it, and whether it is
// installed there.
QString OdbcDriverName();
bool IsOdbcDriverInstalled();
// Tests name a driver that is not installed; empty restores the real one.
void SetOdbcDriverNameForTests(const QString &AName);
// How many times the driver manager's list was read (tests).
int OdbcDriverListReads();
