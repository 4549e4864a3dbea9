#pragma once

#include <framework/uAppError.h>

#include <QByteArray>
#include <QString>

class EWindowsDataProtection : public EAppError
{
public:
    using EAppError::EAppError;
};

// Seals bytes for the account of the user who runs the program (the data protection of the
// platform layer); raises EWindowsDataProtection with the system's reason when it cannot.
QByteArray ProtectBytes(const QByteArray &AData, const QByteArray &AEntropy);
// False on any failure (no key, another account's value, other entropy, damaged data); never
// raises.
bool UnprotectBytes(const QByteArray &AData, const QByteArray &AEntropy, QByteArray &APlain);
void WipeBytes(QByteArray &AData);

// A text kept sealed in one value of the per-user settings store, under a key path below
// "Software\QVR Software", so that only the same account on the same computer can read it
// back. Every operation opens the store itself; nothing is cached.
struct TProtectedRegistryValue
{
    QString FKey;
    QString FValueName;
    QByteArray FEntropy;

    static TProtectedRegistryValue Make(const QString &AKey, const QString &AValueName,
                                        const QByteArray &AEntropy);
    bool Exists() const;
    // A value that cannot be opened or decoded is deleted and gives False.
    bool LoadText(QString &AText) const;
    void SaveText(const QString &AText) const;
    void Clear() const;
};
