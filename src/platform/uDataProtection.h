#pragma once

#include <QByteArray>
#include <QString>

// Secrets that only the account which stored them can read again: the POSIX stand-in for the
// per-user data protection of Windows. Each account has its own 32-byte key in a file of its
// configuration folder that nobody else may read (mode 0600, owned by the account, created
// once and never replaced); data is sealed with AES-256-GCM under that key, the caller's
// entropy being authenticated with it, so a value opens only for the same account and the
// same entropy. Copying a sealed value to another account, or changing one byte of it, makes
// it unreadable.
class TDataProtection
{
public:
    static constexpr int KeySize = 32;

    // Seals AData; creates the account's key on first use. False with the reason in AError.
    static bool Protect(const QByteArray &AData, const QByteArray &AEntropy, QByteArray &AResult,
                        QString &AError);
    // Opens what Protect sealed with the same key and entropy. False for anything else (no
    // key yet, a key others can read, another account's data, other entropy, damaged data);
    // never creates a key.
    static bool Unprotect(const QByteArray &AData, const QByteArray &AEntropy, QByteArray &APlain);
    // Loads the cryptography library's providers and the cipher the sealing uses, which the
    // first Protect or Unprotect otherwise waits for. Safe on any thread.
    static void Prepare();
    // Overwrites the bytes with zeros, past the compiler's dead-store removal.
    static void Wipe(QByteArray &AData);

    // The key file: "QVR Software/ochrona-danych.key" in the account's configuration folder
    // ($XDG_CONFIG_HOME, else ~/.config).
    static QString KeyFileName();

    // Test seam: the folder that holds the key file, standing for another account's folder;
    // empty restores the account's own.
    static void SetKeyFolderForTests(const QString &AFolder);
};
