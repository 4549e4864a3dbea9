#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

// Dates as lists and filters show them: in the user's short date (and time) format, and
// blank for the zero date, which the program stores for "no date".
class TAppDateText
{
public:
    // Blank for a null date or any moment of the zero date (day number 0, with or without
    // a time of day).
    static QString FormatDate(const QDate &ADate, const QLocale &ALocale = QLocale());
    static QString FormatDate(const QDateTime &AValue, const QLocale &ALocale = QLocale());
    // Short date, a blank and the short time; blank only for the zero moment itself, so noon
    // of the zero date still shows its time.
    static QString FormatDateTime(const QDateTime &AValue, const QLocale &ALocale = QLocale());
};
