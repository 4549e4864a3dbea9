#include "uFileEncryption.h"

#include "uFormat.h"

#include <algorithm>
#include <array>
#include <memory>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <uBuiltInSecretTables.h>

namespace {

constexpr char Magic[4] = {'Q', 'V', 'R', 'E'};
constexpr unsigned char FormatVersion = 1;
constexpr int VersionOffset = 4;
constexpr int IterationsOffset = 5;
constexpr int SaltOffset = 9;
constexpr int SaltSize = 16;
constexpr int NonceOffset = 25;
constexpr int NonceSize = 12;
constexpr int TagOffset = 37;
constexpr int TagSize = 16;
constexpr int CiphertextOffset = 53;
constexpr int KeySize = 32;
constexpr std::uint32_t MinimumIterations = 100000;
constexpr std::uint32_t MaximumIterations = 10000000;

// Reported when the library fails without leaving an error code, so the message never shows
// the code of success.
constexpr unsigned NoErrorCode = 0xFFFFFFFFu;

// The library's update calls take an int length; larger data goes through in pieces of this
// size, which gives the same bytes as one call.
constexpr qsizetype UpdateChunk = 1 << 30;

using TKey = std::array<unsigned char, KeySize>;

// Wipes a buffer when it goes out of scope, so key material is gone on every way out,
// exceptions included.
class TWipeGuard
{
public:
    TWipeGuard(void *AData, size_t ASize)
        : FData(AData)
        , FSize(ASize)
    {}
    ~TWipeGuard() { OPENSSL_cleanse(FData, FSize); }
    TWipeGuard(const TWipeGuard &) = delete;
    TWipeGuard &operator=(const TWipeGuard &) = delete;

private:
    void *FData = nullptr;
    size_t FSize = 0;
};

[[noreturn]] void RaiseLibraryError(const char *AStep)
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    const unsigned status = code == 0 ? NoErrorCode : static_cast<unsigned>(code & 0xFFFFFFFFu);
    throw EFileEncryption(Format(QStringLiteral("Błąd szyfrowania (%s), kod 0x%.8x."),
                                 {QString::fromLatin1(AStep), status}));
}

[[noreturn]] void RaiseTagMismatch()
{
    ERR_clear_error();
    throw EFileEncryption(QStringLiteral(
        "Nie można odszyfrować danych: plik jest uszkodzony, został zmodyfikowany lub klucz jest nieprawidłowy."));
}

struct TOpenSslDeleter
{
    void operator()(EVP_KDF *AKdf) const { EVP_KDF_free(AKdf); }
    void operator()(EVP_KDF_CTX *AContext) const { EVP_KDF_CTX_free(AContext); }
    void operator()(EVP_CIPHER *ACipher) const { EVP_CIPHER_free(ACipher); }
    void operator()(EVP_CIPHER_CTX *AContext) const { EVP_CIPHER_CTX_free(AContext); }
};

template <typename T> using TOwned = std::unique_ptr<T, TOpenSslDeleter>;

const unsigned char *Bytes(const QByteArray &AData)
{
    return reinterpret_cast<const unsigned char *>(AData.constData());
}

void CheckPbkdf2Arguments(qsizetype ASecretSize, std::uint32_t AIterations, int AKeySize)
{
    if (ASecretSize == 0)
        throw EFileEncryption(QStringLiteral("Sekret szyfrowania nie może być pusty."));
    if (AIterations == 0)
        throw EFileEncryption(QStringLiteral("Liczba iteracji PBKDF2 musi być większa od zera."));
    if (AKeySize <= 0)
        throw EFileEncryption(QStringLiteral("Długość klucza PBKDF2 musi być większa od zera."));
}

// PBKDF2-HMAC-SHA-256 into AOut. The parameter interface is used rather than the one-call
// helper because that one takes the iteration count as a signed int, and the count is an
// unsigned 32-bit value.
void DeriveKey(const unsigned char *ASecret, size_t ASecretSize, const QByteArray &ASalt,
               std::uint32_t AIterations, unsigned char *AOut, int AOutSize)
{
    CheckPbkdf2Arguments(static_cast<qsizetype>(ASecretSize), AIterations, AOutSize);
    TOwned<EVP_KDF> kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_PBKDF2, nullptr));
    if (!kdf)
        RaiseLibraryError("BCryptOpenAlgorithmProvider SHA256");
    TOwned<EVP_KDF_CTX> context(EVP_KDF_CTX_new(kdf.get()));
    if (!context)
        RaiseLibraryError("BCryptOpenAlgorithmProvider SHA256");

    // The library refuses an absent salt, so an empty one is passed as a zero-length buffer
    // at a valid address. "pkcs5" switches off the minimum lengths of the standards profile:
    // callers choose their own salts and key sizes, an empty salt included.
    unsigned char emptySalt = 0;
    void *salt =
        ASalt.isEmpty() ? static_cast<void *>(&emptySalt) : const_cast<char *>(ASalt.constData());
    std::uint64_t iterations = AIterations;
    int pkcs5 = 1;
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD,
                                          const_cast<unsigned char *>(ASecret), ASecretSize),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt,
                                          static_cast<size_t>(ASalt.size())),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_ITER, &iterations),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &pkcs5),
        OSSL_PARAM_construct_end(),
    };
    if (EVP_KDF_derive(context.get(), AOut, static_cast<size_t>(AOutSize), params) <= 0) {
        OPENSSL_cleanse(AOut, static_cast<size_t>(AOutSize));
        RaiseLibraryError("BCryptDeriveKeyPBKDF2");
    }
}

// The secret of the operations that take none: assembled only for the length of one
// operation from the two compiled-in tables, and wiped by the caller's guard. The tables are
// read through volatile pointers: the optimiser would otherwise fold the two constant tables
// into the secret itself and store that in the binary as one run of bytes.
void AssembleBuiltInSecret(TKey &ASecret)
{
    static_assert(sizeof(BuiltInSecretTables::TableA) == KeySize);
    static_assert(sizeof(BuiltInSecretTables::TableB) == KeySize);
    const volatile std::uint8_t *tableA = BuiltInSecretTables::TableA;
    const volatile std::uint8_t *tableB = BuiltInSecretTables::TableB;
    for (int i = 0; i < KeySize; ++i)
        ASecret[i] = static_cast<unsigned char>(tableA[i] ^ tableB[i]);
}

TOwned<EVP_CIPHER_CTX> OpenGcm(bool AEncrypt, const TKey &AKey, const unsigned char *ANonce)
{
    TOwned<EVP_CIPHER> cipher(EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr));
    if (!cipher)
        RaiseLibraryError("BCryptOpenAlgorithmProvider AES");
    TOwned<EVP_CIPHER_CTX> context(EVP_CIPHER_CTX_new());
    if (!context)
        RaiseLibraryError("BCryptOpenAlgorithmProvider AES");
    const int enc = AEncrypt ? 1 : 0;
    if (EVP_CipherInit_ex2(context.get(), cipher.get(), nullptr, nullptr, enc, nullptr) <= 0
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) <= 0)
        RaiseLibraryError("BCryptSetProperty GCM");
    if (EVP_CipherInit_ex2(context.get(), nullptr, AKey.data(), ANonce, enc, nullptr) <= 0)
        RaiseLibraryError("BCryptGenerateSymmetricKey");
    return context;
}

// Runs AInput through the cipher into AOutput (same length; GCM adds no padding).
bool Transform(EVP_CIPHER_CTX *AContext, const unsigned char *AInput, qsizetype ASize,
               unsigned char *AOutput)
{
    qsizetype done = 0;
    while (done < ASize) {
        const int part = static_cast<int>(std::min(ASize - done, UpdateChunk));
        int written = 0;
        if (EVP_CipherUpdate(AContext, AOutput + done, &written, AInput + done, part) <= 0
            || written != part)
            return false;
        done += part;
    }
    return true;
}

bool AddAuthenticatedData(EVP_CIPHER_CTX *AContext, const unsigned char *AData, int ASize)
{
    int written = 0;
    return EVP_CipherUpdate(AContext, nullptr, &written, AData, ASize) > 0;
}

std::uint32_t ReadUInt32(const QByteArray &AData, int AOffset)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(AData.at(AOffset + i));
    return value;
}

void AppendUInt32(QByteArray &AData, std::uint32_t AValue)
{
    for (int i = 0; i < 4; ++i)
        AData.append(static_cast<char>((AValue >> (8 * i)) & 0xFF));
}

QByteArray EncryptWith(const QByteArray &AData, const unsigned char *ASecret, size_t ASecretSize)
{
    ERR_clear_error();
    const QByteArray salt = TFileEncryption::RandomBytes(SaltSize);
    const QByteArray nonce = TFileEncryption::RandomBytes(NonceSize);

    QByteArray result;
    result.reserve(CiphertextOffset + AData.size());
    result.append(Magic, sizeof(Magic));
    result.append(static_cast<char>(FormatVersion));
    AppendUInt32(result, TFileEncryption::DefaultIterations);
    result.append(salt);
    result.append(nonce);
    Q_ASSERT(result.size() == TFileEncryption::HeaderSize);

    TKey key{};
    const TWipeGuard keyGuard(key.data(), key.size());
    DeriveKey(ASecret, ASecretSize, salt, TFileEncryption::DefaultIterations, key.data(), KeySize);

    const TOwned<EVP_CIPHER_CTX> context = OpenGcm(true, key, Bytes(nonce));
    result.resize(CiphertextOffset + AData.size());
    unsigned char *out = reinterpret_cast<unsigned char *>(result.data());
    int finalSize = 0;
    if (!AddAuthenticatedData(context.get(), out, TFileEncryption::HeaderSize)
        || !Transform(context.get(), Bytes(AData), AData.size(), out + CiphertextOffset)
        || EVP_EncryptFinal_ex(context.get(), out + CiphertextOffset + AData.size(), &finalSize)
               <= 0
        || finalSize != 0
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TagSize, out + TagOffset) <= 0)
        RaiseLibraryError("BCryptEncrypt");
    return result;
}

QByteArray DecryptWith(const QByteArray &AData, const unsigned char *ASecret, size_t ASecretSize)
{
    ERR_clear_error();
    if (!TFileEncryption::IsEncrypted(AData))
        throw EFileEncryption(
            QStringLiteral("Dane nie są zaszyfrowane lub mają nieprawidłowy format."));
    const int version = static_cast<unsigned char>(AData.at(VersionOffset));
    if (version != FormatVersion)
        throw EFileEncryption(
            Format(QStringLiteral("Nieobsługiwana wersja formatu szyfrowania: %d."), {version}));
    const std::uint32_t iterations = ReadUInt32(AData, IterationsOffset);
    if (iterations < MinimumIterations || iterations > MaximumIterations)
        throw EFileEncryption(QStringLiteral("Nieprawidłowy nagłówek danych zaszyfrowanych."));

    TKey key{};
    const TWipeGuard keyGuard(key.data(), key.size());
    DeriveKey(ASecret, ASecretSize, AData.mid(SaltOffset, SaltSize), iterations, key.data(),
              KeySize);

    const TOwned<EVP_CIPHER_CTX> context = OpenGcm(false, key, Bytes(AData) + NonceOffset);
    const qsizetype size = AData.size() - CiphertextOffset;
    QByteArray plain(size, Qt::Uninitialized);
    unsigned char *out = reinterpret_cast<unsigned char *>(plain.data());
    // The library only reads the tag, but its interface takes a writable buffer.
    std::array<unsigned char, TagSize> tag{};
    std::copy_n(Bytes(AData) + TagOffset, TagSize, tag.begin());
    // Until the tag has been checked the output is unauthenticated: it is wiped on failure
    // rather than left in freed memory.
    int finalSize = 0;
    if (!AddAuthenticatedData(context.get(), Bytes(AData), TFileEncryption::HeaderSize)
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TagSize, tag.data()) <= 0
        || !Transform(context.get(), Bytes(AData) + CiphertextOffset, size, out)) {
        OPENSSL_cleanse(out, static_cast<size_t>(size));
        RaiseLibraryError("BCryptDecrypt");
    }
    if (EVP_DecryptFinal_ex(context.get(), out + size, &finalSize) <= 0) {
        OPENSSL_cleanse(out, static_cast<size_t>(size));
        RaiseTagMismatch();
    }
    return plain;
}

} // namespace

QByteArray TFileEncryption::RandomBytes(int ACount)
{
    if (ACount < 1)
        return {};
    ERR_clear_error();
    QByteArray result(ACount, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(result.data()), ACount) != 1)
        RaiseLibraryError("BCryptGenRandom");
    return result;
}

QByteArray TFileEncryption::Pbkdf2Sha256(const QByteArray &ASecret, const QByteArray &ASalt,
                                         std::uint32_t AIterations, int AKeySize)
{
    CheckPbkdf2Arguments(ASecret.size(), AIterations, AKeySize);
    ERR_clear_error();
    QByteArray result(AKeySize, Qt::Uninitialized);
    DeriveKey(Bytes(ASecret), static_cast<size_t>(ASecret.size()), ASalt, AIterations,
              reinterpret_cast<unsigned char *>(result.data()), AKeySize);
    return result;
}

bool TFileEncryption::IsEncrypted(const QByteArray &AData)
{
    return AData.size() >= MinimumSize && AData.startsWith(QByteArrayView(Magic, sizeof(Magic)));
}

QByteArray TFileEncryption::Encrypt(const QByteArray &AData)
{
    TKey secret{};
    const TWipeGuard secretGuard(secret.data(), secret.size());
    AssembleBuiltInSecret(secret);
    return EncryptWith(AData, secret.data(), secret.size());
}

QByteArray TFileEncryption::Encrypt(const QByteArray &AData, const QByteArray &ASecret)
{
    return EncryptWith(AData, Bytes(ASecret), static_cast<size_t>(ASecret.size()));
}

QByteArray TFileEncryption::Decrypt(const QByteArray &AData)
{
    TKey secret{};
    const TWipeGuard secretGuard(secret.data(), secret.size());
    AssembleBuiltInSecret(secret);
    return DecryptWith(AData, secret.data(), secret.size());
}

QByteArray TFileEncryption::Decrypt(const QByteArray &AData, const QByteArray &ASecret)
{
    return DecryptWith(AData, Bytes(ASecret), static_cast<size_t>(ASecret.size()));
}
