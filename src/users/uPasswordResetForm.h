#pragma once

#include "uPasswordReset.h"

#include <framework/uAppCodeForm.h>

#include <QString>

#include <functional>

class QLineEdit;
class QPushButton;

// The window "Nie pamiętam hasła": the login and the sending of a code first, then the code
// and the new password, open only while the code sent for the login in the field is valid.
class TfrmPasswordReset : public TAppCodeForm
{
    Q_OBJECT

public:
    // Raises EArgumentError without a reset.
    TfrmPasswordReset(QWidget *AOwner, TPasswordReset *AReset, const QString &ALogin);

    // True when a new password was saved, with ALogin the login as stored.
    static bool Execute(TPasswordReset *AReset, QString &ALogin);
    // Runs a prepared window modally and returns its result (exec when empty). Tests drive the
    // window here instead of in a real modal loop.
    static inline std::function<int(TfrmPasswordReset &AForm)> Exec;

    bool SendCode();
    bool SavePassword();

    QWidget *InitialFocusControl() const override;

    QLineEdit *LoginEdit() const { return FLoginEdit; }
    QPushButton *SendButton() const { return FSendButton; }
    TAppLayoutGroup *CodeGroup() const { return FCodeGroup; }
    QLineEdit *CodeEdit() const { return FCodeEdit; }
    QLineEdit *PasswordEdit() const { return FPasswordEdit; }
    QLineEdit *ConfirmEdit() const { return FConfirmEdit; }
    QPushButton *SaveButton() const { return FSaveButton; }
    bool Done() const { return FDone; }

private:
    bool IsSecondStageOpen() const;
    void UpdateSecondStage();
    QLineEdit *FieldEdit(TPasswordResetField AField) const;

    TPasswordReset *FReset = nullptr;
    QLineEdit *FLoginEdit = nullptr;
    QPushButton *FSendButton = nullptr;
    TAppLayoutGroup *FCodeGroup = nullptr;
    QLineEdit *FCodeEdit = nullptr;
    QLineEdit *FPasswordEdit = nullptr;
    QLineEdit *FConfirmEdit = nullptr;
    QPushButton *FSaveButton = nullptr;
    QString FSentLogin;
    bool FDone = false;
};
