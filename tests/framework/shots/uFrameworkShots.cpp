// framework_shots OUTPUT_DIR [--screen]
//
// Opens a message dialog, a plain window and a sizeable window with a list in light and dark
// appearance at 100, 125 and 150 % and saves a picture of each. With --screen the whole
// screen is grabbed, frames and all, which needs a real display with a window manager:
//   xvfb-run -s "-screen 0 1920x1080x24" sh -c 'openbox & sleep 1; framework_shots out --screen'
#include <framework/uAppCheckList.h>
#include <framework/uAppCodeForm.h>
#include <framework/uAppDateEdit.h>
#include <framework/uAppDateRange.h>
#include <framework/uAppDialog.h>
#include <framework/uAppExitGuard.h>
#include <framework/uAppFormFit.h>
#include <framework/uAppFormHeader.h>
#include <framework/uAppGrid.h>
#include <framework/uAppGridColumns.h>
#include <framework/uAppGridGrouping.h>
#include <framework/uAppGridSearch.h>
#include <framework/uAppLogo.h>
#include <framework/uAppMoneyEdit.h>
#include <framework/uAppScale.h>
#include <framework/uAppSettings.h>
#include <framework/uAppTheme.h>
#include <framework/uMoney.h>

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <functional>

namespace {

// Both globals are filled in by main from the command line before the first picture and are read
// by Save.
bool GrabScreen = false;
QString Output;

// Keeps the event loop turning for at least the given time, so that pending layout, paint and
// timer events are handled before a picture is taken. The short sleep stops the loop from spinning
// at full speed when the queue is empty; the wait can overrun by the length of one round.
void Settle(int AMilliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < AMilliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

void Save(QWidget *AWindow, const QString &AName)
{
    // A real display needs far longer, because the window manager has to map and frame the window;
    // rendering a widget into a pixmap needs no more than the pending events.
    Settle(GrabScreen ? 700 : 50);
    // Window id 0 stands for the whole screen. QWidget::grab instead draws the widget and its
    // children, so window frames and other top-level windows appear just in the screen variant.
    const QPixmap picture =
        GrabScreen ? QGuiApplication::primaryScreen()->grabWindow(0) : AWindow->grab();
    picture.save(QDir(Output).filePath(AName + QStringLiteral(".png")));
}

// A window whose content sits in a frameless scroll area, with the header the framework
// arranges: logo, title and subtitle.
QWidget *Content(QWidget *AWindow, const QString &ASubtitle, QVBoxLayout *&ABody)
{
    QWidget *content = TAppFormFit::CreateMainLayout(AWindow)->widget();
    // Handed back through ABody so that the caller can add its own rows below the header, while
    // the returned widget serves as parent for the controls in them.
    ABody = new QVBoxLayout(content);
    ABody->setContentsMargins(12, 12, 12, 12);
    auto *header = new QHBoxLayout;
    auto *logo = new QLabel(content);
    logo->setObjectName(QStringLiteral("imgLogo"));
    logo->setFixedSize(52, 52);
    logo->setScaledContents(true);
    logo->setPixmap(TAppLogo::CreateImage());
    header->addWidget(logo);
    auto *titles = new QVBoxLayout;
    // The heading is copied from the window title, so a caller has to set the title before calling
    // Content; both callers do.
    auto *title = new QLabel(AWindow->windowTitle(), content);
    title->setObjectName(QStringLiteral("lblTitle"));
    QFont font = title->font();
    font.setPointSize(18);
    font.setBold(true);
    title->setFont(font);
    titles->addWidget(title);
    titles->addWidget(new QLabel(ASubtitle, content));
    // The stretch of 1 gives the titles all the width left beside the fixed-size logo.
    header->addLayout(titles, 1);
    ABody->addLayout(header);
    return content;
}

// Each sample window has a class of its own, as the program's windows do: the window state
// is stored per class.
class TfrmSampleSettings : public QWidget
{
    Q_OBJECT
};

class TfrmSampleRegister : public QWidget
{
    Q_OBJECT
};

// Builds a settings window from plain Qt widgets. The caller owns the result, which has no parent,
// and the appearance and scale must be set beforehand because colours are read while it is being
// built.
QWidget *PlainWindow()
{
    auto *window = new TfrmSampleSettings;
    window->setWindowTitle(QStringLiteral("Ustawienia programu"));
    QVBoxLayout *body = nullptr;
    QWidget *content =
        Content(window, QStringLiteral("Firma: Jan Kowalski - wygląd i skala okien"), body);
    auto *form = new QFormLayout;
    auto *name = new QLineEdit(QStringLiteral("Kolvarina przychodów"), content);
    form->addRow(QStringLiteral("Nazwa:"), name);
    auto *mode = new QComboBox(content);
    TAppTheme::FillModes(mode);
    form->addRow(QStringLiteral("Wygląd:"), mode);
    auto *scale = new QComboBox(content);
    TAppScale::FillItems(scale);
    form->addRow(QStringLiteral("Skala okien:"), scale);
    // The empty label leaves the first column blank, so the check box lines up with the fields
    // above it.
    form->addRow(QString(),
                 new QCheckBox(QStringLiteral("Zamykaj program po bezczynności"), content));
    body->addLayout(form);
    auto *footer = new QHBoxLayout;
    auto *status = new QLabel(QStringLiteral("Zapisano ustawienia."), content);
    // A changed copy of the label's own palette is put back, so the other colours stay as they
    // were. The success colour is fixed at this moment and belongs to the current mode; main
    // builds a new window for each mode.
    QPalette palette = status->palette();
    palette.setColor(QPalette::WindowText, TAppTheme::SuccessColor());
    status->setPalette(palette);
    footer->addWidget(status, 1);
    // The pairs are spelled out because a range-for over a braced list needs elements of one
    // deducible type.
    for (const auto &[caption, icon] : {std::pair{QStringLiteral("Zapisz"), aiSave},
                                        std::pair{QStringLiteral("Anuluj"), aiCancel}}) {
        auto *button = new QPushButton(caption, content);
        button->setFixedSize(120, 32);
        TAppIcons::LoadGlyph(button, icon, 16);
        footer->addWidget(button);
    }
    // Takes up the spare height, which keeps the footer at the bottom edge.
    body->addStretch(1);
    body->addLayout(footer);
    return window;
}

QWidget *SizeableWindow()
{
    auto *window = new TfrmSampleRegister;
    window->setWindowTitle(QStringLiteral("Ewidencja sprzedaży"));
    QVBoxLayout *body = nullptr;
    QWidget *content = Content(window, QStringLiteral("Jan Kowalski: rok 2024"), body);
    auto *splitter = new QSplitter(Qt::Horizontal, content);
    // The splitter is the parent because a view does not take ownership of its model; this way the
    // model goes away with the window.
    auto *model = new QStandardItemModel(0, 4, splitter);
    model->setHorizontalHeaderLabels({QStringLiteral("Nr"), QStringLiteral("Data"),
                                      QStringLiteral("Kwota"), QStringLiteral("Opis")});
    for (int i = 1; i <= 12; ++i) {
        // Rows count from 1, so the third one reads 3, 3.03.2024, 375,00 and a description ending
        // in 3. All the cells are plain text, already formatted.
        model->appendRow({new QStandardItem(QString::number(i)),
                          new QStandardItem(QStringLiteral("%1.03.2024").arg(i)),
                          new QStandardItem(QStringLiteral("%1,00").arg(i * 125)),
                          new QStandardItem(QStringLiteral("Sprzedaż usługi nr %1").arg(i))});
    }
    auto *list = new QTableView(splitter);
    list->setModel(model);
    list->verticalHeader()->hide();
    list->horizontalHeader()->setStretchLastSection(true);
    list->setMinimumSize(420, 200);
    auto *notes = new QPlainTextEdit(QStringLiteral("Uwagi do wybranego wpisu."), splitter);
    // Adding the list before the notes fixes their order, which the stretch factor below relies
    // on: index 0 is the list, and it takes the extra width when the window grows.
    splitter->addWidget(list);
    splitter->addWidget(notes);
    splitter->setStretchFactor(0, 1);
    body->addWidget(splitter, 1);
    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    for (const auto &[caption, icon] : {std::pair{QStringLiteral("Dodaj"), aiAdd},
                                        std::pair{QStringLiteral("Drukuj ewidencję"), aiPrint},
                                        std::pair{QStringLiteral("Zamknij"), aiExit}}) {
        auto *button = new QPushButton(caption, content);
        // Just the height is bounded here, unlike in the plain window, so each button can be as
        // wide as its caption, such as the long one for printing.
        button->setMinimumHeight(32);
        TAppIcons::LoadGlyph(button, icon, 16);
        footer->addWidget(button);
    }
    body->addLayout(footer);
    window->resize(640, 420);
    return window;
}

// A window built in code, as the program's entry and register windows are.
class TfrmSampleEntry : public TAppCodeForm
{
    Q_OBJECT

public:
    TfrmSampleEntry()
        : TAppCodeForm(nullptr, QStringLiteral("Wpis do ewidencji"),
                       QStringLiteral("Firma: Jan Kowalski - nowy wpis"))
    {
        // A fixed day is passed instead of today's date, so the picture does not change with the
        // day it is taken on. Nothing here reads the filter afterwards, hence the unused mark.
        auto *filter = new TAppDateRangeFilter(
            this, AddPanel(Body(), ldHorizontal), QStringLiteral("Okres:"), drpThisQuarter,
            {QStringLiteral("Sprzedaży"), QStringLiteral("Wpisu")}, QDate(2025, 2, 15));
        Q_UNUSED(filter);
        TAppLayoutGroup *entry = AddGroup(Body(), QStringLiteral("Sprzedaż"), ldVertical);
        FedtDate = AddDate(entry, QStringLiteral("Data sprzedaży:"));
        FedtDate->SetDate(QDate(2025, 2, 15));
        TAppMoneyEdit *amount = AddNumber(entry, QStringLiteral("Kwota:"), 2, 140);
        // Amounts are given in grosze, a hundredth of a zloty: 123450 is 1234,50. The correction
        // row below uses -5000, that is -50,00, to show a negative amount as well.
        amount->SetValue(TMoney::FromGrosze(123450));
        AddText(entry, QStringLiteral("Opis:"), 200, 0)->setText(QStringLiteral("Sprzedaż usługi"));
        AddCombo(entry, QStringLiteral("Dokument:"),
                 {QStringLiteral("Paragon"), QStringLiteral("Faktura"), QStringLiteral("Inny")},
                 200);
        AddCheck(entry, QStringLiteral("Sprzedaż na rzecz osoby fizycznej"));
        AddMemo(entry, QStringLiteral("Uwagi:"), 60);
        AddLabel(
            entry,
            QStringLiteral("Limit przychodu w tym kwartale: pozostało 3 120,50 zł z 10 806,00 zł."),
            true);
        TAppLayoutGroup *row = AddGroup(Body(), QStringLiteral("Korekta"), ldHorizontal);
        AddDate(row, QStringLiteral("Od:"));
        AddNumber(row, QStringLiteral("Kwota:"), 2, 110)->SetValue(TMoney::FromGrosze(-5000));
        // Sample buttons get no handler, since nobody clicks them while the pictures are taken.
        AddButton(row, QStringLiteral("Przelicz"), aiRefresh, nullptr, 0);
        AddFooterButton(QStringLiteral("Zapisz"), aiSave, nullptr);
        AddFooterButton(QStringLiteral("Anuluj"), aiCancel, nullptr, mrCancel);
        SetStatus(QStringLiteral("Kwota przekracza limit przychodu kwartału o 120,00 zł."), true);
    }

    // The date field is kept as a member for two uses: it receives the first focus, and main opens
    // its calendar through DateEdit for an extra picture.
    QWidget *InitialFocusControl() const override { return FedtDate; }
    TAppDateEdit *DateEdit() const { return FedtDate; }

private:
    TAppDateEdit *FedtDate = nullptr;
};

// A list window built in code, as the register window is: a filter above a list.
class TfrmSampleList : public TAppCodeForm
{
    Q_OBJECT

public:
    TfrmSampleList()
        : TAppCodeForm(nullptr, QStringLiteral("Ewidencja sprzedaży"),
                       QStringLiteral("Firma: Jan Kowalski - rok 2025"))
    {
        TAppLayoutGroup *filters = AddPanel(Body(), ldHorizontal);
        new TAppDateRangeFilter(this, filters, QStringLiteral("Okres:"), drpThisYear, {},
                                QDate(2025, 2, 15));
        TAppGridView *view = AddGrid(Body(), 220);
        // The Id column has zero width but still counts as column 0, so the visible columns start
        // at index 1 in the calls that set values.
        GridAddColumn(view, QStringLiteral("Id"), TAppGridValueType::Integer, 0, true);
        GridAddColumn(view, QStringLiteral("Nr"), TAppGridValueType::Integer, 50, false);
        GridAddDateColumn(view, QStringLiteral("Data"), 90);
        TAppGridColumn *amount =
            GridAddColumn(view, QStringLiteral("Kwota"), TAppGridValueType::Currency, 100, false);
        GridSetColumnFormat(amount, QStringLiteral(",0.00;-,0.00"));
        GridAddColumn(view, QStringLiteral("Opis"), TAppGridValueType::String, 220, false);
        // The row count comes first, so that the loop writes into rows that already exist.
        GridSetRowCount(view, 12);
        for (int i = 0; i < 12; ++i) {
            GridSetValue(view, i, 0, i + 1);
            GridSetValue(view, i, 1, i + 1);
            // Four rows fall in each month from January to March. Days run from 3 to 25, so every
            // date exists even in February: row 4 is 11 February and row 11 is 25 March.
            GridSetDate(view, i, 2, QDate(2025, 1 + i / 4, 3 + i * 2));
            // Amounts go in as TMoney values rather than text, which leaves their look to the
            // column format. They rise by 125,00 a row, from 125,00 to 1500,00.
            GridSetValue(view, i, 3, QVariant::fromValue(TMoney::FromGrosze(12500 * (i + 1))));
            GridSetValue(view, i, 4, QStringLiteral("Sprzedaż usługi nr %1").arg(i + 1));
        }
        AddFooterButton(QStringLiteral("Dodaj"), aiAdd, nullptr);
        AddFooterButton(QStringLiteral("Drukuj ewidencję"), aiPrint, nullptr);
        SetStatus(QStringLiteral("Dodano wpis nr 12."));
    }
};

QWidget *CodeFormWindow()
{
    return new TfrmSampleEntry;
}

QWidget *ListWindow()
{
    return new TfrmSampleList;
}

// A window built in code with a list grouped by client and filtered from its search box,
// with sums in the footer and in the group footers, and a check list beside it.
class TfrmSampleSales : public TAppCodeForm
{
    Q_OBJECT

public:
    TfrmSampleSales()
        : TAppCodeForm(nullptr, QStringLiteral("Sprzedaż według klientów"),
                       QStringLiteral("Firma: Jan Kowalski - lista sprzedaży"))
    {
        TAppLayoutGroup *filters = AddPanel(Body(), ldHorizontal);
        TAppLayoutGroup *lists = AddPanel(Body(), ldHorizontal);
        // List is kept as a member because the search box is built around it and Arrange works on
        // it once the window is shown.
        List = AddGrid(lists, 360);
        List->setObjectName(QStringLiteral("grdSales"));
        GridAddColumn(List, QStringLiteral("Id"), TAppGridValueType::Integer, 0, true);
        GridAddColumn(List, QStringLiteral("Nr"), TAppGridValueType::Integer, 50, false);
        GridAddDateColumn(List, QStringLiteral("Data sprzedaży"), 100);
        GridAddColumn(List, QStringLiteral("Klient"), TAppGridValueType::String, 140, false);
        GridAddColumn(List, QStringLiteral("Opis"), TAppGridValueType::String, 200, false);
        GridSetColumnFormat(
            GridAddColumn(List, QStringLiteral("Kwota"), TAppGridValueType::Currency, 100, false),
            QStringLiteral(",0.00;-,0.00"));
        GridAddColumn(List, QStringLiteral("Liczba pozycji"), TAppGridValueType::Integer, 90,
                      false);
        const QString clients[] = {QStringLiteral("Kowalski Jan"),
                                   QStringLiteral("Łąkowa Sp. z o.o."),
                                   QStringLiteral("Nowak Anna")};
        GridSetRowCount(List, 30);
        for (int i = 0; i < 30; ++i) {
            GridSetValue(List, i, 0, i + 1);
            GridSetValue(List, i, 1, i + 1);
            // The day stays between 1 and 27, so it is valid in any month. Row 25, for example,
            // gives month 1 + 1 and day 1 + 25, which is 26 February.
            GridSetDate(List, i, 2, QDate(2024, 1 + i % 12, 1 + i % 27));
            // The three names take turns, so grouping by client yields three groups of ten rows
            // before filtering.
            GridSetValue(List, i, 3, clients[i % 3]);
            // Odd rows describe a service and even rows goods. The search text in Arrange matches
            // the 15 odd ones, so changing this pattern or the row count also means changing the
            // number in the status message there.
            GridSetValue(List, i, 4,
                         i % 2 ? QStringLiteral("Sprzedaż usługi nr %1").arg(i)
                               : QStringLiteral("Sprzedaż towaru nr %1").arg(i));
            // The extra grosz keeps the amounts from being round: the first row is 123,46 and the
            // last 3703,51, which gives the sums in the footers digits after the comma.
            GridSetValue(List, i, 5, QVariant::fromValue(TMoney::FromGrosze(12345 * (i + 1) + 1)));
            GridSetValue(List, i, 6, 1 + i % 4);
        }
        List->setMinimumWidth(560);
        // Created without a parent and put into the panel by AddItem further down, next to the
        // sales list.
        Roles = new TAppGridView;
        TAppCheckList::Configure(Roles, QStringLiteral("Rola"));
        TAppCheckList::SetItems(Roles, {QStringLiteral("Administrator"), QStringLiteral("Księgowa"),
                                        QStringLiteral("Kasjer"), QStringLiteral("Magazynier")});
        TAppCheckList::SetChecked(Roles, 1, true);
        TAppCheckList::SetChecked(Roles, 2, true);
        Roles->setMinimumWidth(200);
        AddItem(lists, Roles, QString(), ahLeft);
        // Built after the list because it takes the pointer in its constructor. Its panel was
        // created before the one with the lists, so the box still comes first in the body.
        Search = new TAppGridSearch(this, filters, {List}, 200);
        AddFooterButton(QStringLiteral("Zamknij"), aiExit, nullptr, mrCancel);
    }

    // Puts the list into the state to be photographed. Main calls it after show and before the
    // picture. Grouping and filtering come before ExpandAll, so that the groups opened are those
    // of the final view.
    void Arrange()
    {
        // Index 3 counts columns in the order they were added, from 0 and including Id, and so
        // means the client column.
        List->GroupBy(TAppGridGrouping::ColumnByCreation(List, 3));
        Search->Edit()->setText(QStringLiteral("usług"));
        // Called directly, so the filter is in force for the next lines whatever the edit does by
        // itself when its text changes.
        Search->Apply();
        List->ExpandAll();
        List->FocusRecord(3);
        SetStatus(QStringLiteral("Znaleziono 15 sprzedaży."));
    }

    TAppGridView *List = nullptr;
    TAppGridView *Roles = nullptr;
    TAppGridSearch *Search = nullptr;
};

QWidget *GridWindow()
{
    return new TfrmSampleSales;
}

// The cast is unchecked, so the argument must come from GridWindow. Main ensures this by calling
// it just for the entry named "grid". The wrapper lets main work with plain QWidget pointers.
void ArrangeGrid(QWidget *AWindow)
{
    static_cast<TfrmSampleSales *>(AWindow)->Arrange();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Kolvarina przychodów"));
    // As the program shows them: Polish dates and numbers, and subtitles without the company
    // the main window already names.
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    TAppFormHeader::SetCompanyText(QStringLiteral("Jan Kowalski"));
    // The directory is always taken from the first argument, so the --screen switch has to follow
    // it. Without arguments the pictures go to the current directory.
    Output = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    GrabScreen = app.arguments().contains(QStringLiteral("--screen"));
    QDir().mkpath(Output);
    // The user's own settings stay untouched.
    QTemporaryDir settings;
    // Redirected before the theme is initialized and before any window is built. The temporary
    // directory is a local of main, so it lasts through all the pictures and is removed when main
    // returns.
    TAppSettings::SetDirectoryForTests(settings.path());
    TAppTheme::Initialize();

    // The close question and the idle countdown, once each.
    TAppScale::SetScale(100, false);
    TAppTheme::SetMode(tmLight, false);
    // Replaces the step that runs a dialog. The dialog is shown without waiting for a user,
    // photographed, and answered with a fixed result, so the calling code carries on by itself.
    TAppDialog::Exec = [](TfrmAppDialog &ADialog) {
        ADialog.show();
        Save(&ADialog, QStringLiteral("close-question"));
        return int(mrCancel);
    };
    QWidget owner;
    TAppExitGuard::AskToClose(&owner);
    TAppDialog::Exec = [](TfrmAppDialog &ADialog) {
        ADialog.show();
        auto *countdown = ADialog.findChild<TAppIdleCountdown *>();
        // Ticks by hand move the countdown on 17 steps at once, so the picture shows it under way
        // without waiting in real time. The dialog must contain a TAppIdleCountdown for the lookup
        // above to succeed.
        for (int second = 0; second < 17; ++second)
            countdown->Tick();
        Save(&ADialog, QStringLiteral("idle-countdown"));
        return int(mrCancel);
    };
    TAppIdleCountdown::Execute(10, 60);

    // Each pass takes eight pictures: the error dialog twice, the five windows, and the entry
    // window with its calendar open. Mode and scale are set before anything is built, because the
    // windows pick up colours and sizes as they are created.
    for (const TAppThemeMode mode : {tmLight, tmDark}) {
        TAppTheme::SetMode(mode, false);
        const QString modeName = mode == tmDark ? QStringLiteral("dark") : QStringLiteral("light");
        for (const int scale : TAppScale::Scales) {
            TAppScale::SetScale(scale, false);
            // Makes file names unique per pass: dark mode at 125 % gives "-dark-125", and so
            // "dialog-details-dark-125.png".
            const QString suffix = QStringLiteral("-%1-%2").arg(modeName).arg(scale);

            // The hook refers to this pass's suffix, which ends with the pass, so it is assigned
            // afresh each time. One call to Show yields two pictures, with the details closed and
            // then open.
            TAppDialog::Exec = [&](TfrmAppDialog &ADialog) {
                ADialog.show();
                Save(&ADialog, QStringLiteral("dialog") + suffix);
                ADialog.SetDetailsVisible(true);
                Save(&ADialog, QStringLiteral("dialog-details") + suffix);
                return int(mrOk);
            };
            TAppDialogOptions options = TAppDialog::MakeOptions(
                dkError,
                QStringLiteral(
                    "Nie można połączyć się z bazą danych. Sprawdź, czy serwer jest uruchomiony i czy podano właściwą nazwę bazy."),
                QStringLiteral("Połączenie z bazą"));
            options.Buttons = {dbYes, dbNo, dbCancel};
            options.Captions[dbYes] = QStringLiteral("Spróbuj ponownie");
            options.Details = QStringLiteral("Błąd sieci: połączenie odrzucone (127.0.0.1:1433).");
            TAppDialog::Show(options);

            // All the factories share one signature, so their addresses fit a single pair type and
            // the loop can treat the windows alike.
            for (const auto &[name, factory] :
                 {std::pair{QStringLiteral("plain"), &PlainWindow},
                  std::pair{QStringLiteral("sizeable"), &SizeableWindow},
                  std::pair{QStringLiteral("codeform"), &CodeFormWindow},
                  std::pair{QStringLiteral("grid"), &GridWindow},
                  std::pair{QStringLiteral("codelist"), &ListWindow}}) {
                QWidget *window = factory();
                window->show();
                // Has to come after show, and before the picture below.
                if (name == QStringLiteral("grid"))
                    ArrangeGrid(window);
                Save(window, name + suffix);
                // Succeeds for the entry window alone. The cast depends on the class having
                // Q_OBJECT, and the popup is closed again before the window itself is closed.
                if (auto *entry = qobject_cast<TfrmSampleEntry *>(window)) {
                    entry->DateEdit()->ShowPopup();
                    Save(window, QStringLiteral("codeform-calendar") + suffix);
                    entry->DateEdit()->HidePopup();
                }
                window->close();
                // The factories hand over ownership, so each window is destroyed before the next
                // is built and does not appear in later screen grabs.
                delete window;
            }
        }
    }
    return 0;
}

#include "uFrameworkShots.moc"
