#pragma once

#include <framework/uAppError.h>

#include <QByteArray>
#include <QString>

// A wrong key or a failure of the cryptographic library; a signature that does not verify is
// no error but a False answer.
class ELicenseSignature : public EAppError
{
public:
    using EAppError::EAppError;
};

// ES256 (ECDSA on P-256 with SHA-256) and the compact signed tokens built on it: three
// Base64url pieces "header.payload.signature". Keys are raw bytes: a public key is X then Y
// (64 bytes, big-endian), a private key X, Y, then the scalar d (96 bytes); a signature is r
// then s (64 bytes). Stateless, so every operation may run on any thread.
class TLicenseSignature
{
public:
    static constexpr int PublicKeySize = 64;
    static constexpr int PrivateKeySize = 96;
    static constexpr int SignatureSize = 64;

    // True when the token is well formed, its header names "ES256" and its signature
    // verifies under the key; APayload then holds the payload and stays empty otherwise. The
    // key is always the caller's: a "kid" of the header selects nothing. A key that is not 64
    // bytes raises before the token is looked at.
    static bool VerifyToken(const QString &AToken, const QByteArray &APublicKey,
                            QByteArray &APayload);
    static bool Verify(const QByteArray &AData, const QByteArray &ASignature,
                       const QByteArray &APublicKey);
    static QString TokenKeyId(const QString &AToken);

    static QString Base64UrlEncode(const QByteArray &AData);
    static bool TryBase64UrlDecode(const QString &AText, QByteArray &AData);
    static QByteArray Base64UrlDecode(const QString &AText);

    static QString CreateToken(const QByteArray &APayload, const QByteArray &APrivateKey,
                               const QString &AKeyId);
    static QByteArray Sign(const QByteArray &AData, const QByteArray &APrivateKey);
    static void GenerateKeyPair(QByteArray &APrivateKey, QByteArray &APublicKey);
    static QByteArray PublicKeyOf(const QByteArray &APrivateKey);

    static QString PrivateKeyToPem(const QByteArray &APrivateKey);
    static QByteArray PrivateKeyFromPem(const QString &APem);
    static QString PublicKeyToPem(const QByteArray &APublicKey);
    static QByteArray PublicKeyFromPem(const QString &APem);
};
