/*
 * Builds a session without any window by calling the program's own start steps in order, and saves
 * test persons through it. Registration comes before the connection, and the repositories are used
 * after the database has been prepared.
 */
#include "ProgramSession.h"

#include <database/uDatabase.h>
#include <register/uCompanyRepository.h>
#include <users/uUserRepository.h>

bool StartProgramSession(TRevenueSession &ASession, const TDbConnectionParams &AParams,
                         QString &AError)
{
    TRevenueApp::RegisterFunctions();
    TRevenueApp::ConfigureCompanies();
    TRevenueApp::RegisterModules();
    ASession.Database = std::make_shared<TdmDatabase>();
    if (!ASession.Database->Connect(AParams)) {
        AError = ASession.Database->LastError();
        return false;
    }
    // PrepareDatabase works on the session, so the connection and its parameters are stored there
    // first.
    TRevenueApp::StoreConnection(ASession, AParams);
    bool adminCreated = false;
    if (!TRevenueApp::PrepareDatabase(ASession, adminCreated, AError))
        return false;
    // Also fills ASession.User, so later calls act as the administrator.
    if (!ASession.Users->FindByLogin(QStringLiteral("Admin"), ASession.User)) {
        AError = QStringLiteral("no default administrator");
        return false;
    }
    return true;
}

TCompany SavePerson(TRevenueSession &ASession, const TTestPerson &APerson)
{
    TCompany company = NewCompany(ckRevenueRecords);
    company.ShortName = APerson.ShortName;
    company.FirstName = APerson.FirstName;
    company.LastName = APerson.LastName;
    company.Name = APerson.Name;
    company.Email = APerson.Email;
    ASession.Companies->Save(company);
    return company;
}
