#pragma once

#include <QString>

class QSqlError;

// What the engines opened through Qt SQL share: a name of its own for each connection, and
// the driver's text of an error without the password.

// A connection name no other connection of the process has.
QString NewConnectionName();
// The engine's text of an error; the password is blanked should a driver ever quote it.
QString ErrorText(const QSqlError &AError, const QString &APassword);
// The text with the password blanked where it stands whole: the value of a PWD field of a
// connection string, or, for a password long enough not to be an ordinary word of the
// message, each occurrence that is not part of a longer word.
QString MaskPassword(const QString &AText, const QString &APassword);
