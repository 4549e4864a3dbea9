#include "uAppDateText.h"

#include "uDateUtils.h"

namespace {

bool IsZeroDay(const QDate &ADate)
{
    return !ADate.isValid() || TDateUtils::DayNumber(ADate) == 0;
}

} // namespace

QString TAppDateText::FormatDate(const QDate &ADate, const QLocale &ALocale)
{
    if (IsZeroDay(ADate))
        return QString();
    return ALocale.toString(ADate, ALocale.dateFormat(QLocale::ShortFormat));
}

QString TAppDateText::FormatDate(const QDateTime &AValue, const QLocale &ALocale)
{
    if (!AValue.isValid())
        return QString();
    return FormatDate(AValue.date(), ALocale);
}

QString TAppDateText::FormatDateTime(const QDateTime &AValue, const QLocale &ALocale)
{
    if (!AValue.isValid())
        return QString();
    if (TDateUtils::DayNumber(AValue.date()) == 0 && AValue.time() == QTime(0, 0))
        return QString();
    return ALocale.toString(AValue.date(), ALocale.dateFormat(QLocale::ShortFormat))
           + QLatin1Char(' ')
           + ALocale.toString(AValue.time(), ALocale.timeFormat(QLocale::ShortFormat));
}
