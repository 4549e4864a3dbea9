/*
 * Signs and checks ES256 tokens with OpenSSL and converts raw keys to and from PEM text.
 * CreateToken builds the text that Sign signs; VerifyToken splits a token, decodes its pieces and
 * hands the same text to Verify. Sign and Verify both turn raw key bytes into a library key
 * through ImportKey, and both translate between the fixed 64-byte signature and the DER form the
 * library works with. The PEM methods need no library key: they put the raw bytes between fixed
 * DER parts or cut them out again. Key lengths are checked before any bytes are copied.
 */
#include "uLicenseSignature.h"

#include "uAppJson.h"

#include <framework/uFormat.h>
#include <framework/uStringUtils.h>

#include <QStringList>

#include <cstring>
#include <memory>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

namespace {

// The width in bytes of X, Y, d, r and s alike. Shorter numbers are padded with leading zeros, so
// every offset in a raw key or signature is fixed.
constexpr int CoordinateSize = 32;
// Used both for writing and for finding a section. A private key under the plain "PRIVATE KEY"
// label is therefore not found.
constexpr char PrivateLabel[] = "EC PRIVATE KEY";
constexpr char PublicLabel[] = "PUBLIC KEY";

// The fixed parts of the only two DER shapes written and read: SEC1 ECPrivateKey with the
// named curve and the public key, and SubjectPublicKeyInfo with an uncompressed point.
constexpr unsigned char PrivatePrefix[] = {0x30, 0x77, 0x02, 0x01, 0x01, 0x04, 0x20};
constexpr unsigned char PrivateMiddle[] = {0xa0, 0x0a, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d,
                                           0x03, 0x01, 0x07, 0xa1, 0x44, 0x03, 0x42, 0x00, 0x04};
constexpr unsigned char PublicPrefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
                                          0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                          0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
// The fixed parts plus the raw bytes: 7 + 32 + 18 + 64 = 121 here, and 27 + 64 = 91 for the public
// key. A change to a table above must keep these sums right.
constexpr int PrivateDerSize = 121;
constexpr int PublicDerSize = 91;

// Reported when the library fails without leaving an error code.
constexpr unsigned NoErrorCode = 0xFFFFFFFFu;

// The deleters below tie library objects to a unique_ptr, so an exception raised halfway through a
// method frees whatever was already created.
struct TFreePkey
{
    void operator()(EVP_PKEY *AKey) const { EVP_PKEY_free(AKey); }
};
struct TFreePkeyCtx
{
    void operator()(EVP_PKEY_CTX *AContext) const { EVP_PKEY_CTX_free(AContext); }
};
struct TFreeMdCtx
{
    void operator()(EVP_MD_CTX *AContext) const { EVP_MD_CTX_free(AContext); }
};
struct TFreeParamBld
{
    void operator()(OSSL_PARAM_BLD *ABuilder) const { OSSL_PARAM_BLD_free(ABuilder); }
};
struct TFreeParams
{
    void operator()(OSSL_PARAM *AParams) const { OSSL_PARAM_free(AParams); }
};
struct TFreeBignum
{
    // Clears the digits before freeing them, because these numbers hold the private scalar.
    void operator()(BIGNUM *ANumber) const { BN_clear_free(ANumber); }
};
struct TFreeSig
{
    void operator()(ECDSA_SIG *ASignature) const { ECDSA_SIG_free(ASignature); }
};
using TPkey = std::unique_ptr<EVP_PKEY, TFreePkey>;
using TPkeyCtx = std::unique_ptr<EVP_PKEY_CTX, TFreePkeyCtx>;
using TMdCtx = std::unique_ptr<EVP_MD_CTX, TFreeMdCtx>;
using TParamBld = std::unique_ptr<OSSL_PARAM_BLD, TFreeParamBld>;
using TParams = std::unique_ptr<OSSL_PARAM, TFreeParams>;
using TBignum = std::unique_ptr<BIGNUM, TFreeBignum>;
using TSig = std::unique_ptr<ECDSA_SIG, TFreeSig>;

// Wipes a buffer of key material on every way out, exceptions included.
class TWipe
{
public:
    explicit TWipe(QByteArray &AData)
        : FData(AData)
    {}
    ~TWipe()
    {
        // data() detaches a shared array first, and the wipe would then hit a fresh copy. The
        // guarded array should be the sole owner of its bytes when the guard ends.
        if (!FData.isEmpty())
            OPENSSL_cleanse(FData.data(), static_cast<size_t>(FData.size()));
    }
    TWipe(const TWipe &) = delete;
    TWipe &operator=(const TWipe &) = delete;

private:
    // A reference, so the array has to outlive the guard; declaring the guard after the array
    // gives that order.
    QByteArray &FData;
};

// The library keeps its errors per thread; they are taken off the queue so that a later
// failure on the same thread never reports an old code.
unsigned TakeErrorCode()
{
    // The newest entry is read before the queue is cleared; the other order would lose it.
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    return code == 0 ? NoErrorCode : static_cast<unsigned>(code & 0xFFFFFFFFu);
}

// Takes the name of the failed library step for the message. Since it never returns, callers may
// use their pointers right after the check, and Verify may end with it instead of a return value.
[[noreturn]] void RaiseStep(const char *AStep)
{
    throw ELicenseSignature(Format(QStringLiteral("Błąd podpisu cyfrowego (%s), kod 0x%.8x."),
                                   {AStep, TakeErrorCode()}));
}

// Checks the length only; whether the point lies on the curve shows later, in ImportKey. ImportKey
// copies 64 bytes without looking at the size, so this check has to come first.
void CheckPublicKey(const QByteArray &AKey)
{
    if (AKey.size() != TLicenseSignature::PublicKeySize)
        throw ELicenseSignature(Format(
            QStringLiteral("Nieprawidłowa długość klucza publicznego: %d (oczekiwano %d bajtów)."),
            {static_cast<int>(AKey.size()), TLicenseSignature::PublicKeySize}));
}

// Length only, as above. It does not tell whether d belongs to X and Y.
void CheckPrivateKey(const QByteArray &AKey)
{
    if (AKey.size() != TLicenseSignature::PrivateKeySize)
        throw ELicenseSignature(Format(
            QStringLiteral("Nieprawidłowa długość klucza prywatnego: %d (oczekiwano %d bajtów)."),
            {static_cast<int>(AKey.size()), TLicenseSignature::PrivateKeySize}));
}

// The pointer is valid only while the array lives and stays unchanged.
const unsigned char *Bytes(const QByteArray &AData)
{
    return reinterpret_cast<const unsigned char *>(AData.constData());
}

// The key of X and Y, with the scalar d when given. The library checks that the point lies
// on the curve.
TPkey ImportKey(const QByteArray &AXY, const unsigned char *AScalar)
{
    // One marker byte and then X and Y, 65 bytes in all; 0x04 marks an uncompressed point.
    unsigned char point[1 + TLicenseSignature::PublicKeySize];
    point[0] = 0x04;
    std::memcpy(point + 1, AXY.constData(), TLicenseSignature::PublicKeySize);
    TParamBld builder(OSSL_PARAM_BLD_new());
    TBignum scalar;
    if (AScalar) {
        // The secure variant takes the scalar's memory from the library's secure heap when one has
        // been set up.
        scalar.reset(BN_secure_new());
        if (!scalar || !BN_bin2bn(AScalar, CoordinateSize, scalar.get()))
            RaiseStep("BN_bin2bn");
    }
    if (!builder
        || !OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1",
                                            0)
        || !OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point,
                                             sizeof(point))
        || (scalar
            && !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get())))
        RaiseStep("OSSL_PARAM_BLD");
    // The builder keeps pointers to the point and the scalar, not copies, until this call; both
    // must stay alive up to here.
    TParams params(OSSL_PARAM_BLD_to_param(builder.get()));
    TPkeyCtx context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) <= 0)
        RaiseStep("EVP_PKEY_fromdata_init");
    EVP_PKEY *key = nullptr;
    // The selection must match what was pushed: a key pair when the scalar is present, otherwise
    // the public part alone.
    if (EVP_PKEY_fromdata(context.get(), &key, AScalar ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                          params.get())
        <= 0) {
        // A refusal at this step is reported as a wrong key rather than a failed library step,
        // because the key's own values are first judged here.
        throw ELicenseSignature(Format(
            QStringLiteral("Nieprawidłowy klucz podpisu (punkt spoza krzywej P-256), kod 0x%.8x."),
            {TakeErrorCode()}));
    }
    return TPkey(key);
}

// Characters with codes up to 32 removed at both ends.
QString TrimToken(const QString &AToken)
{
    return TStringUtils::Trim(AToken);
}

// Breaks the text into lines of 64 characters. The 121 bytes of a private key give 164 characters,
// so lines of 64, 64 and 36. The last line also ends with a line break, which lets PemText append
// the end line directly.
QString Base64Lines(const QByteArray &ADer)
{
    const QByteArray text = ADer.toBase64();
    QString lines;
    for (qsizetype i = 0; i < text.size(); i += 64)
        lines += QString::fromLatin1(text.mid(i, 64)) + QLatin1Char('\n');
    return lines;
}

QString PemText(const char *ALabel, const QByteArray &ADer)
{
    const QString label = QString::fromLatin1(ALabel);
    return QStringLiteral("-----BEGIN %1-----\n").arg(label) + Base64Lines(ADer)
           + QStringLiteral("-----END %1-----\n").arg(label);
}

// The DER between the first begin line and the first end line of the label.
QByteArray PemDer(const QString &APem, const char *ALabel)
{
    const QString label = QString::fromLatin1(ALabel);
    const QString begin = QStringLiteral("-----BEGIN %1-----").arg(label);
    const QString end = QStringLiteral("-----END %1-----").arg(label);
    const qsizetype beginAt = APem.indexOf(begin);
    const qsizetype endAt = APem.indexOf(end);
    // An end line that stands before the end of the begin line would make the length below
    // negative.
    if (beginAt < 0 || endAt < 0 || endAt < beginAt + begin.size())
        throw ELicenseSignature(
            Format(QStringLiteral("Nieprawidłowy plik PEM - brak sekcji \"%s\"."), {label}));
    QString body = APem.mid(beginAt + begin.size(), endAt - beginAt - begin.size());
    // The strict decoding below refuses characters outside the Base64 alphabet, so line breaks and
    // indentation have to go first. Anything else between the two lines makes the file invalid.
    body.remove(QLatin1Char('\t'))
        .remove(QLatin1Char('\n'))
        .remove(QLatin1Char('\r'))
        .remove(QLatin1Char(' '));
    const auto decoded = QByteArray::fromBase64Encoding(
        body.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // The conversion to Latin-1 is not defined for characters outside it, so the text itself is
    // checked instead of trusting the decoder to notice them.
    bool ascii = true;
    for (const QChar c : std::as_const(body))
        ascii = ascii && c.unicode() < 0x80;
    if (!decoded || !ascii)
        throw ELicenseSignature(
            QStringLiteral("Nieprawidłowy plik PEM - błędne kodowanie Base64."));
    return decoded.decoded;
}

// The size is compared first, so the memory comparison cannot read past the end of short data.
bool StartsWith(const QByteArray &AData, qsizetype AOffset, const unsigned char *APart,
                size_t ASize)
{
    return AData.size() >= AOffset + static_cast<qsizetype>(ASize)
           && std::memcmp(AData.constData() + AOffset, APart, ASize) == 0;
}

} // namespace

// Cheap checks of the form come first and the signature last. A malformed token is a plain False,
// while a wrong key or a library failure raises.
bool TLicenseSignature::VerifyToken(const QString &AToken, const QByteArray &APublicKey,
                                    QByteArray &APayload)
{
    // Cleared before the key check can raise, so the caller is never left with the payload of an
    // earlier token.
    APayload.clear();
    CheckPublicKey(APublicKey);
    const QString token = TrimToken(AToken);
    const QStringList pieces = token.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    // Empty pieces are kept and counted: "a..c" has three pieces and goes on, "a.b.c." has four
    // and is refused here.
    if (pieces.size() != 3)
        return false;
    QByteArray header;
    QByteArray payload;
    QByteArray signature;
    if (!TryBase64UrlDecode(pieces[0], header) || !TryBase64UrlDecode(pieces[1], payload)
        || !TryBase64UrlDecode(pieces[2], signature))
        return false;
    const std::optional<QJsonObject> object = AppJson::ParseObject(header);
    if (!object)
        return false;
    // The comparison is exact and case-sensitive. The header may only confirm the algorithm; it
    // cannot choose another one.
    const QJsonValue alg = object->value(QStringLiteral("alg"));
    if (!alg.isString() || alg.toString() != QLatin1String("ES256"))
        return false;
    // The pieces passed the Base64url check, so their characters are ASCII as they stand.
    const QByteArray signingInput = pieces[0].toLatin1() + '.' + pieces[1].toLatin1();
    // The signature covers the encoded text of the first two pieces, not the decoded bytes, so the
    // pieces are joined as received and never encoded again.
    if (!Verify(signingInput, signature, APublicKey))
        return false;
    // Handed out only after the signature has passed. A payload may itself be empty, so callers
    // must go by the result and not by the payload.
    APayload = payload;
    return true;
}

// Verifies a 64-byte signature of r and s by rebuilding the DER form that the library expects.
bool TLicenseSignature::Verify(const QByteArray &AData, const QByteArray &ASignature,
                               const QByteArray &APublicKey)
{
    CheckPublicKey(APublicKey);
    // A signature of another length is answered False before the key is imported, so a key off the
    // curve raises only with a signature of the right length.
    if (ASignature.size() != SignatureSize)
        return false;
    const TPkey key = ImportKey(APublicKey, nullptr);

    TSig sig(ECDSA_SIG_new());
    BIGNUM *r = BN_bin2bn(Bytes(ASignature), CoordinateSize, nullptr);
    BIGNUM *s = BN_bin2bn(Bytes(ASignature) + CoordinateSize, CoordinateSize, nullptr);
    // On success the signature object takes over r and s. On failure they still belong to this
    // method and are freed by hand; BN_free accepts null, so it does not matter which of them
    // failed.
    if (!sig || !r || !s || !ECDSA_SIG_set0(sig.get(), r, s)) {
        BN_free(r);
        BN_free(s);
        RaiseStep("ECDSA_SIG_set0");
    }
    // A null pointer asks the library to allocate the output, which is why the guard below
    // releases it with OPENSSL_free.
    unsigned char *der = nullptr;
    const int derSize = i2d_ECDSA_SIG(sig.get(), &der);
    if (derSize <= 0)
        RaiseStep("i2d_ECDSA_SIG");
    const std::unique_ptr<unsigned char, void (*)(unsigned char *)> derGuard(
        der, [](unsigned char *AData) { OPENSSL_free(AData); });

    TMdCtx context(EVP_MD_CTX_new());
    if (!context
        || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) <= 0)
        RaiseStep("EVP_DigestVerifyInit");
    const int result = EVP_DigestVerify(context.get(), der, static_cast<size_t>(derSize),
                                        Bytes(AData), static_cast<size_t>(AData.size()));
    if (result == 1)
        return true;
    // 0 means the signature does not match, which is an answer and not an error. The queue is
    // still cleared, so that a later failure on this thread does not report a code left from here.
    // Other results are failures of the library.
    if (result == 0) {
        ERR_clear_error();
        return false;
    }
    RaiseStep("EVP_DigestVerify");
}

// Reads the "kid" of the header without checking the signature, so the result is only what the
// token claims. A malformed token gives an empty text. It can help to pick a key before
// VerifyToken is called with it.
QString TLicenseSignature::TokenKeyId(const QString &AToken)
{
    const QStringList pieces = TrimToken(AToken).split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (pieces.size() != 3)
        return {};
    QByteArray header;
    if (!TryBase64UrlDecode(pieces[0], header))
        return {};
    const std::optional<QJsonObject> object = AppJson::ParseObject(header);
    return object ? AppJson::String(*object, QStringLiteral("kid")) : QString();
}

// Padding is left out: 64 bytes become 86 characters instead of 88.
QString TLicenseSignature::Base64UrlEncode(const QByteArray &AData)
{
    return QString::fromLatin1(
        AData.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool TLicenseSignature::TryBase64UrlDecode(const QString &AText, QByteArray &AData)
{
    AData.clear();
    // A remainder of 1 cannot occur in valid text: one character carries 6 bits, less than a byte.
    if (AText.size() % 4 == 1)
        return false;
    QByteArray text;
    text.reserve(AText.size() + 3);
    for (const QChar c : AText) {
        const char16_t code = c.unicode();
        const bool allowed = (code >= u'A' && code <= u'Z') || (code >= u'a' && code <= u'z')
                             || (code >= u'0' && code <= u'9') || code == u'-' || code == u'_';
        // Stricter than the decoder needs: "+", "/", "=" and white space are refused, so the
        // standard alphabet and padded text do not pass as Base64url.
        if (!allowed)
            return false;
        text += code == u'-' ? '+' : code == u'_' ? '/' : static_cast<char>(code);
    }
    // Restores the padding that was left out: 86 characters get two "=" and 43 get one.
    while (text.size() % 4 != 0)
        text += '=';
    const auto decoded = QByteArray::fromBase64Encoding(
        text, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    AData = decoded.decoded;
    return true;
}

// For callers to whom bad text is an error; the checks are those of TryBase64UrlDecode.
QByteArray TLicenseSignature::Base64UrlDecode(const QString &AText)
{
    QByteArray data;
    if (!TryBase64UrlDecode(AText, data))
        throw ELicenseSignature(QStringLiteral("Nieprawidłowy tekst Base64url."));
    return data;
}

// The header and the payload are encoded and joined first, and exactly that text is signed, which
// is what VerifyToken puts together again. An empty key id leaves "kid" out of the header.
QString TLicenseSignature::CreateToken(const QByteArray &APayload, const QByteArray &APrivateKey,
                                       const QString &AKeyId)
{
    TAppJsonWriter header;
    header.Add(QStringLiteral("alg"), QStringLiteral("ES256"));
    if (!AKeyId.isEmpty())
        header.Add(QStringLiteral("kid"), AKeyId);
    const QString signingInput =
        Base64UrlEncode(header.Text().toUtf8()) + QLatin1Char('.') + Base64UrlEncode(APayload);
    return signingInput + QLatin1Char('.')
           + Base64UrlEncode(Sign(signingInput.toLatin1(), APrivateKey));
}

QByteArray TLicenseSignature::Sign(const QByteArray &AData, const QByteArray &APrivateKey)
{
    CheckPrivateKey(APrivateKey);
    // The raw private key starts with X and Y, so its first 64 bytes serve as the public part and
    // d begins at byte 64.
    const TPkey key =
        ImportKey(APrivateKey.left(PublicKeySize), Bytes(APrivateKey) + PublicKeySize);
    TMdCtx context(EVP_MD_CTX_new());
    if (!context
        || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) <= 0)
        RaiseStep("EVP_DigestSignInit");
    // The first call has no output buffer and only asks for the largest possible size. The second
    // writes the signature and sets derSize to its true length, which may be smaller; decoding
    // must use derSize and not the size of the buffer.
    size_t derSize = 0;
    if (EVP_DigestSign(context.get(), nullptr, &derSize, Bytes(AData),
                       static_cast<size_t>(AData.size()))
        <= 0)
        RaiseStep("EVP_DigestSign");
    QByteArray der(static_cast<qsizetype>(derSize), '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(der.data()), &derSize,
                       Bytes(AData), static_cast<size_t>(AData.size()))
        <= 0)
        RaiseStep("EVP_DigestSign");
    // Decoding moves this pointer forward, so it works on a separate variable.
    const unsigned char *read = Bytes(der);
    TSig sig(d2i_ECDSA_SIG(nullptr, &read, static_cast<long>(derSize)));
    QByteArray signature(SignatureSize, '\0');
    // DER drops leading zeros, so r and s vary in length. Padding brings each back to 32 bytes: a
    // value that fits in 31 bytes gets one zero in front. Without it s would not start at byte 32.
    if (!sig
        || BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()),
                        reinterpret_cast<unsigned char *>(signature.data()), CoordinateSize)
               != CoordinateSize
        || BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()),
                        reinterpret_cast<unsigned char *>(signature.data()) + CoordinateSize,
                        CoordinateSize)
               != CoordinateSize) {
        ERR_clear_error();
        throw ELicenseSignature(QStringLiteral("Nieoczekiwany rozmiar podpisu."));
    }
    return signature;
}

// Both results are assigned at the end, so a failure in a library step leaves the caller's arrays
// as they were.
void TLicenseSignature::GenerateKeyPair(QByteArray &APrivateKey, QByteArray &APublicKey)
{
    TPkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key)
        RaiseStep("EVP_PKEY_Q_keygen");
    // One byte more than an uncompressed point needs; the exact length is checked below.
    unsigned char point[1 + PublicKeySize + 1];
    size_t pointSize = 0;
    if (EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof(point),
                                        &pointSize)
        <= 0)
        RaiseStep("EVP_PKEY_get_octet_string_param");
    BIGNUM *scalarValue = nullptr;
    if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &scalarValue) <= 0)
        RaiseStep("EVP_PKEY_get_bn_param");
    // The library allocated this number, and from here on its owner clears and frees it.
    const TBignum scalar(scalarValue);
    QByteArray privateKey(PrivateKeySize, '\0');
    TWipe wipe(privateKey);
    // Only the 65-byte uncompressed form is accepted, since the copy below takes X and Y from
    // fixed places. The scalar is padded to 32 bytes, as a generated one may be shorter.
    if (pointSize != 1 + PublicKeySize || point[0] != 0x04
        || BN_bn2binpad(scalar.get(),
                        reinterpret_cast<unsigned char *>(privateKey.data()) + PublicKeySize,
                        CoordinateSize)
               != CoordinateSize)
        throw ELicenseSignature(QStringLiteral("Nieoczekiwany rozmiar wygenerowanego klucza."));
    std::memcpy(privateKey.data(), point + 1, PublicKeySize);
    // A deep copy gives the caller a separate buffer, so the guard wipes the local bytes in place.
    APrivateKey = QByteArray(privateKey.constData(), privateKey.size());
    APublicKey = APrivateKey.left(PublicKeySize);
}

// The public part is read out of the stored key, not computed from d.
QByteArray TLicenseSignature::PublicKeyOf(const QByteArray &APrivateKey)
{
    CheckPrivateKey(APrivateKey);
    return APrivateKey.left(PublicKeySize);
}

QString TLicenseSignature::PrivateKeyToPem(const QByteArray &APrivateKey)
{
    CheckPrivateKey(APrivateKey);
    QByteArray der;
    TWipe wipe(der);
    // With the full size reserved the appends do not reallocate, so no partial copy of the scalar
    // is left behind in freed memory where the guard cannot reach it.
    der.reserve(PrivateDerSize);
    der.append(reinterpret_cast<const char *>(PrivatePrefix), sizeof(PrivatePrefix));
    // The raw key keeps d last, but the DER form has it before the point, hence the changed order
    // of copying.
    der.append(APrivateKey.constData() + PublicKeySize, CoordinateSize);
    der.append(reinterpret_cast<const char *>(PrivateMiddle), sizeof(PrivateMiddle));
    der.append(APrivateKey.constData(), PublicKeySize);
    return PemText(PrivateLabel, der);
}

QByteArray TLicenseSignature::PrivateKeyFromPem(const QString &APem)
{
    QByteArray der = PemDer(APem, PrivateLabel);
    TWipe wipe(der);
    // 7 + 32 = 39, the place right after the scalar.
    const qsizetype middleAt = sizeof(PrivatePrefix) + CoordinateSize;
    // The total size and both fixed parts must match byte for byte, so no general DER parsing is
    // needed. A key for another curve or one without its public part is refused.
    if (der.size() != PrivateDerSize || !StartsWith(der, 0, PrivatePrefix, sizeof(PrivatePrefix))
        || !StartsWith(der, middleAt, PrivateMiddle, sizeof(PrivateMiddle)))
        throw ELicenseSignature(QStringLiteral(
            "Nieobsługiwany klucz prywatny - wymagany klucz EC P-256 (SEC1) z kluczem publicznym."));
    QByteArray key;
    key.reserve(PrivateKeySize);
    // Back to the raw order: X and Y are the bytes from 121 - 64 = 57 to the end, d the 32 bytes
    // from 7. The point itself is first tested when the key is used.
    key.append(der.constData() + PrivateDerSize - PublicKeySize, PublicKeySize);
    key.append(der.constData() + sizeof(PrivatePrefix), CoordinateSize);
    return key;
}

QString TLicenseSignature::PublicKeyToPem(const QByteArray &APublicKey)
{
    CheckPublicKey(APublicKey);
    QByteArray der(reinterpret_cast<const char *>(PublicPrefix), sizeof(PublicPrefix));
    der.append(APublicKey);
    return PemText(PublicLabel, der);
}

QByteArray TLicenseSignature::PublicKeyFromPem(const QString &APem)
{
    const QByteArray der = PemDer(APem, PublicLabel);
    // With the size and the 27 leading bytes fixed, the remaining 64 bytes are exactly X and Y.
    if (der.size() != PublicDerSize || !StartsWith(der, 0, PublicPrefix, sizeof(PublicPrefix)))
        throw ELicenseSignature(
            QStringLiteral("Nieobsługiwany klucz publiczny - wymagany klucz EC P-256."));
    return der.right(PublicKeySize);
}
