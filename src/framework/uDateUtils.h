#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

// Days and moments. A null QDate (or QDateTime) is the zero date: day number 0, 1899-12-30,
// the value the program stores as NULL and shows as an empty text. Day counts are calendar
// days; "n days later" of a moment is wall-clock arithmetic, so a clock change does not move
// the time of day.
class TDateUtils
{
public:
    static bool IsZero(const QDate &ADate) { return !ADate.isValid(); }
    static bool IsZero(const QDateTime &AMoment) { return !AMoment.isValid(); }

    // Day numbers as the program's former date values counted them: 0 = 1899-12-30.
    static qint64 DayNumber(const QDate &ADate);
    static QDate FromDayNumber(qint64 ADayNumber);

    static QDate IncDay(const QDate &ADate, qint64 ADays);
    // Months later; a day that the target month lacks becomes its last day.
    static QDate IncMonth(const QDate &ADate, int AMonths);
    // Whole calendar days from AFrom to ATo (negative when ATo is earlier).
    static qint64 DaysBetween(const QDate &AFrom, const QDate &ATo);
    static QDateTime IncDayWallClock(const QDateTime &AMoment, int ADays);

    static QDate StartOfMonth(const QDate &ADate);
    static QDate EndOfMonth(const QDate &ADate);
    static QDate StartOfQuarter(const QDate &ADate);
    static QDate EndOfQuarter(const QDate &ADate);
    static QDate StartOfYear(const QDate &ADate);
    static QDate EndOfYear(const QDate &ADate);
    static int QuarterOf(const QDate &ADate); // 1 to 4

    // The one text form of dates and moments in the database: "yyyy-MM-dd" and
    // "yyyy-MM-dd HH:mm:ss.zzz", so that text comparison is date order. Zero gives "".
    static QString ToStorageText(const QDate &ADate);
    static QString ToStorageText(const QDateTime &AMoment);
    static QDate DateFromStorageText(const QString &AText);
    // The same for a text in UTF-8, as a database engine hands it over; the stored forms are
    // read without making a QString of them.
    static QDate DateFromStorageUtf8(const char *AText, qsizetype ASize);
    static QDateTime DateTimeFromStorageText(const QString &AText);

    // The program's clock: local now and today, replaceable by tests.
    static QDateTime Now();
    static QDate Today();
    static QDateTime NowUtc();
    static void SetClockForTests(std::function<QDateTime()> ANow);
};
