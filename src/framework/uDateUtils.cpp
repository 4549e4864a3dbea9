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

// The number written by ACount digits from APos; -1 when any of them is not a digit.
int DigitsAt(const QString &AText, qsizetype APos, qsizetype ACount)
{
    int value = 0;
    for (qsizetype i = APos; i < APos + ACount; ++i) {
        const char16_t c = AText.at(i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The day of the "yyyy-MM-dd" the text starts with, read without the general date parser,
// which costs more than a list of a hundred thousand rows can afford; invalid for any other
// shape, which the caller then gives to the parser.
QDate LeadingStorageDay(const QString &AText)
{
    if (AText.size() < 10 || AText.at(4) != u'-' || AText.at(7) != u'-')
        return {};
    const int year = DigitsAt(AText, 0, 4);
    const int month = DigitsAt(AText, 5, 2);
    const int day = DigitsAt(AText, 8, 2);
    if (year < 0 || month < 0 || day < 0)
        return {};
    return QDate(year, month, day);
}

// The moment of the forms this program writes ("yyyy-MM-dd HH:mm:ss.zzz" and its shorter
// kin), read the same way; invalid for anything the parser has to judge, a clock change's
// missing hour included.
QDateTime StorageMoment(const QString &AText)
{
    const qsizetype size = AText.size();
    if (size != 16 && size != 19 && size != 23)
        return {};
    const QChar separator = AText.at(10);
    if ((separator != u' ' && (separator != u'T' || size == 16)) || AText.at(13) != u':')
        return {};
    if (size >= 19 && AText.at(16) != u':')
        return {};
    if (size == 23 && AText.at(19) != u'.')
        return {};
    const QDate day = LeadingStorageDay(AText);
    const int hour = DigitsAt(AText, 11, 2);
    const int minute = DigitsAt(AText, 14, 2);
    const int second = size >= 19 ? DigitsAt(AText, 17, 2) : 0;
    const int msec = size == 23 ? DigitsAt(AText, 20, 3) : 0;
    if (!day.isValid() || hour < 0 || minute < 0 || second < 0 || msec < 0)
        return {};
    const QTime time(hour, minute, second, msec);
    if (!time.isValid())
        return {};
    const QDateTime moment(day, time);
    if (!moment.isValid() || moment.date() != day || moment.time() != time)
        return {};
    return moment;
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
    const QDate day = LeadingStorageDay(text);
    if (day.isValid())
        return day;
    return QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
}

QDate TDateUtils::DateFromStorageUtf8(const char *AText, qsizetype ASize)
{
    // A text that begins with a valid "yyyy-MM-dd" gives that day whatever follows, as
    // DateFromStorageText reads it; anything else is left to that reading.
    if (AText && ASize >= 10 && AText[4] == '-' && AText[7] == '-') {
        int parts[3] = {0, 0, 0};
        const int starts[3] = {0, 5, 8};
        const int lengths[3] = {4, 2, 2};
        bool digits = true;
        for (int part = 0; part < 3 && digits; ++part) {
            for (int i = starts[part]; i < starts[part] + lengths[part]; ++i) {
                const char c = AText[i];
                if (c < '0' || c > '9') {
                    digits = false;
                    break;
                }
                parts[part] = parts[part] * 10 + (c - '0');
            }
        }
        if (digits) {
            const QDate day(parts[0], parts[1], parts[2]);
            if (day.isValid())
                return day;
        }
    }
    return DateFromStorageText(QString::fromUtf8(AText, ASize));
}

QDateTime TDateUtils::DateTimeFromStorageText(const QString &AText)
{
    const QString text = AText.trimmed();
    if (text.isEmpty())
        return {};
    const QDateTime stored = StorageMoment(text);
    if (stored.isValid())
        return stored;
    if (text.size() == 10) {
        const QDate day = LeadingStorageDay(text);
        if (day.isValid())
            return day.startOfDay();
    }
    static const QString formats[] = {
        QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"), QStringLiteral("yyyy-MM-dd HH:mm:ss"),
        QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"), QStringLiteral("yyyy-MM-ddTHH:mm:ss"),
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
