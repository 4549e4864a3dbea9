/*
 * Fills a grid with the sessions that the session lock reports and passes a logout request for the
 * focused one to TUserAdministration. LoadSessions is the centre: the constructor, the refresh
 * button, the timer and some outcomes of a logout call it, and it replaces FSessions, refills the
 * grid and ends in UpdateButtons. Rows are matched to FSessions by user id, so the focus survives
 * a refresh as long as that user is still listed. FCanManage gates everything: once it is false
 * the list stays empty and the summary shows the refusal text.
 */
#include "uUserSessionsForm.h"

#include "uUserAdministration.h"
#include "uUserFormParts.h"

#include <framework/uAppDialog.h>
#include <framework/uAppGrid.h>
#include <framework/uAppGridColumns.h>
#include <framework/uAppGuard.h>
#include <framework/uAppTheme.h>
#include <framework/uFormat.h>
#include <framework/uLogger.h>

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

namespace {

constexpr int ClientWidth = 860;
constexpr int ListHeight = 300;

// The values are column numbers, so their order must match the order of the GridAddColumn calls in
// the constructor.
enum TSessionColumn { scId, scUserName, scLogin, scComputer, scStartedAt, scState };

// The part is empty without a computer name, so the question ends right after the user's name;
// with BIURO it gives " (komputer BIURO)", leading space included.
QString ComputerPart(const TUserSessionEntry &AEntry)
{
    return AEntry.ComputerName.isEmpty()
               ? QString()
               : QStringLiteral(" (komputer ") + AEntry.ComputerName + QStringLiteral(")");
}

} // namespace

TfrmUserSessions::TfrmUserSessions(QWidget *AOwner, TUserSessionLock *ALock,
                                   const TUser &ACurrentUser, TUserRepository *ARepository)
    : TAppCodeForm(AOwner, QStringLiteral("Zalogowani użytkownicy"), QString())
    , FLock(ALock)
    , FCurrentUser(ACurrentUser)
    , FRepository(ARepository)
{
    setObjectName(QStringLiteral("frmUserSessions"));
    resize(ClientWidth, height());
    // Without a lock there is nothing to list, so the administrator check is not even made and the
    // window opens in its refused state.
    FCanManage = FLock && TUserAdministration(FRepository, FCurrentUser).Allows();

    TAppLayoutGroup *row = AddButtonRow(this, Body());
    FRefreshButton = AddButton(
        row, QStringLiteral("Odśwież"), aiRefresh, [this] { LoadSessions(); }, 0);
    FRefreshButton->setObjectName(QStringLiteral("btnRefresh"));
    FLogoutButton = AddButton(
        row, QStringLiteral("Wyloguj"), aiLogout, [this] { LogoutSelected(); }, 0);
    FLogoutButton->setObjectName(QStringLiteral("btnLogout"));

    FView = AddGrid(Body(), ListHeight);
    FView->setObjectName(QStringLiteral("tvSessions"));
    GridAddColumn(FView, QStringLiteral("Id"), TAppGridValueType::Integer, 0, true);
    GridAddColumn(FView, QStringLiteral("Użytkownik"), TAppGridValueType::String, 200, false);
    GridAddColumn(FView, QStringLiteral("Login"), TAppGridValueType::String, 120, false);
    GridAddColumn(FView, QStringLiteral("Komputer"), TAppGridValueType::String, 160, false);
    GridAddColumn(FView, QStringLiteral("Zalogowany od"), TAppGridValueType::DateTime, 140, false);
    GridAddColumn(FView, QStringLiteral("Stan"), TAppGridValueType::String, 180, false);
    // UpdateButtons touches both buttons, so they are created before this connection can fire.
    connect(FView, &TAppGridView::FocusedRecordChanged, this, [this] { UpdateButtons(); });

    FSummary = AddLabel(Body(), QString(), true);
    FSummary->setObjectName(QStringLiteral("lblSummary"));
    QPushButton *close = AddFooterButton(QStringLiteral("Zamknij"), aiExit, nullptr, mrCancel);
    close->setObjectName(QStringLiteral("btnClose"));

    Confirm = [](const QString &AQuestion) {
        return TAppDialog::Confirm(AQuestion, QStringLiteral("Wylogowanie użytkownika"), false,
                                   QStringLiteral("Wyloguj"));
    };
    FTimer = new QTimer(this);
    FTimer->setObjectName(QStringLiteral("tmrRefresh"));
    FTimer->setInterval(RefreshMs);
    connect(FTimer, &QTimer::timeout, this, [this] {
        GuardSlot([this](const QString &AText) { ShowFailure(AText); }, [this] { LoadSessions(); });
    });
    // Comes after every control and the timer exist, since loading writes to the grid, the summary
    // and the buttons. The timer then runs only for someone who may see the list.
    LoadSessions();
    if (FCanManage)
        FTimer->start();
}

void TfrmUserSessions::Execute(TUserSessionLock *ALock, const TUser &ACurrentUser,
                               TUserRepository *ARepository)
{
    TAppTheme::Initialize();
    TfrmUserSessions form(nullptr, ALock, ACurrentUser, ARepository);
    if (Exec)
        Exec(form);
    else
        form.exec();
}

void TfrmUserSessions::LoadSessions()
{
    // Read before the rows are replaced, because afterwards the focus no longer tells which user
    // was chosen. Zero stands for no focused session.
    const int focusedId = int(GridFocusedId(FView, scId));
    FSessions.clear();
    QString error;
    if (FCanManage) {
        try {
            FSessions = FLock->Sessions();
        } catch (const std::exception &e) {
            // A failed read shows an empty list rather than sessions that may have ended. The
            // error is kept until the grid is filled and goes to the status at the end, which
            // tells a failure from nobody being logged in.
            FSessions.clear();
            error = QStringLiteral("Nie udało się odczytać zalogowanych użytkowników: ")
                    + TAppGuard::ErrorText(e);
            TLogger::Error(error);
        }
    }

    FView->BeginUpdate();
    GridSetRowCount(FView, int(FSessions.size()));
    for (int row = 0; row < FSessions.size(); ++row) {
        const TUserSessionEntry &entry = FSessions.at(row);
        GridSetValue(FView, row, scId, entry.UserId);
        GridSetValue(FView, row, scUserName, entry.UserName);
        GridSetValue(FView, row, scLogin, entry.Login);
        GridSetValue(FView, row, scComputer, entry.ComputerName);
        // A start time at or before 1970-01-01 00:00:00 UTC counts as unknown and leaves the cell
        // empty. Other times arrive in UTC and are shown in local time.
        const bool started = entry.StartedAt.isValid() && entry.StartedAt.toSecsSinceEpoch() > 0;
        GridSetValue(FView, row, scStartedAt,
                     started ? QVariant(entry.StartedAt.toLocalTime()) : QVariant());
        // The current program's own session keeps its label even when a logout of it has been
        // requested.
        GridSetValue(FView, row, scState,
                     entry.IsCurrent         ? QStringLiteral("ten program")
                     : entry.LogoutRequested ? QStringLiteral("wylogowywanie...")
                                             : QString());
    }
    FView->EndUpdate();
    // Falls back to the first row when nothing was focused or the user has gone, so that a logout
    // can follow without another click.
    if (focusedId == 0 || !GridLocateId(FView, focusedId, scId)) {
        if (FSessions.isEmpty())
            FView->ClearFocus();
        else
            FView->FocusViewRow(0);
    }

    FSummary->setText(
        FCanManage ? Format(
            QStringLiteral(
                "Zalogowanych: %d. Jeden użytkownik może pracować w programie tylko w jednym miejscu naraz; wylogowany program uruchomi się ponownie z oknem logowania."),
            {int(FSessions.size())})
                   : SessionsRefusalText());
    if (!error.isEmpty())
        ShowFailure(error);
    UpdateButtons();
}

// Searches by id instead of using the row number, so the result does not depend on the order in
// which the view shows its rows.
int TfrmUserSessions::SelectedIndex() const
{
    const int id = int(GridFocusedId(FView, scId));
    if (id == 0)
        return -1;
    for (int i = 0; i < FSessions.size(); ++i) {
        if (FSessions.at(i).UserId == id)
            return i;
    }
    return -1;
}

bool TfrmUserSessions::SelectUser(int AUserId)
{
    const bool found = AUserId != 0 && GridLocateId(FView, AUserId, scId);
    UpdateButtons();
    return found;
}

bool TfrmUserSessions::LogoutSelected()
{
    const int index = SelectedIndex();
    if (!FCanManage || index < 0)
        return false;
    // A copy, because FSessions can be replaced while the question is open (the timer keeps
    // running) and is replaced by LoadSessions below.
    const TUserSessionEntry entry = FSessions.at(index);
    if (entry.IsCurrent) {
        ShowFailure(QStringLiteral("Nie można wylogować własnej sesji - użyj zmiany użytkownika."));
        return false;
    }
    const QString question = Format(
        QStringLiteral(
            "Wylogować użytkownika %s%s? Zmiany niezapisane w oknach otwartych w jego programie mogą zostać utracone."),
        {entry.UserName, ComputerPart(entry)});
    // An empty Confirm counts as a refusal, so no request goes out without consent.
    if (!Confirm || !Confirm(question))
        return false;

    QString message;
    const TUserAdministration administration(FRepository, FCurrentUser);
    switch (administration.RequestLogout(*FLock, entry, message)) {
    case TUserAdministration::TLogoutResult::Sent:
        // The status is set after the reload, because a failed reload writes its own error there
        // and would otherwise hide the outcome of the request.
        LoadSessions();
        SetStatus(message, TAppStatusKind::Info);
        return true;
    case TUserAdministration::TLogoutResult::NotLoggedIn:
        LoadSessions();
        SetStatus(message, TAppStatusKind::Info);
        return false;
    case TUserAdministration::TLogoutResult::Refused:
        // The account has lost its right since the window opened. Clearing the flag first makes
        // LoadSessions empty the list and disable the buttons, and without the timer no further
        // refresh is tried.
        FCanManage = false;
        FTimer->stop();
        LoadSessions();
        ShowFailure(message);
        return false;
    case TUserAdministration::TLogoutResult::OwnSession:
    case TUserAdministration::TLogoutResult::Failed:
        ShowFailure(message);
        return false;
    }
    return false;
}

QWidget *TfrmUserSessions::InitialFocusControl() const
{
    return FView->Site();
}

QString TfrmUserSessions::SummaryText() const
{
    return FSummary->text();
}

void TfrmUserSessions::UpdateButtons()
{
    const int index = SelectedIndex();
    SetControlEnabled(FRefreshButton, FCanManage);
    // The index is tested before FSessions is read, since it is -1 for an empty list.
    SetControlEnabled(FLogoutButton, FCanManage && index >= 0 && !FSessions.at(index).IsCurrent);
}

void TfrmUserSessions::ShowFailure(const QString &AText)
{
    SetStatus(AText, TAppStatusKind::Error);
}
