#pragma once

#include <QString>
#include <QStringList>

// The syntax of e-mail addresses and address lists as the program accepts them, in one place
// for every subsystem: the mail sender checks the addresses of a message with it, the password
// reset the address of a user record. A list separates its addresses by ";" or ",".
class TMailAddress
{
public:
    // One "@" with something before it, a "." after it that does not follow it directly, no
    // "." at the end, no space, at most 254 characters; checked on the trimmed text.
    static bool IsValid(const QString &AAddress);
    // At least one address, and every one valid.
    static bool IsValidList(const QString &AList);
    // The trimmed, non-empty pieces of the list, in order.
    static QStringList Split(const QString &AList);
    // The pieces joined by "; ".
    static QString Join(const QString &AList);
};
