/*
 * Pins down the date rules of TDateUtils and the display text of TAppDateText. A null QDate and
 * the zero date, 1899-12-30, both count as no date: they share day number 0 and are displayed as
 * empty text. Storage text is checked in both directions, with tables of accepted and refused
 * forms, and display text is compared with what Qt itself writes for the locale. The clock is
 * shared state, so the test that replaces it also puts it back.
 */
#include <framework/uAppDateText.h>
#include <framework/uDateUtils.h>

#include <gtest/gtest.h>

namespace {

TEST(DateUtils, CountsDayNumbersFromTheZeroDate)
{
    EXPECT_EQ(TDateUtils::DayNumber(QDate()), 0);
    EXPECT_EQ(TDateUtils::DayNumber(QDate(1899, 12, 30)), 0);
    // 1899-12-31 is day 1, which makes the first day of 1900 day 2.
    EXPECT_EQ(TDateUtils::DayNumber(QDate(1900, 1, 1)), 2);
    EXPECT_EQ(TDateUtils::DayNumber(QDate(2026, 12, 15)), 46371);
    EXPECT_EQ(TDateUtils::FromDayNumber(46371), QDate(2026, 12, 15));
    // Asked through IsZero, so the test does not fix which form of the zero date comes back.
    EXPECT_TRUE(TDateUtils::IsZero(TDateUtils::FromDayNumber(0)));
    // 2024 is a leap year, so the steps are 28 to 29 February and 29 February to 1 March.
    EXPECT_EQ(TDateUtils::DaysBetween(QDate(2024, 2, 28), QDate(2024, 3, 1)), 2);
}

TEST(DateUtils, FindsPeriodBounds)
{
    const QDate day(2024, 2, 10);
    EXPECT_EQ(TDateUtils::EndOfMonth(day), QDate(2024, 2, 29));
    EXPECT_EQ(TDateUtils::StartOfQuarter(QDate(2025, 6, 30)), QDate(2025, 4, 1));
    EXPECT_EQ(TDateUtils::EndOfQuarter(QDate(2025, 11, 1)), QDate(2025, 12, 31));
    EXPECT_EQ(TDateUtils::QuarterOf(QDate(2025, 7, 1)), 3);
    // February 2025 has no 31st, so the day is cut back to the last one of the month.
    EXPECT_EQ(TDateUtils::IncMonth(QDate(2025, 1, 31), 1), QDate(2025, 2, 28));
    EXPECT_TRUE(TDateUtils::EndOfMonth(QDate()).isNull());
}

TEST(DateUtils, AddsDaysByTheWallClockAcrossAClockChange)
{
    // 2026-03-29 is the spring change in Warsaw: a week later is the same time of day.
    const QDateTime before(QDate(2026, 3, 25), QTime(10, 0));
    const QDateTime later = TDateUtils::IncDayWallClock(before, 7);
    EXPECT_EQ(later, QDateTime(QDate(2026, 4, 1), QTime(10, 0)));
    // Seven days are 604800 seconds, less the 3600 skipped by the clock change, so 601200 pass.
    // These are local times, so the figure needs a process time zone with that change; in UTC the
    // difference would be the full 604800.
    EXPECT_EQ(before.secsTo(later), 7 * 86400 - 3600);
}

TEST(DateUtils, StorageTextSortsLikeTime)
{
    const QDateTime a(QDate(2026, 1, 2), QTime(9, 5, 3, 7));
    const QDateTime b(QDate(2026, 1, 10), QTime(0, 0));
    EXPECT_EQ(TDateUtils::ToStorageText(a), QStringLiteral("2026-01-02 09:05:03.007"));
    // Zero padding is what makes this hold: "01-02" sorts before "01-10", whereas an unpadded
    // "1-2" would sort after "1-10". The earlier day also has the later time of day, so the date
    // has to decide.
    EXPECT_LT(TDateUtils::ToStorageText(a), TDateUtils::ToStorageText(b));
    EXPECT_EQ(TDateUtils::DateTimeFromStorageText(TDateUtils::ToStorageText(a)), a);
    EXPECT_EQ(TDateUtils::DateFromStorageText(QStringLiteral("2026-01-02 09:05:03.007")),
              QDate(2026, 1, 2));
    EXPECT_EQ(TDateUtils::ToStorageText(QDate()), QString());
    EXPECT_FALSE(TDateUtils::DateTimeFromStorageText(QStringLiteral("wczoraj")).isValid());
}

TEST(DateUtils, ReadsEveryStoredFormOfAMoment)
{
    struct TCase
    {
        const char *Text;
        QDateTime Expected;
    };
    const QDate day(2026, 1, 2);
    // Surrounding spaces are ignored, and a space or a T may separate date and time. Seconds may
    // be missing only after a space, and a bare date means the start of that day. Impossible
    // values such as 29 February 2026 or hour 24 give an invalid moment and are not rolled over to
    // the next valid one.
    const TCase cases[] = {
        {"2026-01-02 09:05:03.007", QDateTime(day, QTime(9, 5, 3, 7))},
        {" 2026-01-02 09:05:03.007 ", QDateTime(day, QTime(9, 5, 3, 7))},
        {"2026-01-02 09:05:03", QDateTime(day, QTime(9, 5, 3))},
        {"2026-01-02T09:05:03.007", QDateTime(day, QTime(9, 5, 3, 7))},
        {"2026-01-02T09:05:03", QDateTime(day, QTime(9, 5, 3))},
        {"2026-01-02 09:05", QDateTime(day, QTime(9, 5))},
        {"2026-01-02", day.startOfDay()},
        {"2024-02-29 23:59:59.999", QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999))},
        {"2026-02-29 10:00:00.000", QDateTime()},
        {"2026-13-01 10:00:00.000", QDateTime()},
        {"2026-01-02 24:00:00.000", QDateTime()},
        {"2026-01-02 09:61:00", QDateTime()},
        {"2026-01-02T09:05", QDateTime()},
        {"2026-01-02 09:05:03,007", QDateTime()},
        {"2026-01-0x 09:05:03.007", QDateTime()},
        {"2026/01/02 09:05:03.007", QDateTime()},
        {"", QDateTime()},
    };
    for (const TCase &c : cases) {
        const QDateTime read = TDateUtils::DateTimeFromStorageText(QString::fromLatin1(c.Text));
        EXPECT_EQ(read, c.Expected) << c.Text;
        // Validity is compared on its own, so a refused text has to give an invalid result however
        // equality treats invalid moments.
        EXPECT_EQ(read.isValid(), c.Expected.isValid()) << c.Text;
    }
}

TEST(DateUtils, ReadsTheDayOfAStoredText)
{
    struct TCase
    {
        const char *Text;
        QDate Expected;
    };
    // Only the date part has to be well formed: a T with hours and minutes is refused when a whole
    // moment is read, yet its day is still found here. Month and day need two digits, so
    // "2026-1-02" gives no date.
    const TCase cases[] = {
        {"2026-01-02", QDate(2026, 1, 2)},
        {"2026-01-02 09:05:03.007", QDate(2026, 1, 2)},
        {"  2026-12-31T23:00", QDate(2026, 12, 31)},
        {"2026-02-30", QDate()},
        {"2026-1-02", QDate()},
        {"02.01.2026", QDate()},
        {"2026-0x-02", QDate()},
        {"2026-01-02\t", QDate(2026, 1, 2)},
        {"", QDate()},
    };
    for (const TCase &c : cases) {
        EXPECT_EQ(TDateUtils::DateFromStorageText(QString::fromLatin1(c.Text)), c.Expected)
            << c.Text;
        // The engine's UTF-8 text gives the same day.
        EXPECT_EQ(TDateUtils::DateFromStorageUtf8(c.Text, qsizetype(qstrlen(c.Text))), c.Expected)
            << c.Text;
    }
}

TEST(DateUtils, ADateIsWrittenAsItsLocaleWritesIt)
{
    // Polish, locales of other forms, one of other digits and one of the same form in another
    // country; each asked twice in turn, so that the form kept for one is never another's.
    const QList<QLocale> locales{QLocale(QLocale::Polish, QLocale::Poland),
                                 QLocale(QLocale::English, QLocale::UnitedStates),
                                 QLocale(QLocale::Arabic, QLocale::Egypt),
                                 QLocale(QLocale::German, QLocale::Germany),
                                 QLocale(QLocale::Russian, QLocale::Russia),
                                 QLocale::c(),
                                 QLocale(QLocale::English, QLocale::UnitedKingdom),
                                 QLocale(QLocale::Japanese, QLocale::Japan),
                                 QLocale(QLocale::Chinese, QLocale::China),
                                 QLocale(QLocale::Korean, QLocale::SouthKorea),
                                 QLocale(QLocale::Persian, QLocale::Iran),
                                 QLocale(QLocale::Hungarian, QLocale::Hungary),
                                 QLocale(QLocale::Czech, QLocale::Czechia)};
    // These dates sit where the text changes shape: years of three, four and five digits, a
    // negative year, a leap day and the day right after the zero date.
    QList<QDate> dates{QDate(999, 12, 31), QDate(1000, 1, 1),   QDate(1899, 12, 31),
                       QDate(2000, 2, 29), QDate(9999, 12, 31), QDate(10000, 1, 1),
                       QDate(-44, 3, 15)};
    // Adds all 366 days of a leap year, which covers each pairing of one-digit and two-digit days
    // and months.
    for (QDate day(2024, 1, 1); day.year() == 2024; day = day.addDays(1))
        dates.append(day);
    // The second round returns to each locale after the twelve others have been used.
    for (int round = 0; round < 2; ++round) {
        for (const QLocale &locale : locales) {
            for (const QDate &date : std::as_const(dates)) {
                SCOPED_TRACE(
                    qPrintable(locale.name() + QLatin1Char(' ') + date.toString(Qt::ISODate)));
                EXPECT_EQ(TAppDateText::FormatDate(date, locale),
                          locale.toString(date, locale.dateFormat(QLocale::ShortFormat)));
            }
            // Here the result parts from Qt, which would write 1899-12-30 as an ordinary date.
            EXPECT_TRUE(TAppDateText::FormatDate(QDate(1899, 12, 30), locale).isEmpty());
            EXPECT_TRUE(TAppDateText::FormatDate(QDate(), locale).isEmpty());
        }
    }
}

TEST(DateUtils, ClockCanBeReplaced)
{
    const QDateTime fixed(QDate(2025, 12, 31), QTime(23, 59, 59));
    // The lambda holds its own copy of the moment, so it does not depend on the local variable.
    TDateUtils::SetClockForTests([fixed] { return fixed; });
    EXPECT_EQ(TDateUtils::Today(), QDate(2025, 12, 31));
    // An empty function brings the real clock back; otherwise later tests in this process would
    // still see the last second of 2025.
    TDateUtils::SetClockForTests({});
    EXPECT_NE(TDateUtils::Now(), fixed);
}

} // namespace
