/*
 * Tests remembering a login on one computer account, from the encrypted registry value up to the
 * login form. TProtectedRegistryValue encrypts a text with the account's key and an entropy;
 * TRememberedLoginStore puts a login into it as JSON, under a name derived from the database;
 * TRememberedLoginSetup connects that store and the user repository to the form. The stored
 * selector and secret have a matching token row in the database, so remembering and forgetting
 * must change both sides. A value that cannot be decrypted or parsed is deleted on loading and
 * treated as absent.
 */
#include "UserTestSupport.h"
#include "support/TestSupport.h"

#include <framework/uAppSettings.h>
#include <platform/uDataProtection.h>
#include <users/uLoginForm.h>
#include <users/uRememberedLoginSetup.h>

#include <QCryptographicHash>
#include <QFile>
#include <QLineEdit>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

const QString BaseKey = QStringLiteral("Software\\QVR Software\\ZapamietaneLogowanie");
const QString ProgramKey = BaseKey + QStringLiteral("\\Kolvarina");

class ProtectedRegistryValue : public ::testing::Test
{
protected:
    // Declared before FValue, so it is constructed first and destroyed last.
    TTestEnvironment FEnvironment;
    // The key is passed with a trailing backslash, which Make is expected to remove.
    TProtectedRegistryValue FValue = TProtectedRegistryValue::Make(
        ProgramKey + QStringLiteral("\\"), QStringLiteral("wartosc"), QByteArrayLiteral("e"));
};

TEST_F(ProtectedRegistryValue, KeepsATextOnlyTheSameAccountCanRead)
{
    EXPECT_EQ(FValue.FKey, ProgramKey);
    EXPECT_FALSE(FValue.Exists());
    FValue.SaveText(QStringLiteral("Zażółć gęślą jaźń"));
    ASSERT_TRUE(FValue.Exists());
    // Reads the raw value past the protection. Dereferencing is fine here because Exists was
    // asserted just above. It must be bytes, and the readable UTF-8 text must not occur in them.
    const QVariant stored = *TAppSettings::Read(ProgramKey, QStringLiteral("wartosc"));
    EXPECT_EQ(stored.typeId(), QMetaType::QByteArray);
    EXPECT_THAT(stored.toByteArray(), testing::Not(Includes(QStringLiteral("gęślą").toUtf8())));

    QString text;
    ASSERT_TRUE(FValue.LoadText(text));
    EXPECT_EQ(text, QStringLiteral("Zażółć gęślą jaźń"));
}

// Four ways in which a saved value stops opening. In each, LoadText must return false, empty the
// caller's text and delete the value, so that a useless value is not tried again at every start.
TEST_F(ProtectedRegistryValue, DeletesAValueThatDoesNotOpen)
{
    TTestFolder otherAccount;
    struct Case
    {
        const char *Name;
        // Spoil runs after the value has been saved, and Restore puts back what the next row
        // needs. Rows that damage only the stored value have nothing to restore, since the next
        // save overwrites it.
        std::function<void()> Spoil;
        std::function<void()> Restore;
    };
    const Case cases[] = {
        {"another account's key",
         [&] { TDataProtection::SetKeyFolderForTests(otherAccount.Path()); },
         [&] {
             TDataProtection::SetKeyFolderForTests(FEnvironment.SettingsDirectory()
                                                   + QStringLiteral("/klucze"));
         }},
        {"other entropy", [&] { FValue.FEntropy = QByteArrayLiteral("f"); },
         [&] { FValue.FEntropy = QByteArrayLiteral("e"); }},
        {"a changed byte",
         [&] {
             QByteArray data =
                 TAppSettings::Read(ProgramKey, QStringLiteral("wartosc"))->toByteArray();
             // Flips the lowest bit of the last byte, the smallest possible change, which the
             // decryption has to notice.
             data[data.size() - 1] = static_cast<char>(data[data.size() - 1] ^ 1);
             TAppSettings::Write(ProgramKey, QStringLiteral("wartosc"), data);
         },
         [] {}},
        {"a text instead of bytes",
         [] { TAppSettings::Write(ProgramKey, QStringLiteral("wartosc"), QStringLiteral("x")); },
         [] {}},
    };
    for (const Case &c : cases) {
        FValue.SaveText(QStringLiteral("sekret"));
        c.Spoil();
        // Old content, to show that a failed load clears the variable and does not leave it as it
        // was.
        QString text = QStringLiteral("stary");
        EXPECT_FALSE(FValue.LoadText(text)) << c.Name;
        EXPECT_TRUE(text.isEmpty()) << c.Name;
        // Restored before Exists is checked, so the value is looked for under the original key
        // folder and entropy, and its absence is due to the deletion in LoadText.
        c.Restore();
        EXPECT_FALSE(FValue.Exists()) << c.Name;
    }
}

TEST_F(ProtectedRegistryValue, ReportsAStoreThatCannotBeWrittenAndClearsWithoutCreating)
{
    // Nothing has been saved yet; clearing must succeed quietly and must not create the key on the
    // way.
    FValue.Clear();
    EXPECT_FALSE(TAppSettings::KeyExists(ProgramKey));

    TAppSettings::SetReadOnlyForTests(true);
    EXPECT_EQ(
        MessageOf([&] { FValue.SaveText(QStringLiteral("x")); }),
        QStringLiteral(
            "Nie można zapisać danych w rejestrze (Software\\QVR Software\\ZapamietaneLogowanie\\Kolvarina)."));
}

TEST_F(ProtectedRegistryValue, ReportsAKeyThatOthersCanRead)
{
    FValue.SaveText(QStringLiteral("x"));
    // The first save made sure the key file exists. Mode 0644 lets group and others read it, and
    // the next save must then refuse to encrypt with that key and name the file in its message.
    ASSERT_EQ(::chmod(QFile::encodeName(TDataProtection::KeyFileName()).constData(), 0644), 0);
    EXPECT_EQ(
        MessageOf([&] { FValue.SaveText(QStringLiteral("y")); }),
        QStringLiteral(
            "Nie można zaszyfrować danych kontem Windows: Plik klucza ochrony danych mogą czytać inni użytkownicy albo nie należy do tego konta: ")
            + TDataProtection::KeyFileName());
}

TEST(RememberedLoginStore, NamesTheValueAfterTheDatabase)
{
    const TRememberedLoginStore store = TRememberedLoginStore::Make(
        QStringLiteral(" Kolvarina "), QStringLiteral("SQLite||/srv/Baza.db"),
        BaseKey + QStringLiteral("\\"));
    EXPECT_EQ(store.FValue.FKey, ProgramKey);
    // The value name is the first 32 hex digits, that is 16 bytes, of the SHA-256 of the trimmed,
    // lower-case scope. Each database thus gets its own value under the program's key, and the
    // path itself does not appear there.
    const QByteArray digest = QCryptographicHash::hash(QByteArrayLiteral("sqlite||/srv/baza.db"),
                                                       QCryptographicHash::Sha256);
    EXPECT_EQ(store.FValue.FValueName, QString::fromLatin1(digest.toHex().left(32)));
    // Pins the length and the closing separator of the label. It is part of the entropy, so any
    // change to it would make values already saved impossible to open.
    EXPECT_EQ(TRememberedLoginStore::EntropyLabel.size(), 35);
    EXPECT_TRUE(TRememberedLoginStore::EntropyLabel.endsWith(QLatin1Char('|')));
    // The entropy joins the label, the lower-case key and the lower-case scope, so a value copied
    // to another program key or database name does not open there.
    EXPECT_EQ(store.FValue.FEntropy,
              (TRememberedLoginStore::EntropyLabel
               + QStringLiteral(
                   "software\\qvr software\\zapamietanelogowanie\\kolvarina|sqlite||/srv/baza.db"))
                  .toUtf8());

    struct Case
    {
        QString Scope;
        bool Same;
    };
    // Letter case and outer white space do not matter, but a space inside the scope does: trimming
    // is applied to the whole text and not to its parts.
    const Case cases[] = {
        {QStringLiteral("sqlite||/SRV/BAZA.DB"), true},
        {QStringLiteral("  SQLite||/srv/Baza.db \t"), true},
        {QStringLiteral("SQLite|| /srv/Baza.db"), false},
        {QStringLiteral("SQLite||/srv/Baza 2.db"), false},
    };
    for (const Case &c : cases) {
        const TRememberedLoginStore other =
            TRememberedLoginStore::Make(QStringLiteral("Kolvarina"), c.Scope, BaseKey);
        EXPECT_EQ(other.FValue.FValueName == store.FValue.FValueName, c.Same)
            << c.Scope.toStdString();
    }
}

class RememberedLogin : public TUserDatabaseTest
{
protected:
    void SetUp() override
    {
        // The base SetUp opens the database whose connection the scope is taken from, so it must
        // come first.
        TUserDatabaseTest::SetUp();
        FStore =
            TRememberedLoginStore::Make(QStringLiteral("Kolvarina"),
                                        TRememberedLoginStore::ScopeOf(&FDb.Connection()), BaseKey);
    }

    // A login with every field filled. The quotation marks and the letter Ż in the display name
    // make the JSON writer escape both kinds of character.
    TRememberedLogin Sample() const
    {
        TRememberedLogin login;
        login.Selector = QStringLiteral("0123456789abcdef0123456789abcdef");
        login.Secret = QString(64, QLatin1Char('a'));
        login.UserId = 7;
        login.Login = QStringLiteral("anna");
        login.DisplayName = QStringLiteral("Anna \"Ż\" Kowalska (anna)");
        return login;
    }

    // Counts the tokens of all users together, so a leftover row of anyone shows.
    int TokenCount()
    {
        return Count(QStringLiteral("SELECT COUNT(*) FROM uzytkownik_zapamietanie"));
    }

    TRememberedLoginStore FStore;
};

TEST_F(RememberedLogin, ScopeOfAConnectionIsItsProviderServerAndDatabase)
{
    // The server part is empty for a file database, hence the two bars in a row. No connection
    // gives an empty scope and not a crash.
    EXPECT_EQ(TRememberedLoginStore::ScopeOf(&FDb.Connection()),
              QStringLiteral("sqlite||") + FDb.FileName().toLower());
    EXPECT_EQ(TRememberedLoginStore::ScopeOf(nullptr), QString());
}

TEST_F(RememberedLogin, WritesAsciiJsonAndReadsItBack)
{
    EXPECT_EQ(
        TRememberedLoginStore::ToJson(Sample()),
        QStringLiteral(
            "{\"v\":1,\"selector\":\"0123456789abcdef0123456789abcdef\",\"secret\":\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\",\"userId\":7,\"login\":\"anna\",\"name\":\"Anna \\\"\\u017b\\\" Kowalska (anna)\"}"));
    FStore.Save(Sample());
    TRememberedLogin loaded;
    ASSERT_TRUE(FStore.Load(loaded));
    EXPECT_EQ(loaded.Selector, Sample().Selector);
    EXPECT_EQ(loaded.Secret, Sample().Secret);
    EXPECT_EQ(loaded.UserId, 7);
    EXPECT_EQ(loaded.Login, QStringLiteral("anna"));
    EXPECT_EQ(loaded.DisplayName, Sample().DisplayName);

    // A login without selector and secret could never be used to sign in, so saving it is refused
    // with an error.
    EXPECT_EQ(MessageOf([&] { FStore.Save(TRememberedLogin()); }),
              QStringLiteral("Brak klucza zapamiętanego logowania."));
}

TEST_F(RememberedLogin, DeletesAStoredTextThatIsNoValidLogin)
{
    // Each text breaks one rule: not JSON, not an object, version missing, 2 or given as a string,
    // user id 0 or missing, selector empty, secret null.
    const char *texts[] = {
        "nie JSON",
        "[1]",
        "{\"selector\":\"s\",\"secret\":\"t\",\"userId\":7}",
        "{\"v\":2,\"selector\":\"s\",\"secret\":\"t\",\"userId\":7}",
        "{\"v\":\"1\",\"selector\":\"s\",\"secret\":\"t\",\"userId\":7}",
        "{\"v\":1,\"selector\":\"s\",\"secret\":\"t\",\"userId\":0}",
        "{\"v\":1,\"selector\":\"s\",\"secret\":\"t\"}",
        "{\"v\":1,\"selector\":\"\",\"secret\":\"t\",\"userId\":7}",
        "{\"v\":1,\"selector\":\"s\",\"secret\":null,\"userId\":7}",
    };
    for (const char *text : texts) {
        // Saves through FValue directly, past the checks of the store. The text decrypts
        // correctly, so the rejection comes from its content.
        FStore.FValue.SaveText(QString::fromUtf8(text));
        TRememberedLogin loaded;
        loaded.Login = QStringLiteral("stary");
        EXPECT_FALSE(FStore.Load(loaded)) << text;
        EXPECT_TRUE(loaded.Login.isEmpty()) << text;
        EXPECT_FALSE(FStore.FValue.Exists()) << text;
    }
    // The same fields in correct form load, though login and name are missing: those two are
    // optional. This also shows that the texts above fail for their one defect and not for being
    // short.
    FStore.FValue.SaveText(
        QStringLiteral("{\"v\":1,\"selector\":\"s\",\"secret\":\"t\",\"userId\":7}"));
    TRememberedLogin loaded;
    EXPECT_TRUE(FStore.Load(loaded));
}

TEST_F(RememberedLogin, ConfigureOffersNothingWithoutAStoredLoginOrARepository)
{
    TfrmLogin form;
    TRememberedLoginSetup::Configure(&form, nullptr, FStore, QStringLiteral("BIURO"));
    // Without a repository no token can be created, so the function stays empty and the form has
    // nothing to call for remembering.
    EXPECT_FALSE(form.RememberUserProc());
    TRememberedLoginSetup::Configure(&form, FUsers.get(), FStore, QStringLiteral("BIURO"));
    EXPECT_TRUE(form.RememberUserProc());
    EXPECT_TRUE(form.RememberedName().isEmpty());
    // The form is never shown, so isVisible would be false in any case; isHidden tells whether the
    // group itself was hidden.
    EXPECT_TRUE(form.RememberedGroup()->isHidden());
}

TEST_F(RememberedLogin, RememberingASecondUserReplacesTheFirstOnBothSides)
{
    const TUser anna = AddUser(QStringLiteral("anna"));
    const TUser piotr = AddUser(QStringLiteral("piotr"));
    TfrmLogin form;
    TRememberedLoginSetup::Configure(&form, FUsers.get(), FStore, QStringLiteral(" BIURO "));
    // Calls what the form would call after a successful sign-in with remembering switched on. It
    // creates the token row and stores the matching value.
    form.RememberUserProc()(anna);
    TRememberedLogin first;
    ASSERT_TRUE(FStore.Load(first));
    EXPECT_EQ(first.UserId, anna.Id);
    // Finds the row by the selector from the stored value, which proves that the two sides belong
    // together. The workstation name was given with spaces and is kept trimmed.
    EXPECT_EQ(ValueOf(QStringLiteral(
                          "SELECT stanowisko FROM uzytkownik_zapamietanie WHERE selektor = :s"),
                      {{QStringLiteral("s"), first.Selector}})
                  .toString(),
              QStringLiteral("BIURO"));

    form.RememberUserProc()(piotr);
    TRememberedLogin second;
    ASSERT_TRUE(FStore.Load(second));
    EXPECT_EQ(second.UserId, piotr.Id);
    EXPECT_EQ(second.Login, QStringLiteral("piotr"));
    // Replacing the local value alone would leave anna's token in the database with nobody holding
    // its secret, so her row must go too.
    EXPECT_EQ(TokenCount(), 1);
    EXPECT_EQ(FUsers->RememberTokenCount(anna.Id), 0);

    // A second form plays the next start of the program: it gets the name and the filled-in login
    // from the store, and signs in with the stored selector and secret without a password.
    TfrmLogin next;
    TRememberedLoginSetup::Configure(&next, FUsers.get(), FStore, QStringLiteral("biuro"));
    EXPECT_EQ(next.RememberedName(), QStringLiteral("piotr"));
    EXPECT_EQ(next.LoginEdit()->text(), QStringLiteral("piotr"));
    TUser user;
    EXPECT_EQ(next.RememberedAuthenticateFunc()(user), lrSuccess);
    EXPECT_EQ(user.Id, piotr.Id);
}

TEST_F(RememberedLogin, AStoredLoginOfAnotherAccountIsDeletedAndNotOffered)
{
    const TUser anna = AddUser(QStringLiteral("anna"));
    {
        TfrmLogin form;
        TRememberedLoginSetup::Configure(&form, FUsers.get(), FStore, QStringLiteral("BIURO"));
        form.RememberUserProc()(anna);
    }
    TTestFolder otherAccount;
    // A different key folder acts as a different account: the value is still there but can no
    // longer be decrypted. Configure alone has to find that out, delete it and offer nothing.
    TDataProtection::SetKeyFolderForTests(otherAccount.Path());
    TfrmLogin form;
    TRememberedLoginSetup::Configure(&form, FUsers.get(), FStore, QStringLiteral("BIURO"));
    EXPECT_TRUE(form.RememberedName().isEmpty());
    EXPECT_FALSE(FStore.FValue.Exists());
}

TEST_F(RememberedLogin, ForgettingDeletesTheValueEvenWhenTheDatabaseIsGone)
{
    const TUser anna = AddUser(QStringLiteral("anna"));
    TfrmLogin form;
    TRememberedLoginSetup::Configure(&form, FUsers.get(), FStore, QStringLiteral("BIURO"));
    form.RememberUserProc()(anna);
    // With the database open, forgetting removes both the stored value and the token row.
    form.ForgetUserProc();
    EXPECT_FALSE(FStore.FValue.Exists());
    EXPECT_EQ(TokenCount(), 0);

    form.RememberUserProc()(anna);
    // With the connection closed the token cannot be deleted and the error reaches the caller, but
    // the local value must be gone all the same. Otherwise this computer would go on offering a
    // login the user asked it to forget.
    FDb.Connection().Close();
    EXPECT_THROW(form.ForgetUserProc(), EAppError);
    EXPECT_FALSE(FStore.FValue.Exists());
}

} // namespace
