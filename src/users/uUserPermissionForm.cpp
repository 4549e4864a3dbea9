/*
 * Shows a modal dialog with one tick box per permission kind and hands the chosen set back to the
 * caller. Execute loads the function and the permissions into the window, runs it and copies the
 * set out only on mrOk. The boxes, the two quick buttons and the status line are redrawn from
 * FPermissions by Refresh, while a click goes through SetPermission back into it. FUpdating keeps
 * that redraw from being taken for clicks.
 */
#include "uUserPermissionForm.h"

#include "uPermissionTable.h"
#include "uUserFormParts.h"

#include <framework/uAppTheme.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStringList>

namespace {

constexpr int ClientWidth = 480;
constexpr int ClientHeight = 400;
constexpr int TitlePoints = 16;
constexpr int RowButtonWidth = 120;

// Object names indexed by the ordinal of TUserPermission, so their order must follow that enum.
const char *const CheckNames[UserPermissionCount] = {
    "chkView", "chkAdd", "chkEdit", "chkDelete", "chkPrint", "chkSend", "chkReceive"};

} // namespace

TfrmUserPermission::TfrmUserPermission(QWidget *AOwner)
    : TAppCodeForm(AOwner, QStringLiteral("Uprawnienia"), QString())
{
    setObjectName(QStringLiteral("frmUserPermission"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    resize(ClientWidth, ClientHeight);
    QFont titleFont = TitleLabel()->font();
    titleFont.setPointSize(TitlePoints);
    TitleLabel()->setFont(titleFont);

    TAppLayoutGroup *group = AddGroup(Body(), QStringLiteral("Uprawnienia do funkcji"), ldVertical);
    for (int ordinal = 0; ordinal < UserPermissionCount; ++ordinal) {
        const auto permission = static_cast<TUserPermission>(ordinal);
        QCheckBox *check = AddCheck(group, PermissionCaption(permission));
        check->setObjectName(QString::fromLatin1(CheckNames[ordinal]));
        // setChecked emits toggled just as a click does; without the guard Refresh would call
        // SetPermission while only some of the boxes match FPermissions.
        connect(check, &QCheckBox::toggled, this, [this, permission](bool AChecked) {
            if (!FUpdating)
                SetPermission(permission, AChecked);
        });
        FChecks[ordinal] = check;
    }
    TAppLayoutGroup *row = AddButtonRow(this, group);
    FbtnAll = AddButton(
        row, QStringLiteral("Wszystkie"), aiAdd,
        [this] {
            // The offered set, not every kind, so the boxes of unavailable permissions stay clear.
            FPermissions = FFunction.Available;
            Refresh();
        },
        RowButtonWidth);
    FbtnAll->setObjectName(QStringLiteral("btnAll"));
    FbtnNone = AddButton(
        row, QStringLiteral("Brak"), aiDelete,
        [this] {
            FPermissions = TUserPermissions();
            Refresh();
        },
        RowButtonWidth);
    FbtnNone->setObjectName(QStringLiteral("btnNone"));
    FlblHint = AddLabel(group, QString(), true);
    FlblHint->setObjectName(QStringLiteral("lblHint"));

    FbtnOk = AddFooterButton(QStringLiteral("Zatwierdź"), aiOk, nullptr, mrOk);
    FbtnOk->setObjectName(QStringLiteral("btnOk"));
    FbtnOk->setDefault(true);
    QPushButton *cancel = AddFooterButton(QStringLiteral("Anuluj"), aiCancel, nullptr, mrCancel);
    cancel->setObjectName(QStringLiteral("btnCancel"));

    // A nameless function with the default offer makes the window complete before a caller loads
    // anything. This has to come last, because LoadPermissions and Refresh use the boxes, the hint
    // and both quick buttons.
    TAppFunction function;
    function.Available = DefaultAvailablePermissions;
    LoadPermissions(function, {}, QString(), false);
}

bool TfrmUserPermission::Execute(const TAppFunction &AFunction, TUserPermissions &APermissions,
                                 const QString &AUserName, bool AForRole)
{
    TAppTheme::Initialize();
    TfrmUserPermission form;
    form.LoadPermissions(AFunction, APermissions, AUserName, AForRole);
    const int result = Exec ? Exec(form) : form.exec();
    if (result != mrOk)
        return false;
    APermissions = form.Permissions();
    return true;
}

void TfrmUserPermission::LoadPermissions(const TAppFunction &AFunction,
                                         TUserPermissions APermissions, const QString &AUserName,
                                         bool AForRole)
{
    FFunction = AFunction;
    // The given set is narrowed to the offer first, since Refresh draws whatever FPermissions
    // holds, in disabled boxes as well.
    FPermissions = OfferedPermissions(APermissions, AFunction.Available);

    const QString title = AFunction.Caption.isEmpty() ? AFunction.Code : AFunction.Caption;
    QStringList parts;
    if (!AFunction.Group.isEmpty())
        parts.append(QStringLiteral("Grupa: ") + AFunction.Group);
    if (!AUserName.isEmpty())
        parts.append((AForRole ? QStringLiteral("Rola: ") : QStringLiteral("Użytkownik: "))
                     + AUserName);
    SetTitle(title, parts.join(QStringLiteral(" · ")));
    setWindowTitle(QStringLiteral("Uprawnienia - ") + title);
    // SetTitle leaves an empty subtitle as it was; a dialog shown again must not keep the last.
    if (parts.isEmpty())
        SubtitleLabel()->clear();
    FlblHint->setText(
        QStringLiteral(
            "Podgląd udostępnia funkcję w menu. Pozostałe uprawnienia wymagają podglądu - zaznaczenie dowolnego z nich zaznacza podgląd, odznaczenie podglądu czyści pozostałe. ")
        + (AForRole ? QStringLiteral("Zmiany zostaną zapisane razem z rolą.")
                    : QStringLiteral("Zmiany zostaną zapisane razem z użytkownikiem.")));

    for (int ordinal = 0; ordinal < UserPermissionCount; ++ordinal) {
        const auto permission = static_cast<TUserPermission>(ordinal);
        const bool offered = AFunction.Available.Contains(permission);
        QCheckBox *check = FChecks[ordinal];
        check->setEnabled(offered);
        check->setToolTip(offered ? QString()
                                  : QStringLiteral("Uprawnienie niedostępne dla tej funkcji."));
        // Other unavailable permissions stay visible as disabled boxes with a tooltip; sending and
        // receiving disappear.
        if (permission == upSend || permission == upReceive)
            SetControlVisible(check, offered);
    }
    Refresh();
}

void TfrmUserPermission::SetPermission(TUserPermission APermission, bool AChecked)
{
    // A direct call does not pass through the disabled box, so the offer is checked here as well.
    if (!FFunction.Available.Contains(APermission))
        return;
    // TickPermission returns the whole new set because one tick can change others: unticking the
    // view clears the rest, and Refresh then shows it.
    FPermissions = TickPermission(FPermissions, FFunction.Available, APermission, AChecked);
    Refresh();
}

// A value outside the enum's range gives null instead of reading past FChecks.
QCheckBox *TfrmUserPermission::CheckBox(TUserPermission APermission) const
{
    const int ordinal = int(APermission);
    return ordinal >= 0 && ordinal < UserPermissionCount ? FChecks[ordinal] : nullptr;
}

QWidget *TfrmUserPermission::InitialFocusControl() const
{
    // When no box can be ticked, the focus goes to the confirming button.
    for (QCheckBox *check : FChecks) {
        if (check->isEnabled() && !check->isHidden())
            return check;
    }
    return FbtnOk;
}

void TfrmUserPermission::Refresh()
{
    FUpdating = true;
    for (int ordinal = 0; ordinal < UserPermissionCount; ++ordinal)
        FChecks[ordinal]->setChecked(FPermissions.Contains(static_cast<TUserPermission>(ordinal)));
    FUpdating = false;
    // With an empty offer both buttons end up disabled: the two sets are equal and nothing is
    // ticked.
    SetControlEnabled(FbtnAll, !(FPermissions == FFunction.Available));
    SetControlEnabled(FbtnNone, !FPermissions.IsEmpty());
    SetStatus(QStringLiteral("Uprawnienia: ") + PermissionsText(FPermissions),
              FPermissions.IsEmpty() ? TAppStatusKind::Warning : TAppStatusKind::Info);
}
