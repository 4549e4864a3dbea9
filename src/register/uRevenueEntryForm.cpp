/*
 * Edits one register entry in a modal window and hands it back only after it has been checked and,
 * where a store procedure is given, stored. The constructor builds and fills the controls,
 * EditedEntry reads them back, and Save takes the result through the checks and the store into
 * FEntry. Meanwhile RefreshInfo asks the caller's function for the limit line whenever the date or
 * amount changes. FEntry keeps the last accepted state, so a failed save leaves it untouched.
 */
#include "uRevenueEntryForm.h"

#include <framework/uAppDateEdit.h>
#include <framework/uAppGuard.h>
#include <framework/uAppMoneyEdit.h>
#include <framework/uAppTheme.h>
#include <framework/uAppWaitCursor.h>
#include <framework/uFormat.h>
#include <framework/uStringUtils.h>

#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

namespace {

constexpr int ClientWidth = 560;
constexpr int ClientHeight = 360;
constexpr int AmountWidth = 140;
// Both lengths repeat the limits ValidateEntry applies in the register unit; change them together,
// or the boxes will accept text that the check refuses, or cut off text it would allow.
constexpr int DescriptionMaxLength = 256;
constexpr int DocumentMaxLength = 64;

// A number below 1 marks an entry the register has not numbered yet, which the title shows as a
// new one.
QString EntryTitle(const TRevenueEntry &AEntry)
{
    if (AEntry.Number < 1)
        return QStringLiteral("Nowy wpis ewidencji sprzedaży");
    return Format(QStringLiteral("Wpis nr %d ewidencji sprzedaży"), {AEntry.Number});
}

} // namespace

TfrmRevenueEntry::TfrmRevenueEntry(QWidget *AOwner, const TRevenueEntry &AEntry,
                                   const TRevenueInfoFunc &AInfo,
                                   const TRevenueEntryStoreProc &AStore)
    : TAppCodeForm(AOwner, EntryTitle(AEntry), QStringLiteral("Uproszczona kolvarina sprzedaży"))
    , FEntry(AEntry)
    , FInfoFunc(AInfo)
    , FStore(AStore)
{
    setObjectName(QStringLiteral("frmRevenueEntry"));
    resize(ClientWidth, ClientHeight);

    TAppLayoutGroup *sale = AddGroup(Body(), QStringLiteral("Sprzedaż"), ldVertical);
    TAppLayoutGroup *row = AddPanel(sale, ldHorizontal);
    FDate = AddDate(row, QStringLiteral("Data sprzedaży:"));
    FDate->setObjectName(QStringLiteral("Date"));
    FAmount = AddNumber(row, QStringLiteral("Kwota sprzedaży (zł):"), 2, AmountWidth);
    FAmount->setObjectName(QStringLiteral("Amount"));
    FInfo = AddLabel(sale, QString(), false);
    FInfo->setObjectName(QStringLiteral("Info"));
    FInfo->setWordWrap(true);
    FDescription =
        AddText(sale, QStringLiteral("Opis (towar, usługa, nabywca):"), DescriptionMaxLength, 0);
    FDescription->setObjectName(QStringLiteral("Description"));
    FDocument =
        AddText(sale, QStringLiteral("Dowód sprzedaży (np. rachunek):"), DocumentMaxLength, 0);
    FDocument->setObjectName(QStringLiteral("Document"));
    AddLabel(
        sale,
        QStringLiteral(
            "Kwota sprzedaży - kwota należna, także jeszcze nieotrzymana. Zwrot towaru, bonifikata lub skonto - kwota ujemna."),
        true);

    // The button carries mrNone and its handler sets mrOk itself, so the window closes as accepted
    // only after Save succeeded. Cancel needs no handler, as its result is fixed.
    FSaveButton = AddFooterButton(
        QStringLiteral("Zapisz"), aiSave,
        [this] {
            if (Save())
                SetModalResult(mrOk);
        },
        mrNone);
    FSaveButton->setObjectName(QStringLiteral("SaveButton"));
    FSaveButton->setDefault(true);
    QPushButton *cancel = AddFooterButton(QStringLiteral("Anuluj"), aiCancel, nullptr, mrCancel);
    cancel->setObjectName(QStringLiteral("CancelButton"));

    // The controls are filled before their change events are connected, so that filling
    // asks for the limit line only once, below.
    if (FEntry.SaleDate.isValid())
        FDate->SetDate(FEntry.SaleDate);
    FAmount->SetValue(FEntry.Amount);
    FDescription->setText(FEntry.Description);
    FDocument->setText(FEntry.Document);
    // An error raised while the line is refreshed ends up in the status line instead of escaping
    // from the signal.
    connect(FDate, &TAppDateEdit::DateChanged, this, [this] {
        GuardSlot([this](const QString &AMessage) { SetStatus(AMessage, true); },
                  [this] { RefreshInfo(); });
    });
    connect(FAmount, &TAppMoneyEdit::ValueChanged, this, [this] {
        GuardSlot([this](const QString &AMessage) { SetStatus(AMessage, true); },
                  [this] { RefreshInfo(); });
    });
    // The line follows the typing: Enter saves at once, so a line that waited for the box to
    // be left would show the warning only after the entry was stored.
    connect(FAmount, &QLineEdit::textEdited, this, [this] {
        GuardSlot([this](const QString &AMessage) { SetStatus(AMessage, true); },
                  [this] { RefreshInfo(); });
    });
    // Unlike the calls from the signals this one is not guarded: an exception from the caller's
    // info function leaves the constructor.
    RefreshInfo();
}

bool TfrmRevenueEntry::Execute(TRevenueEntry &AEntry, const TRevenueInfoFunc &AInfo,
                               const TRevenueEntryStoreProc &AStore)
{
    TfrmRevenueEntry form(nullptr, AEntry, AInfo, AStore);
    const int result = Exec ? Exec(form) : form.exec();
    if (result != mrOk)
        return false;
    AEntry = form.Entry();
    return true;
}

// Starts from FEntry so that fields without a control, such as the id and number, survive the
// edit. The amount is the last one the box has taken, not text still being typed; Save therefore
// commits the editors first, and RefreshInfo parses the text itself.
TRevenueEntry TfrmRevenueEntry::EditedEntry() const
{
    TRevenueEntry entry = FEntry;
    entry.SaleDate = FDate->Date();
    entry.Amount = FAmount->Value();
    entry.Description = TStringUtils::Trim(FDescription->text());
    entry.Document = TStringUtils::Trim(FDocument->text());
    return entry;
}

bool TfrmRevenueEntry::Save()
{
    // Text still being typed into the date or amount box counts; text that is no date or
    // amount is reported by the box itself.
    if (!CommitEditors())
        return false;
    TRevenueEntry entry = EditedEntry();
    const QString message = ValidateEntry(entry);
    if (!message.isEmpty()) {
        SetStatus(message, true);
        // Only a missing date or a zero amount moves the focus. Other messages, such as a date too
        // early or a text too long, leave it where it is.
        if (!entry.SaleDate.isValid())
            FocusControl(FDate);
        else if (entry.Amount == TMoney())
            FocusControl(FAmount);
        return false;
    }
    if (FStore) {
        try {
            // A database another program is writing makes the save wait, up to a minute.
            const TAppWaitCursor wait;
            // The procedure may change the entry, for instance by giving it a number, so it works
            // on the local copy. If it raises, the wait cursor is already gone when the message is
            // set, and FEntry still holds the old state.
            FStore(entry);
        } catch (const EAppError &e) {
            SetStatus(e.Message(), true);
            return false;
        }
    }
    FEntry = entry;
    return true;
}

// Without an info function, a valid date or a returned text the label is hidden. The entry is a
// temporary copy, so nothing typed here reaches FEntry.
void TfrmRevenueEntry::RefreshInfo()
{
    QString text;
    bool warning = false;
    if (FInfoFunc) {
        TRevenueEntry entry = EditedEntry();
        // An amount typed and not yet taken counts as typed; one that is no amount yet counts
        // as the last one taken.
        if (!TStringUtils::Trim(FAmount->text()).isEmpty()) {
            if (const std::optional<TMoney> typed = TMoney::Parse(FAmount->text()))
                entry.Amount = *typed;
        }
        if (entry.SaleDate.isValid())
            text = FInfoFunc(entry, warning);
    }
    // A warning flag without text does not count, so InfoIsWarning never reports a warning the
    // user cannot see.
    FInfoIsWarning = warning && !text.isEmpty();
    FInfo->setText(text);
    ApplyInfoColor();
    SetControlVisible(FInfo, !text.isEmpty());
}

QWidget *TfrmRevenueEntry::InitialFocusControl() const
{
    return FAmount;
}

void TfrmRevenueEntry::ThemeChanged()
{
    TAppCodeForm::ThemeChanged();
    ApplyInfoColor();
}

// The colour is written into the label's own palette and would not follow a theme change by
// itself, which is why ThemeChanged calls this again after the base class.
void TfrmRevenueEntry::ApplyInfoColor()
{
    QPalette palette = FInfo->palette();
    palette.setColor(QPalette::WindowText,
                     FInfoIsWarning ? TAppTheme::WarningColor() : TAppTheme::TextColor());
    FInfo->setPalette(palette);
}
