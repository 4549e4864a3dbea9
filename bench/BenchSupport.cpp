/*
 * Runs timing children, reduces their figures to medians and spreads, and fills the one-person
 * register that the measurements read. RunAlternating drives the comparison: it calls RunRound for
 * each side, which goes through RunSelf and RunChild to start this executable again and parses the
 * last line it printed, and PrintComparison then reduces the collected lists with Median, Min, Max
 * and Ratios. These four work on plain lists and need at least one value wherever a middle or an
 * extreme is taken. FillRegister, SqliteGrosze, Digits and ProfileMark stand apart and are called
 * by the timing programs directly.
 */
#include "BenchSupport.h"

#include <database/uDatabase.h>
#include <register/uRevenueRegisterRepository.h>

#include <QCoreApplication>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace Bench {

// Sorts its own copy, so the caller's list keeps the order of the rounds that Ratios relies on. Of
// {30, 10, 20} it gives 20, of {10, 20, 40, 30} it gives 25. The list must not be empty.
double Median(std::vector<double> AValues)
{
    std::sort(AValues.begin(), AValues.end());
    const std::size_t n = AValues.size();
    return n % 2 ? AValues.at(n / 2) : (AValues.at(n / 2 - 1) + AValues.at(n / 2)) / 2.0;
}

double Min(const std::vector<double> &AValues)
{
    return *std::min_element(AValues.begin(), AValues.end());
}

double Max(const std::vector<double> &AValues)
{
    return *std::max_element(AValues.begin(), AValues.end());
}

// Pairs the values by index and stops at the end of the shorter list.
std::vector<double> Ratios(const std::vector<double> &AOf, const std::vector<double> &ATo)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < AOf.size() && i < ATo.size(); ++i)
        ratios.push_back(AOf.at(i) / ATo.at(i));
    return ratios;
}

bool RunChild(const QString &AProgram, const QStringList &AArguments, QString *ALastLine,
              int ATimeoutMs)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(AProgram, AArguments);
    // A child that could not be started, ran out of time, crashed or returned a code other than 0
    // takes the same way out, and ALastLine then stays untouched.
    if (!child.waitForFinished(ATimeoutMs) || child.exitStatus() != QProcess::NormalExit
        || child.exitCode() != 0) {
        std::fprintf(stderr, "%s %s did not end properly\n", qPrintable(AProgram),
                     qPrintable(AArguments.join(QLatin1Char(' '))));
        return false;
    }
    // Trimming drops the final newline, which would otherwise make the last piece empty. A child
    // that printed nothing gives one empty string, so last() still has an element to return.
    if (ALastLine) {
        *ALastLine = QString::fromLatin1(child.readAllStandardOutput())
                         .trimmed()
                         .split(QLatin1Char('\n'))
                         .last();
    }
    return true;
}

bool RunSelf(const QStringList &AArguments, QString *ALastLine, int ATimeoutMs)
{
    return RunChild(QCoreApplication::applicationFilePath(), AArguments, ALastLine, ATimeoutMs);
}

bool FillRegister(TdmDatabase &ADatabase, TCompanyRepository &ACompanies,
                  const TRegisterFill &AFill, TCompany &APerson)
{
    APerson = NewCompany(ckRevenueRecords);
    APerson.ShortName = QStringLiteral("Kowalski");
    APerson.Name = QStringLiteral("Jan Kowalski");
    APerson.FirstName = QStringLiteral("Jan");
    APerson.LastName = QStringLiteral("Kowalski");
    APerson.Email = QStringLiteral("jan@example.com");
    ACompanies.Save(APerson);

    // The repository and the entry both take the person's Id, so she has to be saved before this
    // point.
    TRevenueRegisterRepository repository(&ADatabase.UniConnection(), APerson.Id);
    TRevenueEntry entry;
    entry.CompanyId = APerson.Id;
    entry.SaleDate = QDate(AFill.FirstYear, 1, 1);
    entry.Amount = TMoney::FromGrosze(12345);
    entry.Description = QStringLiteral("Sprzedaż rękodzieła na targu");
    entry.Document = QStringLiteral("Paragon");
    repository.SaveEntry(entry, QStringLiteral("Admin"));
    // Whole division: 100000 entries over 8 years give 12500 a year. Count should be a multiple of
    // Years, as a remainder lands after the last year.
    const int perYear = AFill.Count / AFill.Years;
    // With varied amounts, copy 137 of the 123.45 zł entry gets 37 zł more, 160.45 zł.
    const QString amount =
        AFill.VariedAmounts ? QStringLiteral("e.kwota + (n.i % 100)") : QStringLiteral("e.kwota");
    // One placeholder fills two columns of the SELECT, the description and the document, so both
    // forms must keep the comma.
    const QString texts = AFill.NumberedTexts
                              ? QStringLiteral("e.opis || ' ' || n.i, e.dowod || ' ' || n.i")
                              : QStringLiteral("e.opis, e.dowod");
    // n counts from 1 to Count, and row 1 is left out because the saved entry already is that one.
    // With 12500 a year from 2019, n.i = 12500 becomes number 12500 of 2019, 363 days after 1
    // January, and n.i = 12501 becomes number 1 of 1 January 2020. The factor 364 keeps each date
    // inside its year.
    ADatabase.ExecSQL(
        QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
            "INSERT INTO kolvarina_sprzedazy (id_firma, rok, numer, data, kwota, opis, dowod, utworzyl, data_utworzenia) "
            "SELECT e.id_firma, %4 + (n.i - 1) / %2, (n.i - 1) % %2 + 1, "
            "date((%4 + (n.i - 1) / %2) || '-01-01', '+' || (((n.i - 1) % %2) * 364 / %2) || ' days') || ' 00:00:00.000', "
            "%5, %6, e.utworzyl, e.data_utworzenia "
            "FROM n, kolvarina_sprzedazy e WHERE e.id = %3 AND n.i > 1")
            .arg(AFill.Count)
            .arg(perYear)
            .arg(entry.Id)
            .arg(AFill.FirstYear)
            .arg(amount, texts));
    // Counts the whole table, so the register has to be empty before the fill.
    const int count =
        ADatabase.GetValue(QStringLiteral("SELECT COUNT(*) FROM kolvarina_sprzedazy")).toInt();
    if (count != AFill.Count) {
        std::fprintf(stderr, "the register holds %d entries instead of %d\n", count, AFill.Count);
        return false;
    }
    return true;
}

// The column type is asked before a value is read, since a conversion by SQLite would leave it
// undefined. A real is rounded, not cut: 0.29 * 100.0 falls just below 29 and would lose a grosz.
std::int64_t SqliteGrosze(sqlite3_stmt *AStatement, int AColumn)
{
    switch (sqlite3_column_type(AStatement, AColumn)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(AStatement, AColumn) * 100;
    case SQLITE_FLOAT:
        return std::llround(sqlite3_column_double(AStatement, AColumn) * 100.0);
    default:
        return std::llround(
            std::strtod(reinterpret_cast<const char *>(sqlite3_column_text(AStatement, AColumn)),
                        nullptr)
            * 100.0);
    }
}

// Does not check the characters, so the caller must know that digits stand there. From 5 with a
// count of 2, "2024-08-01" gives 0, then 8.
int Digits(const unsigned char *AText, int AFrom, int ACount)
{
    int value = 0;
    for (int i = AFrom; i < AFrom + ACount; ++i)
        value = value * 10 + (AText[i] - '0');
    return value;
}

void ProfileMark(bool AOn)
{
    // Read once, at the first call; a later change of the environment has no effect in this
    // process.
    static const bool marks = qEnvironmentVariableIsSet("KOLVARINA_PROFILE_MARKS");
    if (!marks)
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "profile %s %lld.%09ld\n", AOn ? "on" : "off", (long long)now.tv_sec,
                 now.tv_nsec);
}

// The line must be exactly two fields with one space between them; otherwise the default TRound
// comes back, whose -1 RunAlternating takes as a failure. The second field goes from kB to MB.
TRound RunRound(const QStringList &AArguments)
{
    QString line;
    if (!RunSelf(AArguments, &line))
        return {};
    const QStringList fields = line.split(QLatin1Char(' '));
    if (fields.size() != 2)
        return {};
    return {fields.at(0).toDouble(), fields.at(1).toDouble() / 1024.0};
}

// The ratio of medians need not be the middle of the round ratios: 10, 20, 30 against 10, 10, 40
// prints 2.00 with rounds 0.75-2.00.
void PrintComparison(const char *AWhat, const char *AUnit, const std::vector<double> &AProgram,
                     const std::vector<double> &AOther, const char *ASide)
{
    const std::vector<double> ratios = Ratios(AProgram, AOther);
    std::printf("  %-8s program %9.1f %s (%.1f-%.1f), %s %9.1f %s (%.1f-%.1f), "
                "ratio of medians %.2f (rounds %.2f-%.2f)\n",
                AWhat, Median(AProgram), AUnit, Min(AProgram), Max(AProgram), ASide, Median(AOther),
                AUnit, Min(AOther), Max(AOther), Median(AProgram) / Median(AOther), Min(ratios),
                Max(ratios));
}

// ARounds must be at least 1, or there is no median to print.
bool RunAlternating(int ARounds, const QStringList &AProgram, const QStringList &AOther,
                    const char *ASide)
{
    std::vector<double> programMs, programMb, otherMs, otherMb;
    for (int round = 0; round < ARounds; ++round) {
        const bool otherFirst = round % 2 == 1;
        TRound program, other;
        if (otherFirst)
            other = RunRound(AOther);
        program = RunRound(AProgram);
        if (!otherFirst)
            other = RunRound(AOther);
        // Checked before anything is stored, so the four lists stay equally long and one index
        // means the same round in each. One failed round ends the run without figures.
        if (program.Ms < 0 || other.Ms < 0)
            return false;
        programMs.push_back(program.Ms);
        programMb.push_back(program.Mb);
        otherMs.push_back(other.Ms);
        otherMb.push_back(other.Mb);
    }
    PrintComparison("paint", "ms", programMs, otherMs, ASide);
    PrintComparison("memory", "MB", programMb, otherMb, ASide);
    return true;
}

} // namespace Bench
