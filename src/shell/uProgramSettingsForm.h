#pragma once

#include "uMailSettings.h"

#include <database/uDbAutoBackup.h>
#include <database/uDbConnectionConfig.h>
#include <framework/uAppCodeForm.h>
#include <framework/uAppTheme.h>

#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TProgramParameters;

// What the caller lets the settings window show and change. Without parameters only the
// appearance is shown.
struct TProgramSettingsOptions
{
    TProgramParameters *Parameters = nullptr;
    TDbConnectionParams ConnectionParams;
    bool CanEditBackup = false;
    // Asked right before what only an administrator changes is saved: the right as it is
    // stored now, so that one taken away on another computer while the window was open counts.
    // Without it, the login's copy of the account decides.
    std::function<bool()> StillAdministrator;
    // The groups of the white list, the business registries and the exchange rates belong to
    // features this program does not have; nothing here turns them on.
    bool WhiteList = false;
    bool CanEditWhiteList = false;
    bool Registries = false;
    bool CanEditRegistries = false;
    bool ExchangeRates = false;
    bool CanEditExchangeRates = false;
};

using TProgramSettingsBackupFunc = std::function<TDbAutoBackupResult(
    const TDbConnectionParams &AParams, const TDbAutoBackupSettings &ASettings)>;

// The window "Parametry programu": window scale, appearance and idle close of this computer,
// and the automatic backup and the program's mail account kept in the database.
class TfrmProgramSettings : public TAppCodeForm
{
    Q_OBJECT

public:
    explicit TfrmProgramSettings(QWidget *AOwner = nullptr);
    ~TfrmProgramSettings() override;

    // True when the window was closed by a successful save.
    static bool Execute(const TProgramSettingsOptions &AOptions = TProgramSettingsOptions());
    // Runs the prepared window modally (exec when empty); tests answer here instead.
    static inline std::function<int(TfrmProgramSettings &AForm)> Exec;

    void Initialize(const TProgramSettingsOptions &AOptions);
    bool Save();
    bool SendMailTest();
    void RefreshLastBackup();
    void BackupNow();

    const TProgramSettingsOptions &Options() const { return FOptions; }
    int SelectedScale() const;
    TAppThemeMode SelectedTheme() const;
    TDbAutoBackupSettings BackupSettings() const;
    TMailSettings MailSettings() const;
    bool IsBackupShown() const { return FBackupShown; }
    bool IsMailShown() const { return FMailShown; }
    bool WasSaved() const { return FSaved; }

    // Runs the backup of "Wykonaj kopię teraz" (the automatic backup's window).
    TProgramSettingsBackupFunc RunBackup;

    QComboBox *ScaleCombo() const { return FcbScale; }
    QComboBox *ThemeCombo() const { return FThemeCombo; }
    QSpinBox *IdleSpin() const { return FIdleSpin; }
    QTabWidget *Pages() const;
    QCheckBox *BackupEnabledCheck() const { return FchkBackupEnabled; }
    QComboBox *BackupFrequencyCombo() const { return FcbBackupFrequency; }
    QLineEdit *BackupDirectoryEdit() const { return FedBackupDirectory; }
    QCheckBox *BackupZipCheck() const { return FchkBackupZip; }
    QSpinBox *BackupKeepCountSpin() const { return FseBackupKeepCount; }
    QSpinBox *BackupReminderSpin() const { return FseBackupReminderDays; }
    QLabel *BackupHintLabel() const { return FlblBackupHint; }
    QLabel *BackupLastLabel() const { return FlblBackupLast; }
    QPushButton *BackupNowButton() const { return FbtnBackupNow; }
    QLineEdit *MailHost() const { return FMailHost; }
    QSpinBox *MailPort() const { return FMailPort; }
    QCheckBox *MailSsl() const { return FMailSsl; }
    QLineEdit *MailUser() const { return FMailUser; }
    QLineEdit *MailPassword() const { return FMailPassword; }
    QLineEdit *MailFrom() const { return FMailFrom; }
    QLineEdit *MailFromName() const { return FMailFromName; }
    QPushButton *MailTestButton() const { return FMailTestButton; }
    QLabel *MailHint() const { return FMailHint; }
    QLineEdit *ServerToken() const { return FServerToken; }
    QLabel *ServerHint() const { return FServerHint; }
    QPushButton *SaveButton() const { return FbtnSave; }

    void ThemeChanged() override;
    // The first setting of the first page, not the row of tabs above it.
    QWidget *InitialFocusControl() const override;

private:
    void BuildAppearance(TAppLayoutGroup *APage);
    void BuildBackup(TAppLayoutGroup *APage);
    void BuildMail(TAppLayoutGroup *APage);
    void PutBackupSettings(const TDbAutoBackupSettings &ASettings);
    void UpdateBackupEnabling();
    void LoadMail();
    void BuildServer(TAppLayoutGroup *APage);
    void LoadServer();
    void LoadBackup();
    bool CheckBackupSettings();
    bool CheckMailSettings();
    void ShowPage(TAppLayoutGroup *APage, bool AVisible);
    void FocusOnPage(QWidget *AControl);
    void FitHeight();
    bool UsesStoredPassword() const;
    QString SummaryText() const;

    TProgramSettingsOptions FOptions;
    bool FBackupShown = false;
    bool FZipShown = false;
    bool FMailShown = false;
    bool FSaved = false;
    bool FFilling = false;
    // The stored account as loaded: its password is used only with the server and user it
    // was saved for, and what the window does not show is written back unchanged.
    TMailSettings FMailStored;
    QString FMailStoredPassword;

    TAppLayoutGroup *FPages = nullptr;
    TAppLayoutGroup *FgrpAppearance = nullptr;
    TAppLayoutGroup *FgrpBackup = nullptr;
    TAppLayoutGroup *FMailGroup = nullptr;
    QComboBox *FcbScale = nullptr;
    QComboBox *FThemeCombo = nullptr;
    QSpinBox *FIdleSpin = nullptr;
    QLabel *FlblScaleHint = nullptr;
    QCheckBox *FchkBackupEnabled = nullptr;
    QComboBox *FcbBackupFrequency = nullptr;
    QLineEdit *FedBackupDirectory = nullptr;
    QCheckBox *FchkBackupZip = nullptr;
    QSpinBox *FseBackupKeepCount = nullptr;
    QSpinBox *FseBackupReminderDays = nullptr;
    QLabel *FlblBackupHint = nullptr;
    QLabel *FlblBackupLast = nullptr;
    QPushButton *FbtnBackupNow = nullptr;
    QLineEdit *FMailHost = nullptr;
    QSpinBox *FMailPort = nullptr;
    QCheckBox *FMailSsl = nullptr;
    QLineEdit *FMailUser = nullptr;
    QLineEdit *FMailPassword = nullptr;
    QLineEdit *FMailFrom = nullptr;
    QLineEdit *FMailFromName = nullptr;
    QPushButton *FMailTestButton = nullptr;
    QLabel *FMailHint = nullptr;
    // The access token of the maker's server: like the mail password, never shown.
    TAppLayoutGroup *FServerGroup = nullptr;
    QLineEdit *FServerToken = nullptr;
    QLabel *FServerHint = nullptr;
    QPushButton *FbtnSave = nullptr;
};
