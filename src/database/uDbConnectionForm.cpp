/*
 * Lets the user edit the named connections of one file, test them, look up servers and databases,
 * and create a database. FList is the working copy; the grid and the editors are views of it, tied
 * together by FSelectedIndex. StoreEditors copies the editors into the selected item and
 * LoadEditors copies it back, so the editors must be stored before the selection moves. FUpdating
 * and FListUpdating mute the change signals while code fills the widgets. Look-ups run in the
 * background and return through ServersFound and DatabasesLoaded. The file changes only in Save,
 * after Validate has passed.
 */
#include "uDbConnectionForm.h"

#include "uDatabase.h"
#include "uDbConnectionFactory.h"
#include "uDbMaintenance.h"
#include "uDbOptions.h"
#include "uSqlServerSetup.h"
#include "uSqlServerSetupForm.h"

#include <framework/uAppBackgroundWork.h>
#include <framework/uAppError.h>
#include <framework/uAppFormFit.h>
#include <framework/uAppGrid.h>
#include <framework/uAppGridColumns.h>
#include <framework/uAppGuard.h>
#include <framework/uAppIcons.h>
#include <framework/uAppPlainText.h>
#include <framework/uAppScale.h>
#include <framework/uAppStatusLabel.h>
#include <framework/uAppTheme.h>
#include <framework/uAppWaitCursor.h>
#include <framework/uAppWindowHeader.h>
#include <framework/uAppWindows.h>
#include <framework/uFormat.h>
#include <framework/uStringUtils.h>
#include <platform/uPlatform.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionHeader>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// These values are the order of the GridAddColumn calls in BuildControls, and FitConnectionList
// uses them as positions in ColumnsByCreation. Change both places together.
constexpr int ColumnNr = 0;
constexpr int ColumnName = 1;
constexpr int ColumnProvider = 2;
constexpr int ColumnDefault = 3;
// How many names KeepUnreadableFile tries before it gives up.
constexpr int MaxKeptFiles = 1000;
constexpr int ListPaneWidth = 300;

// The provider names that TDbConnectionFactory::EngineOf recognises. They are stored in the
// connection file, so changing the text here would part them from saved connections.
const QString SqlServerProvider = QStringLiteral("SQL Server");
const QString SqliteProvider = QStringLiteral("SQLite");
const QString StoredPasswordHint = QStringLiteral("(zapisane hasło - wpisz nowe, aby je zmienić)");
const QString UnnamedText = QStringLiteral("(bez nazwy)");
const QString DefaultMark = QStringLiteral("tak");

QLabel *Caption(const QString &AText, QWidget *ABuddy, QWidget *AParent)
{
    auto *label = new QLabel(AText, AParent);
    label->setBuddy(ABuddy);
    return label;
}

QPushButton *Button(const QString &AText, const char *AName, TAppIcon AIcon, QWidget *AParent)
{
    auto *button = new QPushButton(AText, AParent);
    button->setObjectName(QString::fromLatin1(AName));
    // A push button in a QDialog is auto-default unless told otherwise, and Enter would press the
    // focused one. Turning it off leaves Enter to the save button.
    button->setAutoDefault(false);
    TAppIcons::LoadGlyph(button, AIcon, 16);
    return button;
}

// The pixels a column of the list needs at its current scale: its caption whole beside the
// header's margins and the arrow that a click on it adds when it sorts, and each value whole
// beside the margins of a cell.
int NeededWidth(const TAppGridView *AView, const TAppGridColumn *AColumn,
                const QStringList &AValues)
{
    const QHeaderView *header = AView->Header();
    QStyleOptionHeader option;
    option.initFrom(header);
    option.state |= QStyle::State_Horizontal;
    option.orientation = Qt::Horizontal;
    option.sortIndicator = QStyleOptionHeader::SortDown;
    // A trial header 1000 pixels wide: what the style does not give to the label is margins and
    // arrow. With a label of 970 the room is 30, so a caption of 60 pixels needs 90.
    option.rect = QRect(0, 0, 1000, header->sizeHint().height());
    const int headerRoom =
        option.rect.width()
        - header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header).width();
    int width = header->fontMetrics().horizontalAdvance(AColumn->Caption()) + headerRoom;
    const QTreeView *site = AView->Site();
    // The style's focus margin plus one pixel, on both sides: a margin of 2 gives 2 * (2 + 1) = 6.
    const int cellRoom =
        2 * (site->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, site) + 1);
    for (const QString &value : AValues)
        width = std::max(width, site->fontMetrics().horizontalAdvance(value) + cellRoom);
    return width;
}

// The width at which an editable combo box shows AText whole in its edit field: the box's
// frame and arrow, the two pixels the edit keeps free on each side and one for the cursor.
int WidthShowing(const QComboBox *ACombo, const QString &AText)
{
    QStyleOptionComboBox option;
    option.initFrom(ACombo);
    option.editable = true;
    option.frame = ACombo->hasFrame();
    // The same trial as in NeededWidth: if the style leaves an edit field of 970 out of 1000,
    // frame and arrow take 30, and a text of 120 pixels needs 30 + 120 + 5 = 155.
    option.rect = QRect(0, 0, 1000, ACombo->sizeHint().height());
    const QRect field = ACombo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                        QStyle::SC_ComboBoxEditField, ACombo);
    return option.rect.width() - field.width() + ACombo->fontMetrics().horizontalAdvance(AText) + 5;
}

} // namespace

// DatabasesLoaded asks this of the server box, so as not to open a second list over one the user
// is choosing from.
bool TDbDropDownComboBox::IsDroppedDown() const
{
    return view() && view()->isVisible();
}

// The hook runs before the list opens, so it can start a load. The load ends later, and
// DatabasesLoaded then opens the list again with the items in it.
void TDbDropDownComboBox::showPopup()
{
    if (OnDropDown)
        OnDropDown();
    QComboBox::showPopup();
}

TfrmDbConnection::TfrmDbConnection(QWidget *AParent)
    : QDialog(AParent)
{
    TAppTheme::Initialize();
    BuildControls();
    // The two hooks hold the real dialogs by default and can be replaced from outside, for example
    // to answer without a window. An empty result means the user cancelled.
    OnChooseDatabaseFile = [this](const QString &ACurrent) {
        return QFileDialog::getOpenFileName(
            this, QStringLiteral("Wybierz plik bazy danych"), ACurrent,
            QStringLiteral(
                "Pliki baz danych (*.sdf *.db *.db3 *.sqlite *.fdb *.gdb *.ib *.mdb *.accdb *.dbf);;Wszystkie pliki (*)"));
    };
    OnInstallSqlServer = [this](TDbConnectionParams &AParams, QString &AMessage) {
        return TfrmSqlServerSetup::Execute(AParams, AMessage, this);
    };
    RefreshList();
    UpdateHeader();
    LoadEditors();
    SetStatus(QString(), false);
    TAppScale::Initialize();
    // Filling the box and setting its index emit currentIndexChanged; the flag keeps ScaleChosen
    // from taking that for a choice of the user.
    FLoadingScale = true;
    TAppScale::FillItems(FcbScale);
    FcbScale->setCurrentIndex(TAppScale::IndexOf(TAppScale::Current()));
    FLoadingScale = false;
    TAppScale::ApplyTo(this);
    // Must follow ApplyTo, because the widths are measured with the fonts of the scaled window.
    FitConnectionList();
    // The program suggests its own database by this name; the box shows all of it.
    FcbDatabase->setMinimumWidth(
        WidthShowing(FcbDatabase, TDbMaintenance::DefaultDatabaseName(QString())));
}

TfrmDbConnection::~TfrmDbConnection()
{
    // The editors are deleted only after this window's own fields: a focused box still says
    // its editing finished then, and nothing of this window may answer it.
    for (QObject *child : findChildren<QObject *>())
        child->disconnect(this);
    // This hook is a plain function object holding this window's pointer, not a signal connection,
    // so the disconnects above do not reach it.
    FcbDatabase->OnDropDown = nullptr;
}

// Creates the widgets and their layouts first and connects the signals last, so that filling the
// boxes here sets nothing off. The widgets belong to their Qt parents; the F fields are plain
// pointers that must not be deleted by hand.
void TfrmDbConnection::BuildControls()
{
    setObjectName(QStringLiteral("frmDbConnection"));
    setWindowTitle(QStringLiteral("Połączenia z bazą danych"));
    resize(900, 540);
    setMinimumSize(780, 480);

    QScrollArea *main = TAppFormFit::CreateMainLayout(this);
    QWidget *content = main->widget();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    TAppWindowHeaderOptions options;
    options.Picture = TAppWindowHeader::IconPicture(aiDatabase, this);
    options.PictureAlignment = {};
    options.Title = QStringLiteral("Połączenia z bazą danych");
    options.WithText = false;
    const TAppWindowHeader header = TAppWindowHeader::Build(content, options);
    FimgHeader = header.Picture;
    FlblTitle = header.Title;
    auto *fileLabels = new QVBoxLayout;
    FlblFile = new QLabel(content);
    FlblFile->setObjectName(QStringLiteral("lblFile"));
    FlblFile->setAlignment(Qt::AlignRight);
    // A file name and a connection's name are whatever somebody chose: never markup.
    FlblFile->setTextFormat(Qt::PlainText);
    FlblDefault = new QLabel(content);
    FlblDefault->setObjectName(QStringLiteral("lblDefault"));
    FlblDefault->setAlignment(Qt::AlignRight);
    FlblDefault->setTextFormat(Qt::PlainText);
    fileLabels->addWidget(FlblFile);
    fileLabels->addWidget(FlblDefault);
    header.Layout->addLayout(fileLabels);
    column->addLayout(header.Layout);

    auto *body = new QHBoxLayout;
    auto *connections = new QGroupBox(QStringLiteral("Połączenia"), content);
    connections->setObjectName(QStringLiteral("grpConnections"));
    // At least as wide as designed, wider when the list needs it (see FitConnectionList).
    connections->setMinimumWidth(ListPaneWidth);
    // Fixed in width, so extra room goes to the parameters beside it, which are added with a
    // stretch of 1.
    connections->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto *connectionsColumn = new QVBoxLayout(connections);
    FgrdConnections = new TAppGridView(connections);
    FgrdConnections->setObjectName(QStringLiteral("grdConnections"));
    GridSetup(FgrdConnections);
    // This column holds the list index plus one. FocusSelected and GridFocusChanged identify a row
    // by it, so the link to FList does not depend on where the row stands.
    GridAddColumn(FgrdConnections, QStringLiteral("Nr"), TAppGridValueType::Integer, 0, true);
    GridAddColumn(FgrdConnections, QStringLiteral("Nazwa"), TAppGridValueType::String, 130, false);
    GridAddColumn(FgrdConnections, QStringLiteral("Typ bazy"), TAppGridValueType::String, 95,
                  false);
    GridAddColumn(FgrdConnections, QStringLiteral("Domyślne"), TAppGridValueType::String, 60,
                  false);
    connectionsColumn->addWidget(FgrdConnections, 1);
    auto *listButtons = new QHBoxLayout;
    FbtnAdd = Button(QStringLiteral("Dodaj"), "btnAdd", aiAdd, connections);
    FbtnDelete = Button(QStringLiteral("Usuń"), "btnDelete", aiDelete, connections);
    FbtnDefault = Button(QStringLiteral("Domyślne"), "btnDefault", aiDefault, connections);
    listButtons->addWidget(FbtnAdd);
    listButtons->addWidget(FbtnDelete);
    listButtons->addWidget(FbtnDefault);
    connectionsColumn->addLayout(listButtons);
    body->addWidget(connections);

    auto *params = new QGroupBox(QStringLiteral("Parametry połączenia"), content);
    params->setObjectName(QStringLiteral("grpParams"));
    auto *paramsColumn = new QVBoxLayout(params);
    FpcParams = new QTabWidget(params);
    FpcParams->setObjectName(QStringLiteral("pcParams"));
    auto *connectionTab = new QWidget(FpcParams);
    connectionTab->setObjectName(QStringLiteral("tsConnection"));
    auto *grid = new QGridLayout(connectionTab);
    FedName = new QLineEdit(connectionTab);
    FedName->setObjectName(QStringLiteral("edName"));
    grid->addWidget(Caption(QStringLiteral("Nazwa:"), FedName, connectionTab), 0, 0);
    grid->addWidget(FedName, 0, 1, 1, 5);
    FcbProvider = new QComboBox(connectionTab);
    FcbProvider->setObjectName(QStringLiteral("cbProvider"));
    FcbProvider->setMaxVisibleItems(20);
    QStringList providers;
    TdmDatabase::GetProgramProviderNames(providers);
    FcbProvider->addItems(providers);
    grid->addWidget(Caption(QStringLiteral("Typ bazy:"), FcbProvider, connectionTab), 1, 0);
    grid->addWidget(FcbProvider, 1, 1, 1, 5);
    FcbServer = new TDbDropDownComboBox(connectionTab);
    FcbServer->setObjectName(QStringLiteral("cbServer"));
    FcbServer->setEditable(true);
    // Otherwise Enter in the edit field would add the typed text as an item. For the database box
    // below that would matter most: DatabaseDropDown takes a box with items for one whose list has
    // been loaded.
    FcbServer->setInsertPolicy(QComboBox::NoInsert);
    FcbServer->setMaxVisibleItems(15);
    FbtnFindServers = Button(QStringLiteral("Szukaj"), "btnFindServers", aiSearch, connectionTab);
    FbtnInstallServer =
        Button(QStringLiteral("Zainstaluj..."), "btnInstallServer", aiServer, connectionTab);
    FbtnInstallServer->setToolTip(
        QStringLiteral("Zainstaluj SQL Server 2022 Express na tym komputerze"));
    FsePort = new QSpinBox(connectionTab);
    FsePort->setObjectName(QStringLiteral("sePort"));
    // Port 0 stands for "not given"; the connection string then has no port.
    FsePort->setRange(0, 65535);
    grid->addWidget(Caption(QStringLiteral("Serwer:"), FcbServer, connectionTab), 2, 0);
    grid->addWidget(FcbServer, 2, 1);
    grid->addWidget(FbtnFindServers, 2, 2);
    grid->addWidget(FbtnInstallServer, 2, 3);
    grid->addWidget(Caption(QStringLiteral("Port:"), FsePort, connectionTab), 2, 4);
    grid->addWidget(FsePort, 2, 5);
    FcbDatabase = new TDbDropDownComboBox(connectionTab);
    FcbDatabase->setObjectName(QStringLiteral("cbDatabase"));
    FcbDatabase->setEditable(true);
    FcbDatabase->setInsertPolicy(QComboBox::NoInsert);
    FcbDatabase->setMaxVisibleItems(15);
    FbtnBrowseDatabase = Button(QString(), "btnBrowseDatabase", aiFolder, connectionTab);
    FbtnBrowseDatabase->setToolTip(QStringLiteral("Wybierz plik bazy danych"));
    FbtnCreateDatabase =
        Button(QStringLiteral("Utwórz bazę"), "btnCreateDatabase", aiDatabase, connectionTab);
    grid->addWidget(Caption(QStringLiteral("Baza danych:"), FcbDatabase, connectionTab), 3, 0);
    grid->addWidget(FcbDatabase, 3, 1);
    grid->addWidget(FbtnBrowseDatabase, 3, 2);
    grid->addWidget(FbtnCreateDatabase, 3, 3);
    FcbWindowsAuth = new QCheckBox(
        QStringLiteral("Uwierzytelnianie Windows (konto zalogowanego użytkownika)"), connectionTab);
    FcbWindowsAuth->setObjectName(QStringLiteral("cbWindowsAuth"));
    grid->addWidget(FcbWindowsAuth, 4, 1, 1, 5);
    FedUser = new QLineEdit(connectionTab);
    FedUser->setObjectName(QStringLiteral("edUser"));
    grid->addWidget(Caption(QStringLiteral("Użytkownik:"), FedUser, connectionTab), 5, 0);
    grid->addWidget(FedUser, 5, 1, 1, 5);
    FedPassword = new QLineEdit(connectionTab);
    FedPassword->setObjectName(QStringLiteral("edPassword"));
    FedPassword->setEchoMode(QLineEdit::Password);
    grid->addWidget(Caption(QStringLiteral("Hasło:"), FedPassword, connectionTab), 6, 0);
    grid->addWidget(FedPassword, 6, 1, 1, 5);
    FcbShowPassword = new QCheckBox(QStringLiteral("Pokaż hasło"), connectionTab);
    FcbShowPassword->setObjectName(QStringLiteral("cbShowPassword"));
    grid->addWidget(FcbShowPassword, 7, 1, 1, 5);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(8, 1);
    FpcParams->addTab(connectionTab, QStringLiteral("Połączenie"));

    auto *optionsTab = new QWidget(FpcParams);
    optionsTab->setObjectName(QStringLiteral("tsOptions"));
    auto *optionsColumn = new QVBoxLayout(optionsTab);
    FlblOptionsHint = new QLabel(
        QStringLiteral(
            "Opcje specyficzne dla typu bazy - jedna w wierszu, w formacie Nazwa=Wartość, np. ClientLibrary=fbclient.dll"),
        optionsTab);
    FlblOptionsHint->setObjectName(QStringLiteral("lblOptionsHint"));
    FlblOptionsHint->setWordWrap(true);
    FlblOptionsHint->hide();
    optionsColumn->addWidget(FlblOptionsHint);
    // Hidden, yet still in use: LoadEditors puts the connection's options here and StoreEditors
    // reads them back. Without this box the stored options would be lost at the next store.
    FmmOptions = new QPlainTextEdit(optionsTab);
    FmmOptions->setObjectName(QStringLiteral("mmOptions"));
    FmmOptions->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FmmOptions->hide();
    optionsColumn->addWidget(FmmOptions, 1);
    optionsColumn->addStretch(1);
    FpcParams->addTab(optionsTab, QStringLiteral("Opcje zaawansowane"));
    paramsColumn->addWidget(FpcParams);
    body->addWidget(params, 1);
    column->addLayout(body, 1);

    auto *footer = new QHBoxLayout;
    FbtnTest = Button(QStringLiteral("Testuj połączenie"), "btnTest", aiTestConnection, content);
    footer->addWidget(FbtnTest);
    FlblStatus = new TAppStatusLabel(content);
    footer->addWidget(FlblStatus, 1);
    FcbScale = new QComboBox(content);
    FcbScale->setObjectName(QStringLiteral("cbScale"));
    FcbScale->setToolTip(
        QStringLiteral("Wielkość okien programu: 100%, 125% lub 150% (zmiana działa od razu)"));
    footer->addWidget(Caption(QStringLiteral("Wielkość okien:"), FcbScale, content));
    footer->addWidget(FcbScale);
    FbtnSave = Button(QStringLiteral("Zapisz"), "btnSave", aiSave, content);
    // The one button with both flags set, so Enter in an edit field saves.
    FbtnSave->setDefault(true);
    FbtnSave->setAutoDefault(true);
    footer->addWidget(FbtnSave);
    FbtnCancel = Button(QStringLiteral("Anuluj"), "btnCancel", aiCancel, content);
    footer->addWidget(FbtnCancel);
    column->addLayout(footer);

    const auto onError = [this](const QString &AText) { SetStatus(AText, true); };
    // Connects a signal to a body run through GuardSlot, with the status line as the place for
    // error text, because Qt does not support exceptions that leave a slot. The inner lambda takes
    // no arguments, so those of the signal are dropped; ABody is copied into the connection and
    // outlives this method.
    const auto guarded = [this, onError](auto *ASender, auto ASignal, auto ABody) {
        connect(ASender, ASignal, this, [onError, ABody] { GuardSlot(onError, ABody); });
    };
    guarded(FbtnAdd, &QPushButton::clicked, [this] { AddConnection(); });
    guarded(FbtnDelete, &QPushButton::clicked, [this] { DeleteConnection(); });
    guarded(FbtnDefault, &QPushButton::clicked, [this] { SetDefaultConnection(); });
    guarded(FbtnTest, &QPushButton::clicked, [this] { TestConnection(); });
    // The window closes only after a successful save; otherwise it stays open with the reason in
    // the status line.
    guarded(FbtnSave, &QPushButton::clicked, [this] {
        if (Save())
            accept();
    });
    // Edits live in FList alone, so leaving here drops those made since the last save and does not
    // touch the file.
    guarded(FbtnCancel, &QPushButton::clicked, [this] { reject(); });
    guarded(FbtnFindServers, &QPushButton::clicked, [this] { FindServers(); });
    guarded(FbtnInstallServer, &QPushButton::clicked, [this] { InstallSqlServer(); });
    guarded(FbtnCreateDatabase, &QPushButton::clicked, [this] { CreateDatabase(); });
    guarded(FbtnBrowseDatabase, &QPushButton::clicked, [this] { ChooseDatabaseFile(); });
    // This signal and the ones below fire for changes made by code as well, which is why code that
    // fills the editors sets FUpdating.
    guarded(FedName, &QLineEdit::textChanged, [this] { EditorChange(TEditor::Name); });
    guarded(FcbProvider, &QComboBox::currentTextChanged,
            [this] { EditorChange(TEditor::Provider); });
    guarded(FcbServer, &QComboBox::editTextChanged, [this] { EditorChange(TEditor::Server); });
    guarded(FsePort, &QSpinBox::valueChanged, [this] { EditorChange(TEditor::Port); });
    guarded(FcbDatabase, &QComboBox::editTextChanged, [this] { EditorChange(TEditor::Database); });
    guarded(FcbWindowsAuth, &QCheckBox::toggled,
            [this] { EditorChange(TEditor::WindowsAuthentication); });
    guarded(FedUser, &QLineEdit::textChanged, [this] { EditorChange(TEditor::User); });
    guarded(FedPassword, &QLineEdit::textChanged, [this] { EditorChange(TEditor::Password); });
    guarded(FmmOptions, &QPlainTextEdit::textChanged, [this] { EditorChange(TEditor::Options); });
    guarded(FcbShowPassword, &QCheckBox::toggled, [this] {
        FedPassword->setEchoMode(FcbShowPassword->isChecked() ? QLineEdit::Normal
                                                              : QLineEdit::Password);
    });
    // A database list is asked for when a server has been chosen or typed, not at every key.
    guarded(FcbServer, &QComboBox::textActivated, [this] { ServerEdited(); });
    // Choosing an item and then leaving the box raises both signals; ServerEdited compares with
    // FListedServer, so the second finds nothing to do.
    guarded(FcbServer->lineEdit(), &QLineEdit::editingFinished, [this] { ServerEdited(); });
    guarded(FgrdConnections, &TAppGridView::FocusedRecordChanged, [this] { GridFocusChanged(); });
    // Connected by hand because this slot needs the signal's argument, which guarded drops.
    connect(FcbScale, &QComboBox::currentIndexChanged, this, [this, onError](int AIndex) {
        GuardSlot(onError, [this, AIndex] { ScaleChosen(AIndex); });
    });
    FcbDatabase->OnDropDown = [this, onError] {
        GuardSlot(onError, [this] { DatabaseDropDown(); });
    };
}

// Shows the window modally for AFileName and answers True when it was accepted, which the save
// button does after a successful save. A list without connections is opened with a suggested one,
// which stays in memory until the user saves.
bool TfrmDbConnection::Execute(const QString &AFileName)
{
    TAppTheme::Initialize();
    TfrmDbConnection form(TAppWindows::MainWindow());
    form.LoadFromFile(AFileName);
    if (form.ConnectionCount() == 0) {
        form.AddSuggestedConnection();
        // The suggestion must not hide that the file could not be read.
        if (form.FFileUnreadable)
            form.SetStatus(form.FLoadError, true);
    }
    // Exec, when set, takes the place of the modal loop and supplies the result.
    const int result = Exec ? Exec(form) : form.exec();
    return result == QDialog::Accepted;
}

bool TfrmDbConnection::HasSelection() const
{
    return FList.IsValidIndex(FSelectedIndex);
}

bool TfrmDbConnection::SameText(const QString &A, const QString &B) const
{
    return TDbConnectionList::SameName(A, B);
}

QString TfrmDbConnection::StatusText() const
{
    return FlblStatus->text();
}

void TfrmDbConnection::SetStatus(const QString &AText, bool AIsError)
{
    // Progress and success share one colour here: only an error has to stand out.
    FlblStatus->SetStatus(AText, AIsError ? TAppStatusKind::Error : TAppStatusKind::Success);
}

bool TfrmDbConnection::StatusIsError() const
{
    return FlblStatus->Kind() == TAppStatusKind::Error;
}

// Selecting comes first: it refills the editors and sets which are enabled, and a disabled editor
// cannot take the focus. The fields this is used for are on the first tab, so that tab is shown
// before the focus moves.
void TfrmDbConnection::ShowFieldError(int AIndex, QWidget *AEdit, const QString &AText)
{
    SelectConnection(AIndex);
    FpcParams->setCurrentIndex(0);
    if (AEdit && AEdit->isEnabled())
        AEdit->setFocus();
    SetStatus(AText, true);
}

void TfrmDbConnection::LoadFromFile(const QString &AFileName)
{
    FFileName = AFileName;
    // With no selection the StoreEditors inside SelectConnection below does nothing. A leftover
    // index would write the editors' old texts into the newly loaded list.
    FSelectedIndex = -1;
    FList.Clear();
    FFileUnreadable = false;
    FLoadError.clear();
    SetStatus(QString(), false);
    TDbConnectionConfig config;
    try {
        config.LoadFromFile(AFileName);
    } catch (const std::exception &e) {
        // The failure does not stop the window. Save sees the flag and moves the file aside before
        // writing, and the text is kept so that Execute can show it again after the suggestion has
        // set its own status.
        FFileUnreadable = true;
        FLoadError =
            QStringLiteral("Nie można odczytać pliku połączeń: ") + TAppGuard::ErrorText(e)
            + QLatin1Char(' ')
            + QStringLiteral("Przed zapisem nieczytelny plik zostanie zachowany pod nową nazwą.");
        SetStatus(FLoadError, true);
    }
    FList.Load(config);
    RefreshList();
    UpdateHeader();
    // Selects the default connection, else the first, else none: three connections without a
    // default give index 0, an empty list gives -1.
    SelectConnection(FList.HasDefault() ? FList.DefaultIndex() : (FList.IsEmpty() ? -1 : 0));
}

// The order matters: the editors still show the old connection, so they are stored before
// FSelectedIndex changes and loaded after. An index outside the list means no selection.
void TfrmDbConnection::SelectConnection(int AIndex)
{
    StoreEditors();
    if (!FList.IsValidIndex(AIndex))
        AIndex = -1;
    FSelectedIndex = AIndex;
    FocusSelected();
    LoadEditors();
}

// Does nothing while FUpdating is set, because the editors are then half filled and would
// overwrite the item with a mix of two connections.
void TfrmDbConnection::StoreEditors()
{
    if (FUpdating || !HasSelection())
        return;
    // A reference into FList, so the assignments below change the list itself.
    TDbConnectionParams &connection = FList.Item(FSelectedIndex);
    connection.Name = TStringUtils::Trim(FedName->text());
    connection.Provider = FcbProvider->currentText();
    connection.Server = TStringUtils::Trim(FcbServer->currentText());
    connection.Port = FsePort->value();
    connection.Database = TStringUtils::Trim(FcbDatabase->currentText());
    connection.UserName = TStringUtils::Trim(FedUser->text());
    // The box never shows a stored password: only what was typed since replaces it. A stored
    // password serves only the server, port and login it was stored with.
    if (FedPassword->isModified()) {
        // The modified flag means the user typed here since LoadEditors reset it. Typing and then
        // deleting everything therefore stores an empty password, which is how a stored one is
        // removed.
        connection.Password = FedPassword->text();
        FList.SetStoredPassword(FSelectedIndex, connection);
    } else {
        // Uses the server, port and user assigned above, so those lines must stay before it.
        connection.Password = FList.StoredPasswordFor(FSelectedIndex, connection);
    }
    // The box can stay checked while it is hidden for a provider without Windows authentication,
    // so its state alone is not enough.
    connection.WindowsAuthentication =
        FcbWindowsAuth->isChecked()
        && TdmDatabase::SupportsWindowsAuthentication(connection.Provider);
    connection.SpecificOptions =
        AllowedProviderOptions(TStringUtils::Trim(FmmOptions->toPlainText()));
}

void TfrmDbConnection::LoadEditors()
{
    // The former value is put back at the end instead of False, so a call made while an outer
    // method has muted the signals does not unmute them early.
    const bool wasUpdating = FUpdating;
    FUpdating = true;
    // A copy, with empty parameters when nothing is selected, which blanks the editors.
    const TDbConnectionParams connection =
        HasSelection() ? FList.At(FSelectedIndex) : TDbConnectionParams();
    FedName->setText(connection.Name);
    // MatchFixedString ignores case by default, so a stored "sqlite" finds the item "SQLite". An
    // empty provider selects nothing.
    int provider = connection.Provider.isEmpty()
                       ? -1
                       : FcbProvider->findText(connection.Provider, Qt::MatchFixedString);
    // A provider from the file that the program does not offer is added to the box. Without that
    // the box would show no provider, and the next StoreEditors would wipe the stored one.
    if (provider < 0 && !connection.Provider.isEmpty()) {
        FcbProvider->addItem(connection.Provider);
        provider = FcbProvider->count() - 1;
    }
    FcbProvider->setCurrentIndex(provider);
    FcbServer->clear();
    FcbServer->setEditText(connection.Server);
    FsePort->setValue(connection.Port);
    FcbDatabase->clear();
    FcbDatabase->setEditText(connection.Database);
    FcbWindowsAuth->setChecked(connection.WindowsAuthentication);
    FedUser->setText(connection.UserName);
    FedPassword->clear();
    // StoreEditors reads this flag as "a new password was typed", so it must be False after
    // loading, or the empty box would replace the stored password.
    FedPassword->setModified(false);
    FedPassword->setPlaceholderText(connection.Password.isEmpty() ? QString() : StoredPasswordHint);
    FmmOptions->setPlainText(connection.SpecificOptions);
    // Marks this server as already dealt with, so that leaving the box after merely selecting a
    // connection does not start a database look-up.
    FListedServer = TStringUtils::Trim(connection.Server);
    FUpdating = wasUpdating;
    UpdateControls();
}

// Stores pending edits first and returns a copy, which a background job can keep while the user
// goes on editing.
TDbConnectionParams TfrmDbConnection::CurrentParams()
{
    StoreEditors();
    return HasSelection() ? FList.At(FSelectedIndex) : TDbConnectionParams();
}

// Runs after a change in an editor: stores it, then refreshes the grid row and the header, which
// shows the default connection's name. What follows depends on which field changed.
void TfrmDbConnection::EditorChange(TEditor AEditor)
{
    if (FUpdating || !HasSelection())
        return;
    StoreEditors();
    FillRow(FSelectedIndex);
    UpdateHeader();
    switch (AEditor) {
    case TEditor::Provider:
        // The loaded servers and databases belong to the former type; the typed texts stay.
        ClearItems(FcbServer);
        ClearItems(FcbDatabase);
        UpdateControls();
        break;
    case TEditor::WindowsAuthentication:
        // Another login may see other databases, so the loaded list no longer counts.
        ClearItems(FcbDatabase);
        UpdateControls();
        break;
    case TEditor::Password:
        // Once something is typed the hint about a stored password is no longer true, even if the
        // box is emptied again.
        FedPassword->setPlaceholderText(QString());
        break;
    default:
        // A new server, port or user can take the stored password away in StoreEditors, so the
        // hint follows what the item holds now.
        if (!FedPassword->isModified())
            FedPassword->setPlaceholderText(
                FList.At(FSelectedIndex).Password.isEmpty() ? QString() : StoredPasswordHint);
        break;
    }
}

void TfrmDbConnection::ClearItems(QComboBox *ACombo)
{
    const bool wasUpdating = FUpdating;
    FUpdating = true;
    // QComboBox::clear empties the edit field too, so the text is saved and put back. The signals
    // are muted, or the moment without text would be stored as an empty server or database.
    const QString text = ACombo->currentText();
    ACombo->clear();
    ACombo->setEditText(text);
    FUpdating = wasUpdating;
}

// Sets what is enabled and visible from the selection, the provider and the login kind. Call it
// after changing any of these or FSearchingServers.
void TfrmDbConnection::UpdateControls()
{
    const bool has = HasSelection();
    const QString provider = FcbProvider->currentText();
    for (QWidget *control : std::initializer_list<QWidget *>{FbtnDelete, FbtnTest,
                                                             FbtnInstallServer, FbtnCreateDatabase})
        control->setEnabled(has);
    FbtnDefault->setEnabled(has && FSelectedIndex != FList.DefaultIndex());
    // Enables the login fields too; the end of this method narrows them for Windows
    // authentication.
    for (QWidget *editor : std::initializer_list<QWidget *>{
             FedName, FcbProvider, FcbServer, FsePort, FcbDatabase, FbtnBrowseDatabase,
             FcbWindowsAuth, FedUser, FedPassword, FcbShowPassword, FmmOptions})
        editor->setEnabled(has);
    // Off while a search runs, so a second one cannot be started from the button; ServersFound
    // turns it on again.
    FbtnFindServers->setEnabled(has && !FSearchingServers
                                && TdmDatabase::SupportsServerList(provider));
    FbtnInstallServer->setVisible(SameText(provider, SqlServerProvider));
    const bool sqlite = SameText(provider, SqliteProvider);
    FbtnCreateDatabase->setVisible(TDbMaintenance::IsSupportedProvider(provider) || sqlite);
    FbtnCreateDatabase->setToolTip(
        sqlite ? QStringLiteral("Utwórz nowy, pusty plik bazy danych SQLite")
               : Format(QStringLiteral("Utwórz bazę danych programu (%s) na serwerze SQL Server"),
                        {TDbMaintenance::DefaultDatabaseName(QString())}));
    const bool windowsAuthentication = TdmDatabase::SupportsWindowsAuthentication(provider);
    FcbWindowsAuth->setVisible(windowsAuthentication);
    // The visible choice counts, not just the check mark: for a provider without Windows
    // authentication a box left checked does not lock the login fields.
    const bool login = has && !(windowsAuthentication && FcbWindowsAuth->isChecked());
    FedUser->setEnabled(login);
    FedPassword->setEnabled(login);
    FcbShowPassword->setEnabled(login);
}

void TfrmDbConnection::UpdateHeader()
{
    FlblFile->setText(QStringLiteral("Plik: ")
                      + (FFileName.isEmpty() ? QStringLiteral("(nie wskazano)")
                                             : QFileInfo(FFileName).fileName()));
    FlblFile->setToolTip(TAppPlainText::ToolTip(FFileName));
    FlblDefault->setText(
        QStringLiteral("Domyślne: ")
        + (FList.HasDefault() ? FList.At(FList.DefaultIndex()).Name : QStringLiteral("(brak)")));
}

// Rebuilds the grid from FList and leaves the editors alone; callers that changed the selection or
// the item load them afterwards. Muted, because changing the rows can move the grid's focus, and
// GridFocusChanged would take that for a choice of the user.
void TfrmDbConnection::RefreshList()
{
    const bool wasUpdating = FListUpdating;
    FListUpdating = true;
    FgrdConnections->BeginUpdate();
    GridSetRowCount(FgrdConnections, FList.Count());
    for (int i = 0; i < FList.Count(); ++i)
        FillRow(i);
    FgrdConnections->EndUpdate();
    FocusSelected();
    FListUpdating = wasUpdating;
}

// Both ranges are checked, since the grid and FList can differ in length until RefreshList has
// run; a row outside either is skipped.
void TfrmDbConnection::FillRow(int AIndex)
{
    if (AIndex < 0 || AIndex >= GridRowCount(FgrdConnections) || !FList.IsValidIndex(AIndex))
        return;
    const TDbConnectionParams &connection = FList.At(AIndex);
    GridSetValue(FgrdConnections, AIndex, ColumnNr, AIndex + 1);
    GridSetValue(FgrdConnections, AIndex, ColumnName,
                 connection.Name.isEmpty() ? UnnamedText : connection.Name);
    GridSetValue(FgrdConnections, AIndex, ColumnProvider, connection.Provider);
    GridSetValue(FgrdConnections, AIndex, ColumnDefault,
                 AIndex == FList.DefaultIndex() ? DefaultMark : QString());
}

void TfrmDbConnection::FitConnectionList()
{
    // Shared out over a narrow pane, the columns would cut their captions and values. Each
    // column gets at least the room of its caption, with the arrow a sort puts beside it, and
    // of the values the program writes there (a name the user types may still be longer), and
    // the list is made wide enough for all of them beside a vertical scroll bar, so it never
    // scrolls sideways. Measured at the window's scale; a later change of the scale scales
    // these widths with the rest of the window.
    QStringList providers;
    for (int i = 0; i < FcbProvider->count(); ++i)
        providers.append(FcbProvider->itemText(i));
    // The number column has no entry and keeps the minimum width it was created with.
    const QList<QPair<int, QStringList>> texts = {
        {ColumnName, {UnnamedText, TStringUtils::Trim(TDbMaintenance::ProgramTitle())}},
        {ColumnProvider, providers},
        {ColumnDefault, {DefaultMark}}};
    // The scale is in percent; at least 1, because it is a divisor below.
    const int scale = std::max(1, TAppScale::WidgetScale(FgrdConnections));
    const QList<TAppGridColumn *> columns = FgrdConnections->ColumnsByCreation();
    int width = 0;
    for (const auto &[index, values] : texts) {
        TAppGridColumn *column = columns.at(index);
        // One pixel more, so that sharing the list's width out in whole pixels never takes a
        // column below its text.
        const int needed = NeededWidth(FgrdConnections, column, values) + 1;
        // Converts pixels at the current scale into the width at 100%, rounded up. For 101 pixels
        // at 125% this gives (10100 + 124) / 125 = 81, which scales back to 101.25; rounding down
        // would give 80, which is 100 pixels and one too few.
        column->SetMinWidth((needed * 100 + scale - 1) / scale);
    }
    for (const TAppGridColumn *column : columns) {
        if (column->Visible())
            width += FgrdConnections->FittedWidth(column) + 1;
    }
    const QTreeView *site = FgrdConnections->Site();
    const QMargins margins = FgrdConnections->layout()->contentsMargins();
    // Adds what surrounds the columns: the frames and margins of the view and of the tree inside
    // it, and the vertical scroll bar.
    width += 2 * FgrdConnections->frameWidth() + margins.left() + margins.right()
             + 2 * site->frameWidth() + site->verticalScrollBar()->sizeHint().width();
    // Styles that draw the frame around the contents alone leave a gap before the scroll bar, and
    // it has to be counted as well.
    if (site->style()->styleHint(QStyle::SH_ScrollView_FrameOnlyAroundContents, nullptr, site))
        width += site->style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarSpacing, nullptr, site);
    FgrdConnections->setMinimumWidth(width);
}

// Shows FSelectedIndex in the grid, looking the row up by its number: index 2 is the row numbered
// 3. Without a selection or a matching row the grid's focus is cleared. Muted, so that this does
// not come back as a new selection.
void TfrmDbConnection::FocusSelected()
{
    const bool wasUpdating = FListUpdating;
    FListUpdating = true;
    if (!HasSelection() || !GridLocateId(FgrdConnections, FSelectedIndex + 1, ColumnNr))
        FgrdConnections->ClearFocus();
    FListUpdating = wasUpdating;
}

void TfrmDbConnection::GridFocusChanged()
{
    if (FUpdating || FListUpdating)
        return;
    // The number is read from the row and not taken from its position, so the right connection is
    // found in a sorted grid too; 3 gives index 2. Zero or less means that no row is focused.
    const qint64 number = GridFocusedId(FgrdConnections, ColumnNr);
    if (number <= 0)
        return;
    const int index = static_cast<int>(number - 1);
    // Selecting the same connection again would refill the editors and empty the loaded server and
    // database lists.
    if (index != FSelectedIndex)
        SelectConnection(index);
}

QString TfrmDbConnection::UniqueName(const QString &ABase) const
{
    return FList.UniqueName(ABase);
}

// SQL Server when the program offers it, otherwise the first provider in the box, or an empty text
// when there is none.
QString TfrmDbConnection::NewConnectionProvider() const
{
    for (int i = 0; i < FcbProvider->count(); ++i) {
        if (FcbProvider->itemText(i) == SqlServerProvider)
            return SqlServerProvider;
    }
    return FcbProvider->count() > 0 ? FcbProvider->itemText(0) : QString();
}

void TfrmDbConnection::AddConnection()
{
    StoreEditors();
    TDbConnectionParams connection;
    connection.Name = UniqueName(QStringLiteral("Nowe połączenie"));
    connection.Provider = NewConnectionProvider();
    // FSelectedIndex now points at the new item while the editors still show the old one. That is
    // why LoadEditors is called below and not SelectConnection, whose StoreEditors would write the
    // old texts into the new item.
    FSelectedIndex = FList.Add(connection);
    RefreshList();
    UpdateHeader();
    LoadEditors();
    FpcParams->setCurrentIndex(0);
    if (FedName->isEnabled()) {
        FedName->setFocus();
        FedName->selectAll();
    }
}

// Adds a connection and then gives it the program's title as its name and, for a server provider,
// the program's default database. The item is changed directly in FList, so the grid, header and
// editors are refreshed once more.
void TfrmDbConnection::AddSuggestedConnection()
{
    AddConnection();
    if (!HasSelection())
        return;
    TDbConnectionParams &connection = FList.Item(FSelectedIndex);
    const QString title = TStringUtils::Trim(TDbMaintenance::ProgramTitle());
    if (!title.isEmpty()) {
        // The new connection itself holds the base name; it must not count as taken.
        connection.Name.clear();
        connection.Name = UniqueName(title);
    }
    const bool fileProvider = TdmDatabase::IsFileProvider(connection.Provider);
    // For a file provider nothing is suggested, since the user has to point at the file; the
    // status text below says so.
    connection.Database = fileProvider ? QString() : TDbMaintenance::DefaultDatabaseName(QString());
    RefreshList();
    UpdateHeader();
    LoadEditors();
    if (fileProvider)
        SetStatus(
            Format(QStringLiteral("Proponowane połączenie programu (%s) - wskaż plik bazy danych."),
                   {connection.Provider}),
            false);
    else
        SetStatus(
            Format(
                QStringLiteral(
                    "Proponowane połączenie z bazą programu %s - wybierz serwer (Szukaj lub Zainstaluj...), a gdy bazy jeszcze nie ma - Utwórz bazę."),
                {connection.Database}),
            false);
}

void TfrmDbConnection::DeleteConnection()
{
    if (!HasSelection())
        return;
    // Remove also answers which index to select next.
    const int next = FList.Remove(FSelectedIndex);
    // The editors still show the deleted connection. Without a selection, SelectConnection does
    // not store them into the item that has moved into its place.
    FSelectedIndex = -1;
    RefreshList();
    UpdateHeader();
    SelectConnection(next);
}

void TfrmDbConnection::SetDefaultConnection()
{
    if (!HasSelection())
        return;
    StoreEditors();
    FList.SetDefault(FSelectedIndex);
    RefreshList();
    UpdateHeader();
    // Turns off the default button, which serves no purpose for the connection that is now the
    // default.
    UpdateControls();
}

// Stores pending edits first, so the answer agrees with what the editors show. AIndex must be a
// valid position in the list.
TDbConnectionParams TfrmDbConnection::GetConnection(int AIndex)
{
    StoreEditors();
    return FList.At(AIndex);
}

void TfrmDbConnection::ChooseDatabaseFile()
{
    const QString chosen =
        OnChooseDatabaseFile ? OnChooseDatabaseFile(FcbDatabase->currentText()) : QString();
    // Setting the text raises editTextChanged, and EditorChange stores it; a cancelled choice
    // leaves the path as it was.
    if (!chosen.isEmpty())
        FcbDatabase->setEditText(chosen);
}

// Reports the first problem in the list, selecting the connection it belongs to, which need not be
// the one being edited. The user meets further problems one at a time, at the next save.
bool TfrmDbConnection::Validate()
{
    StoreEditors();
    const std::optional<TDbListProblem> problem = FList.FirstProblem();
    if (!problem)
        return true;
    // The cast gives both branches a common type; a combo box pointer and a line edit pointer have
    // none of their own.
    ShowFieldError(problem->Index,
                   problem->Field == dlfProvider ? static_cast<QWidget *>(FcbProvider) : FedName,
                   problem->Message);
    return false;
}

// Moves the unreadable file aside so that Save cannot overwrite it. For a file named x the names
// tried are x.nieczytelny, x.nieczytelny-2, x.nieczytelny-3 and so on. AKeptName receives the new
// name without its directory, and stays empty when there was no file to keep, which counts as
// success.
bool TfrmDbConnection::KeepUnreadableFile(QString &AKeptName)
{
    AKeptName.clear();
    if (!QFileInfo::exists(FFileName))
        return true;
    QString error;
    for (int n = 1; n <= MaxKeptFiles; ++n) {
        const QString target = FFileName + QStringLiteral(".nieczytelny")
                               + (n > 1 ? QStringLiteral("-%1").arg(n) : QString());
        if (QFileInfo::exists(target))
            continue;
        if (TPlatform::MoveFileNoReplace(FFileName, target, error)) {
            AKeptName = QFileInfo(target).fileName();
            return true;
        }
        // If the target exists now, somebody took the name after the check above, and the next
        // number is tried. If it does not, the move failed for another reason that a new number
        // would not cure.
        if (!QFileInfo::exists(target))
            break;
    }
    SetStatus(
        Format(QStringLiteral("Nie można zachować nieczytelnego pliku połączeń: %s"), {error}),
        true);
    return false;
}

// Checks run from cheapest to most lasting: a file name, a valid list, the unreadable file moved
// aside, then the write. Nothing on the disk changes before the list has passed Validate.
bool TfrmDbConnection::Save()
{
    if (FFileName.isEmpty()) {
        SetStatus(QStringLiteral("Nie wskazano pliku połączeń."), true);
        return false;
    }
    if (!Validate())
        return false;
    try {
        // Nothing is saved over a file that could not be read: it is kept under a new name.
        QString kept;
        if (FFileUnreadable && !KeepUnreadableFile(kept))
            return false;
        // The old file is out of the way, so a retry after a failed write must not move whatever
        // stands under that name now.
        FFileUnreadable = false;
        FList.ToConfig().SaveToFile(FFileName);
        QString status = Format(QStringLiteral("Zapisano połączenia: %d."), {FList.Count()});
        if (!kept.isEmpty())
            status +=
                QLatin1Char(' ')
                + Format(QStringLiteral("Nieczytelny plik połączeń zachowano jako %s."), {kept});
        SetStatus(status, false);
        return true;
    } catch (const std::exception &e) {
        SetStatus(QStringLiteral("Nie można zapisać pliku połączeń: ") + TAppGuard::ErrorText(e),
                  true);
        return false;
    }
}

// Tries the selected connection as it stands in the editors, saved or not. When it fails, a second
// question to the server can tell a missing database from other causes, and the user is pointed to
// the button that creates it.
bool TfrmDbConnection::TestConnection()
{
    StoreEditors();
    if (!HasSelection()) {
        SetStatus(QStringLiteral("Wybierz połączenie do sprawdzenia."), true);
        return false;
    }
    const TDbConnectionParams params = FList.At(FSelectedIndex);
    if (params.Provider.isEmpty()) {
        ShowFieldError(FSelectedIndex, FcbProvider, QStringLiteral("Wybierz typ bazy danych."));
        return false;
    }
    SetStatus(QStringLiteral("Łączenie..."), false);
    bool connected = false;
    QString lastError;
    {
        // The block ends the wait cursor and the temporary TdmDatabase before a result is shown;
        // the error text is copied out while the object still exists.
        const TAppWaitCursor cursor;
        TdmDatabase database;
        connected = database.Connect(params);
        lastError = database.LastError();
    }
    if (connected) {
        SetStatus(Format(QStringLiteral("Połączenie \"%s\" działa poprawnie."), {params.Name}),
                  false);
        return true;
    }
    if (TDbMaintenance::IsSupportedProvider(params.Provider) && !params.Server.isEmpty()
        && !params.Database.isEmpty()) {
        // Starts as True, and the answer counts only when the check ran, so a server that cannot
        // be reached is not reported as lacking the database.
        bool exists = true;
        QString error;
        bool ran = false;
        {
            const TAppWaitCursor cursor;
            ran = TDbMaintenance::DatabaseExists(params, params.Database, exists, error);
        }
        if (ran && !exists) {
            SetStatus(
                Format(
                    QStringLiteral(
                        "Baza %s nie istnieje na serwerze %s - kliknij „Utwórz bazę”, aby ją założyć."),
                    {params.Database, params.Server}),
                true);
            return false;
        }
    }
    // Shows the error of the connection attempt, not that of the follow-up check.
    SetStatus(QStringLiteral("Nie udało się połączyć: ") + lastError, true);
    return false;
}

void TfrmDbConnection::ScaleChosen(int AIndex)
{
    // An index of -1 comes when the box has no current item. The box is filled in the order of
    // TAppScale::Scales, so its index serves for the array.
    if (FLoadingScale || AIndex < 0 || AIndex >= static_cast<int>(TAppScale::Scales.size()))
        return;
    try {
        TAppScale::SetScale(TAppScale::Scales[static_cast<std::size_t>(AIndex)], true);
        SetStatus(Format(QStringLiteral("Wielkość okien: %s."),
                         {TAppScale::ScaleText(TAppScale::Current())}),
                  false);
    } catch (const std::exception &e) {
        SetStatus(QStringLiteral("Nie udało się zapisać wielkości okien: ")
                      + TAppGuard::ErrorText(e),
                  true);
    }
}

// Fetches a list of servers or databases in a background job and passes the outcome to
// ServersFound or DatabasesLoaded. The job captures copies of the kind and the parameters and not
// the window, so it touches no widget and later edits do not affect it.
void TfrmDbConnection::StartBackgroundList(TBackgroundList AKind,
                                           const TDbConnectionParams &AParams)
{
    struct TListed
    {
        QStringList List;
        QString Error;
        bool Success = false;
    };
    TAppBackgroundWork::Run(
        this,
        [AKind, params = AParams](const TAppJob &) {
            TListed listed;
            listed.Success =
                AKind == blDatabases
                    ? TdmDatabase::GetDatabaseList(params, listed.List, listed.Error)
                    : TdmDatabase::GetServerList(params.Provider, listed.List, listed.Error);
            return listed;
        },
        [this, AKind, params = AParams](const TAppJobResult<TListed> &AResult) {
            const TListed &listed = AResult.Value;
            // There are two ways to fail: the job itself broke off, or the look-up answered False
            // with its own text. Both are passed on as an unsuccessful result, because the
            // receiving methods must run to reset their "busy" flags.
            const QString error = AResult.Failed ? AResult.Error : listed.Error;
            const bool success = !AResult.Failed && listed.Success;
            GuardSlot([this](const QString &AText) { SetStatus(AText, true); },
                      [&] {
                          if (AKind == blDatabases)
                              DatabasesLoaded(params, listed.List, success, error);
                          else
                              ServersFound(params.Provider, listed.List, success, error);
                      });
        });
}

// One search at a time. The parameters are taken now, and the provider among them comes back to
// ServersFound, which compares it with the one chosen by then.
void TfrmDbConnection::FindServers()
{
    if (FSearchingServers)
        return;
    const TDbConnectionParams params = CurrentParams();
    if (!HasSelection() || params.Provider.isEmpty()) {
        SetStatus(QStringLiteral("Wybierz typ bazy danych, aby wyszukać serwery."), true);
        return;
    }
    if (!TdmDatabase::SupportsServerList(params.Provider)) {
        SetStatus(Format(QStringLiteral("Typ bazy \"%s\" nie obsługuje wyszukiwania serwerów."),
                         {params.Provider}),
                  true);
        return;
    }
    // Set before UpdateControls, which reads it to turn the search button off.
    FSearchingServers = true;
    UpdateControls();
    SetStatus(Format(QStringLiteral("Wyszukiwanie serwerów (%s)..."), {params.Provider}), false);
    StartBackgroundList(blServers, params);
}

void TfrmDbConnection::ServersFound(const QString &AProvider, const QStringList &AList,
                                    bool ASuccess, const QString &AError)
{
    // Comes before the early returns below, or a failed or outdated search would leave the button
    // off for good.
    FSearchingServers = false;
    UpdateControls();
    // A search for a type that is no longer chosen says only that it ended: neither its list
    // nor its error belongs to what the user now sees.
    if (!HasSelection() || !SameText(FcbProvider->currentText(), AProvider)) {
        SetStatus(Format(QStringLiteral(
                             "Wyszukiwanie serwerów (%s) zakończone, ale wybrano inny typ bazy."),
                         {AProvider}),
                  false);
        return;
    }
    if (!ASuccess) {
        SetStatus(AError, true);
        return;
    }
    const bool wasUpdating = FUpdating;
    FUpdating = true;
    // Loading the items must not change the server the user has typed, so the text is put back
    // after them; the signals are muted meanwhile.
    const QString text = FcbServer->currentText();
    FcbServer->clear();
    FcbServer->addItems(AList);
    FcbServer->setEditText(text);
    FUpdating = wasUpdating;
    if (AList.isEmpty()) {
        SetStatus(Format(QStringLiteral("Nie znaleziono serwerów (%s) w sieci."), {AProvider}),
                  true);
        return;
    }
    SetStatus(Format(QStringLiteral("Znalezione serwery (%s): %d - wybierz z listy pola Serwer."),
                     {AProvider, static_cast<int>(AList.size())}),
              false);
    // The search may end after the window was closed or while the other tab is shown, where a list
    // must not pop up.
    if (isVisible() && FcbServer->isVisible())
        FcbServer->showPopup();
}

// A request made while another is running is dropped. The database box then stays empty, and
// opening it later asks again through DatabaseDropDown.
void TfrmDbConnection::LoadDatabases()
{
    if (FLoadingDatabases)
        return;
    const TDbConnectionParams params = CurrentParams();
    if (!HasSelection() || !TdmDatabase::SupportsDatabaseList(params.Provider)) {
        SetStatus(Format(QStringLiteral("Dla typu bazy \"%s\" nie można pobrać listy baz danych."),
                         {params.Provider}),
                  true);
        return;
    }
    if (params.Server.isEmpty()) {
        SetStatus(QStringLiteral("Wybierz serwer, aby pobrać listę baz danych."), true);
        return;
    }
    FLoadingDatabases = true;
    SetStatus(
        Format(QStringLiteral("Pobieranie listy baz danych z serwera %s..."), {params.Server}),
        false);
    StartBackgroundList(blDatabases, params);
}

void TfrmDbConnection::DatabasesLoaded(const TDbConnectionParams &AParams, const QStringList &AList,
                                       bool ASuccess, const QString &AError)
{
    // Reset before the result is judged, so that an outdated or failed answer does not block the
    // next request.
    FLoadingDatabases = false;
    // The list of a server or type that is no longer chosen is dropped, its error too.
    if (!HasSelection() || !SameText(FcbProvider->currentText(), AParams.Provider)
        || !SameText(TStringUtils::Trim(FcbServer->currentText()), AParams.Server))
        return;
    if (!ASuccess) {
        SetStatus(AError, true);
        return;
    }
    const bool wasUpdating = FUpdating;
    FUpdating = true;
    const QString text = FcbDatabase->currentText();
    FcbDatabase->clear();
    FcbDatabase->addItems(AList);
    FcbDatabase->setEditText(text);
    FUpdating = wasUpdating;
    if (AList.isEmpty()) {
        SetStatus(
            Format(QStringLiteral("Na serwerze %s nie ma baz danych dostępnych dla użytkownika."),
                   {AParams.Server}),
            true);
        return;
    }
    SetStatus(
        Format(QStringLiteral("Bazy danych na serwerze %s: %d - wybierz z listy pola Baza danych."),
               {AParams.Server, static_cast<int>(AList.size())}),
        false);
    // Opening the list calls DatabaseDropDown again through the hook, but the box has items by
    // then, so no second load starts.
    if (isVisible() && FcbDatabase->isVisible() && !FcbServer->IsDroppedDown())
        FcbDatabase->showPopup();
}

// Runs when the server's editing ends. It compares trimmed text with the server last dealt with,
// so leaving the box unchanged, or with just a space added, loads nothing.
void TfrmDbConnection::ServerEdited()
{
    if (FUpdating || !HasSelection())
        return;
    const QString server = TStringUtils::Trim(FcbServer->currentText());
    if (server == FListedServer)
        return;
    // Recorded before the load, so the second signal for the same choice stops at the comparison
    // above.
    FListedServer = server;
    // The old items belong to the former server. Emptying them also lets DatabaseDropDown ask
    // again if this load brings nothing.
    ClearItems(FcbDatabase);
    if (!server.isEmpty() && TdmDatabase::SupportsDatabaseList(FcbProvider->currentText()))
        LoadDatabases();
}

// Loads the list on first opening and reuses it afterwards. Without a server it stays silent,
// unlike LoadDatabases, because opening a box is not a request that deserves an error.
void TfrmDbConnection::DatabaseDropDown()
{
    if (FcbDatabase->count() > 0 || FLoadingDatabases || !HasSelection())
        return;
    if (!TStringUtils::Trim(FcbServer->currentText()).isEmpty()
        && TdmDatabase::SupportsDatabaseList(FcbProvider->currentText()))
        LoadDatabases();
}

void TfrmDbConnection::InstallSqlServer()
{
    if (!HasSelection() || !SameText(FcbProvider->currentText(), SqlServerProvider)) {
        SetStatus(
            QStringLiteral("Wybierz połączenie z typem bazy SQL Server, aby zainstalować serwer."),
            true);
        return;
    }
    TDbConnectionParams params;
    QString message;
    // On success the hook has filled params. On failure an empty message means there is nothing to
    // tell, and the status stays as it was.
    if (OnInstallSqlServer && OnInstallSqlServer(params, message))
        ApplyInstalledServer(params, message);
    else if (!message.isEmpty())
        SetStatus(message, true);
}

void TfrmDbConnection::ApplyInstalledServer(const TDbConnectionParams &AParams,
                                            const QString &AMessage)
{
    if (!HasSelection())
        return;
    // Keeps pending edits, such as the name and the database, which the installer does not supply;
    // the fields below are then written over them.
    StoreEditors();
    TDbConnectionParams &connection = FList.Item(FSelectedIndex);
    connection.Provider = AParams.Provider;
    connection.Server = AParams.Server;
    connection.Port = AParams.Port;
    connection.UserName = AParams.UserName;
    connection.Password = AParams.Password;
    // Called after the server, port, user and password are in place, since a stored password is
    // tied to them. LoadEditors leaves the password box unmodified, so the next StoreEditors asks
    // FList for this password and would lose it otherwise.
    FList.SetStoredPassword(FSelectedIndex, connection);
    // The installer supplies a user name and password, and these are used only with Windows
    // authentication off.
    connection.WindowsAuthentication = false;
    connection.SpecificOptions = EnsureDirectProvider(connection.SpecificOptions);
    LoadEditors();
    FillRow(FSelectedIndex);
    UpdateHeader();
    SetStatus(AMessage, false);
}

QString TfrmDbConnection::NewDatabaseName() const
{
    return TDbMaintenance::DefaultDatabaseName(QString());
}

// Answers True also when the file already had content, since the connection can then be tried as
// it is; False means no file name or a failed creation. The two successes differ in the status
// text.
bool TfrmDbConnection::CreateSqliteFile(const TDbConnectionParams &AParams)
{
    const QString file = TStringUtils::Trim(AParams.Database);
    if (file.isEmpty()) {
        ShowFieldError(FSelectedIndex, FcbDatabase,
                       QStringLiteral("Podaj plik bazy danych SQLite, który ma powstać."));
        return false;
    }
    bool created = false;
    try {
        const TAppWaitCursor cursor;
        created = TDbConnectionFactory::CreateSqliteDatabase(file);
    } catch (const std::exception &e) {
        SetStatus(TAppGuard::ErrorText(e), true);
        return false;
    }
    if (created)
        SetStatus(
            Format(
                QStringLiteral(
                    "Utworzono plik bazy danych %s. Tabele program utworzy przy pierwszym połączeniu."),
                {file}),
            false);
    else
        SetStatus(Format(QStringLiteral("Plik %s już istnieje - program go nie zmienia."), {file}),
                  false);
    return true;
}

// SQLite goes its own way, since it needs a file and no server. For SQL Server the database is
// looked for first, created if missing, and in both cases selected in the connection.
bool TfrmDbConnection::CreateDatabase()
{
    const TDbConnectionParams params = CurrentParams();
    if (HasSelection() && SameText(params.Provider, SqliteProvider))
        return CreateSqliteFile(params);
    if (!HasSelection() || !TDbMaintenance::IsSupportedProvider(params.Provider)) {
        SetStatus(
            QStringLiteral("Wybierz połączenie z typem bazy SQL Server, aby utworzyć bazę danych."),
            true);
        return false;
    }
    if (params.Server.isEmpty()) {
        SetStatus(QStringLiteral("Podaj serwer, na którym ma powstać baza danych."), true);
        return false;
    }
    // The name is the program's default and not the text in the database box, which is replaced by
    // it at the end.
    const QString name = NewDatabaseName();
    QString error;
    if (!TDbMaintenance::ValidateDatabaseName(name, error)) {
        ShowFieldError(FSelectedIndex, FcbDatabase, error);
        return false;
    }
    SetStatus(Format(QStringLiteral("Tworzenie bazy %s na serwerze %s..."), {name, params.Server}),
              false);
    bool exists = false;
    {
        const TAppWaitCursor cursor;
        // The check comes first, so an existing database is taken over unchanged; a check that
        // fails ends the method before anything is created.
        if (!TDbMaintenance::DatabaseExists(params, name, exists, error)) {
            SetStatus(error, true);
            return false;
        }
        if (!exists && !TDbMaintenance::CreateDatabase(params, name, error)) {
            SetStatus(error, true);
            return false;
        }
    }
    const bool wasUpdating = FUpdating;
    FUpdating = true;
    // Emptying the items makes the next opening of the box load a fresh list, which can then
    // include the new database. The signals are muted, so the texts are stored once, by the call
    // below, and not in between while the box is empty.
    FcbDatabase->clear();
    FcbDatabase->setEditText(name);
    FUpdating = wasUpdating;
    StoreEditors();
    FillRow(FSelectedIndex);
    if (exists)
        SetStatus(
            Format(QStringLiteral("Baza %s już istnieje na serwerze %s - wybrano ją w połączeniu."),
                   {name, params.Server}),
            false);
    else
        SetStatus(
            Format(
                QStringLiteral(
                    "Utworzono bazę %s (sortowanie %s). Tabele program utworzy przy pierwszym połączeniu."),
                {name, TDbMaintenance::Collation()}),
            false);
    return true;
}
