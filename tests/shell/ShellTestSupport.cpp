/*
 * Drives the program's windows in tests without a person at the screen and reads back what they
 * leave behind. Dialogs are diverted through the static TAppDialog::Exec hook, which a
 * TDialogScript holds from its construction to its destruction, so one script should live at a
 * time. The other helpers send mouse clicks to real controls, because a click respects hidden tabs
 * and disabled buttons where a direct call would not. Log lines and process arguments are cut down
 * to the parts a test can compare.
 */
#include "ShellTestSupport.h"

#include <database/uDbBackupForm.h>
#include <framework/uAppExitGuard.h>
#include <framework/uAppGrid.h>
#include <shell/uAppRibbon.h>
#include <shell/uAppStartup.h>

#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

TDialogScript::TDialogScript()
{
    TAppDialog::Exec = [this](TfrmAppDialog &ADialog) {
        // The options are recorded before OnShown runs, so that callback already finds this dialog
        // last in Shown.
        Shown.append(ADialog.Options());
        if (OnShown)
            OnShown(ADialog.Options());
        // Answers are used up in the order given: after one queued answer, the first dialog takes
        // it and the second gets its cancel button.
        const TAppDialogButton answer =
            FAnswers.isEmpty() ? TAppDialog::CancelButton(ADialog.Options()) : FAnswers.takeFirst();
        if (ByMouse)
            return ClickDialogButton(ADialog, answer);
        return int(TAppDialog::ButtonResult(answer));
    };
}

TDialogScript::~TDialogScript()
{
    // The hook captured this object's address, so it must not stay set after the object is gone.
    TAppDialog::Exec = nullptr;
}

void TDialogScript::Answer(std::initializer_list<TAppDialogButton> AButtons)
{
    for (const TAppDialogButton button : AButtons)
        FAnswers.append(button);
}

QStringList TDialogScript::Titles() const
{
    QStringList titles;
    for (const TAppDialogOptions &options : Shown)
        titles.append(options.Title);
    return titles;
}

QStringList TDialogScript::Messages() const
{
    QStringList messages;
    for (const TAppDialogOptions &options : Shown)
        messages.append(options.Message);
    return messages;
}

QStringList Texts(std::initializer_list<const char *> AItems)
{
    QStringList texts;
    for (const char *item : AItems)
        texts << QString::fromUtf8(item);
    return texts;
}

QStringList LogLines(const QString &ALogText)
{
    // Turns "2026-01-05 10:20:30.123 [INFO] text" into "[INFO] text". The pattern is anchored to
    // the start, so a line without a stamp is kept whole.
    static const QRegularExpression stamp(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
    QStringList lines;
    const QStringList raw = ALogText.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (QString line : raw) {
        // A byte order mark in front of the stamp would keep the anchored pattern from matching.
        if (line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        lines.append(line.remove(stamp));
    }
    return lines;
}

bool ClickRibbonCommand(TAppRibbon *ARibbon, QAction *ACommand)
{
    QTabBar *bar = ARibbon->TabBar();
    // Looks through the tabs for the first group that has a button for the command, and that
    // button alone decides the result. True says that the click was sent, not that the command
    // ran.
    for (int index = 0; index < bar->count(); ++index) {
        const TAppRibbonTab *tab = ARibbon->FindTab(bar->tabText(index));
        if (!tab)
            continue;
        for (const TAppRibbonGroup *group : tab->Groups()) {
            QToolButton *button = group->ButtonOf(ACommand);
            if (!button)
                continue;
            if (!bar->isTabVisible(index))
                return false;
            QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
            // Checked only after the click on the tab, since a button on a page that is not
            // current is not visible.
            if (!button->isVisible())
                return false;
            QTest::mouseClick(button, Qt::LeftButton);
            return true;
        }
    }
    return false;
}

int ClickDialogButton(TfrmAppDialog &ADialog, TAppDialogButton AButton)
{
    // The dialog has to be shown first, because isVisible() is false for each button of a hidden
    // window.
    ADialog.show();
    QPushButton *button = ADialog.ButtonControl(AButton);
    if (!button || !button->isVisible())
        return int(TAppDialog::ButtonResult(TAppDialog::CancelButton(ADialog.Options())));
    QTest::mouseClick(button, Qt::LeftButton);
    return ADialog.result();
}

QStringList ProcessArguments()
{
    // The system separates the arguments with NUL bytes and puts the program's name first. "app",
    // "-x" and the closing NUL split into three parts, of which only "-x" is returned; an empty
    // argument before the end is kept.
    QFile file(QStringLiteral("/proc/self/cmdline"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList arguments;
    const QList<QByteArray> parts = file.readAll().split('\0');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        // The list ends with a NUL, which leaves one empty part after the last argument.
        if (i == parts.size() - 1 && parts.at(i).isEmpty())
            break;
        arguments.append(QString::fromLocal8Bit(parts.at(i)));
    }
    return arguments;
}

namespace {

bool WaitUntilIdle(const TfrmDbBackup &AForm)
{
    return QTest::qWaitFor([&AForm] { return !AForm.IsBusy(); }, 60000);
}

} // namespace

// A failed ASSERT leaves only this function: the test is marked as failed, but the caller goes on
// with its next line.
void ClickControl(QWidget &AForm, const char *AName)
{
    auto *control = AForm.findChild<QWidget *>(QString::fromLatin1(AName));
    ASSERT_NE(control, nullptr) << AName;
    ASSERT_TRUE(control->isEnabled()) << AName;
    QTest::mouseClick(control, Qt::LeftButton);
}

void ForgetTheProgramsEnd()
{
    TAppStartup::ResetTerminateForTests();
    TAppExitGuard::ResetQuittingForTests();
    // Drops the events still posted to the application object itself; a leftover quit would end
    // the next event loop as soon as it began.
    QCoreApplication::removePostedEvents(QCoreApplication::instance());
}

void BackUpAndRestore(TfrmDbBackup &AForm, bool ABackUp)
{
    AForm.show();
    // The window may start work of its own when shown, so nothing is clicked until it is idle.
    ASSERT_TRUE(WaitUntilIdle(AForm));
    if (ABackUp) {
        ClickControl(AForm, "btnBackup");
        ASSERT_TRUE(WaitUntilIdle(AForm));
        ASSERT_EQ(AForm.StatusKind(), bskSuccess) << AForm.StatusText().toStdString();
    }
    ASSERT_FALSE(AForm.History().isEmpty());
    auto *grid = AForm.findChild<TAppGridView *>(QStringLiteral("grdHistory"));
    ASSERT_NE(grid, nullptr);
    QTreeView *site = grid->Site();
    // visualRect() is in viewport coordinates, so the click goes to the viewport and not to the
    // tree view.
    QTest::mouseClick(site->viewport(), Qt::LeftButton, Qt::NoModifier,
                      site->visualRect(site->model()->index(0, 1)).center());
    // The click fills in the file name, so the restore waits until it equals the first history
    // entry. This proves that the clicked top row is the backup meant.
    auto *file = AForm.findChild<QLineEdit *>(QStringLiteral("edRestoreFile"));
    const QString newest = AForm.History().first().FileName;
    ASSERT_TRUE(QTest::qWaitFor([&] { return file->text() == newest; }, 10000));
    ClickControl(AForm, "chkConfirmRestore");
    ClickControl(AForm, "btnRestore");
    ASSERT_TRUE(WaitUntilIdle(AForm));
    ASSERT_TRUE(AForm.IsRestored()) << AForm.StatusText().toStdString();
    ClickControl(AForm, "btnClose");
}
