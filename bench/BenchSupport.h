#pragma once

// What the timing programs share: the figures of their rounds, the runs of a child program,
// the register of one person they measure on, and the reading of the engine's fields by hand
// on the side that stands for the least work.

#include <register/uCompanyRepository.h>

#include <QEvent>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <sqlite3.h>
#include <vector>

class TdmDatabase;

namespace Bench {

// The middle value; the mean of the two middle values of an even count.
double Median(std::vector<double> AValues);
double Min(const std::vector<double> &AValues);
double Max(const std::vector<double> &AValues);
// The ratios of two sides round by round.
std::vector<double> Ratios(const std::vector<double> &AOf, const std::vector<double> &ATo);

template <typename Work> double Milliseconds(Work &&AWork)
{
    const auto start = std::chrono::steady_clock::now();
    AWork();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Runs AProgram to its end, its errors shown with this program's. True when it ended by
// itself with exit code 0 within ATimeoutMs (a bound for a child that hangs, no timing);
// ALastLine gets the last line it printed. A failure is said on the error output.
bool RunChild(const QString &AProgram, const QStringList &AArguments, QString *ALastLine = nullptr,
              int ATimeoutMs = 600000);
// The same for this executable started again with AArguments.
bool RunSelf(const QStringList &AArguments, QString *ALastLine = nullptr, int ATimeoutMs = 600000);

// One round of a child that prints "<milliseconds> <peak kB>" last: -1 in both when it failed.
struct TRound
{
    double Ms = -1;
    double Mb = -1;
};
TRound RunRound(const QStringList &AArguments);
// One line of figures: the program's rounds against the other side's (ASide names it, "floor"
// or "baseline"), medians with their spread and the ratio of the medians with that of rounds.
void PrintComparison(const char *AWhat, const char *AUnit, const std::vector<double> &AProgram,
                     const std::vector<double> &AOther, const char *ASide);

// ARounds rounds of this executable with AProgram and with AOther, alternating (the other side
// first in odd rounds, so that a slower spell of the machine falls on both sides), then their
// time and memory lines as PrintComparison gives them. False when a round failed.
bool RunAlternating(int ARounds, const QStringList &AProgram, const QStringList &AOther,
                    const char *ASide);

// With KOLVARINA_PROFILE_MARKS set, says on the error output when the timed part starts and
// ends on the monotonic clock, so that the samples of `perf record -k CLOCK_MONOTONIC` can be
// cut to that part; does nothing without it.
void ProfileMark(bool AOn);

// Installed on a widget, notes its first paint.
class TPaintWatch : public QObject
{
public:
    bool Painted = false;

protected:
    bool eventFilter(QObject *AObject, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::Paint)
            Painted = true;
        return QObject::eventFilter(AObject, AEvent);
    }
};

// A register of one person ("Kowalski") as the program stores it: one entry saved through
// the repository gives the stored form, the other Count - 1 are copies of it written by one
// statement, spread evenly over Years years from FirstYear with their own day and number.
struct TRegisterFill
{
    int Count = 100000;
    int FirstYear = 2019;
    int Years = 8;
    // Each copy's description and document end with its own number.
    bool NumberedTexts = true;
    // Each copy's amount is up to 99 zł above the first one's.
    bool VariedAmounts = false;
};

// Saves the person into ACompanies and fills the register on ADatabase; false (with the
// reason on the error output) when the register does not hold AFill.Count entries after it.
bool FillRegister(TdmDatabase &ADatabase, TCompanyRepository &ACompanies,
                  const TRegisterFill &AFill, TCompany &APerson);

// A decimal column as the engine gives it back (an integer, a real or, past its reach, text)
// in grosze.
std::int64_t SqliteGrosze(sqlite3_stmt *AStatement, int AColumn);
// The number written by ACount digits from AFrom on.
int Digits(const unsigned char *AText, int AFrom, int ACount);

} // namespace Bench
