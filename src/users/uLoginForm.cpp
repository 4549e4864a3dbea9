#include "uLoginForm.h"

#include <framework/uAppFormFit.h>
#include <framework/uAppFormHeader.h>
#include <framework/uAppGuard.h>
#include <framework/uAppIcons.h>
#include <framework/uAppLogo.h>
#include <framework/uAppPlainText.h>
#include <framework/uAppScale.h>
#include <framework/uAppStatusLabel.h>
#include <framework/uAppTheme.h>
#include <framework/uAppWindowHeader.h>
#include <framework/uAppWindows.h>
#include <framework/uFormat.h>
#include <framework/uLogger.h>
#include <framework/uStringUtils.h>

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <vector>

namespace {

constexpr int ClientWidth = 480;
constexpr int ClientHeight = 372;

const QString DefaultTitle = QStringLiteral("QVR Software");

QPushButton *NewButton(QWidget *AParent, const QString &AName, const QString &ACaption,
                       TAppIcon AIcon)
{
    auto *button = new QPushButton(ACaption, AParent);
    button->setObjectName(AName);
    // Enter presses the button that has the focus; elsewhere in the window it logs in.
    button->setAutoDefault(true);
    TAppIcons::LoadGlyph(button, AIcon, 16);
    return button;
}

QLineEdit *NewEdit(QWidget *AParent, const QString &AName, bool AMasked)
{
    auto *edit = new QLineEdit(AParent);
    edit->setObjectName(AName);
    if (AMasked)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

} // namespace

TfrmLogin::TfrmLogin(QWidget *AParent)
    : QDialog(AParent)
{
    ClearUser(FUser);
    TAppTheme::Initialize();
    setObjectName(QStringLiteral("frmLogin"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Logowanie"));
    setSizeGripEnabled(false);
    // The first window of the start: its controls are made at the window scale, instead of
    // being measured at 100 % and measured again once scaled.
    TAppScale::Initialize();
    TAppScale::PrepareFont(this);
    // The fonts may still be being read when the window is made; its buttons' glyphs need
    // none and are drawn meanwhile, instead of at the first paint.
    TAppIcons::PrepareGlyph(this, aiLogin, 16);
    TAppIcons::PrepareGlyph(this, aiCancel, 16);
    BuildControls();
    TAppTheme::AddListener(this, &TfrmLogin::ThemeChanged);

    SetProgramTitle(TAppWindows::ApplicationTitle());
    ShowStatus(QString(), false);

    FLoadingScale = true;
    TAppScale::FillItems(FcbScale);
    FcbScale->setCurrentIndex(TAppScale::IndexOf(TAppScale::Current()));
    FLoadingScale = false;
    UpdateOptions();
    // Scaled before it is measured, for the same reason.
    TAppScale::ApplyTo(this);
    // The showing gives the header the form of every window's header (no logo, a smaller
    // title); given now, the window is measured once in that form instead of once with the
    // large title and again when the showing changes it.
    TAppFormHeader::Sync(this);
    // The sizing rules of the fitting at the showing, applied now: the window is measured with
    // the sizes they give its controls and is not widened and fitted once more at the showing.
    TAppFormFit::ApplySizingRules(this);
    // A dialog border: the program sizes the window to what it shows, the user does not. The
    // scroll area's own hint stops at a few dozen characters; the content's preferred width
    // is what the fitting gives the window.
    const int scale = TAppScale::FormScale(this);
    const int contentWidth = TAppFormFit::ContentPreferred(this).width();
    setFixedSize(
        QSize(TAppScale::Scaled(ClientWidth, scale), TAppScale::Scaled(ClientHeight, scale))
            .expandedTo(sizeHint())
            .expandedTo(QSize(contentWidth, 0)));
}

TfrmLogin::~TfrmLogin()
{
    TAppTheme::RemoveListener(this, &TfrmLogin::ThemeChanged);
}

void TfrmLogin::BuildControls()
{
    QScrollArea *main = TAppFormFit::CreateMainLayout(this);
    QWidget *content = main->widget();
    content->setMinimumWidth(ClientWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    TAppWindowHeaderOptions headerOptions;
    headerOptions.PictureName = QStringLiteral("imgLogo");
    headerOptions.Picture = TAppLogo::CreateImage();
    headerOptions.PictureSize = 52;
    headerOptions.Text = QStringLiteral("Zaloguj się do programu");
    headerOptions.TextSpacing = 2;
    const TAppWindowHeader header = TAppWindowHeader::Build(content, headerOptions);
    FimgLogo = header.Picture;
    FlblTitle = header.Title;
    FlblSubtitle = header.Text;
    header.Texts->addStretch(1);
    column->addLayout(header.Layout);

    FgrpCredentials = new QGroupBox(QStringLiteral("Logowanie"), content);
    FgrpCredentials->setObjectName(QStringLiteral("grpCredentials"));
    auto *credentials = new QFormLayout(FgrpCredentials);

    FRememberedGroup = new QWidget(FgrpCredentials);
    FRememberedGroup->setObjectName(QStringLiteral("grpRemembered"));
    auto *remembered = new QHBoxLayout(FRememberedGroup);
    remembered->setContentsMargins(0, 0, 0, 0);
    FRememberedButton =
        NewButton(FRememberedGroup, QStringLiteral("btnRemembered"), QString(), aiLogin);
    FRememberedButton->setFixedSize(200, 32);
    connect(FRememberedButton, &QPushButton::clicked, this, [this] {
        GuardSlot([this](const QString &AText) { ShowStatus(AText, true); },
                  [this] { TryRememberedLogin(); });
    });
    remembered->addWidget(FRememberedButton);
    FForgetButton = NewButton(FRememberedGroup, QStringLiteral("btnForget"),
                              QStringLiteral("Zapomnij"), aiDelete);
    FForgetButton->setFixedSize(110, 32);
    FForgetButton->setToolTip(QStringLiteral("Usuń zapamiętane logowanie z tego komputera"));
    connect(FForgetButton, &QPushButton::clicked, this, &TfrmLogin::ForgetClicked);
    remembered->addWidget(FForgetButton);
    remembered->addStretch(1);
    credentials->addRow(FRememberedGroup);

    FedLogin = NewEdit(FgrpCredentials, QStringLiteral("edLogin"), false);
    FedLogin->setMaxLength(50);
    credentials->addRow(QStringLiteral("Login:"), FedLogin);
    FedPassword = NewEdit(FgrpCredentials, QStringLiteral("edPassword"), true);
    credentials->addRow(QStringLiteral("Hasło:"), FedPassword);

    FOptionsRow = new QWidget(FgrpCredentials);
    FOptionsRow->setObjectName(QStringLiteral("grpOptions"));
    auto *options = new QHBoxLayout(FOptionsRow);
    options->setContentsMargins(0, 0, 0, 0);
    FRememberCheck =
        new QCheckBox(QStringLiteral("Zapamiętaj mnie na tym komputerze"), FOptionsRow);
    FRememberCheck->setObjectName(QStringLiteral("chkRemember"));
    FRememberCheck->setToolTip(QStringLiteral(
        "Następne logowanie na tym komputerze bez hasła (przycisk „Zaloguj jako …”); ważne 30 dni od ostatniego użycia, do zmiany hasła albo „Zapomnij”. Nie zaznaczaj na komputerze używanym przez inne osoby."));
    options->addWidget(FRememberCheck);
    options->addStretch(1);
    FResetButton = new QPushButton(QStringLiteral("Nie pamiętam hasła"), FOptionsRow);
    FResetButton->setObjectName(QStringLiteral("btnReset"));
    FResetButton->setFlat(true);
    FResetButton->setFixedSize(150, 26);
    FResetButton->setFocusPolicy(Qt::StrongFocus);
    FResetButton->setToolTip(
        QStringLiteral("Nowe hasło kodem wysłanym na adres e-mail użytkownika"));
    connect(FResetButton, &QPushButton::clicked, this, [this] {
        GuardSlot([this](const QString &AText) { ShowStatus(AText, true); },
                  [this] { TryResetPassword(); });
    });
    options->addWidget(FResetButton);
    credentials->addRow(FOptionsRow);

    auto *appearance = new QWidget(FgrpCredentials);
    appearance->setObjectName(QStringLiteral("grpAppearance"));
    auto *appearanceRow = new QHBoxLayout(appearance);
    appearanceRow->setContentsMargins(0, 0, 0, 0);
    FcbScale = new QComboBox(appearance);
    FcbScale->setObjectName(QStringLiteral("cbScale"));
    FcbScale->setToolTip(QStringLiteral("Wielkość okien programu - zapamiętana przy użytkowniku"));
    connect(FcbScale, &QComboBox::currentIndexChanged, this, &TfrmLogin::ScaleSelected);
    appearanceRow->addWidget(FcbScale);
    FThemeItem = new QWidget(appearance);
    FThemeItem->setObjectName(QStringLiteral("liTheme"));
    auto *themeRow = new QHBoxLayout(FThemeItem);
    themeRow->setContentsMargins(0, 0, 0, 0);
    auto *themeCaption = new QLabel(QStringLiteral("Wygląd:"), FThemeItem);
    themeRow->addWidget(themeCaption);
    FThemeCombo = new QComboBox(FThemeItem);
    FThemeCombo->setObjectName(QStringLiteral("cbTheme"));
    FThemeCombo->setFixedWidth(130);
    FThemeCombo->setToolTip(QStringLiteral(
        "Wygląd programu: jak w Windows, jasny lub ciemny - zapamiętany na tym komputerze"));
    themeCaption->setBuddy(FThemeCombo);
    themeRow->addWidget(FThemeCombo);
    appearanceRow->addWidget(FThemeItem);
    appearanceRow->addStretch(1);
    credentials->addRow(QStringLiteral("Wielkość okien:"), appearance);
    FLoadingTheme = true;
    TAppTheme::FillModes(FThemeCombo);
    FLoadingTheme = false;
    SelectCurrentTheme();
    connect(FThemeCombo, &QComboBox::currentIndexChanged, this, &TfrmLogin::ThemeSelected);
    column->addWidget(FgrpCredentials);

    FgrpChangePassword = new QGroupBox(QStringLiteral("Zmiana hasła"), content);
    FgrpChangePassword->setObjectName(QStringLiteral("grpChangePassword"));
    auto *change = new QFormLayout(FgrpChangePassword);
    FlblChangeInfo = new QLabel(FgrpChangePassword);
    FlblChangeInfo->setObjectName(QStringLiteral("lblChangeInfo"));
    FlblChangeInfo->setTextFormat(Qt::PlainText);
    FlblChangeInfo->setWordWrap(true);
    change->addRow(FlblChangeInfo);
    FedNewPassword = NewEdit(FgrpChangePassword, QStringLiteral("edNewPassword"), true);
    change->addRow(QStringLiteral("Nowe hasło:"), FedNewPassword);
    FedNewPasswordConfirm =
        NewEdit(FgrpChangePassword, QStringLiteral("edNewPasswordConfirm"), true);
    change->addRow(QStringLiteral("Powtórz hasło:"), FedNewPasswordConfirm);
    FgrpChangePassword->hide();
    column->addWidget(FgrpChangePassword);
    column->addStretch(1);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(6);
    FlblStatus = new TAppStatusLabel(content);
    footer->addWidget(FlblStatus, 1);
    FbtnLogin = NewButton(content, QStringLiteral("btnLogin"), QStringLiteral("Zaloguj"), aiLogin);
    FbtnLogin->setDefault(true);
    FbtnLogin->setAutoDefault(true);
    FbtnLogin->setFixedSize(110, 32);
    connect(FbtnLogin, &QPushButton::clicked, this, &TfrmLogin::LoginClicked);
    footer->addWidget(FbtnLogin, 0, Qt::AlignBottom);
    FbtnCancel =
        NewButton(content, QStringLiteral("btnCancel"), QStringLiteral("Anuluj"), aiCancel);
    FbtnCancel->setFixedSize(110, 32);
    connect(FbtnCancel, &QPushButton::clicked, this, &TfrmLogin::CancelClicked);
    footer->addWidget(FbtnCancel, 0, Qt::AlignBottom);
    column->addLayout(footer);

    setTabOrder(FRememberedButton, FForgetButton);
    setTabOrder(FForgetButton, FedLogin);
    setTabOrder(FedLogin, FedPassword);
    setTabOrder(FedPassword, FRememberCheck);
    setTabOrder(FRememberCheck, FResetButton);
    setTabOrder(FResetButton, FcbScale);
    setTabOrder(FcbScale, FThemeCombo);
    setTabOrder(FThemeCombo, FedNewPassword);
    setTabOrder(FedNewPassword, FedNewPasswordConfirm);
    setTabOrder(FedNewPasswordConfirm, FbtnLogin);
    setTabOrder(FbtnLogin, FbtnCancel);

    FtmrClose = new QTimer(this);
    FtmrClose->setObjectName(QStringLiteral("tmrClose"));
    FtmrClose->setInterval(1000);
    connect(FtmrClose, &QTimer::timeout, this, &TfrmLogin::CountdownTick);
}

TLoginOutcome TfrmLogin::Execute(TUserRepository *ARepository, TUser &AUser,
                                 const QString &AProgramTitle,
                                 const std::function<void(TfrmLogin &AForm)> &AConfigure)
{
    ClearUser(AUser);
    TAppTheme::Initialize();
    TfrmLogin form;
    if (ARepository)
        form.UseRepository(ARepository);
    if (!AProgramTitle.isEmpty())
        form.SetProgramTitle(AProgramTitle);
    if (AConfigure)
        AConfigure(form);
    if (Exec)
        Exec(form);
    else
        form.exec();
    TLoginOutcome outcome = form.Outcome();
    if (outcome == loPending)
        outcome = loCancelled;
    if (outcome == loSuccess)
        AUser = form.User();
    return outcome;
}

TLoginOutcome TfrmLogin::ExecuteChangePassword(TUserRepository *ARepository, const TUser &AUser,
                                               const QString &AProgramTitle)
{
    TUser ignored;
    return Execute(ARepository, ignored, AProgramTitle, [&AUser](TfrmLogin &AForm) {
        AForm.SetInitialLogin(AUser.Login);
        AForm.SetChangePasswordMode(true);
    });
}

void TfrmLogin::UseRepository(TUserRepository *ARepository)
{
    if (!ARepository)
        throw EArgumentError(QStringLiteral("Okno logowania wymaga repozytorium użytkowników."));
    AuthenticateFunc = [ARepository](const QString &ALogin, const QString &APassword,
                                     TUser &AUser) {
        return ARepository->VerifyLogin(ALogin, APassword, AUser);
    };
    StoreLoginProc = [ARepository](const TUser &AUser) { ARepository->StoreLogin(AUser); };
    ChangePasswordProc = [ARepository](int AUserId, const QString &ANewPassword) {
        ARepository->ChangePassword(AUserId, ANewPassword);
    };
    SaveScaleProc = [ARepository](int AUserId, int AScale) {
        ARepository->SetWindowScale(AUserId, AScale);
    };
}

void TfrmLogin::ShowStatus(const QString &AText, bool AIsError)
{
    FlblStatus->SetStatus(AText, AIsError ? TAppStatusKind::Error : TAppStatusKind::Info);
}

bool TfrmLogin::StatusIsError() const
{
    return FlblStatus->Kind() == TAppStatusKind::Error;
}

QString TfrmLogin::StatusText() const
{
    return FlblStatus->text();
}

QWidget *TfrmLogin::RememberCheckItem() const
{
    return FRememberCheck;
}

QWidget *TfrmLogin::ResetItem() const
{
    return FResetButton;
}

int TfrmLogin::RemainingAttempts() const
{
    return FAttempts.Remaining();
}

bool TfrmLogin::TryLogin()
{
    if (FStage != lsCredentials || FBusy)
        return false;
    const QString login = TStringUtils::Trim(FedLogin->text());
    if (login.isEmpty()) {
        ShowStatus(QStringLiteral("Podaj login."), true);
        Focus(FedLogin);
        return false;
    }
    if (!AuthenticateFunc)
        throw EUserError(
            QStringLiteral("Okno logowania nie ma ustawionego sprawdzania hasła (UseRepository)."));
    // The password's derivation reads the user only; its write waits for the database's check
    // in the engine, and nothing of the answer is acted on before the check has answered.
    if (!FDataReady && BeginDataCheckProc)
        BeginDataCheckProc();

    TUser user;
    TLoginResult result = lrUnknownUser;
    try {
        result = AuthenticateFunc(login, FedPassword->text(), user);
    } catch (...) {
        // A file the check refuses refuses the login's write too: the refusal ends the window.
        if (!DataReady())
            return false;
        const QString message = TAppGuard::ErrorText(std::current_exception());
        TLogger::ErrorFmt(QStringLiteral("Błąd podczas logowania użytkownika %s: %s"),
                          {login, message});
        ShowStatus(QStringLiteral("Nie można sprawdzić hasła: ") + message, true);
        return false;
    }
    if (!DataReady())
        return false;

    if (result != lrSuccess) {
        FedPassword->clear();
        if (FAttempts.CountFailure(login, result)) {
            LockOut();
        } else {
            ShowStatus(FAttempts.FailureText(result), true);
            Focus(FedPassword);
        }
        return false;
    }

    // The check of the user's session may wait for another program to give it up, which
    // needs to write: it runs before, and outside, the login's own transaction.
    if (!FChangePasswordMode && CheckUserFunc) {
        QString message;
        if (!CheckUser(user, message)) {
            FedPassword->clear();
            ShowStatus(message, true);
            Focus(FedLogin);
            return false;
        }
    }
    const auto writes = [this, &user] {
        if (StoreLoginProc)
            StoreLoginProc(user);
        if (!FChangePasswordMode)
            TLogger::InfoFmt(QStringLiteral("Zalogowano użytkownika %s."), {user.Login});
    };
    try {
        if (WriteTogetherProc)
            WriteTogetherProc(writes);
        else
            writes();
    } catch (...) {
        const QString error = TAppGuard::ErrorText(std::current_exception());
        TLogger::ErrorFmt(QStringLiteral("Błąd podczas logowania użytkownika %s: %s"),
                          {login, error});
        ShowStatus(QStringLiteral("Nie można sprawdzić hasła: ") + error, true);
        return false;
    }

    FUser = user;
    FUsedRemembered = false;
    if (FUser.MustChangePassword || FChangePasswordMode)
        EnterChangeStage();
    else
        Finish(loSuccess);
    return true;
}

bool TfrmLogin::CheckUser(const TUser &AUser, QString &AMessage)
{
    AMessage.clear();
    return WhileBusy([this, &AUser, &AMessage] { return CheckUserFunc(AUser, AMessage); });
}

bool TfrmLogin::DataReady()
{
    if (FDataReady || !DataReadyFunc)
        return true;
    if (!WhileBusy(DataReadyFunc)) {
        Finish(loRefused);
        return false;
    }
    FDataReady = true;
    return true;
}

bool TfrmLogin::WhileBusy(const std::function<bool()> &ACall)
{
    const std::vector<QWidget *> buttons = {FbtnLogin, FbtnCancel, FRememberedButton, FForgetButton,
                                            FResetButton};
    std::vector<bool> enabled;
    for (QWidget *button : buttons) {
        enabled.push_back(button->isEnabled());
        button->setEnabled(false);
    }
    FBusy = true;
    struct TRestore
    {
        TfrmLogin *Form;
        const std::vector<QWidget *> &Buttons;
        const std::vector<bool> &Enabled;
        ~TRestore()
        {
            Form->FBusy = false;
            for (size_t i = 0; i < Buttons.size(); ++i)
                Buttons[i]->setEnabled(Enabled[i]);
        }
    } restore{this, buttons, enabled};
    return ACall();
}

void TfrmLogin::EnterChangeStage()
{
    FStage = lsChangePassword;
    UpdateOptions();
    FgrpCredentials->hide();
    FgrpChangePassword->show();
    FlblSubtitle->setText(QStringLiteral("Ustaw nowe hasło"));
    FlblChangeInfo->setText(Format(
        FChangePasswordMode
            ? QStringLiteral("Podaj nowe hasło użytkownika %s.")
            : QStringLiteral("Użytkownik %s musi ustawić nowe hasło przed rozpoczęciem pracy."),
        {UserDisplayName(FUser)}));
    FbtnLogin->setText(QStringLiteral("Zapisz"));
    TAppIcons::LoadGlyph(FbtnLogin, aiSave, 16);
    ShowStatus(QStringLiteral("Wymagana zmiana hasła."), false);
    Refit();
    Focus(FedNewPassword);
}

bool TfrmLogin::TryChangePassword()
{
    if (FStage != lsChangePassword || FBusy)
        return false;
    const QString password = FedNewPassword->text();
    const TUserValidationResult check = ValidatePassword(password, FedNewPasswordConfirm->text());
    if (HasValidationError(check)) {
        ShowStatus(check.Message, true);
        Focus(check.Field == ufPasswordConfirm ? FedNewPasswordConfirm : FedNewPassword);
        return false;
    }
    if (VerifyUserPassword(FUser, password)) {
        ShowStatus(QStringLiteral("Nowe hasło musi być inne niż dotychczasowe."), true);
        Focus(FedNewPassword);
        return false;
    }
    if (!ChangePasswordProc)
        throw EUserError(
            QStringLiteral("Okno logowania nie ma ustawionego zapisu hasła (UseRepository)."));
    try {
        ChangePasswordProc(FUser.Id, password);
    } catch (...) {
        const QString message = TAppGuard::ErrorText(std::current_exception());
        TLogger::ErrorFmt(QStringLiteral("Nie udało się zmienić hasła użytkownika %s: %s"),
                          {FUser.Login, message});
        ShowStatus(QStringLiteral("Nie udało się zapisać hasła: ") + message, true);
        return false;
    }
    FUser.MustChangePassword = false;
    TLogger::InfoFmt(FChangePasswordMode
                         ? QStringLiteral("Użytkownik %s zmienił hasło.")
                         : QStringLiteral("Użytkownik %s zmienił hasło przy logowaniu."),
                     {FUser.Login});
    Finish(loSuccess);
    return true;
}

void TfrmLogin::LockOut()
{
    FStage = lsFinished;
    FOutcome = loLocked;
    for (QWidget *control :
         std::initializer_list<QWidget *>{FedLogin, FedPassword, FbtnLogin, FRememberedButton,
                                          FForgetButton, FRememberCheck, FResetButton})
        control->setEnabled(false);
    FbtnCancel->setText(QStringLiteral("Zamknij"));
    ShowStatus(FAttempts.CountdownText(), true);
    FtmrClose->start(CloseTickMs);
}

void TfrmLogin::CountdownTick()
{
    if (!FAttempts.Tick()) {
        ShowStatus(FAttempts.CountdownText(), true);
        return;
    }
    FtmrClose->stop();
    done(AbortResult);
}

void TfrmLogin::Finish(TLoginOutcome AOutcome)
{
    FStage = lsFinished;
    FOutcome = AOutcome;
    if (AOutcome == loSuccess) {
        ApplyUserScale();
        RememberUser();
    }
    done(AOutcome == loSuccess ? QDialog::Accepted : QDialog::Rejected);
}

void TfrmLogin::ApplyUserScale()
{
    if (FChangePasswordMode || FUser.Id == 0)
        return;
    try {
        if (FScaleChosen) {
            FUser.WindowScale = TAppScale::Current();
            if (SaveScaleProc)
                SaveScaleProc(FUser.Id, FUser.WindowScale);
        } else if (IsValidWindowScale(FUser.WindowScale)
                   && FUser.WindowScale != TAppScale::Current()) {
            TAppScale::SetScale(FUser.WindowScale, true);
        }
    } catch (...) {
        TLogger::WarningFmt(QStringLiteral("Nie udało się zapisać skali okien użytkownika %s: %s"),
                            {FUser.Login, TAppGuard::ErrorText(std::current_exception())});
    }
}

void TfrmLogin::RememberUser()
{
    if (FChangePasswordMode || FUsedRemembered || FUser.Id == 0 || !FRememberUserProc
        || !FRememberCheck->isChecked())
        return;
    try {
        FRememberUserProc(FUser);
        TLogger::InfoFmt(QStringLiteral("Zapamiętano logowanie użytkownika %s na tym komputerze."),
                         {FUser.Login});
    } catch (...) {
        TLogger::WarningFmt(QStringLiteral("Nie udało się zapamiętać logowania użytkownika %s: %s"),
                            {FUser.Login, TAppGuard::ErrorText(std::current_exception())});
    }
}

void TfrmLogin::SetRemembered(const QString &ALogin, const QString &ADisplayName)
{
    FRememberedLogin = TStringUtils::Trim(ALogin);
    FRememberedName = TStringUtils::Trim(ADisplayName);
    if (FRememberedName.isEmpty())
        FRememberedName = FRememberedLogin;
    if (!FRememberedLogin.isEmpty() && TStringUtils::Trim(FedLogin->text()).isEmpty()
        && !FChangePasswordMode)
        FedLogin->setText(FRememberedLogin);
    UpdateOptions();
}

bool TfrmLogin::TryRememberedLogin()
{
    if (FStage != lsCredentials || FChangePasswordMode || FBusy || FRememberedName.isEmpty()
        || !FRememberedAuthenticateFunc)
        return false;
    if (!DataReady())
        return false;
    TUser user;
    TLoginResult result = lrRememberExpired;
    try {
        result = FRememberedAuthenticateFunc(user);
    } catch (...) {
        const QString message = TAppGuard::ErrorText(std::current_exception());
        TLogger::ErrorFmt(QStringLiteral("Błąd logowania zapamiętanym użytkownikiem %s: %s"),
                          {FRememberedLogin, message});
        ShowStatus(QStringLiteral("Nie można zalogować zapamiętanym użytkownikiem: ") + message,
                   true);
        return false;
    }
    if (result != lrSuccess) {
        TLogger::WarningFmt(QStringLiteral("Zapamiętane logowanie użytkownika %s odrzucone (%s)."),
                            {FRememberedLogin, result == lrInactive
                                                   ? QStringLiteral("konto nieaktywne")
                                                   : QStringLiteral("wygasło albo cofnięte")});
        ForgetRemembered();
        ShowStatus(TUserRepository::LoginResultText(result), true);
        FocusCredentials();
        return false;
    }
    if (CheckUserFunc) {
        QString message;
        if (!CheckUser(user, message)) {
            ShowStatus(message, true);
            return false;
        }
    }
    FUser = user;
    FUsedRemembered = true;
    TLogger::InfoFmt(
        QStringLiteral("Zalogowano użytkownika %s (zapamiętane logowanie na tym komputerze)."),
        {FUser.Login});
    if (FUser.MustChangePassword)
        EnterChangeStage();
    else
        Finish(loSuccess);
    return true;
}

void TfrmLogin::ForgetRemembered()
{
    if (ForgetUserProc) {
        try {
            ForgetUserProc();
        } catch (...) {
            TLogger::WarningFmt(
                QStringLiteral("Nie udało się usunąć zapamiętanego logowania %s: %s"),
                {FRememberedLogin, TAppGuard::ErrorText(std::current_exception())});
        }
    }
    FRememberedName.clear();
    UpdateOptions();
}

void TfrmLogin::ForgetClicked()
{
    if (FBusy || !DataReady())
        return;
    ForgetRemembered();
    ShowStatus(QStringLiteral("Usunięto zapamiętane logowanie z tego komputera."), false);
    FocusCredentials();
}

bool TfrmLogin::TryResetPassword()
{
    if (FStage != lsCredentials || FChangePasswordMode || FBusy || !FResetPasswordFunc)
        return false;
    if (!DataReady())
        return false;
    QString login = TStringUtils::Trim(FedLogin->text());
    const QString typed = login;
    try {
        if (!FResetPasswordFunc(login))
            return false;
    } catch (...) {
        const QString message = TAppGuard::ErrorText(std::current_exception());
        TLogger::ErrorFmt(QStringLiteral("Błąd resetu hasła (login: %s): %s"), {typed, message});
        ShowStatus(QStringLiteral("Nie można ustawić nowego hasła: ") + message, true);
        return false;
    }
    FedLogin->setText(login);
    FedPassword->clear();
    FAttempts.Reset();
    ShowStatus(QStringLiteral("Ustawiono nowe hasło - zaloguj się nowym hasłem."), false);
    Focus(FedPassword);
    return true;
}

void TfrmLogin::LoginClicked()
{
    GuardSlot([this](const QString &AText) { ShowStatus(AText, true); },
              [this] {
                  if (FStage == lsCredentials)
                      TryLogin();
                  else if (FStage == lsChangePassword)
                      TryChangePassword();
              });
}

void TfrmLogin::CancelClicked()
{
    if (FOutcome == loLocked)
        done(AbortResult);
    else
        reject();
}

void TfrmLogin::SetResetPasswordFunc(const TResetPasswordFunc &AFunc)
{
    FResetPasswordFunc = AFunc;
    UpdateOptions();
}

void TfrmLogin::SetRememberUserProc(const TRememberUserProc &AProc)
{
    FRememberUserProc = AProc;
    UpdateOptions();
}

void TfrmLogin::SetRememberedAuthenticateFunc(const TRememberedAuthenticateFunc &AFunc)
{
    FRememberedAuthenticateFunc = AFunc;
    UpdateOptions();
}

void TfrmLogin::SetChangePasswordMode(bool AValue)
{
    FChangePasswordMode = AValue;
    FedLogin->setEnabled(!AValue);
    FlblSubtitle->setText(AValue ? QStringLiteral("Zmiana hasła - podaj obecne hasło")
                                 : QStringLiteral("Zaloguj się do programu"));
    FgrpCredentials->setTitle(AValue ? QStringLiteral("Obecne hasło")
                                     : QStringLiteral("Logowanie"));
    FbtnLogin->setText(AValue ? QStringLiteral("Dalej") : QStringLiteral("Zaloguj"));
    setWindowTitle((AValue ? QStringLiteral("Zmiana hasła - ") : QStringLiteral("Logowanie - "))
                   + FlblTitle->text());
    UpdateOptions();
}

QString TfrmLogin::ProgramTitle() const
{
    return FlblTitle->text();
}

void TfrmLogin::SetProgramTitle(const QString &ATitle)
{
    FlblTitle->setText(TStringUtils::Trim(ATitle).isEmpty() ? DefaultTitle : ATitle);
    setWindowTitle(
        (FChangePasswordMode ? QStringLiteral("Zmiana hasła - ") : QStringLiteral("Logowanie - "))
        + FlblTitle->text());
}

QString TfrmLogin::InitialLogin() const
{
    return FedLogin->text();
}

void TfrmLogin::SetInitialLogin(const QString &ALogin)
{
    FedLogin->setText(ALogin);
}

void TfrmLogin::UpdateOptions()
{
    const bool allowed = !FChangePasswordMode && FStage == lsCredentials;
    const bool remembered = allowed && !FRememberedName.isEmpty() && FRememberedAuthenticateFunc;
    FRememberedGroup->setVisible(remembered);
    FRememberedButton->setText(QStringLiteral("Zaloguj jako ")
                               + (FRememberedLogin.isEmpty() ? FRememberedName : FRememberedLogin));
    FRememberedButton->setToolTip(
        TAppPlainText::ToolTip(QStringLiteral("Logowanie bez hasła: ") + FRememberedName));
    const bool check = allowed && static_cast<bool>(FRememberUserProc);
    const bool reset = allowed && static_cast<bool>(FResetPasswordFunc);
    FRememberCheck->setVisible(check);
    FResetButton->setVisible(reset);
    FOptionsRow->setVisible(check || reset);
    Refit();
}

void TfrmLogin::ScaleSelected(int AIndex)
{
    if (FLoadingScale || AIndex < 0 || AIndex >= static_cast<int>(TAppScale::Scales.size()))
        return;
    FScaleChosen = true;
    GuardSlot(
        [this](const QString &AText) { ShowStatus(AText, true); },
        [AIndex] { TAppScale::SetScale(TAppScale::Scales[static_cast<size_t>(AIndex)], true); });
}

void TfrmLogin::ThemeSelected(int AIndex)
{
    if (FLoadingTheme || AIndex < tmSystem || AIndex > tmDark)
        return;
    const auto mode = static_cast<TAppThemeMode>(AIndex);
    if (mode == TAppTheme::Mode())
        return;
    GuardSlot([this](const QString &AText) { ShowStatus(AText, true); },
              [mode] {
                  TAppTheme::SetMode(mode, true);
                  TLogger::InfoFmt(
                      QStringLiteral("Zmieniono wygląd programu w oknie logowania (Wygląd: %s)."),
                      {TAppTheme::ModeCaption(mode)});
              });
}

void TfrmLogin::SelectCurrentTheme()
{
    FLoadingTheme = true;
    FThemeCombo->setCurrentIndex(static_cast<int>(TAppTheme::Mode()));
    FLoadingTheme = false;
}

void TfrmLogin::ThemeChanged()
{
    SelectCurrentTheme();
}

void TfrmLogin::FocusCredentials()
{
    Focus(TStringUtils::Trim(FedLogin->text()).isEmpty() ? FedLogin : FedPassword);
}

bool TfrmLogin::Focus(QWidget *AControl)
{
    if (!AControl || !AControl->isVisible() || !AControl->isEnabled()
        || AControl->focusPolicy() == Qt::NoFocus)
        return false;
    AControl->setFocus(Qt::OtherFocusReason);
    return true;
}

void TfrmLogin::Refit()
{
    if (isVisible())
        TAppFormFit::QueueFit(this);
}

void TfrmLogin::showEvent(QShowEvent *AEvent)
{
    QDialog::showEvent(AEvent);
    if (AEvent->spontaneous())
        return;
    if (!FRememberedGroup->isHidden() && Focus(FRememberedButton))
        return;
    FocusCredentials();
}

void TfrmLogin::done(int AResult)
{
    FtmrClose->stop();
    QDialog::done(AResult);
}

void TfrmLogin::reject()
{
    // A close during the one-place check would end the window while the login goes on.
    if (FBusy)
        return;
    if (FOutcome == loPending) {
        FStage = lsFinished;
        FOutcome = loCancelled;
    }
    QDialog::reject();
}
