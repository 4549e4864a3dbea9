/*
 * Drives the connection window through its real controls, found by object name, and checks its
 * status line, its list and the file it saves. Each test starts from a fixed theme, scale and
 * program title, usually writes a connections file, loads it into a form, acts as a user would and
 * reads the file back with a separate object. SQL Server and the network are replaced by fake
 * sessions, a local responder or a gate that holds connections back. Lists are fetched in the
 * background, so the tests wait by running the event loop and must leave no work behind.
 */
#include "SqlBrowserResponder.h"
#include "support/TestSupport.h"
#include "support/database/FakeDbSession.h"
#include "support/database/TestDatabase.h"

#include <database/uDatabase.h>
#include <database/uDbConnectionFactory.h>
#include <database/uDbConnectionForm.h>
#include <database/uDbMaintenance.h>
#include <database/uSqlServerBrowser.h>
#include <framework/uAppBackgroundWork.h>
#include <framework/uAppGrid.h>
#include <framework/uAppGridColumns.h>
#include <framework/uAppScale.h>
#include <framework/uAppTheme.h>
#include <framework/uFormat.h>
#include <platform/uPlatform.h>

#include <QCheckBox>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <support/FixedDesktop.h>
#include <support/WindowTexts.h>

namespace {

// The list's columns in the order the window makes them.
constexpr int ColumnName = 1;
// Column 0 shows the row's number counted from one, which is why the named columns start at 1.
constexpr int ColumnProvider = 2;
constexpr int ColumnDefault = 3;

QString Text(const char *AText)
{
    return QString::fromUtf8(AText);
}

// A complete SQL Server record in which only the name varies; the port and Windows authentication
// keep their defaults. Its single option is one that the form lets through, so loading does not
// alter the record.
TDbConnectionParams ServerConnection(const QString &AName)
{
    TDbConnectionParams params;
    params.Name = AName;
    params.Provider = QStringLiteral("SQL Server");
    params.Server = QStringLiteral("PC1");
    params.Database = QStringLiteral("Kolvarina");
    params.UserName = QStringLiteral("sa");
    params.Password = QStringLiteral("Tajne!Haslo1");
    params.SpecificOptions = QStringLiteral("SQL Server.Provider=prDirect");
    return params;
}

// Holds every SQL Server connection the factory opens until the test lets it go; then the
// connection opens on the script, or fails with the given text.
class TGatedSqlServer
{
public:
    // Puts its own function in place of the factory's opener for the whole process. That function
    // keeps a pointer to this object and can be called from a background thread.
    TGatedSqlServer()
    {
        TDbConnectionFactory::SetSessionOpenerForTests(
            [this](const TDbSessionRequest &ARequest) -> std::unique_ptr<IDbSession> {
                // SQLite requests go on to the ordinary opener and are not held back.
                if (ARequest.Engine == TDbEngine::SQLite)
                    return TDbConnectionFactory::OpenQtSession(ARequest);
                // The caller is counted before it starts to wait, so WaitForConnection can tell
                // that a connection has really arrived at the gate.
                std::unique_lock lock(FLock);
                ++FWaiting;
                FChanged.notify_all();
                // The condition is checked before waiting and after each wake-up, so a gate that
                // is already open lets the caller through at once. Nothing sets FOpen back, so
                // connections opened later do not stop here either.
                FChanged.wait(lock, [this] { return FOpen; });
                --FWaiting;
                if (!FError.isEmpty())
                    throw EDbError(FError);
                return std::make_unique<TFakeDbSession>(Script);
            });
    }
    ~TGatedSqlServer()
    {
        Release(QString());
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [this] { return FWaiting == 0; });
        lock.unlock();
        TDbConnectionFactory::SetSessionOpenerForTests({});
    }

    // Gives up after ten seconds and returns false, so a connection that never comes fails the
    // test and does not hang it.
    bool WaitForConnection()
    {
        std::unique_lock lock(FLock);
        return FChanged.wait_for(lock, std::chrono::seconds(10), [this] { return FWaiting > 0; });
    }

    // Sets the text and the flag under one lock, so a waiting connection sees both together. An
    // empty text lets it open; any other is thrown as an EDbError.
    void Release(const QString &AError)
    {
        std::lock_guard lock(FLock);
        FError = AError;
        FOpen = true;
        FChanged.notify_all();
    }

    // The answers for the sessions opened here. A test fills it before the window asks, because
    // the session may read it on another thread.
    std::shared_ptr<TFakeDbScript> Script = std::make_shared<TFakeDbScript>();

private:
    // Guards FWaiting, FOpen and FError, which the test's thread and the connecting threads share.
    std::mutex FLock;
    std::condition_variable FChanged;
    int FWaiting = 0;
    bool FOpen = false;
    QString FError;
};

// What of the list cannot be read whole: a caption narrower room than its text beside the
// section's margins (and its sort arrow, once sorted), a value wider than its cell, or columns
// wider than the list, which then scrolls sideways.
QStringList CutListTexts(const TAppGridView *AGrid)
{
    QStringList cut = CutGridTexts(AGrid);
    const QHeaderView *header = AGrid->Header();
    const QTreeView *site = AGrid->Site();
    // The length of the header is the sum of its section widths. Comparing it with the viewport
    // gives the two widths in the failure text, which the check of the scroll bar below cannot do.
    if (header->length() > site->viewport()->width())
        cut << QStringLiteral("columns of %1 px in a list of %2")
                   .arg(header->length())
                   .arg(site->viewport()->width());
    if (site->horizontalScrollBar()->isVisible())
        cut << QStringLiteral("the list scrolls sideways");
    return cut;
}

// As CutTextsAfterEvents: the list lays its columns out when the events of a change have run.
QStringList CutListTextsAfterEvents(const TAppGridView *AGrid)
{
    QStringList cut = CutListTexts(AGrid);
    // Looks again up to 100 times, 20 ms apart, so it gives up after about two seconds. It stops
    // as soon as nothing is cut, and otherwise returns the last findings for the failure message.
    for (int round = 0; round < 100 && !cut.isEmpty(); ++round) {
        // A nested event loop lets the pending layout events run; a plain sleep would hold them
        // back.
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
        cut = CutListTexts(AGrid);
    }
    return cut;
}

class DbConnectionForm : public ::testing::Test
{
protected:
    // The theme, the scale and the program title are static and outlive a single test, so each
    // test sets them afresh. The fixed desktop is given before Initialize, so the look does not
    // follow the computer that runs the test.
    void SetUp() override
    {
        TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
        TAppTheme::Initialize();
        TAppTheme::SetMode(tmLight, false);
        TAppScale::SetScale(100, false);
        // The name of the program's own database is made from this title: "Kolvarina przychodów"
        // gives "Kolvarinaprzychodow", with the blank left out and "ó" turned into "o".
        TDbMaintenance::SetProgramTitle(Text("Kolvarina przychodów"));
        FFileName = FData.Path() + QStringLiteral("/Kolvarina_Polaczenia.dat");
    }

    // Waits until no background work is running, so that a late result cannot land in the next
    // test. The title and the Exec hook are static too, and hooks set here refer to local
    // variables of their test, so both are cleared.
    void TearDown() override
    {
        EXPECT_TRUE(
            QTest::qWaitFor([] { return TAppBackgroundWork::Running() == 0; }, TestPatienceMs));
        TDbMaintenance::SetProgramTitle(QString());
        TfrmDbConnection::Exec = nullptr;
    }

    // ADefault has to name one of the given connections, because SetDefaultName refuses an unknown
    // name; the list therefore cannot be empty.
    void WriteConnections(const QList<TDbConnectionParams> &AConnections, const QString &ADefault)
    {
        TDbConnectionConfig config;
        for (const TDbConnectionParams &connection : AConnections)
            config.AddOrUpdate(connection);
        config.SetDefaultName(ADefault);
        config.SaveToFile(FFileName);
    }

    // Loads with a new object each time, so the result shows what is on disk and not what the form
    // still holds in memory.
    TDbConnectionConfig ReadConnections() const
    {
        TDbConnectionConfig config;
        config.LoadFromFile(FFileName);
        return config;
    }

    // Finds a control by type and object name, so renaming a control in the form breaks these
    // tests. A missing one is reported by name and returned as null.
    template <typename T> static T *Find(TfrmDbConnection &AForm, const char *AName)
    {
        T *control = AForm.findChild<T *>(QString::fromLatin1(AName));
        EXPECT_NE(control, nullptr) << AName;
        return control;
    }

    static TAppGridView *Grid(TfrmDbConnection &AForm)
    {
        return Find<TAppGridView>(AForm, "grdConnections");
    }

    // The value as text; an empty cell gives an empty string, which is how the default column
    // shows a connection that is not the default.
    static QString Cell(TfrmDbConnection &AForm, int ARow, int AColumn)
    {
        return GridGetValue(Grid(AForm), ARow, AColumn).toString();
    }

    // Keeps the order of the box, so comparing with a list checks the sorting as well.
    static QStringList Items(QComboBox *ACombo)
    {
        QStringList items;
        for (int i = 0; i < ACombo->count(); ++i)
            items.append(ACombo->itemText(i));
        return items;
    }

    // Changing the index makes the form react as it does to a user's choice. A provider missing
    // from the box gives index -1, which clears the choice.
    static void Choose(TfrmDbConnection &AForm, const QString &AProvider)
    {
        QComboBox *provider = Find<QComboBox>(AForm, "cbProvider");
        provider->setCurrentIndex(provider->findText(AProvider));
    }

    // A click on the connection's name in the list; the window hears of it once input stops.
    static void ClickRow(TfrmDbConnection &AForm, int ARecord)
    {
        TAppGridView *grid = Grid(AForm);
        QTreeView *site = grid->Site();
        // The list may be sorted, so the record's number is first turned into the row where it is
        // shown now.
        const QModelIndex index = site->model()->index(grid->ViewRowOfRecord(ARecord), ColumnName);
        // Item views take their mouse events on the viewport, and visualRect is in the viewport's
        // coordinates.
        QTest::mouseClick(site->viewport(), Qt::LeftButton, Qt::NoModifier,
                          site->visualRect(index).center());
        EXPECT_TRUE(QTest::qWaitFor([grid] { return !grid->FocusRelayOwner(); }, TestPatienceMs));
    }

    // setEditText alone does not emit editingFinished. The signal is sent by hand to stand for the
    // user leaving the box, which is what starts the loading of the database list.
    static void EnterServer(TfrmDbConnection &AForm, const QString &AServer)
    {
        QComboBox *server = Find<QComboBox>(AForm, "cbServer");
        server->setEditText(AServer);
        emit server->lineEdit()->editingFinished();
    }

    TTestEnvironment FEnvironment;
    TTestDataDirectory FData;
    QString FFileName;
};

} // namespace

// AllowedProviderOptions works on text alone, so this test needs neither the fixture nor a window.
TEST(DbConnectionOptions, PassesOnlyTheOptionsTheProgramKnows)
{
    struct Case
    {
        QString Options;
        QString Expected;
    };
    // Known names are matched without regard to case, and the first of two equal names wins, so
    // "sqlite.lockingmode=lmExclusive" stays and the later lmNormal goes. Lines may end in LF or
    // CRLF; the result is joined with CRLF and has none at its end. An entry without an equals
    // sign is dropped, while a second equals sign belongs to the value.
    const Case cases[] = {
        {QString(), QString()},
        {QStringLiteral(
             "SQLite.Direct=True\r\nSQLite.ForceCreateDatabase=True\r\nSQLite.UseUnicode=True\r\nSQLite.ForeignKeys=True"),
         QStringLiteral(
             "SQLite.Direct=True\r\nSQLite.ForceCreateDatabase=True\r\nSQLite.UseUnicode=True\r\nSQLite.ForeignKeys=True")},
        {QStringLiteral(
             "SQL Server.Provider=prDirect\nSQL Server.Authentication=auWindows\nClientLibrary=evil.dll"),
         QStringLiteral("SQL Server.Provider=prDirect")},
        {QStringLiteral(
             "sqlite.lockingmode=lmExclusive\r\nSQLite.LockingMode=lmNormal\r\nDriver={X}"),
         QStringLiteral("sqlite.lockingmode=lmExclusive")},
        {QStringLiteral("Provider=prCompact=1\r\nbez znaku"),
         QStringLiteral("Provider=prCompact=1")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AllowedProviderOptions(c.Options), c.Expected) << c.Options.toStdString();
}

TEST_F(DbConnectionForm, KeepsOnlyTheKnownOptionsOfEveryConnection)
{
    TDbConnectionParams first = ServerConnection(QStringLiteral("A"));
    first.SpecificOptions =
        QStringLiteral("SQL Server.Provider=prDirect\r\nClientLibrary=evil.dll");
    TDbConnectionParams second = ServerConnection(QStringLiteral("B"));
    second.SpecificOptions = QStringLiteral("Driver={X}\r\nSQL Server.Provider=prDirect");
    WriteConnections({first, second}, QStringLiteral("A"));
    TfrmDbConnection form;
    form.show();
    form.LoadFromFile(FFileName);
    EXPECT_EQ(form.SelectedIndex(), 0);
    // Connection "B" has not been selected, yet its options are already filtered: the loading
    // cleans each record, not only the one shown.
    EXPECT_EQ(form.GetConnection(1).SpecificOptions,
              QStringLiteral("SQL Server.Provider=prDirect"));
    ASSERT_TRUE(form.Save());
    const TDbConnectionConfig saved = ReadConnections();
    ASSERT_EQ(saved.Count(), 2);
    // The reader ends each option with CRLF, so the text is trimmed before it is compared.
    for (int i = 0; i < saved.Count(); ++i)
        EXPECT_EQ(saved.GetItem(i).SpecificOptions.trimmed(),
                  QStringLiteral("SQL Server.Provider=prDirect"))
            << i;
}

TEST_F(DbConnectionForm, ExecuteOnAMissingFileSuggestsTheProgramsConnection)
{
    // The hook takes the place of the dialog's modal run: it receives the prepared form, and the
    // value it returns becomes the result of the dialog.
    TfrmDbConnection::Exec = [this](TfrmDbConnection &AForm) {
        EXPECT_EQ(AForm.FileName(), FFileName);
        EXPECT_EQ(AForm.ConnectionCount(), 1);
        EXPECT_EQ(AForm.DefaultIndex(), 0);
        EXPECT_EQ(AForm.SelectedIndex(), 0);
        const TDbConnectionParams connection = AForm.GetConnection(0);
        EXPECT_EQ(connection.Name, Text("Kolvarina przychodów"));
        EXPECT_EQ(connection.Provider, QStringLiteral("SQL Server"));
        EXPECT_EQ(connection.Database, QStringLiteral("Kolvarinaprzychodow"));
        EXPECT_EQ(
            AForm.StatusText(),
            Text(
                "Proponowane połączenie z bazą programu Kolvarinaprzychodow - wybierz serwer (Szukaj lub Zainstaluj...), a gdy bazy jeszcze nie ma - Utwórz bazę."));
        EXPECT_FALSE(AForm.StatusIsError());
        EXPECT_EQ(Find<QLabel>(AForm, "lblFile")->text(),
                  QStringLiteral("Plik: Kolvarina_Polaczenia.dat"));
        EXPECT_EQ(Find<QLabel>(AForm, "lblFile")->toolTip(), FFileName);
        EXPECT_EQ(Find<QLabel>(AForm, "lblDefault")->text(),
                  Text("Domyślne: Kolvarina przychodów"));
        EXPECT_EQ(Find<QPushButton>(AForm, "btnCreateDatabase")->toolTip(),
                  Text("Utwórz bazę danych programu (Kolvarinaprzychodow) na serwerze SQL Server"));
        return int(QDialog::Rejected);
    };
    // The suggestion lives only in the form. Rejecting the dialog makes Execute return false and
    // leaves no file behind.
    EXPECT_FALSE(TfrmDbConnection::Execute(FFileName));
    EXPECT_FALSE(QFileInfo::exists(FFileName));

    // The second run accepts the suggestion: it adds just a server and clicks Save. The result is
    // read from the form, so it is the click that has to close the dialog as accepted.
    TfrmDbConnection::Exec = [](TfrmDbConnection &AForm) {
        Find<QComboBox>(AForm, "cbServer")->setEditText(QStringLiteral("PC1\\QVR"));
        Find<QPushButton>(AForm, "btnSave")->click();
        return AForm.result();
    };
    EXPECT_TRUE(TfrmDbConnection::Execute(FFileName));
    const TDbConnectionConfig saved = ReadConnections();
    ASSERT_EQ(saved.Count(), 1);
    EXPECT_EQ(saved.DefaultName(), Text("Kolvarina przychodów"));
    EXPECT_EQ(saved.GetItem(0).Server, QStringLiteral("PC1\\QVR"));
}

TEST_F(DbConnectionForm, AddsUniqueNamesAndMakesTheFirstTheDefault)
{
    TfrmDbConnection form;
    form.show();
    // The file does not exist. Unlike Execute, LoadFromFile alone suggests nothing, so the list
    // stays empty and the editors are disabled.
    form.LoadFromFile(FFileName);
    EXPECT_EQ(form.ConnectionCount(), 0);
    EXPECT_EQ(Find<QLabel>(form, "lblDefault")->text(), Text("Domyślne: (brak)"));
    EXPECT_FALSE(Find<QPushButton>(form, "btnDelete")->isEnabled());
    EXPECT_FALSE(Find<QLineEdit>(form, "edName")->isEnabled());

    form.AddConnection();
    // The plain name is already taken by the first connection, so the second one gets a number,
    // starting from 2.
    form.AddConnection();
    EXPECT_EQ(form.GetConnection(0).Name, Text("Nowe połączenie"));
    EXPECT_EQ(form.GetConnection(1).Name, Text("Nowe połączenie 2"));
    EXPECT_EQ(form.GetConnection(1).Provider, QStringLiteral("SQL Server"));
    EXPECT_EQ(form.DefaultIndex(), 0);
    EXPECT_EQ(form.SelectedIndex(), 1);
    EXPECT_EQ(Cell(form, 0, 3), QStringLiteral("tak"));
    EXPECT_EQ(Cell(form, 1, 3), QString());
    EXPECT_EQ(Cell(form, 1, 0), QStringLiteral("2"));
    EXPECT_TRUE(Find<QPushButton>(form, "btnDefault")->isEnabled());
    // A new connection puts the cursor into its name. The form's focusWidget is asked because it
    // gives the right answer even when the window is not the active one.
    EXPECT_EQ(form.focusWidget(), Find<QLineEdit>(form, "edName"));
    EXPECT_THROW(form.GetConnection(2), ERangeError);

    // Acts on the selected connection, number 1 here. The button is then disabled, since there is
    // nothing left for it to change.
    form.SetDefaultConnection();
    EXPECT_EQ(form.DefaultIndex(), 1);
    EXPECT_FALSE(Find<QPushButton>(form, "btnDefault")->isEnabled());
    EXPECT_EQ(Find<QLabel>(form, "lblDefault")->text(), Text("Domyślne: Nowe połączenie 2"));

    // Rows are found by their number, however the user sorted the list.
    Grid(form)->SetSortOrder(Grid(form)->ColumnsByCreation().at(1), TAppGridSortOrder::Descending);
    // FocusRecord takes the number of the record, not the row on the screen. Column 0 holds that
    // number plus one, so record 0 is recognised by 1 and record 1 by 2, wherever the sorting puts
    // them.
    ASSERT_TRUE(Grid(form)->FocusRecord(0));
    EXPECT_EQ(form.SelectedIndex(), 0);
    EXPECT_EQ(Find<QLineEdit>(form, "edName")->text(), Text("Nowe połączenie"));
    EXPECT_EQ(GridFocusedId(Grid(form), 0), 1);
    form.SelectConnection(1);
    EXPECT_EQ(GridFocusedId(Grid(form), 0), 2);
}

// The file's name and a connection's name are whatever somebody chose: they read as chosen.
TEST_F(DbConnectionForm, ShowsNamesThatLookLikeMarkupAsTheyStand)
{
    // A slash would be a folder, so the name opens a tag it never closes, as Qt allows.
    const QString file = FData.Path() + QStringLiteral("/<b>Połączenia &lt;biuro&gt;.dat");
    TfrmDbConnection form;
    form.show();
    form.LoadFromFile(file);
    QLabel *fileLabel = Find<QLabel>(form, "lblFile");
    // Compares what the label really shows, since a label that took the name for rich text would
    // drop the tag and decode the entities.
    EXPECT_EQ(ShownLabelText(fileLabel), QStringLiteral("Plik: <b>Połączenia &lt;biuro&gt;.dat"));
    EXPECT_EQ(ShownToolTip(fileLabel), file);
    form.AddConnection();
    for (const QString &name : MarkupLikeTexts()) {
        // A line edit holds a single line, so a name with a line break cannot be entered in it.
        if (name.contains(QLatin1Char('\n')))
            continue;
        Find<QLineEdit>(form, "edName")->setText(name);
        EXPECT_EQ(ShownLabelText(Find<QLabel>(form, "lblDefault")), Text("Domyślne: ") + name);
    }
}

TEST_F(DbConnectionForm, KeepsWhatWasTypedAndFollowsIt)
{
    TfrmDbConnection form;
    form.show();
    form.LoadFromFile(FFileName);
    form.AddConnection();
    // The list and the label of the default follow each change of the text, before anything is
    // saved.
    Find<QLineEdit>(form, "edName")->setText(QStringLiteral("Biuro"));
    EXPECT_EQ(Cell(form, 0, 1), QStringLiteral("Biuro"));
    EXPECT_EQ(Find<QLabel>(form, "lblDefault")->text(), Text("Domyślne: Biuro"));
    Find<QLineEdit>(form, "edName")->clear();
    // The substitute text belongs to the list alone; the name itself is empty, and saving it would
    // be refused.
    EXPECT_EQ(Cell(form, 0, 1), QStringLiteral("(bez nazwy)"));
    Find<QLineEdit>(form, "edName")->setText(QStringLiteral("  Biuro  "));
    Find<QComboBox>(form, "cbServer")->setEditText(QStringLiteral("  PC1\\QVR  "));
    Find<QSpinBox>(form, "sePort")->setValue(1433);
    Find<QComboBox>(form, "cbDatabase")->setEditText(QStringLiteral(" Kolvarina "));
    Find<QLineEdit>(form, "edUser")->setText(QStringLiteral(" sa "));
    QTest::keyClicks(Find<QLineEdit>(form, "edPassword"), QStringLiteral(" Tajne haslo "));

    // Adding a second connection and going back makes the form store the first one and fill its
    // editors again from the stored record.
    form.AddConnection();
    form.SelectConnection(0);
    const TDbConnectionParams connection = form.GetConnection(0);
    // The name, server, database and user lose the blanks around them. The password keeps its
    // blanks, because they can be a real part of it.
    EXPECT_EQ(connection.Name, QStringLiteral("Biuro"));
    EXPECT_EQ(connection.Server, QStringLiteral("PC1\\QVR"));
    EXPECT_EQ(connection.Port, 1433);
    EXPECT_EQ(connection.Database, QStringLiteral("Kolvarina"));
    EXPECT_EQ(connection.UserName, QStringLiteral("sa"));
    EXPECT_EQ(connection.Password, QStringLiteral(" Tajne haslo "));
    EXPECT_EQ(Find<QComboBox>(form, "cbServer")->currentText(), QStringLiteral("PC1\\QVR"));
}

TEST_F(DbConnectionForm, WindowsAuthenticationBelongsToSqlServerAlone)
{
    TfrmDbConnection form;
    form.show();
    form.LoadFromFile(FFileName);
    form.AddConnection();
    QCheckBox *windows = Find<QCheckBox>(form, "cbWindowsAuth");
    EXPECT_FALSE(windows->isHidden());
    EXPECT_FALSE(Find<QPushButton>(form, "btnInstallServer")->isHidden());
    EXPECT_FALSE(Find<QPushButton>(form, "btnCreateDatabase")->isHidden());
    // Windows authentication uses the account of the signed-in user, so the login, the password
    // and the box that shows the password have no use and are disabled.
    windows->setChecked(true);
    EXPECT_FALSE(Find<QLineEdit>(form, "edUser")->isEnabled());
    EXPECT_FALSE(Find<QLineEdit>(form, "edPassword")->isEnabled());
    EXPECT_FALSE(Find<QCheckBox>(form, "cbShowPassword")->isEnabled());
    EXPECT_TRUE(form.GetConnection(0).WindowsAuthentication);

    // SQL Server Compact offers no creation of a database. SQLite, chosen next, offers it again,
    // because there it means making a new file.
    Choose(form, QStringLiteral("SQL Server Compact"));
    EXPECT_TRUE(Find<QPushButton>(form, "btnCreateDatabase")->isHidden());
    Choose(form, QStringLiteral("SQLite"));
    EXPECT_TRUE(windows->isHidden());
    EXPECT_TRUE(Find<QPushButton>(form, "btnInstallServer")->isHidden());
    EXPECT_FALSE(Find<QPushButton>(form, "btnCreateDatabase")->isHidden());
    EXPECT_TRUE(Find<QLineEdit>(form, "edUser")->isEnabled());
    // The tick must not stay set behind the hidden check box: after the change to SQLite the
    // record itself says false.
    EXPECT_FALSE(form.GetConnection(0).WindowsAuthentication);
    EXPECT_EQ(Cell(form, 0, 2), QStringLiteral("SQLite"));
}

TEST_F(DbConnectionForm, NeverShowsAStoredPassword)
{
    // Takes the place of SQL Server and records the requests, so the test can see which password
    // was really sent.
    TFakeSqlServer server;
    WriteConnections({ServerConnection(QStringLiteral("Biuro"))}, QStringLiteral("Biuro"));
    TfrmDbConnection form;
    form.show();
    form.LoadFromFile(FFileName);
    QLineEdit *password = Find<QLineEdit>(form, "edPassword");
    // The box stays empty, and only its placeholder shows that a password is stored.
    EXPECT_TRUE(password->text().isEmpty());
    EXPECT_FALSE(password->placeholderText().isEmpty());
    // Showing the password changes how typed characters look; the stored one must still not
    // appear.
    Find<QCheckBox>(form, "cbShowPassword")->setChecked(true);
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    EXPECT_TRUE(password->text().isEmpty());

    // The stored password still serves the test and stays in the file.
    EXPECT_TRUE(form.TestConnection()) << form.StatusText().toStdString();
    EXPECT_EQ(form.StatusText(), Text("Połączenie \"Biuro\" działa poprawnie."));
    ASSERT_EQ(server.Requests.size(), 1);
    EXPECT_EQ(server.Requests.first().Password, QStringLiteral("Tajne!Haslo1"));
    // Another database on the same server and login does not cut the connection off from its
    // stored password, so the save keeps it.
    Find<QComboBox>(form, "cbDatabase")->setEditText(QStringLiteral("Kolvarina2"));
    ASSERT_TRUE(form.Save());
    EXPECT_EQ(ReadConnections().GetItem(0).Password, QStringLiteral("Tajne!Haslo1"));
    EXPECT_EQ(ReadConnections().GetItem(0).Database, QStringLiteral("Kolvarina2"));

    // A typed password replaces the stored one at the save. After that it counts as stored, so
    // selecting the connection again empties the box.
    QTest::keyClicks(password, QStringLiteral("Nowe!Haslo2"));
    EXPECT_TRUE(password->placeholderText().isEmpty());
    ASSERT_TRUE(form.Save());
    EXPECT_EQ(ReadConnections().GetItem(0).Password, QStringLiteral("Nowe!Haslo2"));
    form.SelectConnection(0);
    EXPECT_TRUE(password->text().isEmpty());
}

TEST_F(DbConnectionForm, AStoredPasswordGoesOnlyToItsOwnServerAndLogin)
{
    struct TCase
    {
        const char *Editor;
        QString Typed;
    };
    // A stored password is tied to the server, the port and the login; each case changes one of
    // the three. The text is added at the end, so "PC1" becomes "PC1127.0.0.1" and "sa" becomes
    // "sax".
    const TCase cases[] = {{"cbServer", QStringLiteral("127.0.0.1")},
                           {"sePort", QStringLiteral("1")},
                           {"edUser", QStringLiteral("x")}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Editor);
        // The fake server, the file and the form are made anew for each case, so the count of
        // requests starts at zero and the file again holds the original password.
        TFakeSqlServer server;
        WriteConnections({ServerConnection(QStringLiteral("Biuro"))}, QStringLiteral("Biuro"));
        TfrmDbConnection form;
        form.show();
        form.LoadFromFile(FFileName);
        QLineEdit *password = Find<QLineEdit>(form, "edPassword");
        QPushButton *test = Find<QPushButton>(form, "btnTest");
        QWidget *editor = Find<QWidget>(form, c.Editor);
        QWidget *typing = editor;
        // Combo and spin boxes edit through an inner line edit; the keys are sent there, as they
        // are when a user types.
        if (auto *combo = qobject_cast<QComboBox *>(editor))
            typing = combo->lineEdit();
        else if (auto *spin = qobject_cast<QSpinBox *>(editor))
            typing = spin->findChild<QLineEdit *>();
        ASSERT_NE(typing, nullptr);

        // The typed endpoint differs from the stored one: the stored password is not sent.
        typing->setFocus();
        // Taking the focus may select the whole text. End drops the selection, so the keys add to
        // the text and the backspaces further down restore exactly what was there.
        QTest::keyClick(typing, Qt::Key_End);
        QTest::keyClicks(typing, c.Typed);
        EXPECT_TRUE(password->placeholderText().isEmpty());
        QTest::mouseClick(test, Qt::LeftButton);
        // An ASSERT, because the next line reads the last request and there has to be one.
        ASSERT_EQ(server.Requests.size(), 1);
        EXPECT_TRUE(server.Requests.last().Password.isEmpty());

        // Back to the stored endpoint, the stored password serves again.
        for (int i = 0; i < c.Typed.size(); ++i)
            QTest::keyClick(typing, Qt::Key_Backspace);
        EXPECT_FALSE(password->placeholderText().isEmpty());
        QTest::mouseClick(test, Qt::LeftButton);
        ASSERT_EQ(server.Requests.size(), 2);
        EXPECT_EQ(server.Requests.last().Password, QStringLiteral("Tajne!Haslo1"));

        // Nor is it saved with a new endpoint; a password typed again is.
        QTest::keyClicks(typing, c.Typed);
        // The new endpoint is saved without a password, so a later start cannot send the old one
        // to the new server either.
        ASSERT_TRUE(form.Save());
        EXPECT_TRUE(ReadConnections().GetItem(0).Password.isEmpty());
        // A password typed while the new endpoint is set belongs to that endpoint: the test sends
        // it and the save stores it.
        QTest::keyClicks(password, QStringLiteral("Nowe!Haslo2"));
        QTest::mouseClick(test, Qt::LeftButton);
        ASSERT_EQ(server.Requests.size(), 3);
        EXPECT_EQ(server.Requests.last().Password, QStringLiteral("Nowe!Haslo2"));
        ASSERT_TRUE(form.Save());
        EXPECT_EQ(ReadConnections().GetItem(0).Password, QStringLiteral("Nowe!Haslo2"));
    }
}

TEST_F(DbConnectionForm, ValidatesEveryConnectionBeforeSaving)
{
    struct Case
    {
        QString Second;
        QString Provider;
        QString Message;
    };
    // The first connection is called "Baza". The names of the second are empty, with brackets, and
    // "BAZA", which counts as a duplicate because case is ignored.
    const Case cases[] = {
        {QString(), QStringLiteral("SQLite"), Text("Połączenie nr 2: podaj nazwę.")},
        {QStringLiteral("Baza [2]"), QStringLiteral("SQLite"),
         Text("Nazwa \"Baza [2]\" nie może zawierać znaków [ ].")},
        {QStringLiteral("BAZA"), QStringLiteral("SQLite"),
         Text("Nazwa \"BAZA\" jest użyta więcej niż raz.")},
    };
    for (const Case &c : cases) {
        TfrmDbConnection form;
        form.show();
        form.LoadFromFile(FFileName);
        form.AddConnection();
        Find<QLineEdit>(form, "edName")->setText(QStringLiteral("Baza"));
        form.AddConnection();
        Choose(form, c.Provider);
        Find<QLineEdit>(form, "edName")->setText(c.Second);
        // Moves away from the faulty record and from the first tab, so the refused save has to
        // bring the user back: it selects record 1, opens tab 0 and puts the cursor into the name.
        form.SelectConnection(0);
        Find<QTabWidget>(form, "pcParams")->setCurrentIndex(1);
        EXPECT_FALSE(form.Save());
        EXPECT_EQ(form.StatusText(), c.Message);
        EXPECT_TRUE(form.StatusIsError());
        EXPECT_EQ(form.SelectedIndex(), 1);
        EXPECT_EQ(Find<QTabWidget>(form, "pcParams")->currentIndex(), 0);
        EXPECT_EQ(form.focusWidget(), Find<QLineEdit>(form, "edName"));
    }

    // The form offers a choice of types, but a file can hold a connection without one, so the
    // check also has to cover records that were only loaded.
    TDbConnectionParams noProvider = ServerConnection(QStringLiteral("Stara"));
    noProvider.Provider.clear();
    WriteConnections({ServerConnection(QStringLiteral("Biuro")), noProvider},
                     QStringLiteral("Biuro"));
    TfrmDbConnection form;
    form.show();
    form.LoadFromFile(FFileName);
    EXPECT_FALSE(form.Save());
    EXPECT_EQ(form.StatusText(), Text("Połączenie \"Stara\": wybierz typ bazy danych."));
    EXPECT_EQ(form.focusWidget(), Find<QComboBox>(form, "cbProvider"));
    // The test makes the same check for the selected connection, in words that do not name it.
    EXPECT_FALSE(form.TestConnection());
    EXPECT_EQ(form.StatusText(), Text("Wybierz typ bazy danych."));
    // The refused save has left the file with both of its connections.
    EXPECT_EQ(ReadConnections().Count(), 2);

    TfrmDbConnection nothing;
    nothing.show();
    // Without a file name there is nowhere to save to, and with nothing selected there is nothing
    // to test. Both calls say so and return false.
    nothing.LoadFromFile(QString());
    EXPECT_FALSE(nothing.Save());
    EXPECT_EQ(nothing.StatusText(), Text("Nie wskazano pliku połączeń."));
    EXPECT_FALSE(nothing.TestConnection());
    EXPECT_EQ(nothing.StatusText(), Text("Wybierz połączenie do sprawdzenia."));
}

TEST_F(DbConnectionForm, DeletesAndSavesTheWholeList)
{
    WriteConnections({ServerConnection(QStringLiteral("A")), ServerConnection(QStringLiteral("B")),
                      ServerConnection(QStringLiteral("C"))},
                     QStringLiteral("C"));
    TfrmDbConnection form;
    form.show();
    form.LoadFromFile(FFileName);
    // Loading selects the default connection, here the third.
    EXPECT_EQ(form.SelectedIndex(), 2);
    form.SelectConnection(0);
    // Deleting "A" moves the others up: the default "C" goes from index 2 to 1, and the selection
    // stays at 0, which is now "B".
    form.DeleteConnection();
    EXPECT_EQ(form.DefaultIndex(), 1);
    EXPECT_EQ(form.SelectedIndex(), 0);
    EXPECT_EQ(form.GetConnection(0).Name, QStringLiteral("B"));
    form.SelectConnection(1);
    // "C" is both the default and the last row, so the selection and the default both move to the
    // remaining connection.
    form.DeleteConnection();
    EXPECT_EQ(form.DefaultIndex(), 0);
    EXPECT_EQ(form.SelectedIndex(), 0);
    EXPECT_EQ(Find<QLabel>(form, "lblDefault")->text(), Text("Domyślne: B"));
    ASSERT_TRUE(form.Save());
    EXPECT_EQ(form.StatusText(), Text("Zapisano połączenia: 1."));
    const TDbConnectionConfig saved = ReadConnections();
    ASSERT_EQ(saved.Count(), 1);
    EXPECT_EQ(saved.DefaultName(), QStringLiteral("B"));

    // With the last connection gone both indexes are -1, and the empty list can still be saved.
    form.DeleteConnection();
    EXPECT_EQ(form.DefaultIndex(), -1);
    EXPECT_EQ(form.SelectedIndex(), -1);
    ASSERT_TRUE(form.Save());
    EXPECT_EQ(ReadConnections().Count(), 0);
}

TEST_F(DbConnectionForm, KeepsAnUnreadableFileAsideBeforeSaving)
{
    WriteConnections({ServerConnection(QStringLiteral("A"))}, QStringLiteral("A"));
    QFile file(FFileName);
    // ReadWrite opens the file without emptying it. The same number of bytes is written back from
    // position 0, so only the last byte changes.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray damaged = file.readAll();
    damaged[damaged.size() - 1] = static_cast<char>(damaged.at(damaged.size() - 1) ^ 0x55);
    file.seek(0);
    file.write(damaged);
    file.close();

    // Checks the beginning and the end of the message; the reason between them comes from the
    // failed reading.
    const auto saysUnreadable = [](const TfrmDbConnection &AForm) {
        return AForm.StatusIsError()
               && AForm.StatusText().startsWith(Text("Nie można odczytać pliku połączeń: "))
               && AForm.StatusText().endsWith(
                   Text(" Przed zapisem nieczytelny plik zostanie zachowany pod nową nazwą."));
    };
    // Execute still suggests the program's own connection beside the error, whereas LoadFromFile
    // below leaves the list empty.
    TfrmDbConnection::Exec = [&saysUnreadable](TfrmDbConnection &AForm) {
        EXPECT_EQ(AForm.ConnectionCount(), 1);
        EXPECT_TRUE(saysUnreadable(AForm)) << AForm.StatusText().toStdString();
        return int(QDialog::Rejected);
    };
    EXPECT_FALSE(TfrmDbConnection::Execute(FFileName));

    TfrmDbConnection form;
    form.show();
    form.LoadFromFile(FFileName);
    EXPECT_EQ(form.ConnectionCount(), 0);
    EXPECT_TRUE(saysUnreadable(form)) << form.StatusText().toStdString();
    form.AddConnection();

    // A system that refuses the move leaves everything as it was.
    TPlatform::Overrides().MoveFile = [](const QString &, const QString &, QString &AError) {
        AError = QStringLiteral("Brak dostępu.");
        return false;
    };
    EXPECT_FALSE(form.Save());
    EXPECT_EQ(form.StatusText(),
              Text("Nie można zachować nieczytelnego pliku połączeń: Brak dostępu."));
    // The file has to be moved aside before the new one is written. When the move is refused, the
    // save stops and the old file stays in its place.
    EXPECT_EQ(QFileInfo(FFileName).size(), damaged.size());
    TPlatform::Overrides().MoveFile = nullptr;

    // Takes the first name for a file kept aside, so the form has to go on to "-2" and must not
    // overwrite what was kept earlier.
    QFile older(FFileName + QStringLiteral(".nieczytelny"));
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write("starszy");
    older.close();
    ASSERT_TRUE(form.Save()) << form.StatusText().toStdString();
    EXPECT_EQ(
        form.StatusText(),
        Text(
            "Zapisano połączenia: 1. Nieczytelny plik połączeń zachowano jako Kolvarina_Polaczenia.dat.nieczytelny-2."));
    QFile kept(FFileName + QStringLiteral(".nieczytelny-2"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
    EXPECT_EQ(ReadConnections().Count(), 1);

    // The file was written by the save before and can be read, so nothing is moved aside this time
    // and the message has no second sentence.
    ASSERT_TRUE(form.Save());
    EXPECT_EQ(form.StatusText(), Text("Zapisano połączenia: 1."));
}

TEST_F(DbConnectionForm, TestsSqliteFilesAndNamesAMissingServerDatabase)
{
    TTestSqliteDatabase database;
    TDbConnectionParams local = SqliteParams(database.FileName());
    local.Name = QStringLiteral("Lokalna");
    TDbConnectionParams missing =
        SqliteParams(database.Folder().FilePath(QStringLiteral("brak.db")));
    missing.Name = QStringLiteral("Brak");
    // One file holds three situations: a database that exists, a path with no file, and a server
    // connection. The tests below select them in turn.
    WriteConnections({local, missing, ServerConnection(QStringLiteral("Serwer"))},
                     QStringLiteral("Lokalna"));
    TfrmDbConnection form;
    form.show();
    form.LoadFromFile(FFileName);
    EXPECT_TRUE(Find<QPushButton>(form, "btnInstallServer")->isHidden());

    EXPECT_TRUE(form.TestConnection());
    EXPECT_EQ(form.StatusText(), Text("Połączenie \"Lokalna\" działa poprawnie."));
    EXPECT_FALSE(form.StatusIsError());

    form.SelectConnection(1);
    EXPECT_FALSE(form.TestConnection());
    EXPECT_EQ(form.StatusText(),
              Format(Text("Nie udało się połączyć: Nie znaleziono pliku bazy danych %s."),
                     {missing.Database}));
    // SQLite by default creates a missing file when it is opened. Testing a connection must not do
    // that, so the path has to stay empty.
    EXPECT_FALSE(QFileInfo::exists(missing.Database));

    // The server answers, but the program's database is not there yet.
    const auto script = std::make_shared<TFakeDbScript>();
    script->AnswerValue(QStringLiteral("sys.databases"), 0);
    // Refuses each request except one for the master database. The form can therefore explain the
    // failure only by asking master whether the database is there, and the script answers 0.
    TDbConnectionFactory::SetSessionOpenerForTests(
        [script](const TDbSessionRequest &ARequest) -> std::unique_ptr<IDbSession> {
            if (!ARequest.ConnectionString.contains(QStringLiteral("DATABASE={master}")))
                throw EDbError(
                    QStringLiteral("Cannot open database \"Kolvarina\" requested by the login."));
            return std::make_unique<TFakeDbSession>(script);
        });
    form.SelectConnection(2);
    EXPECT_FALSE(form.TestConnection());
    EXPECT_EQ(
        form.StatusText(),
        Text(
            "Baza Kolvarina nie istnieje na serwerze PC1 - kliknij „Utwórz bazę”, aby ją założyć."));
    TDbConnectionFactory::SetSessionOpenerForTests({});

    TFakeSqlServer refusing;
    refusing.OpenError = QStringLiteral("Login failed for user 'sa'.");
    // The login itself fails here, so the server's own text is shown and the missing database is
    // not blamed.
    EXPECT_FALSE(form.TestConnection());
    EXPECT_EQ(form.StatusText(), Text("Nie udało się połączyć: Login failed for user 'sa'."));
    EXPECT_TRUE(form.StatusIsError());
    EXPECT_EQ(Find<QLabel>(form, "lblStatus")->palette().color(QPalette::WindowText),
              TAppTheme::ErrorColor());
}

TEST_F(DbConnectionForm, StoresTheWindowScaleAtOnceAndFollowsTheAppearance)
{
    TfrmDbConnection form;
    form.show();
    form.LoadFromFile(FFileName);
    QComboBox *scale = Find<QComboBox>(form, "cbScale");
    // Index 0 stands for 100 % and index 1 for 125 %, as the next checks show.
    EXPECT_EQ(scale->currentIndex(), 0);
    scale->setCurrentIndex(1);
    EXPECT_EQ(TAppScale::Current(), 125);
    // Read back through InitialScale as well as Current, without a click on Save: the scale is not
    // part of the connections file.
    EXPECT_EQ(TAppScale::InitialScale(), 125);
    EXPECT_EQ(form.StatusText(), Text("Wielkość okien: 125%."));

    // Nothing is selected, so the test leaves an error on the status line. Its colour then has to
    // change with the theme while the text stays.
    form.TestConnection();
    TAppTheme::SetMode(tmDark, false);
    EXPECT_EQ(Find<QLabel>(form, "lblStatus")->palette().color(QPalette::WindowText),
              TAppTheme::ErrorColor());
    TAppTheme::SetMode(tmLight, false);
    TAppScale::SetScale(100, false);
}

TEST_F(DbConnectionForm, ChoosesADatabaseFile)
{
    TfrmDbConnection form;
    form.show();
    form.LoadFromFile(FFileName);
    form.AddConnection();
    Choose(form, QStringLiteral("SQLite"));
    Find<QComboBox>(form, "cbDatabase")->setEditText(QStringLiteral("/stara.db"));
    QString asked;
    // Stands in for the file dialog. It receives the text now in the box, and the path it returns
    // goes into the box and into the record.
    form.OnChooseDatabaseFile = [&asked](const QString &ACurrent) {
        asked = ACurrent;
        return QStringLiteral("/dane/nowa.db");
    };
    Find<QPushButton>(form, "btnBrowseDatabase")->click();
    EXPECT_EQ(asked, QStringLiteral("/stara.db"));
    EXPECT_EQ(form.GetConnection(0).Database, QStringLiteral("/dane/nowa.db"));
}

TEST_F(DbConnectionForm, FindsTheServersThatAnswerOnThisComputer)
{
    // The reply names two instances on PC1. The default instance, MSSQLSERVER, is listed by the
    // computer's name alone, and the other as computer\instance.
    const TBrowserResponder responder({BrowserReply(
        "ServerName;PC1;InstanceName;QVR;;ServerName;PC1;InstanceName;MSSQLSERVER;;")});
    // Sends the search to the local responder. The port is static, so it is set back at the end.
    TdmDatabase::SetServerListPortForTests(responder.Port());
    TfrmDbConnection form;
    form.show();
    form.LoadFromFile(FFileName);
    form.AddConnection();
    QPushButton *find = Find<QPushButton>(form, "btnFindServers");
    ASSERT_TRUE(find->isEnabled());
    find->click();
    EXPECT_TRUE(form.IsSearchingServers());
    EXPECT_FALSE(find->isEnabled());
    EXPECT_EQ(form.StatusText(), Text("Wyszukiwanie serwerów (SQL Server)..."));
    // A search is already running, so this second call starts nothing, and the count of background
    // work stays at one.
    form.FindServers();
    EXPECT_EQ(TAppBackgroundWork::Running(), 1);

    ASSERT_TRUE(QTest::qWaitFor([&form] { return !form.IsSearchingServers(); }, TestPatienceMs));
    EXPECT_EQ(Items(Find<QComboBox>(form, "cbServer")),
              (QStringList{QStringLiteral("PC1"), QStringLiteral("PC1\\QVR")}));
    EXPECT_EQ(form.StatusText(),
              Text("Znalezione serwery (SQL Server): 2 - wybierz z listy pola Serwer."));
    EXPECT_FALSE(form.StatusIsError());
    EXPECT_TRUE(find->isEnabled());
    EXPECT_GE(responder.Requests(), 1);
    TdmDatabase::SetServerListPortForTests(SqlServerBrowserPort);
}

TEST_F(DbConnectionForm, IgnoresTheServersOfATypeNoLongerChosen)
{
    // Neither the list nor the error of a search that found nothing belongs to the new type.
    const QList<QByteArray> cases[] = {{BrowserReply("ServerName;PC1;InstanceName;QVR;;")}, {}};
    for (const QList<QByteArray> &replies : cases) {
        const TBrowserResponder responder(replies);
        TdmDatabase::SetServerListPortForTests(responder.Port());
        TfrmDbConnection form;
        form.show();
        form.LoadFromFile(FFileName);
        form.AddConnection();
        // The search starts for SQL Server and the type changes while it is under way. The result
        // then belongs to a type that is no longer chosen, so the server box stays empty and the
        // status only says so.
        form.FindServers();
        Choose(form, QStringLiteral("SQLite"));
        ASSERT_TRUE(
            QTest::qWaitFor([&form] { return !form.IsSearchingServers(); }, TestPatienceMs));
        EXPECT_EQ(Find<QComboBox>(form, "cbServer")->count(), 0);
        EXPECT_EQ(
            form.StatusText(),
            Text("Wyszukiwanie serwerów (SQL Server) zakończone, ale wybrano inny typ bazy."));
        EXPECT_FALSE(form.StatusIsError());
    }

    // The same silence while the type stays chosen is reported as an error, unlike in the loop
    // above.
    const TBrowserResponder silent({});
    TdmDatabase::SetServerListPortForTests(silent.Port());
    TfrmDbConnection form;
    form.show();
    form.LoadFromFile(FFileName);
    form.AddConnection();
    form.FindServers();
    ASSERT_TRUE(QTest::qWaitFor([&form] { return !form.IsSearchingServers(); }, TestPatienceMs));
    EXPECT_EQ(form.StatusText(), Text("Nie znaleziono serwerów (SQL Server) w sieci."));
    EXPECT_TRUE(form.StatusIsError());

    Choose(form, QStringLiteral("SQLite"));
    // Called directly because the button is disabled for a type without a search; the method has
    // its own check.
    form.FindServers();
    EXPECT_EQ(form.StatusText(), Text("Typ bazy \"SQLite\" nie obsługuje wyszukiwania serwerów."));
    EXPECT_TRUE(form.StatusIsError());
    EXPECT_FALSE(Find<QPushButton>(form, "btnFindServers")->isEnabled());
    TdmDatabase::SetServerListPortForTests(SqlServerBrowserPort);

    // Without a connection no type is chosen, so the search has nothing to look for.
    TfrmDbConnection empty;
    empty.FindServers();
    EXPECT_EQ(empty.StatusText(), Text("Wybierz typ bazy danych, aby wyszukać serwery."));
}

TEST_F(DbConnectionForm, ListsTheDatabasesOfTheChosenServer)
{
    TFakeSqlServer server;
    server.Script->AnswerRows(
        QStringLiteral("sys.databases"), {QStringLiteral("name")},
        {{QStringLiteral("master")}, {QStringLiteral("Kolvarina")}, {QStringLiteral("Archiwum")}});
    WriteConnections({ServerConnection(QStringLiteral("Biuro"))}, QStringLiteral("Biuro"));
    TfrmDbConnection form;
    form.show();
    form.LoadFromFile(FFileName);
    QComboBox *databases = Find<QComboBox>(form, "cbDatabase");
    // A name that is not on the server's list: filling the box must not replace what the user
    // typed.
    databases->setEditText(QStringLiteral("Inna"));
    // The blanks are cut off before the name is used, both in the status and in the connection
    // string.
    EnterServer(form, QStringLiteral(" PC2 "));
    EXPECT_TRUE(form.IsLoadingDatabases());
    EXPECT_EQ(form.StatusText(), Text("Pobieranie listy baz danych z serwera PC2..."));
    ASSERT_TRUE(QTest::qWaitFor([&form] { return !form.IsLoadingDatabases(); }, TestPatienceMs));
    // The script gives the names as master, Kolvarina, Archiwum; the box shows them sorted.
    EXPECT_EQ(Items(databases),
              (QStringList{QStringLiteral("Archiwum"), QStringLiteral("Kolvarina"),
                           QStringLiteral("master")}));
    EXPECT_EQ(databases->currentText(), QStringLiteral("Inna"));
    EXPECT_EQ(form.StatusText(),
              Text("Bazy danych na serwerze PC2: 3 - wybierz z listy pola Baza danych."));
    ASSERT_EQ(server.Requests.size(), 1);
    EXPECT_THAT(server.Requests.first().ConnectionString, Includes(QStringLiteral("SERVER={PC2}")));

    // Leaving the server box unchanged asks nothing; an empty list opens the server's list.
    EnterServer(form, QStringLiteral("PC2"));
    EXPECT_FALSE(form.IsLoadingDatabases());
    // Selecting the connection again fills the editors anew and empties the list of databases, so
    // opening the box has to load it once more.
    form.SelectConnection(0);
    databases->showPopup();
    EXPECT_TRUE(form.IsLoadingDatabases());
    ASSERT_TRUE(QTest::qWaitFor([&form] { return !form.IsLoadingDatabases(); }, TestPatienceMs));
    EXPECT_EQ(databases->count(), 3);
    databases->hidePopup();

    // A failed loading reports the server's text and leaves the typed database alone.
    server.OpenError = QStringLiteral("Login failed for user 'sa'.");
    EnterServer(form, QStringLiteral("PC3"));
    ASSERT_TRUE(QTest::qWaitFor([&form] { return !form.IsLoadingDatabases(); }, TestPatienceMs));
    EXPECT_EQ(form.StatusText(),
              Text("Nie można pobrać listy baz danych: Login failed for user 'sa'."));
    EXPECT_TRUE(form.StatusIsError());
    EXPECT_EQ(databases->currentText(), QStringLiteral("Inna"));

    // setEditText starts no loading by itself, so the message comes from the direct call, which
    // finds no server to ask.
    Find<QComboBox>(form, "cbServer")->setEditText(QString());
    form.LoadDatabases();
    EXPECT_EQ(form.StatusText(), Text("Wybierz serwer, aby pobrać listę baz danych."));
    Choose(form, QStringLiteral("SQLite"));
    form.LoadDatabases();
    EXPECT_EQ(form.StatusText(),
              Text("Dla typu bazy \"SQLite\" nie można pobrać listy baz danych."));
}

TEST_F(DbConnectionForm, DropsTheListOfAServerNoLongerChosen)
{
    struct Case
    {
        QString Error;
    };
    // The outdated answer can be a list or an error; neither may reach the window.
    const Case cases[] = {{QString()}, {QStringLiteral("Login failed for user 'sa'.")}};
    for (const Case &c : cases) {
        // Declared before the form, so the form is destroyed first and the gate is still there
        // while it closes.
        TGatedSqlServer server;
        server.Script->AnswerRows(QStringLiteral("sys.databases"), {QStringLiteral("name")},
                                  {{QStringLiteral("Stara")}});
        WriteConnections({ServerConnection(QStringLiteral("Biuro"))}, QStringLiteral("Biuro"));
        TfrmDbConnection form;
        form.show();
        form.LoadFromFile(FFileName);
        EnterServer(form, QStringLiteral("PC2"));
        // The request to PC2 has to be under way before the server is changed; otherwise the test
        // would not meet an outdated answer.
        ASSERT_TRUE(server.WaitForConnection());
        Find<QComboBox>(form, "cbServer")->setEditText(QStringLiteral("PC3"));
        server.Release(c.Error);
        ASSERT_TRUE(
            QTest::qWaitFor([&form] { return !form.IsLoadingDatabases(); }, TestPatienceMs));
        EXPECT_EQ(Find<QComboBox>(form, "cbDatabase")->count(), 0);
        // The status still holds the text from the start of the loading: the dropped answer
        // changes nothing, and changing the server with setEditText has not started a new loading.
        EXPECT_EQ(form.StatusText(), Text("Pobieranie listy baz danych z serwera PC2..."))
            << c.Error.toStdString();
        EXPECT_FALSE(form.StatusIsError());
    }
}

TEST_F(DbConnectionForm, AClosedWindowIgnoresItsBackgroundLists)
{
    const TBrowserResponder responder({BrowserReply("ServerName;PC1;;")});
    TdmDatabase::SetServerListPortForTests(responder.Port());
    TGatedSqlServer server;
    WriteConnections({ServerConnection(QStringLiteral("Biuro"))}, QStringLiteral("Biuro"));
    // Created with new, so the test can destroy the window at a chosen moment, in the middle of
    // its work.
    auto *form = new TfrmDbConnection;
    form->show();
    form->LoadFromFile(FFileName);
    EnterServer(*form, QStringLiteral("PC2"));
    form->FindServers();
    ASSERT_TRUE(server.WaitForConnection());
    // Two jobs are running: the list of databases, held at the gate, and the search for servers.
    EXPECT_EQ(TAppBackgroundWork::Running(), 2);
    // The window goes first and the answers come later. They must find out that their receiver is
    // gone and must not touch it.
    delete form;
    server.Release(QString());
    EXPECT_TRUE(QTest::qWaitFor([] { return TAppBackgroundWork::Running() == 0; }, TestPatienceMs));
    TdmDatabase::SetServerListPortForTests(SqlServerBrowserPort);
}

TEST_F(DbConnectionForm, ClosingWithTheServerBoxFocusedStartsNothing)
{
    WriteConnections({ServerConnection(QStringLiteral("Biuro"))}, QStringLiteral("Biuro"));
    auto *form = new TfrmDbConnection;
    form->show();
    // A line edit reports the end of editing on losing focus only if it really has the focus, so
    // the window must be active first.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    form->LoadFromFile(FFileName);
    QComboBox *server = Find<QComboBox>(*form, "cbServer");
    server->lineEdit()->setFocus();
    server->setEditText(QStringLiteral("PC9"));
    int finished = 0;
    // Counts the signal to show that it was sent during the closing. Without that proof, the zero
    // of running work below would say nothing.
    QObject::connect(server->lineEdit(), &QLineEdit::editingFinished, [&finished] { ++finished; });
    // The focused box says its editing finished while the closing window deletes it.
    delete form;
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(TAppBackgroundWork::Running(), 0);
}

TEST_F(DbConnectionForm, AppliesAnInstalledServerToTheConnection)
{
    // Holds values that the installed server has to replace (Windows authentication and port 1433)
    // and an option of another provider that has to stay.
    TDbConnectionParams old = ServerConnection(QStringLiteral("Biuro"));
    old.WindowsAuthentication = true;
    old.Port = 1433;
    old.SpecificOptions = QStringLiteral("SQLite.LockingMode=lmNormal");
    WriteConnections({old}, QStringLiteral("Biuro"));
    TfrmDbConnection form;
    form.show();
    form.LoadFromFile(FFileName);
    Find<QComboBox>(form, "cbDatabase")->setEditText(QStringLiteral("Moja"));

    int asked = 0;
    TDbConnectionParams installed;
    installed.Provider = QStringLiteral("SQL Server");
    installed.Server = QStringLiteral("PC1\\QVR");
    installed.UserName = QStringLiteral("sa");
    installed.Password = QStringLiteral("Nowe!Haslo1");
    installed.SpecificOptions = QStringLiteral("SQL Server.Provider=prDirect");
    // Stands in for the installer: it fills in the parameters of the new server and the message,
    // and true means success.
    form.OnInstallSqlServer = [&](TDbConnectionParams &AParams, QString &AMessage) {
        ++asked;
        AParams = installed;
        AMessage = Text("SQL Server 2022 Express (instancja QVR) został zainstalowany.");
        return true;
    };
    Find<QPushButton>(form, "btnInstallServer")->click();
    EXPECT_EQ(asked, 1);
    const TDbConnectionParams connection = form.GetConnection(0);
    // The name and the database stay with the connection; the installed record leaves both empty,
    // and they must not be wiped out.
    EXPECT_EQ(connection.Name, QStringLiteral("Biuro"));
    EXPECT_EQ(connection.Database, QStringLiteral("Moja"));
    EXPECT_EQ(connection.Server, QStringLiteral("PC1\\QVR"));
    // The old port belonged to the old server, so it goes back to the 0 of the installed record.
    EXPECT_EQ(connection.Port, 0);
    EXPECT_EQ(connection.UserName, QStringLiteral("sa"));
    EXPECT_EQ(connection.Password, QStringLiteral("Nowe!Haslo1"));
    EXPECT_FALSE(connection.WindowsAuthentication);
    // The options are merged and not replaced: the SQLite one stays first, and the one for SQL
    // Server is added after it.
    EXPECT_EQ(connection.SpecificOptions,
              QStringLiteral("SQLite.LockingMode=lmNormal\r\nSQL Server.Provider=prDirect"));
    EXPECT_FALSE(Find<QCheckBox>(form, "cbWindowsAuth")->isChecked());
    EXPECT_TRUE(Find<QLineEdit>(form, "edPassword")->text().isEmpty());
    EXPECT_EQ(form.StatusText(),
              Text("SQL Server 2022 Express (instancja QVR) został zainstalowany."));
    EXPECT_FALSE(form.StatusIsError());

    form.OnInstallSqlServer = [](TDbConnectionParams &, QString &AMessage) {
        AMessage = QStringLiteral("Pobieranie przerwano.");
        return false;
    };
    form.InstallSqlServer();
    EXPECT_EQ(form.StatusText(), QStringLiteral("Pobieranie przerwano."));
    EXPECT_TRUE(form.StatusIsError());
    // False without a message leaves the previous status as it was, so an installation that was
    // simply given up adds no empty error.
    form.OnInstallSqlServer = [](TDbConnectionParams &, QString &) { return false; };
    form.InstallSqlServer();
    EXPECT_EQ(form.StatusText(), QStringLiteral("Pobieranie przerwano."));

    Choose(form, QStringLiteral("SQLite"));
    form.InstallSqlServer();
    EXPECT_EQ(form.StatusText(),
              Text("Wybierz połączenie z typem bazy SQL Server, aby zainstalować serwer."));
}

TEST_F(DbConnectionForm, CreatesTheProgramsDatabaseOrChoosesAnExistingOne)
{
    TFakeSqlServer server;
    // The question whether the database exists is answered with 0 during the first creation and
    // with 1 during the second.
    server.Script->AnswerValue(QStringLiteral("sys.databases"), 0, 2);
    server.Script->AnswerValue(QStringLiteral("sys.databases"), 1);
    WriteConnections({ServerConnection(QStringLiteral("Biuro"))}, QStringLiteral("Biuro"));
    TfrmDbConnection form;
    form.show();
    form.LoadFromFile(FFileName);
    QComboBox *databases = Find<QComboBox>(form, "cbDatabase");
    databases->setEditText(QStringLiteral("Inna"));

    ASSERT_TRUE(form.CreateDatabase()) << form.StatusText().toStdString();
    EXPECT_EQ(
        form.StatusText(),
        Text(
            "Utworzono bazę Kolvarinaprzychodow (sortowanie Polish_CI_AS). Tabele program utworzy przy pierwszym połączeniu."));
    EXPECT_EQ(server.Script->CallsWith(QStringLiteral("CREATE DATABASE")).size(), 1);
    EXPECT_EQ(databases->currentText(), QStringLiteral("Kolvarinaprzychodow"));
    EXPECT_EQ(form.GetConnection(0).Database, QStringLiteral("Kolvarinaprzychodow"));
    EXPECT_FALSE(QFileInfo::exists(FFileName + QStringLiteral(".tmp")));
    // Creating the database changes only the open form. The file keeps the old name until the user
    // saves.
    EXPECT_EQ(ReadConnections().GetItem(0).Database, QStringLiteral("Kolvarina"));

    databases->setEditText(QStringLiteral("Inna"));
    ASSERT_TRUE(form.CreateDatabase());
    EXPECT_EQ(
        form.StatusText(),
        Text("Baza Kolvarinaprzychodow już istnieje na serwerze PC1 - wybrano ją w połączeniu."));
    // The count is still one: the second call found the database and only selected it.
    EXPECT_EQ(server.Script->CallsWith(QStringLiteral("CREATE DATABASE")).size(), 1);
    EXPECT_EQ(databases->currentText(), QStringLiteral("Kolvarinaprzychodow"));

    server.OpenError = QStringLiteral("Login failed for user 'sa'.");
    EXPECT_FALSE(form.CreateDatabase());
    EXPECT_EQ(form.StatusText(),
              QStringLiteral("Sprawdzenie bazy danych: Login failed for user 'sa'."));

    // The name of the database comes from the program title, so this title leads to a system
    // database, which is refused. The cursor goes to the database box.
    TDbMaintenance::SetProgramTitle(QStringLiteral("master"));
    EXPECT_FALSE(form.CreateDatabase());
    EXPECT_EQ(form.StatusText(), Text("master to baza systemowa SQL Server - podaj inną nazwę."));
    EXPECT_EQ(form.focusWidget(), databases);

    // A server of blanks alone counts as missing, and this is noticed before anything is created.
    Find<QComboBox>(form, "cbServer")->setEditText(QStringLiteral("  "));
    EXPECT_FALSE(form.CreateDatabase());
    EXPECT_EQ(form.StatusText(), Text("Podaj serwer, na którym ma powstać baza danych."));
    Choose(form, QStringLiteral("SQL Server Compact"));
    EXPECT_FALSE(form.CreateDatabase());
    EXPECT_EQ(form.StatusText(),
              Text("Wybierz połączenie z typem bazy SQL Server, aby utworzyć bazę danych."));
}

TEST_F(DbConnectionForm, CreatesANewSqliteFileOnlyWhereNoneIsThere)
{
    TTestFolder folder;
    // The folder "nowa" does not exist yet, so making the file has to create it as well.
    const QString file = folder.FilePath(QStringLiteral("nowa/Kolvarina.db"));
    TfrmDbConnection form;
    form.show();
    form.LoadFromFile(FFileName);
    form.AddConnection();
    Choose(form, QStringLiteral("SQLite"));
    QComboBox *database = Find<QComboBox>(form, "cbDatabase");
    QPushButton *create = Find<QPushButton>(form, "btnCreateDatabase");
    EXPECT_EQ(create->toolTip(), Text("Utwórz nowy, pusty plik bazy danych SQLite"));

    database->setEditText(QStringLiteral("  "));
    QTest::mouseClick(create, Qt::LeftButton);
    EXPECT_EQ(form.StatusText(), Text("Podaj plik bazy danych SQLite, który ma powstać."));
    EXPECT_TRUE(form.StatusIsError());

    database->setEditText(file);
    QTest::mouseClick(create, Qt::LeftButton);
    EXPECT_EQ(
        form.StatusText(),
        Format(
            Text(
                "Utworzono plik bazy danych %s. Tabele program utworzy przy pierwszym połączeniu."),
            {file}));
    EXPECT_FALSE(form.StatusIsError());
    // The new, empty file has to be one that the program can open, which the test of the
    // connection confirms.
    QTest::mouseClick(Find<QPushButton>(form, "btnTest"), Qt::LeftButton);
    EXPECT_FALSE(form.StatusIsError()) << form.StatusText().toStdString();

    // A file that holds something is never replaced, whatever it holds.
    {
        // The inner block closes the file, so its bytes are on disk before the button is clicked.
        QFile other(file);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
        other.write("dane");
    }
    QTest::mouseClick(create, Qt::LeftButton);
    EXPECT_EQ(form.StatusText(),
              Format(Text("Plik %s już istnieje - program go nie zmienia."), {file}));
    QFile kept(file);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("dane"));
}

// The list is narrow beside the connection's parameters, yet each caption, also with the arrow
// of a sort, and each value of it is read whole, with no list to scroll sideways, in both
// appearances and at every window scale, also one chosen while the window is open.
TEST_F(DbConnectionForm, ShowsTheWholeListAndItsTextsAtEveryScale)
{
    // The three records use different types; "SQL Server Compact" and the title with its blank are
    // the long texts that the narrow columns have to hold.
    TDbConnectionParams local = SqliteParams(QStringLiteral("/dane/Kolvarina.db"));
    local.Name = QStringLiteral("Lokalna");
    TDbConnectionParams compact;
    compact.Name = QStringLiteral("Stara baza");
    compact.Provider = QStringLiteral("SQL Server Compact");
    compact.Database = QStringLiteral("/dane/Kolvarina.sdf");
    WriteConnections({ServerConnection(Text("Kolvarina przychodów")), local, compact},
                     QStringLiteral("Lokalna"));
    for (const TAppThemeMode mode : {tmLight, tmDark}) {
        TAppTheme::SetMode(mode, false);
        const std::string appearance = mode == tmLight ? "light " : "dark ";
        for (const int scale : TAppScale::Scales) {
            TAppScale::SetScale(scale, false);
            const std::string look = appearance + std::to_string(scale) + " %";
            TfrmDbConnection form;
            form.show();
            form.LoadFromFile(FFileName);
            TAppGridView *grid = Grid(form);
            // The SQL Server connection, then the SQLite one.
            for (const int record : {0, 1}) {
                // The parameters beside the list differ between SQL Server and SQLite, and with
                // them the room left for the list, so both kinds are selected in turn.
                ClickRow(form, record);
                ASSERT_EQ(form.SelectedIndex(), record) << look;
                EXPECT_EQ(CutListTextsAfterEvents(grid), QStringList()) << look << ", " << record;
            }
            QHeaderView *header = grid->Header();
            for (const int column : {ColumnName, ColumnProvider, ColumnDefault}) {
                // The click goes to the middle of the section, away from its edges, where a header
                // lets the user change the width.
                QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  QPoint(header->sectionViewportPosition(column)
                                             + header->sectionSize(column) / 2,
                                         header->height() / 2));
                // Makes sure that the click really sorted by this column; otherwise the check
                // would run without the arrow that takes up room.
                ASSERT_EQ(header->sortIndicatorSection(), column) << look;
                EXPECT_EQ(CutListTextsAfterEvents(grid), QStringList()) << look << ", " << column;
            }
        }

        // The second half changes the scale of a window that is already open, starting from 100 %,
        // since a new layout could keep the old widths.
        TAppScale::SetScale(100, false);
        TfrmDbConnection form;
        form.show();
        form.LoadFromFile(FFileName);
        QComboBox *scales = Find<QComboBox>(form, "cbScale");
        for (const int scale : {125, 150}) {
            // On a closed combo box the Down key moves to the next entry, so two presses lead from
            // 100 to 125 and then to 150.
            QTest::keyClick(scales, Qt::Key_Down);
            ASSERT_EQ(TAppScale::Current(), scale);
            EXPECT_EQ(CutListTextsAfterEvents(Grid(form)), QStringList())
                << appearance << scale << " % chosen in the window";
        }
    }
    // The appearance and the scale are static, so the usual values are put back after the last
    // combination.
    TAppTheme::SetMode(tmLight, false);
    TAppScale::SetScale(100, false);
}

// The buttons' icons were larger here at 150 % than in every other window: they are the
// program's 16 pixels taken to the window's scale, as everywhere.
TEST_F(DbConnectionForm, ButtonIconsHaveTheProgramsSizeAtEveryScale)
{
    for (const int scale : TAppScale::Scales) {
        TAppScale::SetScale(scale, false);
        TfrmDbConnection form;
        form.show();
        QApplication::processEvents();
        // The expected side of the icon in pixels: 16 at 100 % and 24 at 150 %.
        const int size = TAppScale::Scaled(16, scale);
        int checked = 0;
        for (const QPushButton *button : form.findChildren<QPushButton *>()) {
            // Buttons that show only text have no icon to measure.
            if (button->icon().isNull())
                continue;
            ++checked;
            EXPECT_EQ(button->iconSize(), QSize(size, size))
                << scale << " % " << button->objectName().toStdString();
        }
        // Without this count the loop would also pass if no button had an icon.
        EXPECT_GE(checked, 3) << scale << " %";
    }
    TAppScale::SetScale(100, false);
}

// The program suggests a connection to its own database: the box shows that database's name
// whole, at every window scale.
TEST_F(DbConnectionForm, ShowsTheSuggestedDatabaseNameWholeAtEveryScale)
{
    for (const int scale : TAppScale::Scales) {
        TAppScale::SetScale(scale, false);
        QString shown;
        int needed = 0;
        int room = 0;
        // The hook runs inside Execute and only measures. The results go into variables outside it
        // and are compared after the dialog has been rejected.
        TfrmDbConnection::Exec = [&](TfrmDbConnection &AForm) {
            // The window has to be shown before measuring, because its layout gives the box its
            // real width only then.
            AForm.show();
            const QLineEdit *edit = Find<QComboBox>(AForm, "cbDatabase")->lineEdit();
            shown = edit->text();
            needed = edit->fontMetrics().horizontalAdvance(shown);
            // What the edit leaves for its text: its text margins and two pixels on each side.
            const QMargins margins = edit->textMargins();
            room = edit->contentsRect().width() - margins.left() - margins.right() - 4;
            return int(QDialog::Rejected);
        };
        EXPECT_FALSE(TfrmDbConnection::Execute(FFileName));
        // Checked together with the width, because an empty box would need no room and would pass
        // the comparison below.
        EXPECT_EQ(shown, QStringLiteral("Kolvarinaprzychodow"));
        EXPECT_LE(needed, room) << scale << " %";
    }
    TAppScale::SetScale(100, false);
}
