#pragma once

#include <framework/uAppDialog.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>

class QAction;
class QWidget;
class TAppRibbon;
class TfrmDbBackup;

// Answers the program's message dialogs in order instead of a modal loop and keeps what each
// one showed. A dialog without an answer left is closed, which presses its cancel button.
class TDialogScript
{
public:
    TDialogScript();
    ~TDialogScript();
    TDialogScript(const TDialogScript &) = delete;
    TDialogScript &operator=(const TDialogScript &) = delete;

    void Answer(std::initializer_list<TAppDialogButton> AButtons);
    // The answers are given by a click on their buttons in the shown dialog.
    bool ByMouse = false;
    // Runs before the dialog is answered (a takeover arriving while a dialog is open).
    std::function<void(const TAppDialogOptions &AOptions)> OnShown;

    QList<TAppDialogOptions> Shown;
    QStringList Titles() const;
    QStringList Messages() const;

private:
    QList<TAppDialogButton> FAnswers;
};

QStringList Texts(std::initializer_list<const char *> AItems);

// The lines of the log file without their time stamps: "[LEVEL] text".
QStringList LogLines(const QString &ALogText);

// Presses a command of the ribbon as a user does: a click on its tab, then on its button.
// False when the command has no button shown in the ribbon.
bool ClickRibbonCommand(TAppRibbon *ARibbon, QAction *ACommand);

// Shows the message dialog and presses AButton with the mouse; the dialog's answer.
int ClickDialogButton(TfrmAppDialog &ADialog, TAppDialogButton AButton);

// The arguments this process was started with (without its name), as the system keeps them.
QStringList ProcessArguments();

// Clicks the named control of a window, which must be there and enabled.
void ClickControl(QWidget &AForm, const char *AName);

// Undoes what the end of a run of the program leaves in this process, so that the next run
// starts as a new process would: the marks of termination and of quitting, and the calls still
// queued for the application (a quit asked for after the loop had already ended).
void ForgetTheProgramsEnd();

// In the backup window of the program: a backup now, when ABackUp says so, then a restore of
// the newest backup in the list, each by the window's buttons; the window is closed at the end.
void BackUpAndRestore(TfrmDbBackup &AForm, bool ABackUp);
