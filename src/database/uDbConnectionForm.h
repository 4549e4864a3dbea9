#pragma once

#include "uDbConnectionConfig.h"
#include "uDbConnectionList.h"

#include <QComboBox>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class TAppStatusLabel;
class TAppGridView;

enum TBackgroundList { blServers, blDatabases };

// A combo box that says when its list is about to open.
class TDbDropDownComboBox : public QComboBox
{
    Q_OBJECT

public:
    using QComboBox::QComboBox;
    std::function<void()> OnDropDown;
    bool IsDroppedDown() const;
    void showPopup() override;
};

// The window in which the user keeps the named connections of the program: the list on the
// left, the parameters of the selected connection on the right, a test of the connection, the
// server tools (search for servers, list of databases, installation of SQL Server Express,
// creation of the program's database) and saving of the whole list into the connections file.
// Stored passwords never reach the password box: it shows that one is stored, and only a
// newly typed password replaces it.
class TfrmDbConnection : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmDbConnection(QWidget *AParent = nullptr);
    ~TfrmDbConnection() override;

    // Shows the window modally for the file; True after a successful save.
    static bool Execute(const QString &AFileName);
    // Runs the prepared window modally (exec when empty); tests answer here instead.
    static inline std::function<int(TfrmDbConnection &AForm)> Exec;

    void LoadFromFile(const QString &AFileName);
    bool Save();
    bool TestConnection();
    void AddConnection();
    void AddSuggestedConnection();
    void DeleteConnection();
    void SetDefaultConnection();
    void SelectConnection(int AIndex);
    QString NewConnectionProvider() const;
    // Raises ERangeError for a position outside the list.
    TDbConnectionParams GetConnection(int AIndex);

    void FindServers();
    void LoadDatabases();
    void InstallSqlServer();
    void ApplyInstalledServer(const TDbConnectionParams &AParams, const QString &AMessage);
    QString NewDatabaseName() const;
    bool CreateDatabase();

    const QString &FileName() const { return FFileName; }
    int ConnectionCount() const { return FList.Count(); }
    int DefaultIndex() const { return FList.DefaultIndex(); }
    int SelectedIndex() const { return FSelectedIndex; }
    bool StatusIsError() const;
    QString StatusText() const;
    bool IsSearchingServers() const { return FSearchingServers; }
    bool IsLoadingDatabases() const { return FLoadingDatabases; }

    // Asks for a database file, starting at the given path; empty when nothing was chosen.
    std::function<QString(const QString &ACurrent)> OnChooseDatabaseFile;
    // The installation window; True with the instance's parameters and the outcome text.
    std::function<bool(TDbConnectionParams &AParams, QString &AMessage)> OnInstallSqlServer;

private:
    // "Utwórz bazę" of a SQLite connection: a new file, never a replaced one.
    bool CreateSqliteFile(const TDbConnectionParams &AParams);

    enum class TEditor {
        Name,
        Provider,
        Server,
        Port,
        Database,
        WindowsAuthentication,
        User,
        Password,
        Options
    };

    void BuildControls();
    void StoreEditors();
    void LoadEditors();
    TDbConnectionParams CurrentParams();
    void UpdateControls();
    void UpdateHeader();
    void SetStatus(const QString &AText, bool AIsError);
    void ShowFieldError(int AIndex, QWidget *AEdit, const QString &AText);
    void EditorChange(TEditor AEditor);
    void RefreshList();
    void FitConnectionList();
    void FillRow(int AIndex);
    void FocusSelected();
    void GridFocusChanged();
    QString UniqueName(const QString &ABase) const;
    bool Validate();
    bool KeepUnreadableFile(QString &AKeptName);
    void ScaleChosen(int AIndex);
    void ChooseDatabaseFile();
    void ServerEdited();
    void DatabaseDropDown();
    void StartBackgroundList(TBackgroundList AKind, const TDbConnectionParams &AParams);
    void ServersFound(const QString &AProvider, const QStringList &AList, bool ASuccess,
                      const QString &AError);
    void DatabasesLoaded(const TDbConnectionParams &AParams, const QStringList &AList,
                         bool ASuccess, const QString &AError);
    void ClearItems(QComboBox *ACombo);
    bool HasSelection() const;
    bool SameText(const QString &A, const QString &B) const;

    QString FFileName;
    TDbConnectionList FList;
    int FSelectedIndex = -1;
    bool FUpdating = false;
    bool FListUpdating = false;
    bool FSearchingServers = false;
    bool FLoadingDatabases = false;
    bool FLoadingScale = false;
    // The file could not be read: it is kept under another name before a save replaces it.
    bool FFileUnreadable = false;
    QString FLoadError;
    // The server text that last asked for a database list.
    QString FListedServer;

    QLabel *FimgHeader = nullptr;
    QLabel *FlblTitle = nullptr;
    QLabel *FlblFile = nullptr;
    QLabel *FlblDefault = nullptr;
    TAppGridView *FgrdConnections = nullptr;
    QPushButton *FbtnAdd = nullptr;
    QPushButton *FbtnDelete = nullptr;
    QPushButton *FbtnDefault = nullptr;
    QTabWidget *FpcParams = nullptr;
    QLineEdit *FedName = nullptr;
    QComboBox *FcbProvider = nullptr;
    TDbDropDownComboBox *FcbServer = nullptr;
    QPushButton *FbtnFindServers = nullptr;
    QPushButton *FbtnInstallServer = nullptr;
    QSpinBox *FsePort = nullptr;
    TDbDropDownComboBox *FcbDatabase = nullptr;
    QPushButton *FbtnBrowseDatabase = nullptr;
    QPushButton *FbtnCreateDatabase = nullptr;
    QCheckBox *FcbWindowsAuth = nullptr;
    QLineEdit *FedUser = nullptr;
    QLineEdit *FedPassword = nullptr;
    QCheckBox *FcbShowPassword = nullptr;
    QLabel *FlblOptionsHint = nullptr;
    QPlainTextEdit *FmmOptions = nullptr;
    QPushButton *FbtnTest = nullptr;
    TAppStatusLabel *FlblStatus = nullptr;
    QComboBox *FcbScale = nullptr;
    QPushButton *FbtnSave = nullptr;
    QPushButton *FbtnCancel = nullptr;
};
