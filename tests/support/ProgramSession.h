#pragma once

#include <register/uCompany.h>
#include <shell/uRevenueApp.h>

#include <QString>

// The program's session on a fresh database, as its start leaves it before anyone logs in:
// the program's function, kinds of person and modules registered, the database at AParams
// connected and migrated, the default administrator made and read into ASession.User. False,
// with the reason in AError, when a step fails.
bool StartProgramSession(TRevenueSession &ASession, const TDbConnectionParams &AParams,
                         QString &AError);

// A person who keeps the register, saved through the session's repository.
struct TTestPerson
{
    QString ShortName;
    QString FirstName;
    QString LastName;
    QString Name;
    QString Email;
};
TCompany SavePerson(TRevenueSession &ASession, const TTestPerson &APerson);

// A person whose name fills a window's line: the windows must show it whole.
inline const TTestPerson LongNamedPerson = {
    QStringLiteral("Kowalska"), QStringLiteral("Anna"), QStringLiteral("Kowalska"),
    QStringLiteral("Anna Kowalska - korepetycje z matematyki i fizyki"),
    QStringLiteral("anna.kowalska@example.com")};
