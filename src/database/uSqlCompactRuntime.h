#pragma once

#include <QString>

// The private SQL Server Compact runtime: a folder beside the program (or in a "Base" folder
// above it) that holds the provider's library and the manifest through which the library is
// used without registration. The context made from the manifest exists once per process and
// is activated once on each thread that opens a Compact connection.

// The provider is registered system-wide.
bool IsSqlCompactInstalled();
// The runtime folder, or an empty text when none is found.
QString FindSqlCompactRuntimeFolder();
// Makes the provider usable on the calling thread; False and the message otherwise.
bool ActivateSqlCompactRuntime(QString &AMessage);
// Forgets the process's context and this thread's activation; for tests only.
void ResetSqlCompactRuntimeForTests();
