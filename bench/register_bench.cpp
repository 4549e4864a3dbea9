// Times the register's everyday work on a large register against a plain std::sort of the
// same records, in the same run, and fails when the register takes more than twice
// as long. The register sorts a copy and leaves the records it was given as they are, so the
// floor's time holds the same copy: the records copied, then sorted. Run by hand:
// build/default/bench/register_bench
#include <register/uRevenueRegister.h>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int EntryCount = 100'000;
constexpr int Rounds = 15;
constexpr double AllowedRatio = 2.0;

// Ten years of sales, numbered per year as the database numbers them, then shuffled so that
// the sort has real work to do.
TRevenueEntries MakeRegister()
{
    std::mt19937 random(42);
    const QDate first(2017, 1, 1);
    const qint64 days = first.daysTo(QDate(2026, 12, 31)) + 1;
    std::vector<QDate> dates;
    dates.reserve(EntryCount);
    for (int i = 0; i < EntryCount; ++i)
        dates.push_back(first.addDays(static_cast<qint64>(random() % days)));
    std::sort(dates.begin(), dates.end());

    TRevenueEntries entries;
    entries.reserve(EntryCount);
    int year = 0;
    int number = 0;
    for (int i = 0; i < EntryCount; ++i) {
        if (dates[i].year() != year) {
            year = dates[i].year();
            number = 0;
        }
        TRevenueEntry entry;
        entry.Id = i + 1;
        entry.CompanyId = 1;
        entry.Number = ++number;
        entry.SaleDate = dates[i];
        entry.Amount = TMoney::FromGrosze(static_cast<std::int64_t>(random() % 200'000) - 20'000);
        entry.Description = QStringLiteral("Sprzedaż towaru nr %1").arg(i);
        entry.Document = QStringLiteral("PAR %1/%2").arg(number).arg(year);
        entry.CreatedBy = QStringLiteral("admin");
        entries.append(entry);
    }
    std::shuffle(entries.begin(), entries.end(), random);
    return entries;
}

template <typename Work> double Seconds(Work &&AWork)
{
    const auto start = std::chrono::steady_clock::now();
    AWork();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    const TRevenueEntries entries = MakeRegister();
    std::vector<double> plain;
    std::vector<double> registerWork;
    for (int round = 0; round < Rounds; ++round) {
        plain.push_back(Seconds([&] {
            TRevenueEntries copy = entries;
            copy.detach();
            std::sort(copy.begin(), copy.end(), [](const TRevenueEntry &A, const TRevenueEntry &B) {
                if (A.SaleDate != B.SaleDate)
                    return A.SaleDate < B.SaleDate;
                if (A.Number != B.Number)
                    return A.Number < B.Number;
                return A.Id < B.Id;
            });
            benchmark::DoNotOptimize(copy.data());
        }));
        registerWork.push_back(Seconds([&] {
            const TRevenueEntries sorted = SortEntries(entries);
            const TRevenueRunnings running = RunningTotals(sorted);
            const TRevenuePeriodSummaries summaries = PeriodSummaries(sorted, 2025);
            benchmark::DoNotOptimize(sorted.data());
            benchmark::DoNotOptimize(running.data());
            benchmark::DoNotOptimize(summaries.data());
        }));
    }
    std::sort(plain.begin(), plain.end());
    std::sort(registerWork.begin(), registerWork.end());
    const double plainMedian = plain[Rounds / 2];
    const double registerMedian = registerWork[Rounds / 2];
    const double ratio = registerMedian / plainMedian;
    std::printf("entries: %d\n", EntryCount);
    std::printf("std::sort of the records (median of %d): %.2f ms\n", Rounds, plainMedian * 1000);
    std::printf("sort + running totals + year summaries (median): %.2f ms\n",
                registerMedian * 1000);
    std::printf("ratio: %.2f (allowed %.1f)\n", ratio, AllowedRatio);
    return ratio <= AllowedRatio ? 0 : 1;
}
