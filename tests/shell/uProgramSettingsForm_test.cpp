/*
 * Drives the settings window with key presses and mouse clicks on a migrated SQLite database, then
 * checks the window's texts, the stored parameters and the process-wide scale, theme and idle
 * settings. Open builds a window from Options, ClickSave presses its save button and returns the
 * outcome, while StoreAccount and StoredAccount reach the mail account without going through the
 * window. Scale, theme, current user and the static hooks are shared by the whole process, so
 * SetUp gives them known values and TearDown puts them back. The tests that send mail talk to a
 * local SMTP server with a certificate made for the test.
 */
#include "MailTestSupport.h"

#include <database/uDbAutoBackup.h>
#include <database/uDbAutoBackupForm.h>
#include <database/uDbFileBackup.h>
#include <database/uDbMigrations.h>
#include <database/uProgramParameters.h>
#include <framework/uAppExitGuard.h>
#include <framework/uAppScale.h>
#include <framework/uAppSettings.h>
#include <framework/uAppTheme.h>
#include <framework/uAppWindows.h>
#include <framework/uFileEncryption.h>
#include <shell/uAppCurrentUser.h>
#include <shell/uAppServerConfig.h>
#include <shell/uMailSettings.h>
#include <shell/uProgramSettingsForm.h>
#include <shell/uRevenueApp.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>
#include <support/FixedDesktop.h>
#include <support/database/TestDatabase.h>

namespace {

// A caption that no tab carries gives false as well, so a hidden page and an absent one look the
// same to the caller. The captions passed in must therefore match the window's texts exactly.
bool PageShown(const TfrmProgramSettings &AForm, const QString &ACaption)
{
    const QTabWidget *tabs = AForm.Pages();
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == ACaption)
            return tabs->isTabVisible(i);
    return false;
}

// Uses key events, so the field reacts as it does to a user. The separate Delete matters for an
// empty AText: keyClicks then sends nothing, and the old text would stay.
void TypeInto(QLineEdit *AEdit, const QString &AText)
{
    AEdit->selectAll();
    QTest::keyClick(AEdit, Qt::Key_Delete);
    QTest::keyClicks(AEdit, AText);
}

// The selected number is replaced by the digits typed. Without the selection they would be added
// to what is there, so 30 typed into a box showing 0 would not come out as 30.
void SetSpin(QSpinBox *ASpin, int AValue)
{
    ASpin->selectAll();
    QTest::keyClicks(ASpin, QString::number(AValue));
}

// The settings window on a real SQLite database with its program parameters.
class ProgramSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fixed desktop is installed before tmSystem is chosen, so that the system mode is
        // resolved against it and not against the machine running the tests.
        TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
        TAppTheme::SetMode(tmSystem, false);
        TAppScale::SetScale(100, false);
        // The program's modules, all of them: the registry is one per process and every
        // window test of the shell must leave it as the program has it.
        TRevenueApp::RegisterModules();
        QString error;
        // The migration creates parametr_programu, which the parameters object below reads and
        // writes. A fatal failure here makes the test framework skip the test body but still run
        // TearDown, which copes with a window that was never opened.
        ASSERT_TRUE(TDbMigrator::Global().Migrate(&FDb.Connection(), error)) << error.toStdString();
        FParameters = std::make_unique<TProgramParameters>(&FDb.Connection());
        // Tests start as an administrator; those about a user without the right switch this off
        // before they open the window.
        CurrentUserIsAdmin = true;
        CurrentUserLogin = QStringLiteral("Admin");
        // The hook captures this fixture, so it must be cleared in TearDown, before the fixture is
        // destroyed.
        TAppScale::OnScaleStored = [this](int AScale) { FStoredScales << AScale; };
    }
    void TearDown() override
    {
        // The window goes first, while the parameters and the database it was opened with still
        // exist.
        FForm.reset();
        TAppScale::OnScaleStored = nullptr;
        // The certificate file is a static setting: left in place, it would carry over from a mail
        // test to the tests that follow.
        TSmtpMailSender::SetCaFileForTests(QString());
        CurrentUserIsAdmin = false;
        CurrentUserLogin.clear();
        TAppTheme::SetMode(tmSystem, false);
        TAppScale::SetScale(100, false);
    }

    // The parameters are lent, not handed over, so the fixture has to outlive the window.
    // StillAdministrator stays unset here; the test about the repeated check fills it in itself.
    TProgramSettingsOptions Options(bool ACanEditBackup = true) const
    {
        TProgramSettingsOptions options;
        options.Parameters = FParameters.get();
        options.ConnectionParams = FDb.Params();
        options.CanEditBackup = ACanEditBackup;
        return options;
    }

    // Assigning the new window destroys the previous one, so a reference from an earlier Open must
    // not be used after the next call. The wait for exposure comes before any typing or focus
    // check. It is an EXPECT because a fatal assertion cannot be used in a function that returns a
    // value.
    TfrmProgramSettings &Open(const TProgramSettingsOptions &AOptions)
    {
        FForm = std::make_unique<TfrmProgramSettings>();
        FForm->Initialize(AOptions);
        FForm->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
        return *FForm;
    }

    // The click is delivered before mouseClick returns, so the result can be read at once. The
    // window object stays alive either way, and the caller can still look at its status text and
    // fields.
    bool ClickSave()
    {
        QTest::mouseClick(FForm->SaveButton(), Qt::LeftButton);
        return FForm->WasSaved();
    }

    // Writes through the store and not the window, so a test can start from an account with values
    // the window has no field for, such as CopyToSelf. The 0 selects the account whose parameters
    // are named poczta.0.*, the same one StoredAccount reads. Encryption is switched on for each
    // account made here.
    void StoreAccount(const QString &AHost, int APort, const QString &AUser,
                      const QString &APassword, bool ACopyToSelf)
    {
        TMailSettings settings;
        settings.Host = AHost;
        settings.Port = APort;
        settings.UseSsl = true;
        settings.UserName = AUser;
        settings.Password = APassword;
        settings.FromAddress = QStringLiteral("biuro@firma.pl");
        settings.FromName = QStringLiteral("Biuro");
        settings.CopyToSelf = ACopyToSelf;
        settings.SavedByAdmin = true;
        TMailSettingsStore::Save(FParameters.get(), 0, settings);
    }

    // The error text is dropped; callers judge by the values that come back.
    TMailSettings StoredAccount() const
    {
        QString error;
        return TMailSettingsStore::Load(FParameters.get(), 0, error);
    }

    // Members are destroyed in reverse order: the window before the parameters, the parameters
    // before the database, and the environment last. Keep this order, since each of the window and
    // the parameters points to something declared above it.
    TTestEnvironment FEnvironment;
    TTestSqliteDatabase FDb;
    std::unique_ptr<TProgramParameters> FParameters;
    std::unique_ptr<TfrmProgramSettings> FForm;
    // Collects one entry for each call of OnScaleStored. An empty list means that the save never
    // got as far as storing the scale, and a single entry means that it did so once.
    QList<int> FStoredScales;
};

} // namespace

TEST_F(ProgramSettings, WithoutParametersOnlyTheAppearanceIsShownAndSaved)
{
    // Default options bring no parameters, and the pages whose values live in the database are
    // then expected to be hidden.
    TfrmProgramSettings &form = Open(TProgramSettingsOptions());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Parametry programu"));
    EXPECT_TRUE(PageShown(form, QStringLiteral("Wygląd")));
    EXPECT_FALSE(PageShown(form, QStringLiteral("Kopie bazy danych")));
    EXPECT_FALSE(PageShown(form, QStringLiteral("Poczta e-mail")));
    EXPECT_EQ(form.ScaleCombo()->currentText(), QStringLiteral("100%"));
    EXPECT_EQ(form.ThemeCombo()->currentText(), QStringLiteral("Jak Windows"));

    // Nothing changed: the scale is stored all the same (and with it the user's scale).
    ASSERT_TRUE(ClickSave()) << form.StatusText().toStdString();
    EXPECT_EQ(FStoredScales, QList<int>({100}));
    EXPECT_EQ(form.StatusText(),
              QStringLiteral("Zapisano. Wielkość okien: 100%, motyw: Jak Windows, zamykanie "
                             "programu: tylko przez użytkownika."));
}

TEST_F(ProgramSettings, SavesScaleThemeAndIdleClose)
{
    TfrmProgramSettings &form = Open(Options());
    // The window opens on its first setting, not on the row of tabs.
    ASSERT_EQ(QApplication::focusWidget(), form.ScaleCombo());
    // The key goes to whatever has the focus, which is why the assertion above is fatal. One step
    // down from 100% is 125%, and End picks the last theme, the dark one, so the checks below
    // depend on the order of entries in both lists.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(form.ThemeCombo(), Qt::Key_End);
    SetSpin(form.IdleSpin(), 30);
    ASSERT_TRUE(ClickSave()) << form.StatusText().toStdString();
    EXPECT_EQ(TAppScale::Current(), 125);
    EXPECT_EQ(FStoredScales, QList<int>({125}));
    EXPECT_EQ(TAppTheme::Mode(), tmDark);
    // The theme in use and the stored one are checked separately, because a save could switch the
    // running program without writing anything.
    EXPECT_EQ(TAppTheme::ReadStoredMode(), tmDark);
    EXPECT_EQ(TAppExitGuard::IdleMinutes(), 30);
    EXPECT_EQ(form.StatusText(),
              QStringLiteral("Zapisano. Wielkość okien: 125%, motyw: Ciemny, zamykanie programu: "
                             "po 30 min bezczynności."));
    EXPECT_FALSE(form.StatusIsError());
}

TEST_F(ProgramSettings, BackupGroupOnSqliteFollowsTheRight)
{
    // CurrentUserIsAdmin is still true from SetUp, so what is disabled here follows from
    // CanEditBackup alone.
    TfrmProgramSettings &form = Open(Options(false));
    EXPECT_TRUE(PageShown(form, QStringLiteral("Kopie bazy danych")));
    EXPECT_FALSE(TAppLayout::IsShownInLayout(form.BackupZipCheck()));
    const QString folder = TDbFileBackup::DefaultDirectory(FDb.FileName());
    EXPECT_TRUE(folder.endsWith(QStringLiteral("Kopie")));
    EXPECT_EQ(form.BackupHintLabel()->text(),
              QStringLiteral("Kopia wykonuje się przy zamykaniu programu. Katalog kopii jest na "
                             "tym komputerze (puste pole - ")
                  + folder
                  + QStringLiteral("). Usuwane są tylko najstarsze kopie automatyczne. "
                                   "Ustawienia kopii zmienia administrator programu."));
    // The casts give the braced list one element type, which the range loop needs to deduce it;
    // the controls belong to different classes.
    for (QWidget *control : {static_cast<QWidget *>(form.BackupEnabledCheck()),
                             static_cast<QWidget *>(form.BackupFrequencyCombo()),
                             static_cast<QWidget *>(form.BackupDirectoryEdit()),
                             static_cast<QWidget *>(form.BackupKeepCountSpin()),
                             static_cast<QWidget *>(form.BackupReminderSpin())})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_FALSE(TAppLayout::IsShownInLayout(form.BackupNowButton()));
    EXPECT_TRUE(form.BackupLastLabel()->text().size() > 0);

    // Saving without the right leaves the stored backup settings alone.
    ASSERT_TRUE(ClickSave());
    // Exists distinguishes a parameter that was never written from one written with the value
    // "off".
    EXPECT_FALSE(FParameters->Exists(QStringLiteral("kopia_automatyczna")));

    TfrmProgramSettings &admin = Open(Options(true));
    EXPECT_TRUE(admin.BackupEnabledCheck()->isChecked());
    EXPECT_TRUE(admin.BackupFrequencyCombo()->isEnabled());
    // The default click lands in the middle of the widget, which in a wide layout can lie beyond
    // the box and its caption. Five pixels from the left edge at half height hits the box itself.
    QTest::mouseClick(admin.BackupEnabledCheck(), Qt::LeftButton, {},
                      QPoint(5, admin.BackupEnabledCheck()->height() / 2));
    // Switching automatic backups off disables what concerns only them, the frequency and the
    // number kept. The folder, the reminder and the immediate backup stay usable.
    EXPECT_FALSE(admin.BackupEnabledCheck()->isChecked());
    EXPECT_FALSE(admin.BackupFrequencyCombo()->isEnabled());
    EXPECT_FALSE(admin.BackupKeepCountSpin()->isEnabled());
    EXPECT_TRUE(admin.BackupReminderSpin()->isEnabled());
    EXPECT_TRUE(admin.BackupDirectoryEdit()->isEnabled());
    EXPECT_TRUE(TAppLayout::IsShownInLayout(admin.BackupNowButton()));
}

TEST_F(ProgramSettings, InvalidBackupFolderIsReportedAtTheFieldAndNothingIsStored)
{
    // The backups of a SQLite database are made on this computer: a Windows folder is none
    // of its folders.
    for (const QString &folder : {QStringLiteral("Kopie"), QStringLiteral("C:\\Kopie"),
                                  QStringLiteral("\\\\serwer\\kopie")}) {
        TfrmProgramSettings &form = Open(Options());
        TypeInto(form.BackupDirectoryEdit(), folder);
        // A second, valid change goes in next to the invalid folder. The idle time must still be 0
        // afterwards, which shows that the folder is checked before any setting is stored.
        SetSpin(form.IdleSpin(), 15);
        EXPECT_FALSE(ClickSave());
        EXPECT_TRUE(form.StatusIsError());
        EXPECT_EQ(
            form.StatusText(),
            QString::fromUtf8(
                "Katalog kopii: podaj pełną ścieżkę katalogu na tym komputerze, np. /home/anna/Kopie (%1 nią nie jest).")
                .arg(folder));
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(QApplication::focusWidget(), form.BackupDirectoryEdit());
        EXPECT_TRUE(FStoredScales.isEmpty());
        EXPECT_EQ(TAppExitGuard::IdleMinutes(), 0);
        EXPECT_FALSE(FParameters->Exists(QStringLiteral("kopia_katalog")));
    }
}

// Settings that cannot be written on this computer: the chosen scale still applies, the user's
// own copy is still kept, and the window says what was not saved.
TEST_F(ProgramSettings, AScaleThatCannotBeStoredHereStillAppliesAndIsReported)
{
    TfrmProgramSettings &form = Open(Options());
    // Switched on after the window has opened, so that the save is what meets the read-only
    // settings.
    TAppSettings::SetReadOnlyForTests(true);
    form.ScaleCombo()->setFocus();
    QTest::keyClick(form.ScaleCombo(), Qt::Key_Down);
    // A false result does not mean that nothing happened. The scale has gone from 100 to 125 and
    // the hook has received it; only the copy on this computer is missing, unlike the database
    // failure in the next test, which stops the scale as well.
    EXPECT_FALSE(ClickSave());
    EXPECT_EQ(TAppScale::Current(), 125);
    EXPECT_EQ(FStoredScales, QList<int>({125}));
    EXPECT_TRUE(form.StatusIsError());
    EXPECT_EQ(form.StatusText(),
              QString::fromUtf8("Nie udało się zapisać parametrów: Nie można zapisać skali okien "
                                "(HKCU\\Software\\QVR Software). Nie zapisano: wielkości okien."));
    EXPECT_TRUE(form.isVisible());
}

TEST_F(ProgramSettings, BackupAndMailAreSavedTogetherOrNotAtAll)
{
    StoreAccount(QStringLiteral("smtp.firma.pl"), 587, QStringLiteral("biuro"),
                 QStringLiteral("tajne"), true);
    // The database refuses the mail account's server once the backup settings are written.
    FDb.Connection().Exec(QStringLiteral(
        "CREATE TRIGGER refuse_mail BEFORE UPDATE ON parametr_programu "
        "WHEN NEW.nazwa = 'poczta.0.serwer' BEGIN SELECT RAISE(ABORT, 'zablokowane'); END"));
    TfrmProgramSettings &form = Open(Options());
    SetSpin(form.BackupKeepCountSpin(), 3);
    TypeInto(form.MailHost(), QStringLiteral("smtp2.firma.pl"));
    // Changing the server requires the password to be typed again. Without this line the save
    // would be refused by the form's own check and never reach the trigger.
    TypeInto(form.MailPassword(), QStringLiteral("nowe"));
    EXPECT_FALSE(ClickSave());
    EXPECT_TRUE(form.StatusIsError());
    // Only the beginning and the end are compared, because the database's own error text stands
    // between them.
    EXPECT_TRUE(form.StatusText().startsWith(QStringLiteral("Nie udało się zapisać parametrów: ")))
        << form.StatusText().toStdString();
    EXPECT_TRUE(form.StatusText().endsWith(
        QStringLiteral(" Nie zapisano: ustawień kopii bazy danych, konta e-mail programu, "
                       "wielkości okien.")))
        << form.StatusText().toStdString();
    // The number of copies had already been written when the trigger struck, so its absence shows
    // the rollback. The empty scale list shows that the scale is stored after the database part
    // has succeeded.
    EXPECT_FALSE(FParameters->Exists(QStringLiteral("kopia_liczba_zachowanych")));
    EXPECT_EQ(StoredAccount().Host, QStringLiteral("smtp.firma.pl"));
    EXPECT_TRUE(FStoredScales.isEmpty());

    FDb.Connection().Exec(QStringLiteral("DROP TRIGGER refuse_mail"));
    // Nothing is typed again: the same window must have kept its values, the password included,
    // through the failed save.
    ASSERT_TRUE(ClickSave()) << form.StatusText().toStdString();
    EXPECT_EQ(FParameters->GetString(QStringLiteral("kopia_liczba_zachowanych")),
              QStringLiteral("3"));
    EXPECT_EQ(StoredAccount().Host, QStringLiteral("smtp2.firma.pl"));
    EXPECT_EQ(StoredAccount().Password, QStringLiteral("nowe"));
}

// The administrator's right is asked again as the save runs: taken away on another computer
// while the window was open, it leaves everything as it was stored.
TEST_F(ProgramSettings, ASaveAsksTheAdministratorsRightAgain)
{
    const struct
    {
        const char *Name;
        bool StillAdministrator;
    } cases[] = {{"still an administrator", true}, {"right taken away", false}};
    // Both turns do exactly the same; only the answer of StillAdministrator differs.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        StoreAccount(QStringLiteral("smtp.firma.pl"), 587, QStringLiteral("biuro"),
                     QStringLiteral("tajne"), true);
        // Removes what the first turn saved. Otherwise the second turn would find the number 3
        // already stored and could not tell that its own save wrote nothing; StoreAccount above
        // puts the server name back for the same reason.
        FParameters->Delete(QStringLiteral("kopia_liczba_zachowanych"));
        FStoredScales.clear();
        int asked = 0;
        TProgramSettingsOptions options = Options();
        options.StillAdministrator = [&asked, &c] {
            ++asked;
            return c.StillAdministrator;
        };
        TfrmProgramSettings &form = Open(options);
        EXPECT_EQ(asked, 0) << "asked when the save runs, not before";
        SetSpin(form.BackupKeepCountSpin(), 3);
        TypeInto(form.MailHost(), QStringLiteral("smtp2.firma.pl"));
        TypeInto(form.MailPassword(), QStringLiteral("nowe"));
        EXPECT_EQ(ClickSave(), c.StillAdministrator);
        // One question for one save, so both the backup settings and the mail account depend on
        // the same answer.
        EXPECT_EQ(asked, 1);
        if (c.StillAdministrator) {
            EXPECT_EQ(FParameters->GetString(QStringLiteral("kopia_liczba_zachowanych")),
                      QStringLiteral("3"));
            EXPECT_EQ(StoredAccount().Host, QStringLiteral("smtp2.firma.pl"));
        } else {
            EXPECT_TRUE(form.StatusIsError());
            EXPECT_EQ(form.StatusText(), QStringLiteral("Nie masz już uprawnień administratora - "
                                                        "nie zapisano ustawień."));
            EXPECT_FALSE(FParameters->Exists(QStringLiteral("kopia_liczba_zachowanych")));
            EXPECT_EQ(StoredAccount().Host, QStringLiteral("smtp.firma.pl"));
            EXPECT_TRUE(FStoredScales.isEmpty());
        }
        // The window holds a callback that refers to asked and c, both of which end with this
        // turn, so it is destroyed first.
        FForm.reset();
    }
}

TEST_F(ProgramSettings, MailAccountKeepsItsPasswordAndWhatTheWindowDoesNotShow)
{
    StoreAccount(QStringLiteral("smtp.firma.pl"), 587, QStringLiteral("biuro"),
                 QStringLiteral("tajne"), true);
    TfrmProgramSettings &form = Open(Options());
    EXPECT_TRUE(PageShown(form, QStringLiteral("Poczta e-mail")));
    EXPECT_EQ(form.MailHost()->text(), QStringLiteral("smtp.firma.pl"));
    EXPECT_EQ(form.MailPort()->value(), 587);
    // The field opens empty although a password is stored. An empty field on saving therefore
    // means "keep it", and the hint is what tells the user that there is one.
    EXPECT_TRUE(form.MailPassword()->text().isEmpty());
    EXPECT_EQ(form.MailPassword()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(form.MailHint()->text().endsWith(
        QStringLiteral(" Hasło zapisane - wpisz je tylko, gdy chcesz je zmienić.")));

    // Nothing typed: the stored password stays, and so does the copy to the sender.
    ASSERT_TRUE(ClickSave()) << form.StatusText().toStdString();
    TMailSettings stored = StoredAccount();
    EXPECT_EQ(stored.Password, QStringLiteral("tajne"));
    // The window has no control for this value, so it must carry it over from loading to saving;
    // writing just the visible fields would reset it.
    EXPECT_TRUE(stored.CopyToSelf);

    // A typed password replaces it; the window opens with the field empty again.
    TfrmProgramSettings &typed = Open(Options());
    TypeInto(typed.MailPassword(), QStringLiteral("nowe haslo"));
    ASSERT_TRUE(ClickSave()) << typed.StatusText().toStdString();
    EXPECT_EQ(StoredAccount().Password, QStringLiteral("nowe haslo"));
    EXPECT_TRUE(typed.MailPassword()->text().isEmpty());

    // A new server without a password typed: the stored one does not go with it.
    TfrmProgramSettings &moved = Open(Options());
    TypeInto(moved.MailHost(), QStringLiteral("smtp.inna.pl"));
    // The user name is still filled in, so a password is needed, and the stored one belongs to
    // smtp.firma.pl. Removing the user name is the other way out that the message offers.
    EXPECT_FALSE(ClickSave());
    EXPECT_EQ(moved.StatusText(),
              QStringLiteral("Podaj hasło do skrzynki (albo usuń nazwę użytkownika, gdy serwer "
                             "nie wymaga logowania)."));
    EXPECT_EQ(QApplication::focusWidget(), moved.MailPassword());
    EXPECT_EQ(StoredAccount().Host, QStringLiteral("smtp.firma.pl"));

    // An empty server switches the account off without checking the rest.
    TypeInto(moved.MailHost(), QString());
    // An address that would not do for an active account: the save has to succeed in spite of it,
    // because the empty server makes the remaining fields irrelevant.
    TypeInto(moved.MailFrom(), QStringLiteral("zly adres"));
    ASSERT_TRUE(ClickSave()) << moved.StatusText().toStdString();
    // Switching off removes all parameters of the account; it does not keep them with an empty
    // server name.
    EXPECT_TRUE(FParameters->Names(QStringLiteral("poczta.")).isEmpty());
}

TEST_F(ProgramSettings, NonAdministratorCannotChangeTheMailAccount)
{
    StoreAccount(QStringLiteral("smtp.firma.pl"), 587, QStringLiteral("biuro"),
                 QStringLiteral("tajne"), false);
    CurrentUserIsAdmin = false;
    TfrmProgramSettings &form = Open(Options(false));
    EXPECT_FALSE(form.MailHost()->isEnabled());
    EXPECT_FALSE(form.MailPassword()->isEnabled());
    EXPECT_FALSE(form.MailTestButton()->isEnabled());
    EXPECT_TRUE(form.MailHint()->text().endsWith(QStringLiteral(
        " Hasło zapisane - wpisz je tylko, gdy chcesz je zmienić. Konto zmienia administrator "
        "programu.")));
    // setText also works on a disabled field, where key presses would not arrive. The form thus
    // holds a changed server, and the save has to leave it out by itself instead of relying on the
    // disabled control.
    form.MailHost()->setText(QStringLiteral("smtp.obcy.pl"));
    // Called directly because the disabled button cannot be clicked; the method must refuse on its
    // own.
    EXPECT_FALSE(form.SendMailTest());
    // The save succeeds: a user without the right may still store the other settings, and the mail
    // account is passed over without an error.
    ASSERT_TRUE(ClickSave()) << form.StatusText().toStdString();
    const TMailSettings stored = StoredAccount();
    EXPECT_EQ(stored.Host, QStringLiteral("smtp.firma.pl"));
    EXPECT_FALSE(stored.CopyToSelf);
}

TEST_F(ProgramSettings, DamagedStoredPasswordIsReportedAtOpening)
{
    StoreAccount(QStringLiteral("smtp.firma.pl"), 587, QString(), QString(), false);
    // Written straight to the parameter, past the mail store, so that loading meets a value it
    // cannot turn back into a password.
    FParameters->SetString(QStringLiteral("poczta.0.haslo"), QStringLiteral("@@@"));
    TfrmProgramSettings &form = Open(Options());
    EXPECT_TRUE(form.StatusIsError());
    EXPECT_FALSE(form.StatusText().isEmpty());
    // The hint must not promise a stored password when that password cannot be read.
    EXPECT_FALSE(form.MailHint()->text().contains(QStringLiteral("Hasło zapisane")));
}

TEST_F(ProgramSettings, SendsTheTestMessageWithTheAccountAsTyped)
{
    TTestCertificate certificate;
    ASSERT_TRUE(certificate.IsValid()) << certificate.Error().toStdString();
    // Makes the mail sender accept the certificate of the test server. It has to be set before the
    // first connection.
    TSmtpMailSender::SetCaFileForTests(certificate.CertificateFile());
    TTestSmtpServer server(TTestSmtpServer::TOptions{TTestSmtpServer::TMode::StartTls,
                                                     &certificate,
                                                     QStringLiteral("biuro"),
                                                     QStringLiteral("tajne"),
                                                     {},
                                                     {}});
    ASSERT_TRUE(server.IsRunning()) << server.Error().toStdString();
    // The port is known only once the server is running, so the account is stored after it has
    // started.
    StoreAccount(QStringLiteral("127.0.0.1"), server.Port(), QStringLiteral("biuro"),
                 QStringLiteral("tajne"), false);
    TfrmProgramSettings &form = Open(Options());
    QTest::mouseClick(form.MailTestButton(), Qt::LeftButton);
    // The message goes to the account's own sender address, which StoreAccount sets.
    ASSERT_EQ(form.StatusText(),
              QStringLiteral("Wysłano wiadomość testową na adres biuro@firma.pl - sprawdź "
                             "skrzynkę. Połączenie było szyfrowane."));
    // The success text in the window and the entry in the server's list are separate events, so
    // the list gets some time to fill before it is read.
    ASSERT_TRUE(
        QTest::qWaitFor([&server] { return !server.Messages().isEmpty(); }, TestPatienceMs));
    const QList<TReceivedMail> mails = server.Messages();
    ASSERT_EQ(mails.size(), 1);
    const QString title = TAppWindows::ApplicationTitle();
    EXPECT_EQ(mails[0].Recipients, QStringList({QStringLiteral("biuro@firma.pl")}));
    EXPECT_EQ(mails[0].Login, QStringLiteral("biuro"));
    EXPECT_TRUE(mails[0].Tls);
    EXPECT_EQ(mails[0].Headers.value(QStringLiteral("Subject")),
              QStringLiteral("Test poczty - ") + title);
    EXPECT_TRUE(mails[0].Body.startsWith(QStringLiteral("Wiadomość testowa z programu ") + title
                                         + QStringLiteral(" - ustawienia konta e-mail programu "
                                                          "(kody resetu hasła) działają.")));
    EXPECT_TRUE(mails[0].Body.contains(QStringLiteral("Serwer: 127.0.0.1, port ")
                                       + QString::number(server.Port())
                                       + QStringLiteral(", połączenie szyfrowane.")));
    EXPECT_TRUE(FDb.LogText().contains(
        QStringLiteral("Konto e-mail programu: wysłano wiadomość testową (127.0.0.1:")
        + QString::number(server.Port()) + QStringLiteral(").")));
    // The log names the server and the port, but must never contain the password.
    EXPECT_FALSE(FDb.LogText().contains(QStringLiteral("tajne")));

    // The same server under another name is a server just typed: without the password typed
    // again nothing is sent, and the stored password never reaches it.
    TypeInto(form.MailHost(), QStringLiteral("localhost"));
    EXPECT_FALSE(form.SendMailTest());
    EXPECT_EQ(form.StatusText(),
              QStringLiteral("Podaj hasło do skrzynki (albo usuń nazwę użytkownika, gdy serwer "
                             "nie wymaga logowania)."));
    TypeInto(form.MailPassword(), QStringLiteral("zle"));
    QTest::mouseClick(form.MailTestButton(), Qt::LeftButton);
    EXPECT_TRUE(form.StatusIsError());
    EXPECT_TRUE(FDb.LogText().contains(QStringLiteral("Konto e-mail programu: test nieudany - ")));
    // Still just the first message: neither the refused attempt nor the failed one has added
    // another.
    EXPECT_EQ(server.Messages().size(), 1);
    // Nothing was saved by the tests.
    EXPECT_EQ(StoredAccount().Host, QStringLiteral("127.0.0.1"));
}

TEST_F(ProgramSettings, TheSslBoxDecidesWhetherTheTestMessageIsEncrypted)
{
    TTestCertificate certificate;
    ASSERT_TRUE(certificate.IsValid()) << certificate.Error().toStdString();
    TSmtpMailSender::SetCaFileForTests(certificate.CertificateFile());
    // This server offers no STARTTLS, so the two halves of the test differ only in the state of
    // the box in the window.
    TTestSmtpServer server(TTestSmtpServer::TOptions{TTestSmtpServer::TMode::Plain,
                                                     &certificate,
                                                     QStringLiteral("biuro"),
                                                     QStringLiteral("tajne"),
                                                     {},
                                                     {}});
    ASSERT_TRUE(server.IsRunning()) << server.Error().toStdString();
    StoreAccount(QStringLiteral("127.0.0.1"), server.Port(), QStringLiteral("biuro"),
                 QStringLiteral("tajne"), false);
    TfrmProgramSettings &form = Open(Options());
    // StoreAccount saves the account with encryption on; the first half depends on the box
    // starting out ticked.
    ASSERT_TRUE(form.MailSsl()->isChecked());

    // Ticked: a server that offers no TLS gets neither the password nor the message.
    QTest::mouseClick(form.MailTestButton(), Qt::LeftButton);
    EXPECT_TRUE(form.StatusIsError());
    EXPECT_TRUE(form.StatusText().startsWith(QStringLiteral(
        "Nie udało się wysłać wiadomości: serwer poczty nie zgodził się na szyfrowane połączenie (STARTTLS)")))
        << form.StatusText().toStdString();
    EXPECT_TRUE(server.Messages().isEmpty());

    // Unticked: no TLS is asked for, and every text says so.
    QTest::mouseClick(form.MailSsl(), Qt::LeftButton);
    // Fatal, because with the box still ticked the rest would merely repeat the first half.
    ASSERT_FALSE(form.MailSsl()->isChecked());
    // The password field is still empty and the stored password is used, as the login below shows.
    // Changing the encryption box does not count as a change of server, so it need not be typed
    // again.
    QTest::mouseClick(form.MailTestButton(), Qt::LeftButton);
    EXPECT_EQ(form.StatusText(),
              QStringLiteral("Wysłano wiadomość testową na adres biuro@firma.pl - sprawdź "
                             "skrzynkę. Połączenie nie było szyfrowane: hasło i treść szły "
                             "otwartym tekstem."));
    const QList<TReceivedMail> mails = server.Messages();
    ASSERT_EQ(mails.size(), 1);
    EXPECT_FALSE(mails[0].Tls);
    EXPECT_EQ(mails[0].Login, QStringLiteral("biuro"));
    EXPECT_TRUE(mails[0].Body.endsWith(QStringLiteral(", bez szyfrowania.")))
        << mails[0].Body.toStdString();
}

TEST_F(ProgramSettings, ANewAccountIsSavedWithoutACopyToTheSender)
{
    // No account is stored beforehand. A server and a sender address are enough to save one, since
    // without a user name no password is asked for.
    TfrmProgramSettings &form = Open(Options());
    TypeInto(form.MailHost(), QStringLiteral("smtp.firma.pl"));
    TypeInto(form.MailFrom(), QStringLiteral("biuro@firma.pl"));
    ASSERT_TRUE(ClickSave()) << form.StatusText().toStdString();
    // The raw parameter is read too, because loading alone could not tell a written "0" from a
    // missing value that defaults to false.
    EXPECT_EQ(FParameters->GetString(QStringLiteral("poczta.0.kopia")), QStringLiteral("0"));
    EXPECT_FALSE(StoredAccount().CopyToSelf);
}

TEST_F(ProgramSettings, AnAdministratorSetsTheServersAccessToken)
{
    TfrmProgramSettings &form = Open(Options());
    EXPECT_TRUE(PageShown(form, QStringLiteral("Serwer QVR")));
    EXPECT_EQ(form.ServerToken()->echoMode(), QLineEdit::Password);
    EXPECT_THAT(form.ServerHint()->text(),
                testing::Not(Includes(QStringLiteral("Token zapisany"))));
    // The build of the tests names no server, and the hint says what that means.
    EXPECT_THAT(form.ServerHint()->text(),
                Includes(QStringLiteral("nie ma ustawionego adresu serwera QVR")));
    // The spaces around the token are typed on purpose: two before and one after must be gone from
    // the stored value.
    TypeInto(form.ServerToken(), QStringLiteral("  zeton-123 "));
    ASSERT_TRUE(ClickSave()) << form.StatusText().toStdString();
    QString error;
    EXPECT_EQ(TAppServerConfig::LoadAccessToken(FParameters.get(), error),
              QStringLiteral("zeton-123"));
    EXPECT_TRUE(form.ServerToken()->text().isEmpty());

    // Opened again the field is empty; saving without typing keeps the stored token.
    TfrmProgramSettings &again = Open(Options());
    EXPECT_TRUE(again.ServerToken()->text().isEmpty());
    EXPECT_THAT(
        again.ServerHint()->text(),
        Includes(QStringLiteral(" Token zapisany - wpisz go tylko, gdy chcesz go zmienić.")));
    ASSERT_TRUE(ClickSave()) << again.StatusText().toStdString();
    EXPECT_EQ(TAppServerConfig::LoadAccessToken(FParameters.get(), error),
              QStringLiteral("zeton-123"));

    // Someone else sees the page but cannot change the token.
    CurrentUserIsAdmin = false;
    // CanEditBackup is still true in these options, so the token field follows CurrentUserIsAdmin
    // and not the right to edit backups.
    TfrmProgramSettings &other = Open(Options());
    EXPECT_FALSE(other.ServerToken()->isEnabled());
    EXPECT_THAT(other.ServerHint()->text(),
                Includes(QStringLiteral(" Token zmienia administrator programu.")));
}

TEST_F(ProgramSettings, BackupNowMakesABackupWithTheSettingsAsTyped)
{
    // A folder of its own, apart from the default one, so that a file found in it shows that the
    // typed path was used.
    TTestFolder backups;
    int windows = 0;
    // Replaces the blocking run of the backup window. It shows the window, waits until the backup
    // has finished and then until the window has closed by itself, and returns its result as a
    // modal run would. The counter shows that one click opens one window.
    TfrmDbAutoBackup::Exec = [&windows](TfrmDbAutoBackup &AForm) {
        ++windows;
        AForm.setModal(true);
        AForm.show();
        EXPECT_TRUE(QTest::qWaitFor([&AForm] { return AForm.IsFinished(); }, 60000));
        EXPECT_TRUE(QTest::qWaitFor([&AForm] { return !AForm.isVisible(); }, 60000));
        return AForm.result();
    };
    DbBackupAdministratorCheck = [] { return true; };
    TfrmProgramSettings &form = Open(Options());
    TypeInto(form.BackupDirectoryEdit(), backups.Path());
    QTest::mouseClick(form.BackupNowButton(), Qt::LeftButton);
    // Both hooks outlive the test, and the first refers to the local counter, so they are cleared
    // right after the click and before the checks.
    TfrmDbAutoBackup::Exec = nullptr;
    DbBackupAdministratorCheck = nullptr;
    EXPECT_EQ(windows, 1);
    EXPECT_FALSE(form.StatusIsError()) << form.StatusText().toStdString();
    EXPECT_FALSE(form.StatusText().isEmpty());
    EXPECT_EQ(QDir(backups.Path()).entryList(QDir::Files).size(), 1);
    EXPECT_FALSE(form.BackupLastLabel()->text().startsWith(QStringLiteral("Nie można")));
    // Nothing is saved by the backup command.
    EXPECT_FALSE(FParameters->Exists(QStringLiteral("kopia_katalog")));
}
