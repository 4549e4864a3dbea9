#pragma once

#include <QString>

// The login and administrator flag of the user who last logged in through the login step;
// the program settings window reads them.
inline QString CurrentUserLogin;
inline bool CurrentUserIsAdmin = false;
