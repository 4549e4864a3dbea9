#pragma once

#include "uRememberedLogin.h"

#include <QString>

class TUserRepository;
class TfrmLogin;

// Gives the login window its three remembered-login operations on one repository, store and
// station.
class TRememberedLoginSetup
{
public:
    // Does nothing without a window or a repository. The repository must outlive the window.
    static void Configure(TfrmLogin *AForm, TUserRepository *ARepository,
                          const TRememberedLoginStore &AStore, const QString &AStation);
};
