/*
 * Seals byte arrays into blocks and opens them again under a key kept in a file. Protect and
 * Unprotect both get the key through LoadKey, then pass it with the header and the caller's
 * entropy to Seal or Open; only Protect lets LoadKey make a missing key. The key is read from its
 * file on each call and wiped from the local buffer on return, so none stays cached. The folder
 * override is shared between threads and guarded by a mutex.
 */
#include "uDataProtection.h"

#include "uPlatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char Magic[4] = {'Q', 'V', 'D', 'P'};
constexpr unsigned char FormatVersion = 1;
constexpr int HeaderSize = 5;
constexpr int NonceSize = 12;
constexpr int TagSize = 16;
// A block is header, nonce, tag, ciphertext, so the ciphertext starts at 5 + 12 + 16 = 33. GCM
// adds no padding: 10 bytes of data give a block of 43. Blocks already stored depend on these
// offsets.
constexpr int CiphertextOffset = HeaderSize + NonceSize + TagSize;
// Larger values would not fit the library's int lengths; nothing protected here comes close.
constexpr qsizetype MaximumSize = 1 << 30;

using TKey = std::array<unsigned char, TDataProtection::KeySize>;

QMutex &FolderLock()
{
    static QMutex lock;
    return lock;
}

QString &FolderForTests()
{
    static QString folder;
    return folder;
}

// Wipes the key on every way out of the scope. It holds a reference, so the key must be declared
// before its guard and outlive it.
class TKeyGuard
{
public:
    explicit TKeyGuard(TKey &AKey)
        : FKey(AKey)
    {}
    ~TKeyGuard() { OPENSSL_cleanse(FKey.data(), FKey.size()); }
    TKeyGuard(const TKeyGuard &) = delete;
    TKeyGuard &operator=(const TKeyGuard &) = delete;

private:
    TKey &FKey;
};

struct TCipherDeleter
{
    void operator()(EVP_CIPHER_CTX *AContext) const { EVP_CIPHER_CTX_free(AContext); }
};
using TCipherContext = std::unique_ptr<EVP_CIPHER_CTX, TCipherDeleter>;

class TFileCloser
{
public:
    explicit TFileCloser(int AHandle)
        : FHandle(AHandle)
    {}
    ~TFileCloser()
    {
        if (FHandle >= 0)
            ::close(FHandle);
    }
    TFileCloser(const TFileCloser &) = delete;
    TFileCloser &operator=(const TFileCloser &) = delete;

private:
    int FHandle = -1;
};

QString SystemText(int AError)
{
    return TPlatform::SystemErrorText(AError);
}

// The folder is the account's own: made with no rights for others when it is missing.
bool EnsureFolder(const QString &AFolder, QString &AError)
{
    const QByteArray path = QFile::encodeName(AFolder);
    if (QFileInfo(AFolder).isDir())
        return true;
    const QString parent = QFileInfo(AFolder).absolutePath();
    if (!QDir().mkpath(parent)) {
        AError = QStringLiteral("Nie można utworzyć folderu ") + parent;
        return false;
    }
    // Only this last folder gets mode 0700; mkpath makes the parents with the ordinary mode.
    // EEXIST counts as success because another program may have made the folder since the check
    // above.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        AError = SystemText(errno);
        return false;
    }
    return true;
}

// Reads the key when the file exists and is the account's alone. AMissing tells the caller
// that there is no key yet, which only Protect may remedy.
bool ReadKey(const QString &AFileName, TKey &AKey, bool &AMissing, QString &AError)
{
    AMissing = false;
    const QByteArray path = QFile::encodeName(AFileName);
    const int handle = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0) {
        // Only ENOENT counts as a missing key. A refused open, or a link stopped by O_NOFOLLOW,
        // leaves AMissing false, so LoadKey fails instead of making a key.
        AMissing = errno == ENOENT;
        AError = SystemText(errno);
        return false;
    }
    TFileCloser closer(handle);
    struct stat info = {};
    // Asking the open handle rather than the path ties the checks to the very file that is read
    // below, even if the name is moved meanwhile.
    if (::fstat(handle, &info) != 0) {
        AError = SystemText(errno);
        return false;
    }
    // The mode bits are checked, not access(): root could read any file, yet a key that
    // others could read is no secret of this account any more.
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()
        || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        // Mode 0640 leaves 040 under the group and others mask and is refused here; 0600 leaves 0
        // and passes.
        AError =
            QStringLiteral(
                "Plik klucza ochrony danych mogą czytać inni użytkownicy albo nie należy do tego konta: ")
            + AFileName;
        return false;
    }
    if (info.st_size != TDataProtection::KeySize) {
        AError = QStringLiteral("Plik klucza ochrony danych jest uszkodzony: ") + AFileName;
        return false;
    }
    ssize_t done = 0;
    while (done < TDataProtection::KeySize) {
        const ssize_t part = ::read(handle, AKey.data() + done,
                                    static_cast<size_t>(TDataProtection::KeySize - done));
        if (part < 0 && errno == EINTR)
            continue;
        // A short read just continues the loop. Zero means the file ended before 32 bytes although
        // its size was right a moment ago, so it is reported as damaged.
        if (part <= 0) {
            AError = part < 0 ? SystemText(errno)
                              : QStringLiteral("Plik klucza ochrony danych jest uszkodzony: ")
                                    + AFileName;
            return false;
        }
        done += part;
    }
    return true;
}

// Writes a new key into a file of its own (O_EXCL, mode 0600) and links it under the key's
// name only once it is complete: a second program starting at the same moment either wins the
// link and the other reads its key, or the other way round; nobody sees half a key.
bool CreateKey(const QString &AFileName, QString &AError)
{
    if (!EnsureFolder(QFileInfo(AFileName).absolutePath(), AError))
        return false;
    TKey key = {};
    TKeyGuard guard(key);
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
        AError = QStringLiteral("Generator liczb losowych nie zwrócił danych.");
        return false;
    }
    const QByteArray target = QFile::encodeName(AFileName);
    // Threads of one process share the process id, so the name carries random digits too.
    std::array<unsigned char, 8> unique = {};
    if (RAND_bytes(unique.data(), static_cast<int>(unique.size())) != 1) {
        AError = QStringLiteral("Generator liczb losowych nie zwrócił danych.");
        return false;
    }
    // The temporary file lies beside the key file because a hard link cannot cross file systems.
    // Its name adds the process id, 16 hex digits and ".tmp" to the key's name.
    const QByteArray temporary = QFile::encodeName(
        AFileName + QStringLiteral(".") + QString::number(::getpid()) + QStringLiteral(".")
        + QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(unique.data()),
                                         static_cast<qsizetype>(unique.size()))
                                  .toHex())
        + QStringLiteral(".tmp"));
    const int handle =
        ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (handle < 0) {
        AError = SystemText(errno);
        return false;
    }
    // The umask can take bits away from the mode given to open; fchmod sets exactly 0600 whatever
    // the umask is.
    bool written = ::fchmod(handle, 0600) == 0;
    ssize_t done = 0;
    while (written && done < TDataProtection::KeySize) {
        const ssize_t part = ::write(handle, key.data() + done,
                                     static_cast<size_t>(TDataProtection::KeySize - done));
        if (part < 0 && errno == EINTR)
            continue;
        if (part <= 0)
            written = false;
        else
            done += part;
    }
    // The bytes must reach the disk before the link gives them the key's name, or a crash could
    // leave that name on an incomplete key.
    written = written && ::fsync(handle) == 0;
    // Saved at once, since close and unlink may change errno before the text is made.
    const int writeError = errno;
    ::close(handle);
    if (!written) {
        ::unlink(temporary.constData());
        AError = SystemText(writeError);
        return false;
    }
    // Unlike rename, link fails with EEXIST when the name is taken, so a key that already seals
    // data is never replaced. The temporary name goes in either case; a successful link keeps the
    // file alive.
    const bool linked = ::link(temporary.constData(), target.constData()) == 0;
    const int linkError = errno;
    ::unlink(temporary.constData());
    if (!linked && linkError != EEXIST) {
        AError = SystemText(linkError);
        return false;
    }
    return true;
}

bool LoadKey(bool ACreate, TKey &AKey, QString &AError)
{
    const QString fileName = TDataProtection::KeyFileName();
    bool missing = false;
    if (ReadKey(fileName, AKey, missing, AError))
        return true;
    // A damaged or refused key file ends here even for Protect: a new key could not open what the
    // old one sealed.
    if (!missing || !ACreate)
        return false;
    if (!CreateKey(fileName, AError))
        return false;
    // Read back from the file, because another program may have won the link and then its key is
    // the valid one.
    return ReadKey(fileName, AKey, missing, AError);
}

QByteArray Header()
{
    // The length is given explicitly because Magic has no terminating zero.
    QByteArray header(Magic, sizeof(Magic));
    header.append(static_cast<char>(FormatVersion));
    return header;
}

bool Seal(const TKey &AKey, const QByteArray &AData, const QByteArray &AAad, QByteArray &AResult)
{
    // Each call needs a fresh nonce: repeating one under the same key breaks GCM. Equal data
    // therefore seals to different blocks.
    std::array<unsigned char, NonceSize> nonce = {};
    if (RAND_bytes(nonce.data(), NonceSize) != 1)
        return false;
    TCipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    QByteArray result = Header();
    result.append(reinterpret_cast<const char *>(nonce.data()), NonceSize);
    result.append(QByteArray(TagSize, '\0'));
    result.append(QByteArray(AData.size(), '\0'));
    // Taken after the last append, which may move the buffer. The zeros appended above reserve the
    // room for tag and ciphertext.
    auto *out = reinterpret_cast<unsigned char *>(result.data() + CiphertextOffset);
    // The order is fixed: key and nonce, then the authenticated data (null output), then the data,
    // then the final step. The tag can be fetched only after that, and goes into its gap at byte
    // 17.
    if (!context
        || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, AKey.data(), nonce.data())
               != 1
        || EVP_EncryptUpdate(context.get(), nullptr, &length,
                             reinterpret_cast<const unsigned char *>(AAad.constData()),
                             static_cast<int>(AAad.size()))
               != 1
        || EVP_EncryptUpdate(context.get(), out, &length,
                             reinterpret_cast<const unsigned char *>(AData.constData()),
                             static_cast<int>(AData.size()))
               != 1
        || EVP_EncryptFinal_ex(context.get(), out + length, &length) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TagSize,
                               result.data() + HeaderSize + NonceSize)
               != 1)
        return false;
    AResult = result;
    return true;
}

// The caller must have checked that AData holds at least CiphertextOffset bytes, or size would be
// negative. Exactly 33 bytes is valid and opens to an empty array.
bool Open(const TKey &AKey, const QByteArray &AData, const QByteArray &AAad, QByteArray &APlain)
{
    const qsizetype size = AData.size() - CiphertextOffset;
    TCipherContext context(EVP_CIPHER_CTX_new());
    QByteArray plain(size, '\0');
    auto *out = reinterpret_cast<unsigned char *>(plain.data());
    QByteArray tag = AData.mid(HeaderSize + NonceSize, TagSize);
    int length = 0;
    // DecryptUpdate writes plaintext before anything is verified; only DecryptFinal compares the
    // tag. The bytes in plain must not leave this function until it has returned 1.
    const bool opened =
        context
        && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, AKey.data(),
                              reinterpret_cast<const unsigned char *>(AData.constData())
                                  + HeaderSize)
               == 1
        && EVP_DecryptUpdate(context.get(), nullptr, &length,
                             reinterpret_cast<const unsigned char *>(AAad.constData()),
                             static_cast<int>(AAad.size()))
               == 1
        && EVP_DecryptUpdate(context.get(), out, &length,
                             reinterpret_cast<const unsigned char *>(AData.constData())
                                 + CiphertextOffset,
                             static_cast<int>(size))
               == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TagSize, tag.data()) == 1
        && EVP_DecryptFinal_ex(context.get(), out + length, &length) == 1;
    if (!opened) {
        TDataProtection::Wipe(plain);
        return false;
    }
    APlain = plain;
    return true;
}

} // namespace

bool TDataProtection::Protect(const QByteArray &AData, const QByteArray &AEntropy,
                              QByteArray &AResult, QString &AError)
{
    // AData and AResult must be different arrays, as this would empty the input.
    AResult.clear();
    if (AData.size() > MaximumSize || AEntropy.size() > MaximumSize) {
        AError = QStringLiteral("Dane są zbyt duże do zaszyfrowania.");
        return false;
    }
    TKey key = {};
    TKeyGuard guard(key);
    if (!LoadKey(true, key, AError))
        return false;
    // The header is authenticated along with the entropy, so Unprotect must put the two together
    // in the same order.
    if (!Seal(key, AData, Header() + AEntropy, AResult)) {
        AError = QStringLiteral("Biblioteka kryptograficzna nie zaszyfrowała danych.");
        return false;
    }
    return true;
}

bool TDataProtection::Unprotect(const QByteArray &AData, const QByteArray &AEntropy,
                                QByteArray &APlain)
{
    APlain.clear();
    // These checks come before the key file is touched. A block of 32 bytes is too short, and a
    // different version byte fails the header comparison.
    if (AData.size() < CiphertextOffset || AData.size() > MaximumSize
        || AEntropy.size() > MaximumSize || !AData.startsWith(Header()))
        return false;
    TKey key = {};
    TKeyGuard guard(key);
    QString error;
    // With false, a missing key stays missing: a new one could not open existing data. The reason
    // in error is dropped; the caller learns only that opening failed.
    if (!LoadKey(false, key, error))
        return false;
    return Open(key, AData, Header() + AEntropy, APlain);
}

void TDataProtection::Prepare()
{
    // The same start of a cipher as Seal and Open make, without a key: it fetches the cipher
    // from the providers the way they then find it.
    TCipherContext context(EVP_CIPHER_CTX_new());
    // The result is ignored because nothing depends on it; Seal and Open start their own contexts
    // and report their own failures.
    if (context)
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
}

// The length stays as it was. Call it on an array that shares its bytes with no other, since
// data() detaches a shared one and only the new copy is wiped.
void TDataProtection::Wipe(QByteArray &AData)
{
    if (!AData.isEmpty())
        OPENSSL_cleanse(AData.data(), static_cast<size_t>(AData.size()));
}

QString TDataProtection::KeyFileName()
{
    QString folder;
    {
        // The lock covers only the copy of the override; the path is worked out from that copy
        // after its release.
        QMutexLocker lock(&FolderLock());
        folder = FolderForTests();
    }
    if (folder.isEmpty()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        if (folder.isEmpty())
            folder = QDir::homePath() + QStringLiteral("/.config");
        folder += QStringLiteral("/QVR Software");
    }
    return QDir(folder).filePath(QStringLiteral("ochrona-danych.key"));
}

// Takes effect at the next call of KeyFileName, and so at the next Protect or Unprotect, since
// neither path nor key is cached.
void TDataProtection::SetKeyFolderForTests(const QString &AFolder)
{
    QMutexLocker lock(&FolderLock());
    FolderForTests() = AFolder;
}
