/*
 * Checks the sealing of small values with a key file that belongs to one account. Protect creates
 * the key when none exists and binds the value to the caller's entropy; Unprotect needs the same
 * key and the same entropy, and empties its output on failure. The key folder is a static setting
 * shared by all calls, so the fixture points it at a test folder before each test and resets it
 * afterwards. Other tests change the key file itself, or use it from several threads, to check
 * when it is refused and that only one is created.
 */
#include <platform/uDataProtection.h>

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <support/TestSupport.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Two folders stand for the configuration folders of two accounts of the computer.
class DataProtection : public ::testing::Test
{
protected:
    void SetUp() override { UseAccount(FFirst); }
    // The setting is static and would otherwise outlive the fixture and its folders.
    void TearDown() override { TDataProtection::SetKeyFolderForTests(QString()); }

    static void UseAccount(const TTestFolder &AFolder)
    {
        TDataProtection::SetKeyFolderForTests(AFolder.FilePath(QStringLiteral("QVR Software")));
    }

    // Seals a value that is expected to succeed. EXPECT is used because ASSERT returns without a
    // value and does not compile in a function that returns one; after a failure the test goes on
    // with whatever result holds.
    static QByteArray Protected(const QByteArray &AData, const QByteArray &AEntropy)
    {
        QByteArray result;
        QString error;
        EXPECT_TRUE(TDataProtection::Protect(AData, AEntropy, result, error))
            << error.toStdString();
        return result;
    }

    // Gives empty bytes when the key file cannot be opened, so compare its results only once the
    // file is known to exist.
    static QByteArray KeyBytes()
    {
        QFile file(TDataProtection::KeyFileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TTestFolder FFirst;
    TTestFolder FSecond;
};

TEST_F(DataProtection, OpensWhatItSealedForTheSameEntropy)
{
    const QByteArray secret = QByteArrayLiteral("{\"selector\":\"abc\",\"secret\":\"zażółć\"}");
    const QByteArray entropy = QByteArrayLiteral("etykieta|zakres");
    const QByteArray first = Protected(secret, entropy);
    const QByteArray second = Protected(secret, entropy);

    EXPECT_NE(first, second); // a fresh nonce each time
    EXPECT_THAT(first, testing::Not(Includes(QByteArrayLiteral("selector"))));
    QByteArray plain;
    ASSERT_TRUE(TDataProtection::Unprotect(first, entropy, plain));
    EXPECT_EQ(plain, secret);
    ASSERT_TRUE(TDataProtection::Unprotect(second, entropy, plain));
    EXPECT_EQ(plain, secret);
    // Empty data is a valid value: the true result is what tells it from a failure, which also
    // leaves the output empty.
    ASSERT_TRUE(
        TDataProtection::Unprotect(Protected(QByteArray(), QByteArray()), QByteArray(), plain));
    EXPECT_TRUE(plain.isEmpty());
}

TEST_F(DataProtection, AValueOfOneAccountDoesNotOpenForAnother)
{
    const QByteArray sealed = Protected(QByteArrayLiteral("token"), QByteArrayLiteral("e"));
    UseAccount(FSecond);
    // Without this call the second account would have no key at all, and the refusal below would
    // not show that a different key fails.
    Protected(QByteArrayLiteral("own"), QByteArrayLiteral("e")); // the second account's key
    // Starts filled, to show that a failed call clears old content.
    QByteArray plain = QByteArrayLiteral("left over");
    EXPECT_FALSE(TDataProtection::Unprotect(sealed, QByteArrayLiteral("e"), plain));
    EXPECT_TRUE(plain.isEmpty());

    UseAccount(FFirst);
    ASSERT_TRUE(TDataProtection::Unprotect(sealed, QByteArrayLiteral("e"), plain));
    EXPECT_EQ(plain, QByteArrayLiteral("token"));
}

TEST_F(DataProtection, RefusesOtherEntropyAndDamagedValues)
{
    const QByteArray entropy = QByteArrayLiteral("etykieta|zakres");
    const QByteArray sealed = Protected(QByteArrayLiteral("sekret"), entropy);
    // Copies the sealed value and flips the lowest bit of one byte, leaving the original intact
    // for the other rows.
    auto flipped = [&](qsizetype AIndex) {
        QByteArray copy = sealed;
        copy[AIndex] = static_cast<char>(copy[AIndex] ^ 0x01);
        return copy;
    };
    struct Case
    {
        const char *Name;
        QByteArray Data;
        QByteArray Entropy;
    };
    // The indexes follow the layout of a sealed value: a header of five bytes, then the nonce, the
    // tag and the ciphertext. Changing a byte in any of them must be refused, as must a missing
    // byte at the end.
    const Case cases[] = {
        {"other entropy", sealed, QByteArrayLiteral("etykieta|inny")},
        {"no entropy", sealed, QByteArray()},
        {"header", flipped(4), entropy},
        {"nonce", flipped(6), entropy},
        {"tag", flipped(20), entropy},
        {"ciphertext", flipped(sealed.size() - 1), entropy},
        {"cut short", sealed.left(sealed.size() - 1), entropy},
        {"header only", sealed.left(5), entropy},
        {"empty", QByteArray(), entropy},
    };
    for (const Case &c : cases) {
        QByteArray plain;
        EXPECT_FALSE(TDataProtection::Unprotect(c.Data, c.Entropy, plain)) << c.Name;
        EXPECT_TRUE(plain.isEmpty()) << c.Name;
    }
}

TEST_F(DataProtection, CreatesAPrivateKeyOnceAndKeepsIt)
{
    QByteArray plain;
    // Has to run before the first Protect, while there is still no key file.
    EXPECT_FALSE(TDataProtection::Unprotect(QByteArray(64, 'x'), QByteArray(), plain));
    EXPECT_FALSE(QFileInfo::exists(TDataProtection::KeyFileName())); // opening creates no key

    const QByteArray sealed = Protected(QByteArrayLiteral("a"), QByteArray());
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(TDataProtection::KeyFileName()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, TDataProtection::KeySize);
    const QByteArray key = KeyBytes();

    // A second Protect must reuse the key; a new one would make the value sealed above unreadable.
    Protected(QByteArrayLiteral("b"), QByteArray());
    EXPECT_EQ(KeyBytes(), key);
    ASSERT_TRUE(TDataProtection::Unprotect(sealed, QByteArray(), plain));
}

TEST_F(DataProtection, RefusesAKeyThatOthersCouldRead)
{
    const QByteArray sealed = Protected(QByteArrayLiteral("a"), QByteArray());
    const QByteArray path = QFile::encodeName(TDataProtection::KeyFileName());
    // Any right for the group or for others is enough to refuse the key, including 0602, which
    // lets others write but not read.
    for (const mode_t mode : {0644, 0640, 0604, 0660, 0602}) {
        ASSERT_EQ(::chmod(path.constData(), mode), 0);
        QByteArray plain;
        EXPECT_FALSE(TDataProtection::Unprotect(sealed, QByteArray(), plain)) << std::oct << mode;
        QByteArray result;
        QString error;
        // Protect must fail too, rather than replace the key with a fresh one, because values
        // sealed earlier would then be lost.
        EXPECT_FALSE(TDataProtection::Protect(QByteArrayLiteral("b"), QByteArray(), result, error));
        EXPECT_EQ(
            error,
            QStringLiteral(
                "Plik klucza ochrony danych mogą czytać inni użytkownicy albo nie należy do tego konta: ")
                + TDataProtection::KeyFileName());
        EXPECT_TRUE(result.isEmpty());
    }
    // Restoring the mode is enough to open the old value again, which shows that the refusals left
    // the key unchanged.
    ASSERT_EQ(::chmod(path.constData(), 0600), 0);
    QByteArray plain;
    EXPECT_TRUE(TDataProtection::Unprotect(sealed, QByteArray(), plain));
}

TEST_F(DataProtection, RefusesAKeyReachedThroughALinkOrOfTheWrongSize)
{
    const QByteArray sealed = Protected(QByteArrayLiteral("a"), QByteArray());
    const QString keyFile = TDataProtection::KeyFileName();
    const QString elsewhere = FSecond.FilePath(QStringLiteral("klucz"));
    // The key keeps its content and only its place changes, so the link is the reason for the
    // refusal.
    ASSERT_TRUE(QFile::rename(keyFile, elsewhere));
    ASSERT_EQ(
        ::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(keyFile).constData()),
        0);
    QByteArray plain;
    EXPECT_FALSE(TDataProtection::Unprotect(sealed, QByteArray(), plain));
    QByteArray result;
    QString error;
    EXPECT_FALSE(TDataProtection::Protect(QByteArrayLiteral("b"), QByteArray(), result, error));

    // Removes the link, not the file it points to, so the real key can be moved back.
    ASSERT_TRUE(QFile::remove(keyFile));
    ASSERT_TRUE(QFile::rename(elsewhere, keyFile));
    QFile file(keyFile);
    // One byte more than KeySize, with the right place and mode restored, leaves the size as the
    // only ground for refusal.
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("x");
    file.close();
    EXPECT_FALSE(TDataProtection::Unprotect(sealed, QByteArray(), plain));
}

TEST_F(DataProtection, ProgramsStartingTogetherAgreeOnOneKey)
{
    constexpr int Writers = 8;
    // Sized in advance so that each thread writes its own element and nothing is reallocated.
    std::vector<QByteArray> sealed(Writers);
    // Not a vector of bool, which packs its elements into shared bits, so that writes by different
    // threads would be a data race.
    std::vector<int> done(Writers, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < Writers; ++i) {
        // The index is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&sealed, &done, i] {
            QString error;
            done[static_cast<size_t>(i)] = TDataProtection::Protect(
                QByteArray::number(i), QByteArray(), sealed[static_cast<size_t>(i)], error);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    // Each value is opened with the key now in the file. A thread that had sealed with a key of
    // its own, later replaced by another's, would fail here.
    for (int i = 0; i < Writers; ++i) {
        ASSERT_TRUE(done[static_cast<size_t>(i)]) << i;
        QByteArray plain;
        ASSERT_TRUE(
            TDataProtection::Unprotect(sealed[static_cast<size_t>(i)], QByteArray(), plain));
        EXPECT_EQ(plain, QByteArray::number(i));
    }
}

// The start readies the cipher on a thread of its own while the connections file is opened:
// each test runs in a process of its own, so both reach the library's first use together.
TEST_F(DataProtection, SealsAndOpensWhileTheCipherIsPreparedBeside)
{
    std::thread preparing([] { TDataProtection::Prepare(); });
    const QByteArray secret = QByteArrayLiteral("Server=serwer;Database=kolvarina");
    const QByteArray sealed = Protected(secret, QByteArrayLiteral("połączenia"));
    QByteArray plain;
    // The result is kept and asserted only after the join: an ASSERT that returned earlier would
    // destroy a joinable thread, which ends the process.
    const bool opened = TDataProtection::Unprotect(sealed, QByteArrayLiteral("połączenia"), plain);
    preparing.join();
    ASSERT_TRUE(opened);
    EXPECT_EQ(plain, secret);

    // Preparing again after the cipher has been used must not disturb values that are already
    // sealed.
    TDataProtection::Prepare();
    ASSERT_TRUE(TDataProtection::Unprotect(sealed, QByteArrayLiteral("połączenia"), plain));
    EXPECT_EQ(plain, secret);
}

} // namespace
