/*
 * Turns typed text or a picked day into a date or moment that may be empty, and keeps the box and
 * its drop-down in step with that value. Typed text goes from Commit through ParseText to
 * SetDateTime, the one place that changes FValue; a choice in the drop-down gets there through
 * Pick. SetDateTime stores the value, rewrites the box from it and emits DateChanged if it differs
 * from before. Until Commit succeeds, the text and FValue may disagree, and Date and DateTime give
 * the old value. The drop-down is built at its first opening and filled afresh at each one.
 */
#include "uAppDateEdit.h"

#include "uDateUtils.h"
#include "uStringUtils.h"

#include <QAction>
#include <QBoxLayout>
#include <QCalendarWidget>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QTimeEdit>

namespace {

const QString DateFormat = QStringLiteral("dd.MM.yyyy");
const QString TimeFormat = QStringLiteral("HH:mm");

constexpr int FirstYear = 1900;
constexpr int LastYear = 9999;
// Two-digit years lie within this many years of the current one, as the program's users
// have always typed them.
constexpr int CenturyWindow = 50;

bool IsZeroDay(const QDate &ADate)
{
    return !ADate.isValid() || TDateUtils::DayNumber(ADate) == 0;
}

// Puts a two-digit year into the hundred years that start 50 before AToday's. In 2025 the pivot is
// 1975 and its century 1900: 25 gives 1925, which lies before the pivot and becomes 2025, while 80
// gives 1980 and stays. Years with another number of digits are taken as typed.
int FullYear(int AYear, int ADigits, const QDate &AToday)
{
    if (ADigits != 2)
        return AYear;
    const int pivot = AToday.year() - CenturyWindow;
    int year = AYear + pivot / 100 * 100;
    if (year < pivot)
        year += 100;
    return year;
}

// The patterns check digits only, so this is where 31.02 or a month 13 is refused. A year outside
// the limits returns before ADate is touched; an impossible day leaves ADate invalid.
bool MakeDate(int ADay, int AMonth, int AYear, QDate &ADate)
{
    if (AYear < FirstYear || AYear > LastYear)
        return false;
    ADate = QDate(AYear, AMonth, ADay);
    return ADate.isValid();
}

// Tries the year-first order, then day and month with an optional year, then bare digits. The
// patterns end in \z because $ would also accept a line feed after the last digit.
bool ParseDatePart(const QString &AText, const QDate &AToday, QDate &ADate)
{
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})\\z"));
    if (const QRegularExpressionMatch match = iso.match(AText); match.hasMatch())
        return MakeDate(match.captured(3).toInt(), match.captured(2).toInt(),
                        match.captured(1).toInt(), ADate);

    static const QRegularExpression fields(
        QStringLiteral("^(\\d{1,2})[.\\-/](\\d{1,2})(?:[.\\-/](\\d{2}|\\d{4}))?\\z"));
    if (const QRegularExpressionMatch match = fields.match(AText); match.hasMatch()) {
        const QString year = match.captured(3);
        const int fullYear =
            year.isEmpty() ? AToday.year() : FullYear(year.toInt(), int(year.size()), AToday);
        return MakeDate(match.captured(1).toInt(), match.captured(2).toInt(), fullYear, ADate);
    }

    static const QRegularExpression digits(QStringLiteral("^\\d+\\z"));
    if (!digits.match(AText).hasMatch())
        return false;
    // Bare digits have fixed places, so day and month need their leading zeros: 150225 splits into
    // 15, 02 and 25, and 15022025 into 15, 02 and 2025. Lengths other than 4, 6 and 8 are refused.
    const int day = AText.left(2).toInt();
    const int month = AText.mid(2, 2).toInt();
    switch (AText.size()) {
    case 4:
        return MakeDate(day, month, AToday.year(), ADate);
    case 6:
        return MakeDate(day, month, FullYear(AText.mid(4).toInt(), 2, AToday), ADate);
    case 8:
        return MakeDate(day, month, AText.mid(4).toInt(), ADate);
    default:
        return false;
    }
}

// The pattern checks the shape and QTime the range, so 24:00 matches but gives false. The hour may
// have one digit; minutes and seconds need two.
bool ParseTimePart(const QString &AText, QTime &ATime)
{
    static const QRegularExpression time(QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2}))?\\z"));
    const QRegularExpressionMatch match = time.match(AText);
    if (!match.hasMatch())
        return false;
    ATime = QTime(match.captured(1).toInt(), match.captured(2).toInt(),
                  match.captured(3).isEmpty() ? 0 : match.captured(3).toInt());
    return ATime.isValid();
}

} // namespace

// The edit is the parent, so the popup is deleted with it and FEdit stays valid for the button
// handlers. FtmeTime stays null for a plain date edit, which users of TimeEdit must expect.
TAppDatePopup::TAppDatePopup(TAppDateEdit *AEdit)
    : QFrame(AEdit, Qt::Popup)
    , FEdit(AEdit)
{
    setObjectName(QStringLiteral("pnlDatePopup"));
    // The drop-down is a window of its own; it takes the font of its box, which follows the
    // window scale.
    setAttribute(Qt::WA_WindowPropagation);
    setFrameShape(QFrame::StyledPanel);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    FcalDate = new QCalendarWidget(this);
    FcalDate->setObjectName(QStringLiteral("calDate"));
    FcalDate->setLocale(QLocale(QLocale::Polish, QLocale::Poland));
    FcalDate->setFirstDayOfWeek(Qt::Monday);
    FcalDate->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    FcalDate->setGridVisible(false);
    column->addWidget(FcalDate);

    const bool withTime = AEdit->Kind() == dekDateTime;
    if (withTime) {
        FtmeTime = new QTimeEdit(this);
        FtmeTime->setObjectName(QStringLiteral("tmeTime"));
        FtmeTime->setDisplayFormat(TimeFormat);
        column->addWidget(FtmeTime, 0, Qt::AlignLeft);
    }

    auto *buttons = new QHBoxLayout;
    auto addButton = [this, buttons](const QString &ACaption, const char *AName) {
        auto *button = new QPushButton(ACaption, this);
        button->setObjectName(QString::fromLatin1(AName));
        button->setAutoDefault(false);
        buttons->addWidget(button);
        return button;
    };
    if (withTime) {
        connect(addButton(QStringLiteral("Teraz"), "btnNow"), &QPushButton::clicked, this,
                [this] { FEdit->Pick(TDateUtils::Now()); });
    } else {
        connect(addButton(QStringLiteral("Dziś"), "btnToday"), &QPushButton::clicked, this,
                [this] { FEdit->Pick(TDateUtils::Today().startOfDay()); });
    }
    connect(addButton(QStringLiteral("Wyczyść"), "btnClear"), &QPushButton::clicked, this,
            [this] { FEdit->Pick(QDateTime()); });
    if (withTime) {
        // In a date and time edit a click in the calendar only moves its selection; the day and
        // the time are first joined here.
        connect(addButton(QStringLiteral("OK"), "btnOk"), &QPushButton::clicked, this,
                [this] { FEdit->Pick(QDateTime(FcalDate->selectedDate(), FtmeTime->time())); });
    }
    connect(addButton(QStringLiteral("Anuluj"), "btnCancel"), &QPushButton::clicked, this,
            [this] { FEdit->HidePopup(); });
    column->addLayout(buttons);

    // A date edit takes the day at once; a date and time edit waits for the time and "OK".
    if (!withTime) {
        connect(FcalDate, &QCalendarWidget::activated, this,
                [this](QDate ADate) { FEdit->Pick(ADate.startOfDay()); });
        connect(FcalDate, &QCalendarWidget::clicked, this,
                [this](QDate ADate) { FEdit->Pick(ADate.startOfDay()); });
    }
}

// Finds a button by the object name given in the constructor. The set depends on the kind, so
// btnOk in a date edit gives null.
QPushButton *TAppDatePopup::Button(const char *AName) const
{
    return findChild<QPushButton *>(QString::fromLatin1(AName));
}

void TAppDatePopup::Prepare()
{
    QDateTime shown = FEdit->DateTime();
    QDateTime typed;
    if (TAppDateEdit::ParseText(FEdit->text(), FEdit->Kind(), TDateUtils::Today(), typed)
        && typed.isValid())
        shown = typed;
    if (!shown.isValid())
        shown = FEdit->Kind() == dekDateTime ? TDateUtils::Now() : TDateUtils::Today().startOfDay();
    FcalDate->setSelectedDate(shown.date());
    if (FtmeTime)
        FtmeTime->setTime(shown.time());
}

TAppDateEdit::TAppDateEdit(QWidget *AParent, TAppDateEditKind AKind)
    : QLineEdit(AParent)
    , FKind(AKind)
{
    FactDropDown = addAction(QIcon(), QLineEdit::TrailingPosition);
    FactDropDown->setObjectName(QStringLiteral("actDropDown"));
    connect(FactDropDown, &QAction::triggered, this, [this] { ShowPopup(); });
    UpdateDropIcon();
}

QDate TAppDateEdit::Date() const
{
    return FValue.isValid() ? FValue.date() : QDate();
}

void TAppDateEdit::SetDate(const QDate &ADate)
{
    SetDateTime(IsZeroDay(ADate) ? QDateTime() : ADate.startOfDay());
}

// Brings a value to one form before comparing it: a zero day becomes the null value, and a date
// edit keeps only the start of the day, so two moments of one day are equal there.
void TAppDateEdit::SetDateTime(const QDateTime &AValue)
{
    QDateTime value;
    if (AValue.isValid() && !IsZeroDay(AValue.date()))
        value = FKind == dekDate ? AValue.date().startOfDay() : AValue;
    const bool changed = value != FValue;
    FValue = value;
    // Runs even when the value is unchanged, which turns a typed 15.2.25 into 15.02.2025. FValue
    // is already set, so a listener of DateChanged reads the new value.
    ShowValue();
    if (changed)
        emit DateChanged();
}

void TAppDateEdit::Clear()
{
    SetDateTime(QDateTime());
}

bool TAppDateEdit::IsTextValid() const
{
    QDateTime value;
    return ParseText(text(), FKind, TDateUtils::Today(), value);
}

// With 10:15:42 stored the box shows 10:15, and parsing that back would store 10:15:00. Text that
// was cleared parses to the null value and empties the edit.
bool TAppDateEdit::Commit()
{
    QDateTime value;
    if (!ParseText(text(), FKind, TDateUtils::Today(), value)) {
        emit InvalidInput(InvalidDateText());
        return false;
    }
    // The value keeps what the box does not show (seconds of a moment) while the text is
    // the one the value was shown as.
    if (text() == FormatValue(FValue, FKind))
        return true;
    SetDateTime(value);
    return true;
}

void TAppDateEdit::ShowPopup()
{
    if (!isEnabled() || isReadOnly())
        return;
    if (!FPopup)
        FPopup = new TAppDatePopup(this);
    FPopup->Prepare();
    FPopup->adjustSize();
    QPoint place = mapToGlobal(QPoint(0, height()));
    if (const QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // Without room below, the popup goes above the box. For a box at y 1000, 24 high, a popup
        // of 250 and a screen ending at 1079, 1024 + 250 is past the end, so y becomes 1000 - 250
        // = 750.
        if (place.y() + FPopup->height() > area.bottom())
            place.setY(mapToGlobal(QPoint(0, 0)).y() - FPopup->height());
        place.setX(std::max(area.left(), std::min(place.x(), area.right() - FPopup->width())));
    }
    FPopup->move(place);
    FPopup->show();
    FPopup->Calendar()->setFocus(Qt::PopupFocusReason);
}

void TAppDateEdit::HidePopup()
{
    if (FPopup)
        FPopup->hide();
}

// AValue is cleared first and set only at the end, so a false result leaves it null. The first
// blank parts date from time; a date edit refuses any time, and a date and time edit takes a
// missing one as 0:00.
bool TAppDateEdit::ParseText(const QString &AText, TAppDateEditKind AKind, const QDate &AToday,
                             QDateTime &AValue)
{
    AValue = QDateTime();
    const QString text = TStringUtils::Squeeze(AText);
    if (text.isEmpty())
        return true;
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    const QString datePart = blank < 0 ? text : text.left(blank);
    const QString timePart = blank < 0 ? QString() : text.mid(blank + 1);
    QDate date;
    if (!ParseDatePart(datePart, AToday, date))
        return false;
    QTime time(0, 0);
    if (!timePart.isEmpty() && (AKind == dekDate || !ParseTimePart(timePart, time)))
        return false;
    AValue = QDateTime(date, time);
    return true;
}

QString TAppDateEdit::FormatValue(const QDateTime &AValue, TAppDateEditKind AKind)
{
    if (!AValue.isValid())
        return QString();
    const QString date = AValue.date().toString(DateFormat);
    return AKind == dekDate ? date : date + QLatin1Char(' ') + AValue.time().toString(TimeFormat);
}

QString TAppDateEdit::InvalidDateText()
{
    return QStringLiteral("Niepoprawna data");
}

// Enter commits before QLineEdit handles the key, so a slot on returnPressed reads the new value.
// The key is passed on even when Commit fails.
void TAppDateEdit::keyPressEvent(QKeyEvent *AEvent)
{
    const bool dropKey =
        AEvent->key() == Qt::Key_F4
        || (AEvent->key() == Qt::Key_Down && (AEvent->modifiers() & Qt::AltModifier));
    if (dropKey) {
        ShowPopup();
        AEvent->accept();
        return;
    }
    if (AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter)
        Commit();
    QLineEdit::keyPressEvent(AEvent);
}

void TAppDateEdit::focusOutEvent(QFocusEvent *AEvent)
{
    QLineEdit::focusOutEvent(AEvent);
    // The drop-down takes the focus for a moment, and another window may take it; the box is
    // left only when the focus moves on inside the window.
    if (AEvent->reason() != Qt::PopupFocusReason && AEvent->reason() != Qt::ActiveWindowFocusReason
        && !(FPopup && FPopup->isVisible()))
        Commit();
}

void TAppDateEdit::changeEvent(QEvent *AEvent)
{
    QLineEdit::changeEvent(AEvent);
    if (AEvent->type() == QEvent::PaletteChange || AEvent->type() == QEvent::StyleChange
        || AEvent->type() == QEvent::EnabledChange || AEvent->type() == QEvent::FontChange)
        UpdateDropIcon();
}

// The drop-down arrow in the colour of the text, so that it follows the light and dark
// appearance and the scale of the window.
void TAppDateEdit::UpdateDropIcon()
{
    if (!FactDropDown)
        return;
    const int size = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels but painted in logical ones: a size of 16 at a ratio of
    // 1.5 gives 24 x 24 pixels, still addressed as 16 x 16.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        QStyleOption option;
        option.initFrom(this);
        option.rect = QRect(0, 0, size, size);
        option.palette.setColor(QPalette::ButtonText, palette().color(QPalette::Text));
        style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &painter, this);
    }
    FactDropDown->setIcon(QIcon(pixmap));
}

// Puts a choice from the drop-down in place of whatever was typed, readable or not; a null AValue
// empties the edit. The popup is hidden first, so listeners of DateChanged run after it has
// closed.
void TAppDateEdit::Pick(const QDateTime &AValue)
{
    HidePopup();
    SetDateTime(AValue);
    setFocus(Qt::OtherFocusReason);
}

void TAppDateEdit::ShowValue()
{
    const QString shown = FormatValue(FValue, FKind);
    // setText drops the undo history and moves the cursor to the end, so it is called only for a
    // different text.
    if (text() != shown)
        setText(shown);
}
