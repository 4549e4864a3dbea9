#pragma once

#include "uAppError.h"

#include <QByteArray>

#include <cstdint>

class EFileEncryption : public EAppError
{
public:
    using EAppError::EAppError;
};

// Authenticated encryption of small files and stored secrets in the container "QVRE"
// version 1 (AES-256-GCM, key from PBKDF2-HMAC-SHA-256), and the random bytes and PBKDF2 keys
// of the user store. Stateless: every operation may run on any thread.
class TFileEncryption
{
public:
    static constexpr int HeaderSize = 37;
    static constexpr int MinimumSize = 53;
    static constexpr std::uint32_t DefaultIterations = 600000;

    static QByteArray RandomBytes(int ACount);
    static QByteArray Pbkdf2Sha256(const QByteArray &ASecret, const QByteArray &ASalt,
                                   std::uint32_t AIterations, int AKeySize);
    static bool IsEncrypted(const QByteArray &AData);
    static QByteArray Encrypt(const QByteArray &AData);
    static QByteArray Encrypt(const QByteArray &AData, const QByteArray &ASecret);
    static QByteArray Decrypt(const QByteArray &AData);
    static QByteArray Decrypt(const QByteArray &AData, const QByteArray &ASecret);
};
