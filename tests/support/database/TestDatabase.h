#pragma once

#include "support/TestSupport.h"

#include <database/uDatabase.h>
#include <database/uDbConnectionConfig.h>
#include <database/uDbConnectionFactory.h>
#include <database/uDbIntegrityCheck.h>

#include <QString>

#include <memory>

// Moves the data directory of the running program, and with it the log file, into a folder of
// the test, and gives the log a fresh state; both are restored afterwards.
class TTestDataDirectory
{
public:
    TTestDataDirectory();
    ~TTestDataDirectory();
    TTestDataDirectory(const TTestDataDirectory &) = delete;
    TTestDataDirectory &operator=(const TTestDataDirectory &) = delete;

    QString Path() const { return FFolder.Path(); }
    // The log file's text so far.
    QString LogText() const;

private:
    TTestFolder FFolder;
};

// A fresh SQLite database file of one test, in a folder of its own, opened through the data
// module like the program opens it; closed and removed with the object.
class TTestSqliteDatabase
{
public:
    TTestSqliteDatabase();
    ~TTestSqliteDatabase();
    TTestSqliteDatabase(const TTestSqliteDatabase &) = delete;
    TTestSqliteDatabase &operator=(const TTestSqliteDatabase &) = delete;

    const QString &FileName() const { return FFileName; }
    // The parameters of the file; the file exists already, so they ask for no creation.
    TDbConnectionParams Params() const;
    TdmDatabase &Database() { return *FDatabase; }
    TDbConnection &Connection() { return FDatabase->UniConnection(); }
    const TTestFolder &Folder() const { return FFolder; }
    QString LogText() const { return FDataDirectory.LogText(); }

private:
    TTestDataDirectory FDataDirectory;
    TTestFolder FFolder;
    QString FFileName;
    std::unique_ptr<TdmDatabase> FDatabase;
};

// Creates the table ATable (id, opis) with four hundred rows of text: enough pages that one in the
// middle of the file can be damaged while the schema on the first page still reads.
void FillFourHundredRows(TDbConnection &AConnection, const QString &ATable);

// Makes the database one that a restore takes as this program's: its version table names a
// module registered with the process's migrator ("KopieTestowe", registered at the first call).
void MarkAsProgramDatabase(TDbConnection &AConnection);

// Parameters of a SQLite file; with ACreate the file is made a new empty database first
// unless it holds one already, as the first start's choice of a local database does.
TDbConnectionParams SqliteParams(const QString &AFileName, bool ACreate = false);

// How an open checks a SQLite file's pages: on a thread of its own while the open returns, or
// as the program's start opens its database, on that thread once asked to begin.
TDbOpenOptions InBackground();
TDbOpenOptions Deferred();

// Checks of SQLite files begun in the background while it lives wait at their first step until
// a caller waits for their result or they are cancelled: the test sees them still running.
class THeldIntegrityChecks
{
public:
    THeldIntegrityChecks() { TDbIntegrityCheck::HoldForTests(true); }
    ~THeldIntegrityChecks() { TDbIntegrityCheck::HoldForTests(false); }
    THeldIntegrityChecks(const THeldIntegrityChecks &) = delete;
    THeldIntegrityChecks &operator=(const THeldIntegrityChecks &) = delete;
};
