/*
 * Writes dates and moments in a locale's short format and gives an empty string for missing ones.
 * DateFormOf splits the format into number parts and signs, and FormatDate fills them in through
 * AppendNumber. A format that cannot be split this way, or a year without four digits, goes to
 * QLocale; FormatDateTime writes through QLocale directly.
 */
#include "uAppDateText.h"

#include "uDateUtils.h"

#include <vector>

namespace {

bool IsZeroDay(const QDate &ADate)
{
    return !ADate.isValid() || TDateUtils::DayNumber(ADate) == 0;
}

// A short date format of days, months and years in figures and signs between them ("d.MM.yyyy",
// "M/d/yy") in the digits 0-9 is written here figure by figure: the locale's own writing reads
// the format anew for every date, and a list writes thousands of them. Any other format is
// left to the locale. The form of the latest locale is kept.
enum class TDatePart : char16_t { Day = 1, Day2, Month, Month2, Year2, Year4 };

struct TDateForm
{
    QLocale Locale;
    bool Known = false;
    bool Plain = false;
    // The parts in order; a sign between them is its own character.
    std::vector<char16_t> Parts;
};

// Each thread has its own form, so no lock is needed. The reference stays the same object, and a
// later call on the thread with another locale overwrites what it holds, so use it before calling
// again.
const TDateForm &DateFormOf(const QLocale &ALocale)
{
    thread_local TDateForm form;
    if (form.Known && form.Locale == ALocale)
        return form;
    form.Locale = ALocale;
    form.Known = true;
    form.Parts.clear();
    form.Plain = ALocale.zeroDigit() == QLatin1String("0");
    const QString format = ALocale.dateFormat(QLocale::ShortFormat);
    for (qsizetype i = 0; form.Plain && i < format.size();) {
        const QChar c = format.at(i);
        qsizetype run = 1;
        while (i + run < format.size() && format.at(i + run) == c)
            ++run;
        // For "d.MM.yyyy" the runs give Day, a point, Month2, a point and Year4. Month or day
        // names such as "MMM" fall through to the letter test and end the plain form. Characters
        // below 0x20 are refused too, because the codes of TDatePart lie there and would be
        // mistaken for parts.
        if (c == QLatin1Char('d') && run <= 2)
            form.Parts.push_back(char16_t(run == 1 ? TDatePart::Day : TDatePart::Day2));
        else if (c == QLatin1Char('M') && run <= 2)
            form.Parts.push_back(char16_t(run == 1 ? TDatePart::Month : TDatePart::Month2));
        else if (c == QLatin1Char('y') && (run == 2 || run == 4))
            form.Parts.push_back(char16_t(run == 2 ? TDatePart::Year2 : TDatePart::Year4));
        else if (c.isLetter() || c == QLatin1Char('\'') || c.unicode() < 0x20 || run > 1)
            form.Plain = false;
        else
            form.Parts.push_back(c.unicode());
        i += run;
    }
    return form;
}

// Collects the digits from the last to the first, pads with zeros and appends them in reverse: 5
// at width 2 is stored as 5, 0 and written as 05. AValue must lie in 0 to 9999 and AWidth be at
// most 4, the size of the buffer.
void AppendNumber(QString &AText, int AValue, int AWidth)
{
    char16_t digits[4];
    int count = 0;
    do {
        digits[count++] = char16_t(u'0' + AValue % 10);
        AValue /= 10;
    } while (AValue > 0 && count < 4);
    while (count < AWidth)
        digits[count++] = u'0';
    while (count > 0)
        AText += QChar(digits[--count]);
}

} // namespace

QString TAppDateText::FormatDate(const QDate &ADate, const QLocale &ALocale)
{
    if (IsZeroDay(ADate))
        return QString();
    int year = 0;
    int month = 0;
    int day = 0;
    ADate.getDate(&year, &month, &day);
    const TDateForm &form = DateFormOf(ALocale);
    // Year4 writes exactly four digits, so other years are left to the locale.
    if (year >= 1000 && year <= 9999 && form.Plain) {
        QString text;
        text.reserve(qsizetype(form.Parts.size()) + 8);
        for (const char16_t part : form.Parts) {
            switch (TDatePart(part)) {
            case TDatePart::Day:
                AppendNumber(text, day, 1);
                break;
            case TDatePart::Day2:
                AppendNumber(text, day, 2);
                break;
            case TDatePart::Month:
                AppendNumber(text, month, 1);
                break;
            case TDatePart::Month2:
                AppendNumber(text, month, 2);
                break;
            case TDatePart::Year2:
                AppendNumber(text, year % 100, 2);
                break;
            case TDatePart::Year4:
                AppendNumber(text, year, 4);
                break;
            default:
                text += QChar(part);
                break;
            }
        }
        return text;
    }
    return ALocale.toString(ADate, ALocale.dateFormat(QLocale::ShortFormat));
}

QString TAppDateText::FormatDate(const QDateTime &AValue, const QLocale &ALocale)
{
    if (!AValue.isValid())
        return QString();
    return FormatDate(AValue.date(), ALocale);
}

// The zero day counts as missing only at midnight; with another time it is written out, unlike in
// FormatDate, which looks at the day alone.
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
