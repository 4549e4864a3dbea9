#pragma once

#include "uUser.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>

class TUserRepository;

// The input a message of the reset is about, so that the window can focus it.
enum TPasswordResetField { prfNone, prfLogin, prfCode, prfPassword, prfPasswordConfirm };

// The message that carries a code.
struct TPasswordResetMail
{
    QString ToAddress;
    QString Subject;
    QString Body;
};

// The mail account that sends one user's code, as far as the reset needs it: the sender's
// address, which the log names, and the sending, which raises EAppError with the text to show.
// The application shell binds it to its mail settings and sender; the users subsystem sits
// below the shell and cannot name them.
struct TPasswordResetMailAccount
{
    QString FromAddress;
    std::function<void(const TPasswordResetMail &AMail)> Send;
};

// What is kept of one user's codes between windows and program starts, so that the wait before
// another code and the limit of wrong codes hold for the user, not for one window. Times are
// UTC; an empty digest means no valid code.
struct TPasswordResetState
{
    QString CodeHash;
    QDateTime SentAt;
    QDateTime ExpiresAt;
    int Attempts = 0;
};

// Where the states are kept: with a repository, in its database beside the users.
struct TPasswordResetStore
{
    std::function<TPasswordResetState(int AUserId)> Load;
    std::function<void(int AUserId, const TPasswordResetState &AState)> Save;
};

using TPasswordResetFindFunc = std::function<bool(const QString &ALogin, TUser &AUser)>;
using TPasswordResetSaveProc = std::function<void(int AUserId, const QString &ANewPassword)>;
// The account that sends this user's code; False with the reason (or an empty reason).
using TPasswordResetMailFunc =
    std::function<bool(const TUser &AUser, TPasswordResetMailAccount &AAccount, QString &AError)>;

// The rules and the state of one password reset by a code sent to the e-mail address of the
// user's record. Only the digest of the code is kept; the code never reaches the log, and
// addresses reach it and the screen only masked. Times are UTC, so a change of the local
// clock (summer time) neither prolongs nor cuts short a code.
class TPasswordReset
{
public:
    static constexpr int CodeDigits = 6;
    static constexpr int ValiditySeconds = 900;
    static constexpr int ValidityMinutes = 15;
    static constexpr int ResendWait = 60;
    static constexpr int MaxAttempts = 5;

    // With a repository, users are found by login, new passwords stored and the state of each
    // user's codes kept through it.
    explicit TPasswordReset(TUserRepository *AUsers = nullptr);

    bool SendCode(const QString &ALogin, QString &AMessage, TPasswordResetField &AField);
    bool ResetPassword(const QString &ACode, const QString &ANewPassword, const QString &AConfirm,
                       QString &AMessage, TPasswordResetField &AField);
    // A code was sent, is still valid and has attempts left.
    bool HasCode() const;
    int ResendWaitSeconds() const;

    static QString GenerateCode();
    // The code of four random bytes read as a little-endian number.
    static QString CodeFromBytes(const QByteArray &ABytes);
    static QString MaskEmail(const QString &AAddresses);

    TPasswordResetFindFunc FindUserFunc;
    TPasswordResetSaveProc SavePasswordProc;
    TPasswordResetMailFunc MailSettingsFunc;
    // Without one the state lives in this object only.
    TPasswordResetStore Store;
    // The clock in UTC; TDateUtils::NowUtc when empty.
    std::function<QDateTime()> NowFunc;
    QString ProgramTitle;

    const TUser &User() const { return FUser; }
    const QString &Recipients() const { return FRecipients; }

private:
    QDateTime Now() const;
    int WaitAfter(const QDateTime &ASentAt) const;
    bool ResolveRecipients(const TUser &AUser, QString &ARecipients, QString &AMessage) const;
    TPasswordResetState State() const;
    void SetState(const TPasswordResetState &AState);
    // Writes the current user's state to the store; a failure is logged, the code goes on
    // working in this window.
    void SaveState();
    void ClearCode();
    static QString CodeHash(const QString &ACode);

    TUser FUser;
    QString FRecipients;
    QString FCodeHash;
    QDateTime FSentAt;
    QDateTime FExpiresAt;
    int FAttempts = 0;
};
