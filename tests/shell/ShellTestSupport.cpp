#include "ShellTestSupport.h"

#include <shell/uAppRibbon.h>

#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

TDialogScript::TDialogScript()
{
    TAppDialog::Exec = [this](TfrmAppDialog &ADialog) {
        Shown.append(ADialog.Options());
        if (OnShown)
            OnShown(ADialog.Options());
        if (FAnswers.isEmpty())
            return int(TAppDialog::ButtonResult(TAppDialog::CancelButton(ADialog.Options())));
        return int(TAppDialog::ButtonResult(FAnswers.takeFirst()));
    };
}

TDialogScript::~TDialogScript()
{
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
    static const QRegularExpression stamp(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
    QStringList lines;
    const QStringList raw = ALogText.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (QString line : raw) {
        if (line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        lines.append(line.remove(stamp));
    }
    return lines;
}

bool ClickRibbonCommand(TAppRibbon *ARibbon, QAction *ACommand)
{
    QTabBar *bar = ARibbon->TabBar();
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
    ADialog.show();
    QPushButton *button = ADialog.ButtonControl(AButton);
    if (!button || !button->isVisible())
        return int(TAppDialog::ButtonResult(TAppDialog::CancelButton(ADialog.Options())));
    QTest::mouseClick(button, Qt::LeftButton);
    return ADialog.result();
}

QStringList ProcessArguments()
{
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
