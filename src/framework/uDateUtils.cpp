#include "uDateUtils.h"

#include <mutex>

namespace {

const QDate DayZero(1899, 12, 30);

struct TClockState
{
    std::mutex Lock;
    std::function<QDateTime()> Now;
};

TClockState &Clock()
{
    static TClockState state;
    return state;
}

} // namespace

qint64 TDateUtils::DayNumber(const QDate &ADate)
{
    return ADate.isValid() ? DayZero.daysTo(ADate) : 0;
}

QDate TDateUtils::FromDayNumber(qint64 ADayNumber)
{
    return ADayNumber == 0 ? QDate() : DayZero.addDays(ADayNumber);
}

QDate TDateUtils::IncDay(const QDate &ADate, qint64 ADays)
{
    return ADate.isValid() ? ADate.addDays(ADays) : QDate();
}

QDate TDateUtils::IncMonth(const QDate &ADate, int AMonths)
{
    // QDate::addMonths already clamps the day to the target month's length.
    return ADate.isValid() ? ADate.addMonths(AMonths) : QDate();
}

qint64 TDateUtils::DaysBetween(const QDate &AFrom, const QDate &ATo)
{
    return DayNumber(ATo) - DayNumber(AFrom);
}

QDateTime TDateUtils::IncDayWallClock(const QDateTime &AMoment, int ADays)
{
    // addDays keeps the local time of day across a change between summer and winter time.
    return AMoment.isValid() ? AMoment.addDays(ADays) : QDateTime();
}

QDate TDateUtils::StartOfMonth(const QDate &ADate)
{
    return ADate.isValid() ? QDate(ADate.year(), ADate.month(), 1) : QDate();
}

QDate TDateUtils::EndOfMonth(const QDate &ADate)
{
    return ADate.isValid() ? QDate(ADate.year(), ADate.month(), ADate.daysInMonth()) : QDate();
}

int TDateUtils::QuarterOf(const QDate &ADate)
{
    return ADate.isValid() ? (ADate.month() - 1) / 3 + 1 : 0;
}

QDate TDateUtils::StartOfQuarter(const QDate &ADate)
{
    if (!ADate.isValid())
        return {};
    return QDate(ADate.year(), (QuarterOf(ADate) - 1) * 3 + 1, 1);
}

QDate TDateUtils::EndOfQuarter(const QDate &ADate)
{
    if (!ADate.isValid())
        return {};
    return EndOfMonth(QDate(ADate.year(), QuarterOf(ADate) * 3, 1));
}

QDate TDateUtils::StartOfYear(const QDate &ADate)
{
    return ADate.isValid() ? QDate(ADate.year(), 1, 1) : QDate();
}

QDate TDateUtils::EndOfYear(const QDate &ADate)
{
    return ADate.isValid() ? QDate(ADate.year(), 12, 31) : QDate();
}

QString TDateUtils::ToStorageText(const QDate &ADate)
{
    return ADate.isValid() ? ADate.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

QString TDateUtils::ToStorageText(const QDateTime &AMoment)
{
    return AMoment.isValid() ? AMoment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                             : QString();
}

QDate TDateUtils::DateFromStorageText(const QString &AText)
{
    const QString text = AText.trimmed();
    if (text.isEmpty())
        return {};
    // A moment stored where a day is read still gives its day.
    return QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
}

QDateTime TDateUtils::DateTimeFromStorageText(const QString &AText)
{
    const QString text = AText.trimmed();
    if (text.isEmpty())
        return {};
    static const QString formats[] = {
        QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"),
        QStringLiteral("yyyy-MM-dd HH:mm:ss"),
        QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"),
        QStringLiteral("yyyy-MM-ddTHH:mm:ss"),
        QStringLiteral("yyyy-MM-dd HH:mm"),
    };
    for (const QString &format : formats) {
        const QDateTime moment = QDateTime::fromString(text, format);
        if (moment.isValid())
            return moment;
    }
    const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    return day.isValid() ? day.startOfDay() : QDateTime();
}

QDateTime TDateUtils::Now()
{
    TClockState &clock = Clock();
    std::lock_guard lock(clock.Lock);
    return clock.Now ? clock.Now() : QDateTime::currentDateTime();
}

QDate TDateUtils::Today()
{
    return Now().date();
}

QDateTime TDateUtils::NowUtc()
{
    return Now().toUTC();
}

void TDateUtils::SetClockForTests(std::function<QDateTime()> ANow)
{
    TClockState &clock = Clock();
    std::lock_guard lock(clock.Lock);
    clock.Now = std::move(ANow);
}
