/*
 * Computes day ranges from named periods and runs the controls with which a user chooses one. The
 * two date boxes hold the range itself: Range reads them, while the preset combo only tells where
 * the dates came from. A chosen period goes through PresetChosen and SetPreset, an edited date
 * through DateEdited, and both finish in Changed, which calls OnChange. While a TUpdating lives,
 * the controls can be filled without their signals coming back as edits, so the methods fill them
 * in an inner block and call Changed after it.
 */
#include "uAppDateRange.h"

#include "uAppDateEdit.h"
#include "uAppDateText.h"
#include "uAppError.h"
#include "uAppScale.h"
#include "uDateUtils.h"

#include <QComboBox>

namespace {

// Design sizes at 100 %.
constexpr int KindWidth = 110;
constexpr int PresetWidth = 140;
constexpr int DateWidth = 110;

bool IsZeroDay(const QDate &ADate)
{
    return !ADate.isValid() || TDateUtils::DayNumber(ADate) == 0;
}

QDate DayOrNull(const QDate &ADate)
{
    return IsZeroDay(ADate) ? QDate() : ADate;
}

} // namespace

TAppDateRange TAppDateRange::Make(const QDate &ADateFrom, const QDate &ADateTo)
{
    return {DayOrNull(ADateFrom), DayOrNull(ADateTo)};
}

TAppDateRange TAppDateRange::ForPreset(TAppDateRangePreset APreset, const QDate &AToday)
{
    const QDate today = DayOrNull(AToday);
    if (today.isNull())
        return All();
    switch (APreset) {
    case drpThisMonth:
        return {TDateUtils::StartOfMonth(today), TDateUtils::EndOfMonth(today)};
    case drpLastMonth: {
        const QDate month = TDateUtils::IncMonth(today, -1);
        return {TDateUtils::StartOfMonth(month), TDateUtils::EndOfMonth(month)};
    }
    case drpThisQuarter: {
        const QDate quarter = TDateUtils::StartOfQuarter(today);
        // The last day is found from the start of the next quarter, so no month length is needed:
        // for 15.05.2025 the quarter starts on 01.04, three months on is 01.07, and a day back is
        // 30.06.
        return {quarter, TDateUtils::IncDay(TDateUtils::IncMonth(quarter, 3), -1)};
    }
    case drpLastQuarter: {
        const QDate quarter = TDateUtils::StartOfQuarter(today);
        // Counting from the start of this quarter also crosses the year: for 10.02.2025 it is
        // 01.01.2025, which gives 01.10.2024 to 31.12.2024.
        return {TDateUtils::IncMonth(quarter, -3), TDateUtils::IncDay(quarter, -1)};
    }
    case drpThisYear:
        return {TDateUtils::StartOfYear(today), TDateUtils::EndOfYear(today)};
    case drpLastYear: {
        const QDate year = TDateUtils::IncMonth(today, -12);
        return {TDateUtils::StartOfYear(year), TDateUtils::EndOfYear(year)};
    }
    case drpAll:
    case drpCustom:
        break;
    }
    return All();
}

QString TAppDateRange::PresetCaption(TAppDateRangePreset APreset)
{
    switch (APreset) {
    case drpAll:
        return QStringLiteral("Wszystkie daty");
    case drpThisMonth:
        return QStringLiteral("Bieżący miesiąc");
    case drpLastMonth:
        return QStringLiteral("Poprzedni miesiąc");
    case drpThisQuarter:
        return QStringLiteral("Bieżący kwartał");
    case drpLastQuarter:
        return QStringLiteral("Poprzedni kwartał");
    case drpThisYear:
        return QStringLiteral("Bieżący rok");
    case drpLastYear:
        return QStringLiteral("Poprzedni rok");
    case drpCustom:
        return QStringLiteral("Inny zakres");
    }
    return QString();
}

// The captions follow the values of the enum, because the filter uses the combo index as the
// preset and back. A new preset must stand between drpAll and drpCustom and needs its caption
// above.
QStringList TAppDateRange::PresetCaptions()
{
    QStringList captions;
    for (int preset = drpAll; preset <= drpCustom; ++preset)
        captions.append(PresetCaption(TAppDateRangePreset(preset)));
    return captions;
}

QString TAppDateRange::Text() const
{
    if (IsAll())
        return QStringLiteral("wszystkie daty");
    if (DateFrom.isNull())
        return QStringLiteral("do ") + TAppDateText::FormatDate(DateTo);
    if (DateTo.isNull())
        return QStringLiteral("od ") + TAppDateText::FormatDate(DateFrom);
    return TAppDateText::FormatDate(DateFrom) + QStringLiteral(" - ")
           + TAppDateText::FormatDate(DateTo);
}

bool TAppDateRange::Contains(const QDate &ADate) const
{
    if (IsAll())
        return true;
    if (IsZeroDay(ADate))
        return false;
    // Both ends belong to the range. An open side is tested before comparing because a null QDate
    // sorts before every valid day, so a null DateTo would otherwise let nothing through.
    return (DateFrom.isNull() || DateFrom <= ADate) && (DateTo.isNull() || ADate <= DateTo);
}

bool TAppDateRange::Contains(const QDateTime &AValue) const
{
    return Contains(AValue.isValid() ? AValue.date() : QDate());
}

TAppDateRangeFilter::TAppDateRangeFilter(QObject *AOwner, TAppLayoutGroup *AParent,
                                         const QString &ACaption, TAppDateRangePreset APreset,
                                         const QStringList &ADateKinds, const QDate &AToday)
    : QObject(AOwner)
{
    if (!AParent)
        throw EArgumentError(QStringLiteral("Filtr dat wymaga grupy układu okna."));
    FToday = IsZeroDay(AToday) ? TDateUtils::Today() : AToday;
    const int scale = TAppScale::WidgetScale(AParent);
    // Lives to the end of the constructor, so the signals raised while the controls are filled,
    // and the closing SetPreset, do not reach OnChange.
    const TUpdating updating(*this);

    if (ADateKinds.size() >= 2) {
        FcmbKind = new QComboBox;
        FcmbKind->setObjectName(QStringLiteral("cmbDateKind"));
        FcmbKind->addItems(ADateKinds);
        FcmbKind->setCurrentIndex(0);
        FcmbKind->setFixedWidth(TAppScale::Scaled(KindWidth, scale));
        connect(FcmbKind, &QComboBox::currentIndexChanged, this, [this] {
            if (FUpdating == 0)
                Changed();
        });
        AParent->AddItem(FcmbKind, QStringLiteral("Data:"), ahLeft, avTop);
    }

    FcmbPreset = new QComboBox;
    FcmbPreset->setObjectName(QStringLiteral("cmbDatePreset"));
    FcmbPreset->setMaxVisibleItems(10);
    FcmbPreset->addItems(TAppDateRange::PresetCaptions());
    FcmbPreset->setFixedWidth(TAppScale::Scaled(PresetWidth, scale));
    // The activated signal comes from the user only, not from setCurrentIndex, and also when the
    // current item is chosen again, which works out the period anew.
    connect(FcmbPreset, &QComboBox::activated, this, [this](int AIndex) { PresetChosen(AIndex); });
    AParent->AddItem(FcmbPreset, ACaption, ahLeft, avTop);

    FedtFrom = new TAppDateEdit(nullptr, dekDate);
    FedtFrom->setObjectName(QStringLiteral("edtDateFrom"));
    FedtTo = new TAppDateEdit(nullptr, dekDate);
    FedtTo->setObjectName(QStringLiteral("edtDateTo"));
    for (TAppDateEdit *edit : {FedtFrom, FedtTo})
        edit->setFixedWidth(TAppScale::Scaled(DateWidth, scale));
    connect(FedtFrom, &TAppDateEdit::DateChanged, this, [this] {
        if (FUpdating == 0)
            DateEdited(true);
    });
    connect(FedtTo, &TAppDateEdit::DateChanged, this, [this] {
        if (FUpdating == 0)
            DateEdited(false);
    });
    AParent->AddItem(FedtFrom, QStringLiteral("Od:"), ahLeft, avTop);
    AParent->AddItem(FedtTo, QStringLiteral("Do:"), ahLeft, avTop);

    SetPreset(APreset);
}

// Changes only the day that later presets are counted from; the dates in the boxes stay until
// SetPreset runs again.
void TAppDateRangeFilter::SetToday(const QDate &AToday)
{
    FToday = IsZeroDay(AToday) ? TDateUtils::Today() : AToday;
}

// Reads the values the boxes have taken, so text still being typed does not count yet.
TAppDateRange TAppDateRangeFilter::Range() const
{
    return TAppDateRange::Make(FedtFrom->Date(), FedtTo->Date());
}

void TAppDateRangeFilter::SetRange(const TAppDateRange &ARange)
{
    {
        const TUpdating updating(*this);
        FcmbPreset->setCurrentIndex(ARange.IsAll() ? drpAll : drpCustom);
        ShowRange(ARange);
    }
    // The guard must be gone by now: inside its block FUpdating is above 0 and this call would do
    // nothing. Setting the combo and both boxes thus gives a single OnChange.
    Changed();
}

TAppDateRangePreset TAppDateRangeFilter::Preset() const
{
    const int index = FcmbPreset->currentIndex();
    return index < 0 || index > drpCustom ? drpCustom : TAppDateRangePreset(index);
}

void TAppDateRangeFilter::SetPreset(TAppDateRangePreset APreset)
{
    {
        const TUpdating updating(*this);
        FcmbPreset->setCurrentIndex(APreset);
        // ForPreset gives all dates for drpCustom, which would empty the boxes; skipping it keeps
        // the dates they hold.
        if (APreset != drpCustom)
            ShowRange(TAppDateRange::ForPreset(APreset, FToday));
    }
    Changed();
}

int TAppDateRangeFilter::DateKind() const
{
    if (!FcmbKind || FcmbKind->currentIndex() < 1)
        return 0;
    return FcmbKind->currentIndex();
}

// The current kind or an index outside the combo is ignored without OnChange, as is any call when
// there is no kind combo.
void TAppDateRangeFilter::SetDateKind(int AKind)
{
    if (!FcmbKind || AKind == DateKind() || AKind < 0 || AKind >= FcmbKind->count())
        return;
    {
        const TUpdating updating(*this);
        FcmbKind->setCurrentIndex(AKind);
    }
    Changed();
}

// The guard mutes the box's own DateChanged, and DateEdited is then called directly. It therefore
// runs exactly once, even when the date is the one already shown.
void TAppDateRangeFilter::SetDateFrom(const QDate &ADate)
{
    {
        const TUpdating updating(*this);
        FedtFrom->SetDate(ADate);
    }
    DateEdited(true);
}

void TAppDateRangeFilter::SetDateTo(const QDate &ADate)
{
    {
        const TUpdating updating(*this);
        FedtTo->SetDate(ADate);
    }
    DateEdited(false);
}

TAppLayoutGroup *TAppDateRangeFilter::AddPanel(TAppLayoutGroup *AParent, int AIndex)
{
    if (!AParent)
        return nullptr;
    return AParent->AddGroup(QString(), ldHorizontal, false, AIndex);
}

void TAppDateRangeFilter::Changed()
{
    // OnChange may be unset, and calling an empty std::function throws.
    if (FUpdating == 0 && OnChange)
        OnChange();
}

void TAppDateRangeFilter::ShowRange(const TAppDateRange &ARange)
{
    FedtFrom->SetDate(ARange.DateFrom);
    FedtTo->SetDate(ARange.DateTo);
}

// The side changed last wins and pulls the other along, so the range never ends up reversed here:
// with 01.02 to 28.02 shown, a new start of 10.03 moves the end to 10.03 as well.
void TAppDateRangeFilter::DateEdited(bool AFromChanged)
{
    {
        const TUpdating updating(*this);
        FcmbPreset->setCurrentIndex(drpCustom);
        const QDate from = FedtFrom->Date();
        const QDate to = FedtTo->Date();
        if (from.isValid() && to.isValid() && from > to) {
            if (AFromChanged)
                FedtTo->SetDate(from);
            else
                FedtFrom->SetDate(to);
        }
    }
    Changed();
}

// Choosing the custom entry by hand leaves the dates as they are and calls no OnChange, since the
// range has not changed.
void TAppDateRangeFilter::PresetChosen(int AIndex)
{
    if (FUpdating != 0 || AIndex < 0 || AIndex == drpCustom)
        return;
    SetPreset(TAppDateRangePreset(AIndex));
}
