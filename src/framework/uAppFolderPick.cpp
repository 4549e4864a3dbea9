/*
 * Puts a pick button beside a path field and runs the folder or file dialog behind it. A click
 * triggers an action owned by the button, which reads the field, picks a folder or a file
 * depending on whether a filter was given, and writes a non-empty answer back. The pick functions
 * only build a request; RunDialog answers it through a replaceable function or a QFileDialog. The
 * action also follows the field's enabled state and destruction, so that the button is off when
 * there is nothing to write to.
 */
#include "uAppFolderPick.h"

#include "uAppDialog.h"
#include "uAppError.h"
#include "uAppIcons.h"
#include "uAppLayout.h"
#include "uAppScale.h"
#include "uStringUtils.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Design sizes at 100 %.
constexpr int ButtonWidth = 105;
constexpr int ButtonHeight = 25;

// "/dane/a.bak" gives "/dane", "/a.bak" gives "/", and a bare "a.bak" gives an empty string.
QString DirectoryPart(const QString &APath)
{
    const qsizetype slash = APath.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    // A file at the root lies in the root, not in "no folder".
    if (slash == 0)
        return QStringLiteral("/");
    return APath.left(slash);
}

bool IsFolder(const QString &APath)
{
    return QFileInfo(APath).isDir();
}

} // namespace

QPushButton *TAppFolderPick::AddPickButton(TAppLayoutItem *AItem, QLineEdit *AEdit,
                                           const QString &ATitle, const QString &AFilter)
{
    TAppLayoutGroup *parent = AItem ? AItem->ParentGroup() : nullptr;
    if (!AItem || !AEdit || !parent)
        throw EArgumentError(QStringLiteral("Przycisk wyboru wymaga pola w grupie układu okna."));
    const int scale = TAppScale::WidgetScale(AItem);
    // The new row is created at the item's present index and the item is moved into it afterwards,
    // so field and button together stand where the field stood.
    TAppLayoutGroup *row = parent->AddGroup(QString(), ldHorizontal, false, AItem->Index());
    row->setObjectName(QStringLiteral("grpPick"));
    // The row takes over the item's alignment here, before the item's own is overwritten below.
    row->SetAlignHorz(AItem->AlignHorz());
    row->SetAlignVert(AItem->AlignVert());
    row->Insert(AItem);
    AItem->SetAlignHorz(ahClient);
    AItem->SetAlignVert(avCenter);

    auto *button = new QPushButton;
    button->setObjectName(QStringLiteral("btnPick"));
    // Otherwise Enter pressed in a dialog's field could open the pick dialog instead of pressing
    // the default button.
    button->setAutoDefault(false);
    auto *action = new TPickAction(button, AEdit, ATitle, AFilter);
    button->setText(action->text());
    button->setToolTip(action->toolTip());
    button->setFixedSize(TAppScale::Scaled(ButtonWidth, scale),
                         TAppScale::Scaled(ButtonHeight, scale));
    row->AddItem(button, QString(), ahLeft, avCenter);
    TAppIcons::LoadGlyph(button, aiFolder, 16);
    QWidget::setTabOrder(AEdit, button);
    // Gives the button its first state; later changes arrive through the event filter.
    action->Update();
    return button;
}

QString TAppFolderPick::PickFolder(const QString &ATitle, const QString &ACurrent)
{
    TAppPickRequest request;
    request.PickFolder = true;
    request.Title = ATitle;
    request.Folder = ExistingFolder(ACurrent);
    return RunDialog(request);
}

QString TAppFolderPick::PickFile(const QString &ATitle, const QString &ACurrent,
                                 const QString &AFilter)
{
    TAppPickRequest request;
    request.PickFolder = false;
    request.Title = ATitle;
    request.Folder = ExistingFolder(ACurrent);
    const QString current = TStringUtils::Trim(ACurrent);
    if (!current.isEmpty() && QFileInfo(current).isFile())
        request.FileName = QFileInfo(current).fileName();
    request.NameFilters = NameFilters(AFilter);
    return RunDialog(request);
}

// Goes up one level at most: for "/dane/stare/a.bak" with "/dane/stare" missing the result is
// empty, even when "/dane" exists.
QString TAppFolderPick::ExistingFolder(const QString &APath)
{
    QString path = TStringUtils::Trim(APath);
    if (!path.isEmpty() && !IsFolder(path))
        path = DirectoryPart(path);
    if (!path.isEmpty() && !IsFolder(path))
        return QString();
    return path;
}

QStringList TAppFolderPick::NameFilters(const QString &AFilter)
{
    QStringList filters;
    const QStringList parts = AFilter.split(QLatin1Char('|'));
    // Names and masks are read in pairs: "Kopie|*.bak;*.zip" becomes "Kopie (*.bak *.zip)". An
    // empty filter splits into a single part, so the list stays empty.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // Masks are separated by ";" in the filter text and by blanks in a name filter.
        QString masks = parts[i + 1];
        masks.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters.append(parts[i] + QStringLiteral(" (") + TStringUtils::Squeeze(masks)
                       + QLatin1Char(')'));
    }
    return filters;
}

QString TAppFolderPick::RunDialog(const TAppPickRequest &ARequest)
{
    if (Exec)
        return Exec(ARequest);
    QFileDialog dialog(TAppDialog::DialogParent(), ARequest.Title, ARequest.Folder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (ARequest.PickFolder) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (!ARequest.NameFilters.isEmpty())
            dialog.setNameFilters(ARequest.NameFilters);
        if (!ARequest.FileName.isEmpty())
            dialog.selectFile(ARequest.FileName);
    }
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    // value(0) gives an empty string for an empty list, which callers treat as a cancel.
    return dialog.selectedFiles().value(0);
}

TPickAction::TPickAction(QPushButton *AButton, QLineEdit *AEdit, const QString &ATitle,
                         const QString &AFilter)
    : QAction(AButton)
    , FButton(AButton)
    , FEdit(AEdit)
    , FTitle(ATitle)
    , FFilter(AFilter)
{
    setObjectName(QStringLiteral("actPick"));
    setText(QStringLiteral("Wybierz..."));
    setToolTip(ATitle);
    // A click goes through trigger(), so calling the action directly and pressing the button end
    // in the same Execute.
    connect(AButton, &QPushButton::clicked, this, [this] { trigger(); });
    connect(this, &QAction::triggered, this, [this] { Execute(); });
    if (AEdit)
        AEdit->installEventFilter(this);
    // A field that goes away leaves a button that does nothing.
    // (A widget says it is destroyed before its guards are cleared.)
    connect(AEdit, &QObject::destroyed, this, [this] {
        FEdit = nullptr;
        Update();
    });
}

// A QPushButton does not follow a QAction by itself, so both are switched here.
bool TPickAction::Update()
{
    const bool enabled = FEdit && FEdit->isEnabled();
    setEnabled(enabled);
    if (FButton->isEnabled() != enabled)
        FButton->setEnabled(enabled);
    return true;
}

bool TPickAction::Execute()
{
    if (!FEdit || !FEdit->isEnabled())
        return true;
    const QString chosen = FFilter.isEmpty()
                               ? TAppFolderPick::PickFolder(FTitle, FEdit->text())
                               : TAppFolderPick::PickFile(FTitle, FEdit->text(), FFilter);
    // The field is checked again because it can be destroyed while the dialog runs its event loop.
    // An empty answer leaves the old text alone.
    if (!chosen.isEmpty() && FEdit)
        FEdit->setText(chosen);
    return true;
}

// EnabledChange also reaches the field when a parent widget is disabled or enabled, so the button
// follows that too. The event itself is passed on.
bool TPickAction::eventFilter(QObject *AObject, QEvent *AEvent)
{
    if (AObject == FEdit && AEvent->type() == QEvent::EnabledChange)
        Update();
    return false;
}
