#pragma once

#include <QString>

// A secret the program keeps among its settings or in its database (a mail password, an access
// token): the Base64 text of the encrypted container made with the program's built-in key, so
// the stored text never shows the secret and a copy made by another build cannot be read.
class TStoredSecret
{
public:
    // The stored text; empty for an empty secret.
    static QString Encrypt(const QString &ASecret);
    // The secret of a stored text (blanks around it do not count); empty for an empty text.
    // A text that cannot be read back gives an empty secret and its reason in AReason:
    // ANotBase64 when it is no Base64 text, else the container's own message. AReason is
    // empty when the text was read.
    static QString Decrypt(const QString &AStored, QString &AReason, const QString &ANotBase64);
};
