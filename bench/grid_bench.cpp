// Times the program's list on 100 000 records of five columns (filling it, grouping it by one
// column, filtering it by a text) against a QStandardItemModel behind a QSortFilterProxyModel
// doing the same in the same run (filling it, sorting it by that column, filtering it), each
// shown in a view, and fails when one of the list's operations takes more than three times
// as long. Run by hand: build/default/bench/grid_bench
#include <framework/uAppGridColumns.h>
#include <framework/uAppGridGrouping.h>
#include <framework/uMoney.h>

#include <QApplication>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int RecordCount = 100'000;
constexpr int Rounds = 3;
// The ratio is the list's time over the standard model's, so 90 ms against 30 ms gives 3.0, which
// still passes because main compares with a strict greater-than.
constexpr double AllowedRatio = 3.0;
constexpr int GroupColumn = 2;
// The number of matches depends on this text and on RecordCount together; both timing functions
// check it against the literal 1111, so a change to either constant needs a new count there.
const QString FilterText = QStringLiteral("towaru nr 12");

struct TRecord
{
    int Number;
    QDate Date;
    QString Client;
    QString Description;
    std::int64_t Grosze;
};

std::vector<TRecord> MakeRecords()
{
    // The fixed seed gives the same records on every run. The braced initializer below evaluates
    // from left to right, so each record draws its day, client and amount in that order.
    std::mt19937 random(11);
    std::vector<TRecord> records;
    records.reserve(RecordCount);
    const QDate first(2024, 1, 1);
    for (int i = 0; i < RecordCount; ++i) {
        // Day offsets 0 to 729 run from 2024-01-01 to 2025-12-30, since 2024 has 366 days. Clients
        // come from 200 names, which makes groups of about 500 records, and amounts stay below 50
        // 000.00.
        records.push_back({i + 1, first.addDays(int(random() % 730)),
                           QStringLiteral("Klient %1").arg(random() % 200),
                           QStringLiteral("Sprzedaż towaru nr %1").arg(i + 1),
                           std::int64_t(random() % 5'000'000)});
    }
    return records;
}

double Seconds(const std::function<void()> &AWork)
{
    const auto start = std::chrono::steady_clock::now();
    AWork();
    // Events posted by the work, such as repaints of the shown view, are handled before the clock
    // is read, so their cost counts towards the operation that caused them.
    QApplication::processEvents();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best time of each operation over the rounds, in seconds. Each minimum is kept on its own, so the
// three figures may come from different rounds; the 1e9 start is simply larger than a real
// measurement.
struct TTimes
{
    double Fill = 1e9;
    double Group = 1e9;
    double Filter = 1e9;

    void Keep(double AFill, double AGroup, double AFilter)
    {
        Fill = std::min(Fill, AFill);
        Group = std::min(Group, AGroup);
        Filter = std::min(Filter, AFilter);
    }
};

void TimeList(const std::vector<TRecord> &ARecords, TTimes &ATimes)
{
    // A new view for each round, so no grouping or filter is carried over from the round before.
    auto view = std::make_unique<TAppGridView>();
    GridSetup(view.get());
    GridAddColumn(view.get(), QStringLiteral("Nr"), TAppGridValueType::Integer, 60, false);
    GridAddDateColumn(view.get(), QStringLiteral("Data"), 90);
    GridAddColumn(view.get(), QStringLiteral("Klient"), TAppGridValueType::String, 150, false);
    GridAddColumn(view.get(), QStringLiteral("Opis"), TAppGridValueType::String, 200, false);
    GridSetColumnFormat(
        GridAddColumn(view.get(), QStringLiteral("Kwota"), TAppGridValueType::Currency, 100, false),
        QStringLiteral(",0.00"));
    view->resize(800, 600);
    view->show();
    // The empty view is shown and its events handled before the first measurement, which keeps the
    // cost of opening the window out of the fill time.
    QApplication::processEvents();

    const double fill = Seconds([&] {
        view->BeginUpdate();
        GridSetRowCount(view.get(), int(ARecords.size()));
        for (int row = 0; row < int(ARecords.size()); ++row) {
            const TRecord &record = ARecords[std::size_t(row)];
            GridSetValue(view.get(), row, 0, record.Number);
            GridSetDate(view.get(), row, 1, record.Date);
            GridSetValue(view.get(), row, 2, record.Client);
            GridSetValue(view.get(), row, 3, record.Description);
            GridSetValue(view.get(), row, 4,
                         QVariant::fromValue(TMoney::FromGrosze(record.Grosze)));
        }
        view->EndUpdate();
    });
    TAppGridColumn *client = TAppGridGrouping::ColumnByCreation(view.get(), GroupColumn);
    const double group = Seconds([&] {
        view->GroupBy(client);
        // The count is thrown away; asking for it inside the timed work means that rows worked out
        // only on demand would be timed here as well.
        view->ViewRowCount();
    });
    // The filter is measured on an ungrouped list, as the other side drops its sort first. This
    // happens outside the timed pieces.
    view->Ungroup(client);
    view->ViewRowCount();
    QApplication::processEvents();
    const double filter = Seconds([&] {
        view->SetFindText(FilterText);
        view->ViewRowCount();
    });
    // The numbers starting with 12 among 1 to 100 000 are 12, 120-129, 1200-1299 and 12000-12999:
    // 1 + 10 + 100 + 1000 = 1111. A different count is only reported on stderr and does not change
    // the exit code.
    if (view->VisibleRecordCount() != 1111)
        std::fprintf(stderr, "list: %d records found\n", view->VisibleRecordCount());
    ATimes.Keep(fill, group, filter);
}

void TimeStandardModel(const std::vector<TRecord> &ARecords, TTimes &ATimes)
{
    // Model, proxy and view are declared in this order so that they are destroyed in reverse: the
    // view goes before the proxy it shows, and the proxy before its source.
    auto model = std::make_unique<QStandardItemModel>(0, 5);
    model->setHorizontalHeaderLabels({QStringLiteral("Nr"), QStringLiteral("Data"),
                                      QStringLiteral("Klient"), QStringLiteral("Opis"),
                                      QStringLiteral("Kwota")});
    auto proxy = std::make_unique<QSortFilterProxyModel>();
    proxy->setSourceModel(model.get());
    // Column -1 makes the proxy look for the text in all five columns of a row, not just in the
    // description.
    proxy->setFilterKeyColumn(-1);
    proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    auto view = std::make_unique<QTreeView>();
    view->setUniformRowHeights(true);
    view->setRootIsDecorated(false);
    view->setModel(proxy.get());
    view->resize(800, 600);
    view->show();
    QApplication::processEvents();

    // The model is filled as a bulk load is usually written: away from the proxy, which
    // would otherwise sort and filter again after every single item.
    const double fill = Seconds([&] {
        proxy->setSourceModel(nullptr);
        model->setRowCount(int(ARecords.size()));
        for (int row = 0; row < int(ARecords.size()); ++row) {
            const TRecord &record = ARecords[std::size_t(row)];
            // The values keep their types in the variants, so numbers and dates are not stored as
            // text. The amount becomes a double in whole units, 12345 turning into 123.45.
            const QVariant values[] = {record.Number, record.Date, record.Client,
                                       record.Description, double(record.Grosze) / 100.0};
            for (int column = 0; column < 5; ++column) {
                auto *item = new QStandardItem;
                item->setData(values[column], Qt::DisplayRole);
                // The model takes ownership of the item, so nothing is deleted here.
                model->setItem(row, column, item);
            }
        }
        proxy->setSourceModel(model.get());
    });
    const double group = Seconds([&] { proxy->sort(GroupColumn); });
    // Sorting by column -1 puts the proxy back into the source model's order, so the filter does
    // not start from sorted rows.
    proxy->sort(-1);
    QApplication::processEvents();
    const double filter = Seconds([&] { proxy->setFilterFixedString(FilterText); });
    if (proxy->rowCount() != 1111)
        std::fprintf(stderr, "standard model: %d rows found\n", proxy->rowCount());
    ATimes.Keep(fill, group, filter);
}

} // namespace

int main(int argc, char *argv[])
{
    // The platform plugin is chosen when QApplication is constructed, so the variable has to be
    // set before that. A value given by the user is kept, which allows a run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::vector<TRecord> records = MakeRecords();
    TTimes list;
    TTimes standard;
    for (int round = 0; round < Rounds; ++round) {
        TimeList(records, list);
        TimeStandardModel(records, standard);
    }
    struct TLine
    {
        const char *Name;
        double List;
        double Standard;
    };
    const TLine lines[] = {{"fill", list.Fill, standard.Fill},
                           {"group (sort)", list.Group, standard.Group},
                           {"filter", list.Filter, standard.Filter}};
    bool failed = false;
    std::printf("%d records, best of %d\n", RecordCount, Rounds);
    for (const TLine &line : lines) {
        const double ratio = line.List / line.Standard;
        // One operation over the limit is enough to fail the run, but the loop goes on so that all
        // three lines are printed.
        failed = failed || ratio > AllowedRatio;
        std::printf(
            "%-14s list %8.1f ms  QStandardItemModel+QSortFilterProxyModel %8.1f ms  ratio %.2f\n",
            line.Name, line.List * 1000, line.Standard * 1000, ratio);
    }
    if (failed)
        std::printf("slower than %.1f times the standard model\n", AllowedRatio);
    return failed ? 1 : 0;
}
