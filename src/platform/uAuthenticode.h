#pragma once

#include <QString>

#include <cstdint>

// The outcome of checking a program file's Authenticode signature: the system's status (0
// for a valid signature) and, for a valid one, the organisation named in the certificate of
// its first signer (empty when the certificate names none).
struct TAuthenticodeCheck
{
    std::uint32_t Status = 0;
    QString Organisation;
};

// The operating system's check of Authenticode signatures, without user interface and without
// revocation checking. This system has no trust provider for them, so no file is ever valid
// here: the answer is the status of an unknown trust provider.
class IAuthenticode
{
public:
    static constexpr std::uint32_t NoSignature = 0x800B0100u;
    static constexpr std::uint32_t ProviderUnknown = 0x800B0001u;

    virtual ~IAuthenticode() = default;
    virtual TAuthenticodeCheck Verify(const QString &AFile) = 0;

    static IAuthenticode &Current();
    // Replaces the check for tests; nullptr restores the real one.
    static void SetCurrentForTests(IAuthenticode *ACheck);
};
