#pragma once

#include <users/uPasswordReset.h>

class TDbConnection;

// The mail account of a password reset, as the login step hands it to TPasswordReset: the
// account that FindResetAccount picks in the program parameters of the connection (the
// program's own, or that of a company the user may open) and the program's mail sender
// (NewMailSender). The connection must outlive the function.
TPasswordResetMailFunc PasswordResetMailFunc(TDbConnection &AConnection);
