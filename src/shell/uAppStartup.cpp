#include "uAppStartup.h"

#include "uAppCurrentUser.h"
#include "uAppMdi.h"
#include "uPasswordResetMail.h"

#include <database/uDatabase.h>
#include <database/uDbConnectionFactory.h>
#include <database/uDbConnectionForm.h>
#include <database/uDbMaintenance.h>
#include <database/uDbMigrations.h>
#include <framework/uAppDataDirectory.h>
#include <framework/uAppDialog.h>
#include <framework/uAppExitGuard.h>
#include <framework/uAppGuard.h>
#include <framework/uAppScale.h>
#include <framework/uAppTheme.h>
#include <framework/uAppWindows.h>
#include <framework/uApplication.h>
#include <framework/uFormat.h>
#include <framework/uLogger.h>
#include <platform/uDataProtection.h>
#include <platform/uPlatform.h>
#include <register/uCompanyRepository.h>
#include <register/uCompanySelectForm.h>
#include <users/uPasswordResetForm.h>
#include <users/uRememberedLoginSetup.h>
#include <users/uUserRepository.h>
#include <users/uUserSessionLock.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

const QString Crlf = QStringLiteral("\r\n");

// The version resource of the program's file: other programs read it from the file, the
// program itself from here.
#define KOLVARINA_FILE_VERSION KOLVARINA_VERSION ".0"
constexpr char VersionMarker[] = "KOLVARINA-VERSIONINFO:";

// What the start takes of the heap from reading the appearance to showing the login window,
// measured on a database of 100 000 entries, rounded up.
constexpr std::size_t StartHeapReserve = 2 * 1024 * 1024;
[[gnu::used]] const char VersionResource[] = "KOLVARINA-VERSIONINFO:" KOLVARINA_FILE_VERSION;

// What identifies one state of a file: a write, a replace or a copy over it changes it.
struct TFileStamp
{
    QString Path;
    qint64 Size = -1;
    QDateTime Modified;
    QDateTime Changed;
    bool operator==(const TFileStamp &) const = default;
};

TFileStamp StampOf(const QString &AFileName)
{
    const QFileInfo info(AFileName);
    if (!info.exists())
        return {info.absoluteFilePath(), -1, {}, {}};
    return {info.absoluteFilePath(), info.size(), info.lastModified(), info.metadataChangeTime()};
}

struct TStartupState
{
    TFileStamp ConnectionsStamp;
    QString ConnectionsText;
    int ConnectionsReads = 0;
    std::unique_ptr<TStartupTakeoverWatch> Watch;
    bool Terminating = false;
    // The wait of the user lock shows the hourglass; only this one is taken back.
    bool WaitCursor = false;
};

TStartupState &State()
{
    static TStartupState state;
    return state;
}

QString ConnectErrorText(const QString &AConnectionName, const QString &AError)
{
    return Format(QStringLiteral("Nie można połączyć się z bazą danych \"%s\": %s"),
                  {AConnectionName, AError});
}

void ShowWaitCursor()
{
    if (State().WaitCursor || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    State().WaitCursor = true;
}

void RestoreCursor()
{
    if (!State().WaitCursor)
        return;
    State().WaitCursor = false;
    QApplication::restoreOverrideCursor();
}

QString VersionIn(const QByteArray &AData)
{
    const qsizetype start = AData.indexOf(VersionMarker);
    if (start < 0)
        return QString();
    const QByteArray tail = AData.mid(start + qsizetype(sizeof(VersionMarker)) - 1, 24);
    static const QRegularExpression version(
        QStringLiteral("^(\\d{1,5})\\.(\\d{1,5})\\.(\\d{1,5})\\.(\\d{1,5})"));
    const QRegularExpressionMatch match = version.match(QString::fromLatin1(tail));
    if (!match.hasMatch())
        return QString();
    TFormatArgs numbers;
    for (int i = 1; i <= 4; ++i) {
        const int value = match.captured(i).toInt();
        if (value > 0xFFFF)
            return QString();
        numbers.append(value);
    }
    return Format(QStringLiteral("%d.%d.%d.%d"), numbers);
}

// The connections file of a new process is opened without its key derivation, which costs
// more than the rest of the start up to the login window together: the text of the file as
// last decrypted is kept sealed under the data protection key of the user's account (readable
// by that account alone), bound to the file's path and to the digest of its bytes. Any other file,
// or any change of the file, misses the copy and the file is decrypted as usual; a missing, foreign
// or damaged copy is simply not used. The copy protects the connections no less than the file
// itself, which every holder of the program can decrypt.
QString SealedConnectionsName(const QString &AFileName)
{
    return QDir(QFileInfo(TDataProtection::KeyFileName()).absolutePath())
        .filePath(QFileInfo(AFileName).completeBaseName() + QStringLiteral(".kopia"));
}

QByteArray SealEntropy(const QString &AFileName, const QByteArray &AFileBytes)
{
    return QByteArrayLiteral("Kolvarina: plik połączeń\n")
           + QFileInfo(AFileName).absoluteFilePath().toUtf8() + '\n'
           + QCryptographicHash::hash(AFileBytes, QCryptographicHash::Sha256);
}

bool ReadFileBytes(const QString &AFileName, QByteArray &ABytes)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    ABytes = file.readAll();
    return true;
}

bool ReadSealedConnections(const QString &AFileName, const QByteArray &AFileBytes, QString &AText)
{
    QByteArray sealed;
    if (!ReadFileBytes(SealedConnectionsName(AFileName), sealed))
        return false;
    QByteArray plain;
    if (!TDataProtection::Unprotect(sealed, SealEntropy(AFileName, AFileBytes), plain))
        return false;
    AText = QString::fromUtf8(plain);
    TDataProtection::Wipe(plain);
    return true;
}

// Best effort: without the copy the next start only decrypts the file again.
void WriteSealedConnections(const QString &AFileName, const QByteArray &AFileBytes,
                            const QString &AText)
{
    QByteArray plain = AText.toUtf8();
    QByteArray sealed;
    QString error;
    const bool protectedOk =
        TDataProtection::Protect(plain, SealEntropy(AFileName, AFileBytes), sealed, error);
    TDataProtection::Wipe(plain);
    if (!protectedOk)
        return;
    const QString name = SealedConnectionsName(AFileName);
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(sealed);
    file.commit();
}

bool StartDetached(const QString &AProgram, const QStringList &AArguments,
                   const QString &AWorkingDirectory)
{
    if (TAppStartup::OnStartProgram)
        return TAppStartup::OnStartProgram(AProgram, AArguments, AWorkingDirectory);
    return QProcess::startDetached(AProgram, AArguments, AWorkingDirectory);
}

// Begins the deferred check of the database file once the login window is on the screen:
// after its first paint, when it has gone FileCheckQuietMs without painting. The window
// manager's frame and a second exposure of the window come some milliseconds after the
// first paint, and the check's reading of a large file slows their painting; a user cannot
// log in that soon anyway. A login tried earlier waits for the check's answer, which begins
// it as well. The window itself is covered by its controls, so their paint events are the
// ones watched, application-wide until the check begins.
class TFileCheckAfterPaint : public QObject
{
public:
    TFileCheckAfterPaint(QWidget *AWindow, TdmDatabase *ADatabase)
        : QObject(AWindow)
        , FWindow(AWindow)
        , FDatabase(ADatabase)
    {
        FQuiet.setSingleShot(true);
        connect(&FQuiet, &QTimer::timeout, this, [this] {
            QCoreApplication::instance()->removeEventFilter(this);
            if (FDatabase->IsConnected())
                FDatabase->UniConnection().Session().BeginFileCheck();
        });
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject *AObject, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::Paint && AObject->isWidgetType()
            && static_cast<QWidget *>(AObject)->window() == FWindow)
            FQuiet.start(std::max(0, TAppStartup::FileCheckQuietMs));
        return false;
    }

private:
    QWidget *FWindow;
    TdmDatabase *FDatabase;
    QTimer FQuiet;
};

} // namespace

TStartupTakeoverWatch::TStartupTakeoverWatch(TUserSessionLock *ALock, const QString &AUserName,
                                             TUserRepository *AUsers)
    : FLock(ALock)
    , FUserName(AUserName)
    , FUsers(AUsers)
    , FTimer(std::make_unique<QTimer>())
{
    FTimer->setObjectName(QStringLiteral("tmrPrzejecie"));
    FTimer->setInterval(IntervalMs);
    QObject::connect(FTimer.get(), &QTimer::timeout, FTimer.get(),
                     [this] { GuardSlot({}, [this] { Check(); }); });
    FTimer->start();
}

TStartupTakeoverWatch::~TStartupTakeoverWatch() = default;

QString TStartupTakeoverWatch::WhereText(const TUserSessionInfo &AInfo)
{
    QString where;
    if (!AInfo.ComputerName.isEmpty())
        where += QStringLiteral(" na komputerze ") + AInfo.ComputerName;
    if (AInfo.StartedAt.isValid() && AInfo.StartedAt.toSecsSinceEpoch() > 0)
        where +=
            QStringLiteral(" o ") + AInfo.StartedAt.toLocalTime().toString(QStringLiteral("HH:mm"));
    return where;
}

bool TStartupTakeoverWatch::Check()
{
    if (FTakenOver || !FLock || FLock->UserId() == 0)
        return false;
    TUserSessionInfo info;
    TEndReason reason = TEndReason::Takeover;
    try {
        if (FLock->TakeoverRequested(info)) {
            reason = info.RequestedBy.isEmpty() ? TEndReason::Takeover : TEndReason::Logout;
        } else {
            // The account as an administrator left it on another computer.
            TUser stored;
            if (!FUsers)
                return false;
            if (!FUsers->FindById(FLock->UserId(), stored))
                reason = TEndReason::Deleted;
            else if (!stored.IsActive)
                reason = TEndReason::Deactivated;
            else
                return false;
        }
    } catch (...) {
        return false;
    }
    FTakenOver = true;
    FTimer->stop();

    // Once the main window is on screen the session is running: its windows are cancelled
    // and its tabs closed before the lock goes, so nothing is saved under a lock given up. A
    // modal window opened from a tab returns into that tab's code, so the tabs go only after
    // every such window has returned.
    QWidget *main = TAppWindows::MainWindow();
    if (main && main->isVisible()) {
        QPointer<QWidget> running = main;
        TAppWindows::AfterModalWindows(FTimer.get(), [this, reason, info, running] {
            End(reason, info, running ? running.data() : nullptr);
        });
    } else {
        End(reason, info, nullptr);
    }
    return true;
}

void TStartupTakeoverWatch::End(TEndReason AReason, const TUserSessionInfo &AInfo, QWidget *AMain)
{
    const bool running = AMain != nullptr;
    if (running)
        TAppMdi::FreeAll();
    try {
        FLock->Release();
    } catch (const std::exception &e) {
        TLogger::ErrorFmt(QStringLiteral("Nie udało się zwolnić blokady użytkownika %s: %s"),
                          {FUserName, TAppGuard::ErrorText(e)});
    }

    const QString prefix = running ? QStringLiteral("Sesja przerwana - ")
                                   : QStringLiteral("Start programu przerwany - ");
    const bool restart = AReason == TEndReason::Logout && TAppStartup::OnLoggedOut;
    const QString where = WhereText(AInfo);
    QString message;
    switch (AReason) {
    case TEndReason::Logout:
        TLogger::WarningFmt(
            prefix + QStringLiteral("administrator %s wylogował użytkownika %s (komputer %s)."),
            {AInfo.RequestedBy, FUserName, AInfo.ComputerName});
        message = Format(
            QStringLiteral("Administrator %s wylogował użytkownika %s z programu%s. ")
                + (restart ? QStringLiteral("Program uruchomi się ponownie z oknem logowania.")
                           : QStringLiteral("Program zostanie zamknięty.")),
            {AInfo.RequestedBy, FUserName, where});
        break;
    case TEndReason::Takeover:
        TLogger::WarningFmt(
            prefix + QStringLiteral("użytkownik %s zalogował się w programie na komputerze %s."),
            {FUserName, AInfo.ComputerName});
        message = Format(
            QStringLiteral(
                "Użytkownik %s zalogował się w programie%s, więc ten program zostanie zamknięty."),
            {FUserName, where});
        break;
    case TEndReason::Deactivated:
        TLogger::WarningFmt(prefix + QStringLiteral("konto użytkownika %s zostało wyłączone."),
                            {FUserName});
        message = Format(
            QStringLiteral(
                "Konto użytkownika %s zostało wyłączone przez administratora, więc ten program zostanie zamknięty."),
            {FUserName});
        break;
    case TEndReason::Deleted:
        TLogger::WarningFmt(prefix + QStringLiteral("konto użytkownika %s zostało usunięte."),
                            {FUserName});
        message = Format(
            QStringLiteral(
                "Konto użytkownika %s zostało usunięte przez administratora, więc ten program zostanie zamknięty."),
            {FUserName});
        break;
    }
    TAppDialog::Information(message, QStringLiteral("Sesja zakończona"));

    if (restart)
        TAppStartup::OnLoggedOut();
    TAppStartup::Terminate();
    TAppWindows::CancelModalWindows(nullptr);
    if (running)
        TAppExitGuard::CloseWithoutQuestion(AMain);
}

void TAppStartup::Initialize(const QString &AProgramTitle)
{
    // Read while the appearance, the connection and the database are prepared; the login
    // window is the first to need the fonts, the connections file the first to need a cipher.
    if (auto *application = qobject_cast<TApplication *>(QCoreApplication::instance()))
        application->PrepareLibraries();
    TAppTheme::Initialize();
    // Only after the appearance was read: without a session bus the bus library forks the
    // process to look for one, and a fork makes every present page fault once more.
    PrepareStartHeap();
    TAppScale::Initialize();
    TAppGuard::UnhandledHandler = &TAppStartup::HandleException;
    TDbMaintenance::SetProgramTitle(AProgramTitle);
    const QString directory = TAppDataDirectory::DataDirectory();
    QDir().mkpath(directory);
    TLogger::Info(QStringLiteral("Uruchomiono program ") + AProgramTitle
                  + QStringLiteral(" (katalog danych: ") + directory + QStringLiteral(")."));
}

void TAppStartup::PrepareStartHeap()
{
    // The connection, the database and the login window take about this much more of the
    // heap before the window shows. Made ready in one call, its pages cost no trap each when
    // first written (on a virtual machine that is most of what a fresh page costs).
    TPlatform::PrepareHeap(StartHeapReserve);
}

void TAppStartup::HandleException(const TAppCaughtError &AError)
{
    ShowException(AError);
}

void TAppStartup::ShowException(const TAppCaughtError &AError)
{
    if (AError.ClassName == QStringLiteral("EAbort"))
        return;
    TLogger::ErrorFmt(QStringLiteral("Nieobsłużony błąd (%s): %s"),
                      {AError.ClassName, AError.Message});
    TAppDialogOptions options = TAppDialog::MakeOptions(
        dkError,
        AError.Message.trimmed().isEmpty() ? QStringLiteral("Wystąpił nieoczekiwany błąd.")
                                           : AError.Message,
        QStringLiteral("Wystąpił błąd"));
    options.Details = QStringLiteral("Rodzaj błędu: ") + AError.ClassName + Crlf
                      + QStringLiteral("Błąd zapisano w dzienniku programu.");
    TAppDialog::Show(options);
}

QString TAppStartup::ProgramVersion(const QString &AFileName)
{
    if (AFileName.isEmpty())
        return VersionIn(QByteArray(VersionResource));
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0)
        return QString();
    // Mapped rather than read: an executable may be large and only one marker is looked for.
    const uchar *data = file.map(0, file.size());
    if (!data)
        return VersionIn(file.readAll());
    const QString version = VersionIn(
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(file.size())));
    file.unmap(const_cast<uchar *>(data));
    return version;
}

QString TAppStartup::ConnectionDescription(const TDbConnectionParams &AParams)
{
    QString place;
    if (!AParams.Server.isEmpty()) {
        place = AParams.Server;
        if (!AParams.Database.isEmpty())
            place += QStringLiteral(" / ") + AParams.Database;
    } else {
        place = AParams.Database;
    }
    QString result = AParams.Provider;
    if (!place.isEmpty())
        result += QStringLiteral(": ") + place;
    return result;
}

void TAppStartup::LoadConnections(const QString &AFileName, TDbConnectionConfig &AConfig)
{
    TStartupState &state = State();
    const TFileStamp stamp = StampOf(AFileName);
    if (stamp.Size >= 0 && stamp == state.ConnectionsStamp) {
        AConfig.LoadFromIniText(state.ConnectionsText);
        return;
    }
    state.ConnectionsStamp = TFileStamp();
    state.ConnectionsText.clear();
    QByteArray bytes;
    const bool readable = stamp.Size >= 0 && ReadFileBytes(AFileName, bytes);
    QString text;
    if (readable && ReadSealedConnections(AFileName, bytes, text)) {
        AConfig.LoadFromIniText(text);
    } else {
        ++state.ConnectionsReads;
        AConfig.LoadFromFile(AFileName);
    }
    if (!readable || StampOf(AFileName) != stamp)
        return;
    // Only a file that stayed as it was read is remembered, so the copies match its bytes.
    QByteArray after;
    if (!ReadFileBytes(AFileName, after) || after != bytes)
        return;
    state.ConnectionsStamp = stamp;
    state.ConnectionsText = AConfig.ToIniText();
    if (text.isEmpty())
        WriteSealedConnections(AFileName, bytes, state.ConnectionsText);
}

void TAppStartup::SaveConnections(const QString &AFileName, const TDbConnectionConfig &AConfig)
{
    TStartupState &state = State();
    state.ConnectionsStamp = TFileStamp();
    state.ConnectionsText.clear();
    AConfig.SaveToFile(AFileName);
    state.ConnectionsStamp = StampOf(AFileName);
    state.ConnectionsText = AConfig.ToIniText();
    QByteArray bytes;
    if (ReadFileBytes(AFileName, bytes))
        WriteSealedConnections(AFileName, bytes, state.ConnectionsText);
}

void TAppStartup::ForgetConnectionsForTests()
{
    State().ConnectionsStamp = TFileStamp();
    State().ConnectionsText.clear();
}

QString TAppStartup::SealedConnectionsFileName(const QString &AFileName)
{
    return SealedConnectionsName(AFileName);
}

int TAppStartup::ConnectionsFileReads()
{
    return State().ConnectionsReads;
}

bool TAppStartup::ConnectDefault(std::shared_ptr<TdmDatabase> &ADatabase, QString &AFileName,
                                 TDbConnectionParams &AParams, QString &AError)
{
    AError.clear();
    AParams = TDbConnectionParams();
    if (!ADatabase)
        ADatabase = std::make_shared<TdmDatabase>();
    if (AFileName.isEmpty())
        AFileName = TDbConnectionConfig::DefaultFileName();
    TDbConnectionConfig config;
    try {
        LoadConnections(AFileName, config);
    } catch (const std::exception &e) {
        AError = QStringLiteral("Nie można odczytać pliku połączeń z bazą danych: ")
                 + TAppGuard::ErrorText(e);
        return false;
    }
    if (!config.GetDefault(AParams)) {
        AError =
            Format(QStringLiteral(
                       "Nie skonfigurowano połączenia z bazą danych.%sPlik ustawień połączeń: %s"),
                   {Crlf, AFileName});
        return false;
    }
    if (ADatabase->IsConnected())
        ADatabase->Disconnect();
    // The check of a large file's pages would hold up the login window; nothing is written
    // and no login is tried before its answer (DatabaseRefusal). It begins once that window
    // is on the screen (TFileCheckAfterPaint).
    TDbOpenOptions options;
    options.CheckInBackground = true;
    options.DeferCheck = true;
    if (ADatabase->Connect(AParams, options)) {
        TLogger::InfoFmt(QStringLiteral("Połączono z bazą danych \"%s\" (%s)."),
                         {AParams.Name, ConnectionDescription(AParams)});
        return true;
    }
    AError = ConnectErrorText(AParams.Name, ADatabase->LastError());
    return false;
}

QString TAppStartup::DatabaseRefusal(TdmDatabase *ADatabase, const QString &AConnectionName)
{
    if (!ADatabase || !ADatabase->IsConnected())
        return QString();
    IDbSession &session = ADatabase->UniConnection().Session();
    const bool waits = session.FileCheckPending();
    if (waits)
        ShowWaitCursor();
    try {
        session.AwaitFileCheck();
    } catch (const std::exception &e) {
        if (waits)
            RestoreCursor();
        return ConnectErrorText(AConnectionName, TAppGuard::ErrorText(e));
    }
    if (waits)
        RestoreCursor();
    return QString();
}

bool TAppStartup::IsDatabaseMissing(const QString &AFileName, TDbConnectionParams &AParams)
{
    AParams = TDbConnectionParams();
    TDbConnectionConfig config;
    try {
        LoadConnections(AFileName, config);
    } catch (...) {
        return false;
    }
    if (!config.GetDefault(AParams)
        || AParams.Provider.compare(QStringLiteral("SQL Server"), Qt::CaseInsensitive) != 0
        || AParams.Server.isEmpty() || AParams.Database.isEmpty())
        return false;
    bool exists = true;
    QString error;
    // Asked of the server's master database: the login to the program's own database has
    // just failed, perhaps because it does not exist.
    const bool asked =
        OnDatabaseExists ? OnDatabaseExists(AParams, AParams.Database, exists, error)
                         : TDbMaintenance::DatabaseExists(AParams, AParams.Database, exists, error);
    if (!asked)
        TLogger::Error(error);
    return asked && !exists;
}

bool TAppStartup::ConnectInteractive(std::shared_ptr<TdmDatabase> &ADatabase, QString &AFileName,
                                     TDbConnectionParams &AParams, const QString &ARefusal)
{
    QString refusal = ARefusal;
    for (;;) {
        QString error = std::exchange(refusal, QString());
        if (error.isEmpty() && ConnectDefault(ADatabase, AFileName, AParams, error))
            return true;
        TLogger::Error(error);

        TDbConnectionParams missing;
        if (IsDatabaseMissing(AFileName, missing)
            && TAppDialog::Confirm(
                Format(
                    QStringLiteral(
                        "Baza danych %s nie istnieje na serwerze %s.\r\n\r\nCzy utworzyć nową, pustą bazę danych programu?"),
                    {missing.Database, missing.Server}),
                QStringLiteral("Brak bazy danych"), true, QStringLiteral("Utwórz bazę"))) {
            QString message;
            const bool created =
                OnCreateDatabase
                    ? OnCreateDatabase(missing, missing.Database, message)
                    : TDbMaintenance::CreateDatabase(missing, missing.Database, message);
            if (created) {
                TLogger::InfoFmt(QStringLiteral("Utworzono bazę danych %s na serwerze %s."),
                                 {missing.Database, missing.Server});
                continue;
            }
            TLogger::Error(message);
            TAppDialog::Error(message, QStringLiteral("Nie utworzono bazy danych"));
        }

        TAppDialogOptions options = TAppDialog::MakeOptions(
            dkError,
            error + Crlf + Crlf
                + QStringLiteral("Czy chcesz otworzyć ustawienia połączenia z bazą danych?"),
            QStringLiteral("Brak połączenia z bazą danych"));
        options.Buttons = {dbYes, dbNo};
        options.DefaultButton = dbYes;
        options.Captions[dbYes] = QStringLiteral("Ustawienia połączenia");
        options.Captions[dbNo] = QStringLiteral("Zakończ program");
        if (TAppDialog::Show(options) != mrYes || IsTerminating()) {
            TLogger::Info(QStringLiteral("Program zamknięty - brak połączenia z bazą danych."));
            return false;
        }
        ConnectionWindow(AFileName);
    }
}

void TAppStartup::ConnectStationDatabase(std::shared_ptr<TdmDatabase> &ADatabase,
                                         const TDbConnectionParams &AParams)
{
    if (!ADatabase)
        ADatabase = std::make_shared<TdmDatabase>();
    if (!ADatabase->IsConnected() && !ADatabase->Connect(AParams))
        throw EAppError(QStringLiteral("brak drugiego połączenia z bazą danych"));
}

void TAppStartup::Detach(TdmDatabase *ADatabase)
{
    TAppScale::OnScaleStored = nullptr;
    if (ADatabase)
        TLogger::ClearConnection(ADatabase);
}

void TAppStartup::ReleaseConnections(TdmDatabase *ADatabase, TdmDatabase *AStationDatabase,
                                     TUserSessionLock *AUserLock)
{
    StopTakeoverWatch();
    if (AUserLock) {
        try {
            AUserLock->Release();
        } catch (const std::exception &e) {
            TLogger::Error(
                QStringLiteral("Nie udało się zwolnić blokady zalogowanego użytkownika: ")
                + TAppGuard::ErrorText(e));
        }
    }
    if (ADatabase)
        TLogger::ClearConnection(ADatabase);
    if (AStationDatabase)
        AStationDatabase->Disconnect();
    if (ADatabase)
        ADatabase->Disconnect();
    TLogger::Info(QStringLiteral("Zamknięto połączenia z bazą danych (odtworzenie bazy z kopii)."));
}

void TAppStartup::FreeSession(std::shared_ptr<TUserSessionLock> &AUserLock,
                              std::shared_ptr<TdmDatabase> &AStationDatabase,
                              std::shared_ptr<TdmDatabase> &ADatabase)
{
    StopTakeoverWatch();
    std::shared_ptr<TUserSessionLock> lock = std::move(AUserLock);
    lock.reset();
    std::shared_ptr<TdmDatabase> station = std::move(AStationDatabase);
    station.reset();
    std::shared_ptr<TdmDatabase> database = std::move(ADatabase);
    database.reset();
}

bool TAppStartup::Restart(const QString &AProgramTitle)
{
    TLogger::Info(QStringLiteral("Ponowne uruchomienie programu ") + AProgramTitle
                  + QStringLiteral("."));
    const QString program = TPlatform::ExecutablePath();
    if (StartDetached(program, TApplication::StartArguments(), QFileInfo(program).absolutePath()))
        return true;
    TLogger::Error(QStringLiteral("Nie udało się ponownie uruchomić programu ") + program
                   + QStringLiteral("."));
    return false;
}

void TAppStartup::OpenUserLock(TdmDatabase *ADatabase,
                               std::shared_ptr<TdmDatabase> &AStationDatabase,
                               const TDbConnectionParams &AParams, const QString &AProductCode,
                               std::shared_ptr<TUserSessionLock> &AUserLock)
{
    if (!ADatabase || !ADatabase->IsConnected() || AUserLock)
        return;
    try {
        TDbConnection *connection = &ADatabase->UniConnection();
        // On SQL Server the lock lives on a connection of its own, so that the main one can
        // be closed and opened again (around a restore) without touching it.
        if (IsSqlServerConnection(*connection)) {
            ConnectStationDatabase(AStationDatabase, AParams);
            connection = &AStationDatabase->UniConnection();
        }
        AUserLock = std::make_shared<TUserSessionLock>(connection, AProductCode, QString());
        AUserLock->ConfirmTakeoverFunc = [](const QString &AQuestion) {
            return TAppDialog::Confirm(AQuestion, QStringLiteral("Użytkownik jest już zalogowany"),
                                       true, QStringLiteral("Wyloguj tamtą sesję"));
        };
        AUserLock->WaitProc = [] { ShowWaitCursor(); };
    } catch (const std::exception &e) {
        TLogger::Error(
            QStringLiteral(
                "Nie udało się przygotować blokady zalogowanego użytkownika (praca bez niej): ")
            + TAppGuard::ErrorText(e));
        AUserLock.reset();
    }
}

TCheckUserFunc TAppStartup::UserCheck(TUserSessionLock *AUserLock)
{
    if (!AUserLock)
        return {};
    return [AUserLock](const TUser &AUser, QString &AMessage) {
        struct TCursorBack
        {
            ~TCursorBack() { RestoreCursor(); }
        } cursorBack;
        return AUserLock->CheckLogin(AUser, AMessage);
    };
}

TAppStartup::TLoginSetupProc TAppStartup::RememberedLoginSetup(TUserRepository *AUsers,
                                                               TdmDatabase *ADatabase,
                                                               const QString &AProgramKey)
{
    if (!AUsers || !ADatabase)
        return {};
    const TRememberedLoginStore store = TRememberedLoginStore::Make(
        AProgramKey, TRememberedLoginStore::ScopeOf(&ADatabase->UniConnection()),
        QStringLiteral("Software\\QVR Software\\ZapamietaneLogowanie"));
    const QString station = TPlatform::ComputerName();
    return [AUsers, store, station](TfrmLogin &AForm) {
        TRememberedLoginSetup::Configure(&AForm, AUsers, store, station);
    };
}

TResetPasswordFunc TAppStartup::PasswordResetFunc(TUserRepository *AUsers, TdmDatabase *ADatabase)
{
    if (!AUsers || !ADatabase)
        return {};
    TDbConnection *connection = &ADatabase->UniConnection();
    return [AUsers, connection](QString &ALogin) {
        TPasswordReset reset(AUsers);
        reset.ProgramTitle = TAppWindows::ApplicationTitle();
        reset.MailSettingsFunc = PasswordResetMailFunc(*connection);
        return TfrmPasswordReset::Execute(&reset, ALogin);
    };
}

TAppStartup::TLoginSetupProc
TAppStartup::LoginSetup(TUserRepository *AUsers, TdmDatabase *ADatabase, const QString &AProgramKey,
                        TUserSessionLock *AUserLock, bool AAdminCreated)
{
    const TCheckUserFunc check = UserCheck(AUserLock);
    TLoginSetupProc remembered;
    TResetPasswordFunc reset;
    if (!AAdminCreated) {
        remembered = RememberedLoginSetup(AUsers, ADatabase, AProgramKey);
        reset = PasswordResetFunc(AUsers, ADatabase);
    }
    return [check, remembered, reset, AAdminCreated, ADatabase](TfrmLogin &AForm) {
        if (ADatabase)
            new TFileCheckAfterPaint(&AForm, ADatabase);
        AForm.CheckUserFunc = check;
        AForm.WriteTogetherProc = [ADatabase](const std::function<void()> &AWrites) {
            TDbConnection *connection =
                ADatabase && ADatabase->IsConnected() ? &ADatabase->UniConnection() : nullptr;
            std::optional<TDbTransaction> together;
            try {
                if (connection && !connection->InTransaction())
                    together.emplace(*connection);
            } catch (const std::exception &) {
                // Without a transaction of their own the writes go to disk one by one.
            }
            AWrites();
            // A commit that fails refuses the login as a failed store of it always did; the
            // line about the login then waits again and reaches the log before the error.
            if (together)
                together->Commit();
        };
        AForm.DataReadyFunc = [ADatabase] {
            return DatabaseRefusal(ADatabase, QString()).isEmpty();
        };
        AForm.BeginDataCheckProc = [ADatabase] {
            if (ADatabase && ADatabase->IsConnected())
                ADatabase->UniConnection().Session().BeginFileCheck();
        };
        AForm.SetResetPasswordFunc(reset);
        if (AAdminCreated) {
            AForm.SetInitialLogin(QStringLiteral("Admin"));
            AForm.ShowStatus(
                Format(
                    QStringLiteral(
                        "Pierwsze uruchomienie: utworzono konto administratora %s (hasło domyślne w dokumentacji programu). Po zalogowaniu trzeba ustawić nowe hasło."),
                    {QStringLiteral("Admin")}),
                false);
        } else if (remembered) {
            remembered(AForm);
        }
    };
}

TLoginOutcome TAppStartup::LoginDialog(TUserRepository *AUsers, TdmDatabase *ADatabase,
                                       const QString &AProgramTitle, const QString &AProgramKey,
                                       TUserSessionLock *AUserLock, bool AAdminCreated,
                                       TUser &AUser)
{
    AUser = TUser();
    const TLoginOutcome outcome =
        TfrmLogin::Execute(AUsers, AUser, AProgramTitle,
                           LoginSetup(AUsers, ADatabase, AProgramKey, AUserLock, AAdminCreated));
    if (outcome == loSuccess) {
        CurrentUserLogin = AUser.Login;
        CurrentUserIsAdmin = AUser.IsAdmin;
    }
    return outcome;
}

bool TAppStartup::Login(TUserRepository *AUsers, TdmDatabase *ADatabase,
                        const QString &AProgramTitle, const QString &AProgramKey,
                        TUserSessionLock *AUserLock, bool AAdminCreated, TUser &AUser,
                        TLoginOutcome *AOutcome)
{
    const TLoginOutcome outcome =
        LoginDialog(AUsers, ADatabase, AProgramTitle, AProgramKey, AUserLock, AAdminCreated, AUser);
    if (AOutcome)
        *AOutcome = outcome;
    if (outcome == loSuccess) {
        StartTakeoverWatch(AUserLock, UserDisplayName(AUser), AUsers);
        return true;
    }
    if (outcome == loLocked)
        TLogger::Error(QStringLiteral(
            "Program zamknięty po przekroczeniu dopuszczalnej liczby prób logowania."));
    else if (outcome != loRefused)
        TLogger::Info(QStringLiteral("Program zamknięty - logowanie anulowane."));
    return false;
}

void TAppStartup::StartTakeoverWatch(TUserSessionLock *AUserLock, const QString &AUserName,
                                     TUserRepository *AUsers)
{
    StopTakeoverWatch();
    if (AUserLock)
        State().Watch = std::make_unique<TStartupTakeoverWatch>(AUserLock, AUserName, AUsers);
}

void TAppStartup::StopTakeoverWatch()
{
    std::unique_ptr<TStartupTakeoverWatch> watch = std::move(State().Watch);
    watch.reset();
}

TStartupTakeoverWatch *TAppStartup::TakeoverWatch()
{
    return State().Watch.get();
}

void TAppStartup::BindWindowScale(TUserRepository *AUsers, const TUser &AUser)
{
    if (!AUsers || AUser.Id == 0) {
        TAppScale::OnScaleStored = nullptr;
        return;
    }
    const int id = AUser.Id;
    const QString login = AUser.Login;
    TAppScale::OnScaleStored = [AUsers, id, login](int AScale) {
        AUsers->SetWindowScale(id, AScale);
        TLogger::InfoFmt(QStringLiteral("Użytkownik %s zmienił wielkość okien na %d%%."),
                         {login, AScale});
    };
}

bool TAppStartup::ConnectionWindow(const QString &AFileName)
{
    return OnConnectionWindow ? OnConnectionWindow(AFileName)
                              : TfrmDbConnection::Execute(AFileName);
}

bool TAppStartup::SelectCompany(TCompanyRepository *ACompanies, TCompany &ACompany, bool AAlwaysAsk,
                                const TCompanyFilterFunc &AFilter, const TUser *AUser,
                                TUserRepository *AUsers)
{
    if (!ACompanies)
        return false;
    TCompanies admitted;
    const TCompanies companies = ACompanies->GetCompanies();
    for (const TCompany &company : companies) {
        if (!AFilter || AFilter(company))
            admitted.append(company);
    }
    TCompany chosen = ACompany;
    bool selected = false;
    if (!AAlwaysAsk && admitted.size() == 1) {
        chosen = admitted.first();
        selected = true;
    } else if (OnSelectCompanyWindow) {
        selected = OnSelectCompanyWindow(ACompanies, chosen, AFilter);
    } else if (AUser) {
        selected = TfrmCompanySelect::Execute(ACompanies, chosen, *AUser, AUsers, {}, AFilter);
    } else {
        selected = TfrmCompanySelect::Execute(ACompanies, chosen, {}, AFilter);
    }
    if (!selected)
        return false;
    ACompany = chosen;
    TLogger::InfoFmt(QStringLiteral("Wybrano osobę prowadzącą ewidencję: %s."),
                     {ACompany.ShortName});
    return true;
}

void TAppStartup::Terminate()
{
    State().Terminating = true;
    // Quitting closes the windows, and a guarded main window would ask whether to close: the
    // program ends here without that question, since after a lock-out "Nie" must not keep the
    // session open.
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows) {
            if (TAppExitGuard *guard = TAppExitGuard::GuardOf(window))
                guard->SetForced(true);
        }
    }
    if (QCoreApplication::instance())
        QCoreApplication::quit();
}

bool TAppStartup::IsTerminating()
{
    return State().Terminating;
}

void TAppStartup::ResetTerminateForTests()
{
    State().Terminating = false;
}
