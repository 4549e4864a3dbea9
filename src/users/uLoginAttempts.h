#pragma once

#include "uUserRepository.h"

#include <QString>

// The login window's rule on failed attempts: each failure is logged and counted, the third
// locks the login out, and a countdown of five seconds then ends the program. The window only
// shows the texts this gives it; a password set through the reset starts the count afresh.
class TLoginAttempts
{
public:
    static constexpr int MaxAttempts = 3;
    static constexpr int CloseCountdownSeconds = 5;

    // Counts and logs a failed attempt of ALogin; true when it locked the login out, which
    // also logs the lock-out and starts the countdown.
    bool CountFailure(const QString &ALogin, TLoginResult AResult);
    // "<why the attempt failed> Pozostało prób: <n>."
    QString FailureText(TLoginResult AResult) const;
    void Reset();

    int Failed() const { return FFailed; }
    int Remaining() const;
    bool IsLockedOut() const { return FFailed >= MaxAttempts; }

    // The status while the countdown runs.
    QString CountdownText() const;
    // One second of the countdown passed; true when it has run out.
    bool Tick();
    int CountdownLeft() const { return FCountdownLeft; }

private:
    int FFailed = 0;
    int FCountdownLeft = 0;
};
