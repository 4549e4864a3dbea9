/*
 * Shows one TPasswordReset as a window with two stages: sending a code for a login, then entering
 * the code with the new password. The open stage is not stored but worked out by IsSecondStageOpen
 * from the reset's code and the login it was sent for, and UpdateSecondStage carries the answer
 * over to the controls. The reset object makes the decisions and returns a message and a field,
 * which the window turns into a status or an error at the right input. The window only borrows the
 * reset object, which must outlive it.
 */
#include "uPasswordResetForm.h"

#include <framework/uAppError.h>
#include <framework/uAppWaitCursor.h>
#include <framework/uFormat.h>
#include <framework/uStringUtils.h>

#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr int ClientWidth = 560;

} // namespace

TfrmPasswordReset::TfrmPasswordReset(QWidget *AOwner, TPasswordReset *AReset, const QString &ALogin)
    : TAppCodeForm(AOwner, QStringLiteral("Nie pamiętam hasła"),
                   QStringLiteral("nowe hasło kodem wysłanym e-mailem"))
    , FReset(AReset)
{
    // Checked before any control is built, because UpdateSecondStage at the end of the constructor
    // already calls the reset.
    if (!AReset)
        throw EArgumentError(
            QStringLiteral("Okno resetu hasła wymaga obsługi resetu (TPasswordReset)."));
    setObjectName(QStringLiteral("frmPasswordReset"));
    resize(ClientWidth, height());

    TAppLayoutGroup *send = AddGroup(Body(), QStringLiteral("1. Kod na adres e-mail"), ldVertical);
    TAppLayoutGroup *row = AddPanel(send, ldHorizontal);
    FLoginEdit = AddText(row, QStringLiteral("Login:"), 50, 200);
    FLoginEdit->setObjectName(QStringLiteral("edLogin"));
    FLoginEdit->setText(TStringUtils::Trim(ALogin));
    FSendButton = AddButton(
        row, QStringLiteral("Wyślij kod"), aiMail, [this] { SendCode(); }, 0);
    FSendButton->setObjectName(QStringLiteral("btnSendCode"));
    AddLabel(
        send,
        Format(
            QStringLiteral(
                "Kod przyjdzie na adres e-mail zapisany w kartotece użytkownika i będzie ważny %d minut."),
            {TPasswordReset::ValidityMinutes}),
        true);

    FCodeGroup = AddGroup(Body(), QStringLiteral("2. Kod i nowe hasło"), ldVertical);
    FCodeGroup->setObjectName(QStringLiteral("grpCode"));
    FCodeEdit = AddText(FCodeGroup, QStringLiteral("Kod z e-maila:"), 10, 120);
    FCodeEdit->setObjectName(QStringLiteral("edCode"));
    FPasswordEdit = AddText(FCodeGroup, QStringLiteral("Nowe hasło:"), 0, 240);
    FPasswordEdit->setObjectName(QStringLiteral("edPassword"));
    FPasswordEdit->setEchoMode(QLineEdit::Password);
    FConfirmEdit = AddText(FCodeGroup, QStringLiteral("Powtórz nowe hasło:"), 0, 240);
    FConfirmEdit->setObjectName(QStringLiteral("edConfirm"));
    FConfirmEdit->setEchoMode(QLineEdit::Password);

    FSaveButton =
        AddFooterButton(QStringLiteral("Zapisz nowe hasło"), aiSave, [this] { SavePassword(); });
    FSaveButton->setObjectName(QStringLiteral("btnSave"));
    QPushButton *cancel = AddFooterButton(QStringLiteral("Anuluj"), aiCancel, {}, mrCancel);
    cancel->setObjectName(QStringLiteral("btnCancel"));

    // Connected after the setText above and after all controls exist: the handler reaches for the
    // second-stage inputs and the save button, which would still be null earlier.
    connect(FLoginEdit, &QLineEdit::textChanged, this, [this] { UpdateSecondStage(); });
    SetStatus(QStringLiteral("Podaj login i wyślij kod na adres e-mail."), false);
    // Starts with the second stage closed even if the reset still holds a valid code, since
    // FSentLogin is empty in a new window.
    UpdateSecondStage();
}

// ALogin fills the login box at first and is replaced only on success; after a cancel the caller's
// text is unchanged.
bool TfrmPasswordReset::Execute(TPasswordReset *AReset, QString &ALogin)
{
    TfrmPasswordReset form(TAppWindows::MainWindow(), AReset, ALogin);
    if (Exec)
        Exec(form);
    else
        form.exec();
    // Done decides, not the modal result, so a replacement put in Exec gets the same treatment as
    // a real modal loop.
    if (!form.Done())
        return false;
    ALogin = AReset->User().Login;
    return true;
}

// With a login already filled in, the next step is to send the code, so the button gets the focus.
QWidget *TfrmPasswordReset::InitialFocusControl() const
{
    if (!TStringUtils::Trim(FLoginEdit->text()).isEmpty())
        return FSendButton;
    return FLoginEdit;
}

// HasCode alone does not tell whose code it is, so the login in the box must also match the one
// the code was sent for. Editing the login closes the stage, and typing the old one back opens it
// again while the code is valid.
bool TfrmPasswordReset::IsSecondStageOpen() const
{
    return FReset->HasCode() && !FSentLogin.isEmpty()
           && TStringUtils::SameTextAscii(TStringUtils::Trim(FLoginEdit->text()), FSentLogin);
}

void TfrmPasswordReset::UpdateSecondStage()
{
    const bool open = IsSecondStageOpen();
    // The casts give the braced list one element type; without them the edits and the button would
    // not deduce to a common one.
    for (QWidget *control :
         {static_cast<QWidget *>(FCodeEdit), static_cast<QWidget *>(FPasswordEdit),
          static_cast<QWidget *>(FConfirmEdit), static_cast<QWidget *>(FSaveButton)})
        SetControlEnabled(control, open);
    // Enter sends a code until one was sent for the login in the box, and then saves.
    (open ? FSendButton : FSaveButton)->setDefault(false);
    (open ? FSaveButton : FSendButton)->setDefault(true);
}

// Returns null for prfNone, when the message concerns no single input.
QLineEdit *TfrmPasswordReset::FieldEdit(TPasswordResetField AField) const
{
    switch (AField) {
    case prfLogin:
        return FLoginEdit;
    case prfCode:
        return FCodeEdit;
    case prfPassword:
        return FPasswordEdit;
    case prfPasswordConfirm:
        return FConfirmEdit;
    case prfNone:
        break;
    }
    return nullptr;
}

bool TfrmPasswordReset::SendCode()
{
    QString message;
    TPasswordResetField field = prfNone;
    bool sent = false;
    {
        // The block ends the wait cursor before a status or an error is shown.
        TAppWaitCursor wait;
        sent = FReset->SendCode(FLoginEdit->text(), message, field);
    }
    if (sent) {
        SetStatus(message, false);
        // Set before UpdateSecondStage, which compares it with the box. The focus moves last,
        // because the code box is still disabled until then when this is the first code.
        FSentLogin = TStringUtils::Trim(FLoginEdit->text());
        FCodeEdit->clear();
        UpdateSecondStage();
        FocusControl(FCodeEdit);
    } else {
        // An earlier code may have expired in the meantime, or may still be valid after a refused
        // resend; the stage follows whichever holds.
        UpdateSecondStage();
        ShowError(message, FieldEdit(field));
    }
    return sent;
}

bool TfrmPasswordReset::SavePassword()
{
    // Tested again because the code can expire while the window is idle, and no timer here closes
    // the stage.
    if (!IsSecondStageOpen()) {
        SetStatus(QStringLiteral("Najpierw wyślij kod na adres e-mail."), true);
        UpdateSecondStage();
        return false;
    }
    QString message;
    TPasswordResetField field = prfNone;
    const bool saved = FReset->ResetPassword(FCodeEdit->text(), FPasswordEdit->text(),
                                             FConfirmEdit->text(), message, field);
    if (saved) {
        SetStatus(message, false);
        FDone = true;
        done(mrOk);
        return true;
    }
    // The failed attempt may itself have ended the code by expiry, by the last wrong try or
    // through another window.
    UpdateSecondStage();
    // Once the code is gone the second-stage inputs are disabled, so the error points at the
    // login, from where a new code is sent.
    ShowError(message, FReset->HasCode() ? FieldEdit(field) : FLoginEdit);
    return false;
}
