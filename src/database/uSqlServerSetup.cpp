/*
 * Installs a SQL Server Express instance and supplies the pieces a caller needs around it: default
 * options, validation, and connection parameters. InstallSqlServerExpress leads the whole path:
 * checks, choice or download of the package, signature check, an elevated run of a generated batch
 * file, and the reading of the log that batch leaves. Expected failures travel as False or an
 * empty text with a message, file-system failures as exceptions that the installer turns into its
 * result's message. The two texts shared between threads, the download address and the CA file,
 * sit behind one mutex.
 */
#include "uSqlServerSetup.h"

#include "uDbConnectionFactory.h"
#include "uDbOptions.h"

#include <framework/uAppError.h>
#include <framework/uAppGuard.h>
#include <framework/uFormat.h>
#include <framework/uLogger.h>
#include <framework/uStringUtils.h>
#include <platform/uAuthenticode.h>
#include <platform/uPlatform.h>
#include <platform/uSqlServerSystem.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <curl/curl.h>
#include <exception>
#include <memory>
#include <mutex>

namespace {

constexpr int MaxInstanceNameLength = 16;
constexpr int MinSaPasswordLength = 8;
constexpr int MaxSaPasswordLength = 128;
constexpr int MaxAccountLength = 256;
// The length of one wait for a running process, and so roughly the longest delay before a cancel
// is noticed.
constexpr int WaitSliceMs = 500;
constexpr std::uint32_t RebootCode = 3010;
constexpr double BytesPerMegabyte = 1048576.0;

const QString CrLf = QStringLiteral("\r\n");
const QString ConfigurationFileName = QStringLiteral("Configuration.ini");
const QString BatchFileName = QStringLiteral("install.cmd");
const QString LogFileName = QStringLiteral("install.log");
const QString SummaryFileName = QStringLiteral("Summary.txt");
const QString DownloadFolderName = QStringLiteral("Download");
const QString DownloadCancelled = QStringLiteral("Pobieranie przerwano.");
const QString InstallFailedPrefix = QStringLiteral("Instalacja SQL Server nie powiodła się: ");

// Guards the two stores below. They hand out references and do not lock by themselves, so a caller
// takes this lock first and copies the value before releasing it.
std::mutex &SeamLock()
{
    static std::mutex lock;
    return lock;
}

QString &WebInstallerUrlStore()
{
    static QString url = QStringLiteral(KOLVARINA_SQLSERVER_WEB_INSTALLER_URL);
    return url;
}

QString &CaFileStore()
{
    static QString file;
    return file;
}

// QChar's own letter test would accept letters such as ł, which an instance name may not contain.
bool IsAsciiLetter(QChar AChar)
{
    return (AChar >= QLatin1Char('A') && AChar <= QLatin1Char('Z'))
           || (AChar >= QLatin1Char('a') && AChar <= QLatin1Char('z'));
}

bool IsAsciiDigit(QChar AChar)
{
    return AChar >= QLatin1Char('0') && AChar <= QLatin1Char('9');
}

// An empty callback means that the work cannot be cancelled.
bool IsCancelled(const TSqlServerSetupCancelled &ACancelled)
{
    return ACancelled && ACancelled();
}

// A percentage of -1 goes with steps whose length is not known. ACanCancel tells the receiver
// whether a cancel still has an effect.
void Report(const TSqlServerSetupProgress &AProgress, const QString &AText, int APercent,
            bool ACanCancel)
{
    if (AProgress)
        AProgress(AText, APercent, ACanCancel);
}

// The vendor's log folder is a path on this Windows computer, so it keeps Windows separators.
QString JoinWindowsPath(const QString &AFolder, const QString &AName)
{
    if (AFolder.isEmpty())
        return AName;
    if (AFolder.endsWith(QLatin1Char('\\')) || AFolder.endsWith(QLatin1Char('/')))
        return AFolder + AName;
    return AFolder + QLatin1Char('\\') + AName;
}

QString SummaryPath(const QString &ALogFolder)
{
    return JoinWindowsPath(ALogFolder, SummaryFileName);
}

// Brings two spellings of one folder to the same text, so that they can be compared: C:/Temp/ and
// C:/Temp/x/.. both become C:/Temp. The length test keeps a bare "/" from becoming empty.
QString WithoutTrailingSeparator(const QString &APath)
{
    QString path = QDir::cleanPath(QDir(APath).absolutePath());
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Files holding the "sa" password are readable by their owner alone from the moment they
// exist, not only after a later change of rights.
void WritePrivateFile(const QString &AFileName, const QByteArray &ABytes)
{
    QFile file(AFileName);
    // NewOnly makes the call fail when the file exists, so the content does not land in an older
    // file that has wider rights.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw EOSError(Format(QStringLiteral("Nie można utworzyć pliku %s: %s"),
                              {AFileName, file.errorString()}));
    // The flush brings a full disk to light here, while it can still be raised; an error on
    // closing in the destructor would be lost.
    if (file.write(ABytes) != ABytes.size() || !file.flush())
        throw EOSError(Format(QStringLiteral("Nie można zapisać pliku %s: %s"),
                              {AFileName, file.errorString()}));
}

// Deletes the generated files and their private folder whatever happened, and never turns
// the outcome into a failure: a file left behind is logged with its path instead.
class TGeneratedFiles
{
public:
    // The six X letters are replaced with a unique ending, so two runs do not share a folder.
    // AWorkDirectory must exist already, because only the last level is created.
    explicit TGeneratedFiles(const QString &AWorkDirectory)
        : FFolder(QDir(AWorkDirectory).filePath(QStringLiteral("instalacja-XXXXXX")))
    {
        if (!FFolder.isValid())
            throw EOSError(
                Format(QStringLiteral("Nie można utworzyć katalogu tymczasowego w %s: %s"),
                       {AWorkDirectory, FFolder.errorString()}));
        // Automatic removal is turned off so that the destructor can see whether the removal
        // worked and log the path if not.
        FFolder.setAutoRemove(false);
    }

    ~TGeneratedFiles()
    {
        // Each name has its own try block: one file that cannot be deleted must not keep the
        // others, above all the one with the password, from being deleted. Nothing may leave a
        // destructor as an exception. The final remove() is recursive and also takes whatever else
        // the batch left in the folder.
        for (const QString &name : {ConfigurationFileName, BatchFileName, LogFileName}) {
            try {
                DeleteIfExists(FilePath(name));
            } catch (const EAppError &e) {
                TLogger::Warning(e.Message());
            }
        }
        if (!FFolder.remove())
            TLogger::WarningFmt(
                QStringLiteral("Nie można usunąć katalogu tymczasowego instalacji SQL Server %s."),
                {FFolder.path()});
    }

    TGeneratedFiles(const TGeneratedFiles &) = delete;
    TGeneratedFiles &operator=(const TGeneratedFiles &) = delete;

    QString FilePath(const QString &AName) const { return FFolder.filePath(AName); }

private:
    QTemporaryDir FFolder;
};

// libcurl calls back into C++ code that may raise: nothing may unwind through libcurl, so
// the callbacks keep the first exception and end the transfer.
struct TDownloadState
{
    // WriteBlock needs the handle to ask for the expected length while the transfer runs.
    CURL *Handle = nullptr;
    QFile *File = nullptr;
    const TSqlServerSetupProgress *Progress = nullptr;
    const TSqlServerSetupCancelled *Cancelled = nullptr;
    qint64 Received = 0;
    QString StatusText;
    // The file's own error text, kept because libcurl reports a refused block only as a general
    // write error.
    QString WriteError;
    // Set by a callback and raised again by Transfer once curl_easy_perform has returned.
    std::exception_ptr Error;
};

// True tells the callback to end the transfer. Once an exception is stored the cancel callback is
// not asked again, so a second exception cannot replace the first.
bool StopTransfer(TDownloadState &AState)
{
    if (AState.Error)
        return true;
    try {
        return IsCancelled(*AState.Cancelled);
    } catch (...) {
        AState.Error = std::current_exception();
        return true;
    }
}

// Gets each block of the body. Returning a number other than the block's size makes libcurl end
// the transfer, which is how a cancel, a failed write and an exception from the progress callback
// all stop it.
size_t WriteBlock(char *AData, size_t ASize, size_t ACount, void *AState)
{
    auto &state = *static_cast<TDownloadState *>(AState);
    const size_t bytes = ASize * ACount;
    if (StopTransfer(state))
        return 0;
    if (state.File->write(AData, static_cast<qint64>(bytes)) != static_cast<qint64>(bytes)) {
        state.WriteError = state.File->errorString();
        return 0;
    }
    state.Received += static_cast<qint64>(bytes);
    // The length is -1 when the server did not state it; the percentage is then -1 as well. With 3
    // MB received of 12 MB it is 25, and the bounds keep it within 0 to 100.
    curl_off_t total = -1;
    curl_easy_getinfo(state.Handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    const int percent =
        total > 0 ? qBound(0, qRound(static_cast<double>(state.Received) * 100.0 / total), 100)
                  : -1;
    try {
        Report(*state.Progress,
               Format(QStringLiteral("Pobieranie instalatora SQL Server: %.1f MB..."),
                      {static_cast<double>(state.Received) / BytesPerMegabyte}),
               percent, true);
    } catch (...) {
        state.Error = std::current_exception();
        return 0;
    }
    return bytes;
}

// Also called while no data arrives, so a cancel is noticed on a stalled connection.
int TransferInfo(void *AState, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // Any value but zero makes libcurl abort the transfer.
    return StopTransfer(*static_cast<TDownloadState *>(AState)) ? 1 : 0;
}

// Keeps the reason phrase of the last status line: every redirect starts a new response.
size_t HeaderLine(char *AData, size_t ASize, size_t ACount, void *AState)
{
    auto &state = *static_cast<TDownloadState *>(AState);
    const size_t bytes = ASize * ACount;
    const QString line = QString::fromLatin1(AData, static_cast<qsizetype>(bytes)).trimmed();
    // Header lines arrive one at a time. From "HTTP/1.1 404 Not Found" the part after the second
    // blank, "Not Found", is kept, and a later status line overwrites it.
    if (line.startsWith(QLatin1String("HTTP/")))
        state.StatusText = line.section(QLatin1Char(' '), 2).trimmed();
    // The full size must be returned even for lines that are of no interest, or libcurl ends the
    // transfer with an error.
    return bytes;
}

// The global initialisation has to come before the first handle, and the once flag makes threads
// that arrive together wait until it is done.
void EnsureCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Releases the handle on each way out of Transfer, including the raising of a stored exception.
// The handle is null when libcurl could not create one.
struct TCurlHandle
{
    CURL *Handle = curl_easy_init();
    ~TCurlHandle()
    {
        if (Handle)
            curl_easy_cleanup(Handle);
    }
};

// One transfer into an open file: the HTTP status, or 0 with AError.
long Transfer(const QString &AUrl, TDownloadState &AState, QString &AError)
{
    EnsureCurl();
    TCurlHandle curl;
    if (!curl.Handle) {
        AError = QStringLiteral("nie można przygotować połączenia HTTP.");
        return 0;
    }
    AState.Handle = curl.Handle;
    QString caFile;
    {
        // The path is copied under the lock, which is then released; holding it during the
        // transfer would block the other users of the stores for as long as the download takes.
        std::lock_guard lock(SeamLock());
        caFile = CaFileStore();
    }
    const QByteArray url = AUrl.toUtf8();
    const QByteArray ca = QFile::encodeName(caFile);
    // It starts empty, so its first character shows afterwards whether libcurl wrote a detailed
    // text.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURL *h = curl.Handle;
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    // The installer is started with administrator rights: it travels over HTTPS only, and a
    // redirect to anything else is refused.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // The message names the status text, which HTTP/2 no longer sends.
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    // The two settings complete each other: the first checks the certificate's chain, the second
    // that the certificate was issued for the host being called.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, ca.constData());
    // There is no limit on the total time, since a slow line may need long for a large file. The
    // transfer ends when connecting takes over 30 seconds or when the speed stays under one byte a
    // second for 120 seconds.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 120L);
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteBlock);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &AState);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &HeaderLine);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &AState);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &TransferInfo);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &AState);
    // libcurl calls TransferInfo only when progress is switched on, and 0 switches it on.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    const CURLcode code = curl_easy_perform(h);
    // The stored exception comes before the code: the code would only say that a callback aborted,
    // not why.
    if (AState.Error)
        std::rethrow_exception(AState.Error);
    if (code != CURLE_OK) {
        // The most exact text wins: the file's own error, then libcurl's detailed text, then the
        // general text for the code.
        if (!AState.WriteError.isEmpty())
            AError = AState.WriteError;
        else if (errorBuffer[0] != '\0')
            AError = QString::fromUtf8(errorBuffer);
        else
            AError = QString::fromUtf8(curl_easy_strerror(code));
        return 0;
    }
    long status = 0;
    // An answer such as 404 is a completed transfer for libcurl, so the status goes back as it is
    // and DownloadFile judges it.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// QFile::rename does not overwrite, so an existing target has to be removed first. Both files
// should be closed before the call, because Windows does not move or delete a file held open in
// the usual way.
bool MoveReplacing(const QString &AFrom, const QString &ATo, QString &AError)
{
    if (QFileInfo::exists(ATo) && !QFile::remove(ATo)) {
        AError = Format(QStringLiteral("Nie można usunąć pliku %s."), {ATo});
        return false;
    }
    QFile file(AFrom);
    if (!file.rename(ATo)) {
        AError = Format(QStringLiteral("Nie można przenieść pliku %s do %s: %s"),
                        {AFrom, ATo, file.errorString()});
        return false;
    }
    return true;
}

} // namespace

QString SqlServerWebInstallerUrl()
{
    std::lock_guard lock(SeamLock());
    return WebInstallerUrlStore();
}

// An empty text brings back the address set at build time.
void SetSqlServerWebInstallerUrlForTests(const QString &AUrl)
{
    std::lock_guard lock(SeamLock());
    WebInstallerUrlStore() =
        AUrl.isEmpty() ? QStringLiteral(KOLVARINA_SQLSERVER_WEB_INSTALLER_URL) : AUrl;
}

// With an empty name Transfer leaves libcurl's default certificates in use.
void SetDownloadCaFileForTests(const QString &AFileName)
{
    std::lock_guard lock(SeamLock());
    CaFileStore() = AFileName;
}

// Gives the account that becomes the server's administrator, in the form OFFICE\operator when the
// domain is known and as the bare user name otherwise. The result may be empty;
// InstallSqlServerExpress refuses to start with such an account.
QString CurrentWindowsAccount()
{
    const QString account = ISqlServerSystem::Current().CurrentAccount();
    if (!account.isEmpty())
        return account.left(MaxAccountLength);
    const QString domain = TPlatform::UserDomain();
    const QString user = TPlatform::UserName();
    return domain.isEmpty() ? user : domain + QLatin1Char('\\') + user;
}

// Gives a name such as PC1\ERP. When neither the system nor the environment knows the computer's
// name, a dot stands for it, which SQL Server clients read as the local computer. The instance is
// appended without a test, so it must not be empty.
QString LocalServerName(const QString &AInstance)
{
    QString computer = ISqlServerSystem::Current().NetBiosName();
    if (computer.isEmpty())
        computer = TPlatform::EnvironmentVariable(QStringLiteral("COMPUTERNAME"));
    if (computer.isEmpty())
        computer = QStringLiteral(".");
    return computer + QLatin1Char('\\') + AInstance;
}

// Replaces the content of AList instead of adding to it.
void InstalledInstances(QStringList &AList)
{
    AList = ISqlServerSystem::Current().InstalledInstances();
}

// The system is asked on each call and nothing is kept here, because InstallSqlServerExpress uses
// the answer both before the setup and after it.
bool IsInstanceInstalled(const QString &AName)
{
    QStringList names;
    InstalledInstances(names);
    return names.contains(AName, Qt::CaseInsensitive);
}

// The order of the folders is the order of preference. Empty entries are skipped because QDir
// would take them for the current directory.
QString FindSetupPackage(const QStringList &AFolders)
{
    for (const QString &folder : AFolders) {
        if (folder.isEmpty())
            continue;
        const QString path = QDir(folder).filePath(SqlServerSetupPackageName);
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

// SaPassword is left for the caller to fill; ValidateSaPassword refuses an empty one, so these
// options alone do not start an installation.
TSqlServerSetupOptions DefaultSetupOptions()
{
    TSqlServerSetupOptions options;
    options.InstanceName = SqlServerDefaultInstance;
    options.Collation = QStringLiteral("Polish_CI_AS");
    options.SysAdminAccount = CurrentWindowsAccount();
    options.WorkDirectory =
        QDir(QDir::cleanPath(TPlatform::TempFolder())).filePath(SqlServerWorkFolderName);
    const QString exe = TPlatform::ExecutablePath();
    const QString programFolder = exe.isEmpty() ? QString() : QFileInfo(exe).absolutePath();
    // A package shipped with the program comes before one left in the work folder by an earlier
    // download.
    options.SetupFile = FindSetupPackage(
        {programFolder,
         programFolder.isEmpty() ? QString()
                                 : QDir(programFolder).filePath(QStringLiteral("SQLServer")),
         options.WorkDirectory});
    options.OpenFirewall = true;
    return options;
}

// The accepted name is later put into the configuration, the batch file and the firewall rule
// without escaping, so the limit to ASCII letters, digits and the underscore also keeps those
// texts intact. ERP_2022 passes, 2022ERP fails on its first character and Zakład on the ł. AError
// is empty on success.
bool ValidateInstanceName(const QString &AName, QString &AError)
{
    AError.clear();
    if (AName.isEmpty()) {
        AError = QStringLiteral("Podaj nazwę instancji SQL Server.");
        return false;
    }
    if (AName.size() > MaxInstanceNameLength) {
        AError = Format(QStringLiteral("Nazwa instancji może mieć najwyżej %d znaków."),
                        {MaxInstanceNameLength});
        return false;
    }
    if (!IsAsciiLetter(AName.front())) {
        AError = QStringLiteral("Nazwa instancji musi zaczynać się literą (A-Z).");
        return false;
    }
    for (const QChar c : AName) {
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != QLatin1Char('_')) {
            AError =
                QStringLiteral("Nazwa instancji może zawierać tylko litery A-Z, cyfry i znak _.");
            return false;
        }
    }
    // These two words name the default instance, while the program installs a named one.
    if (AName.compare(QStringLiteral("MSSQLSERVER"), Qt::CaseInsensitive) == 0
        || AName.compare(QStringLiteral("DEFAULT"), Qt::CaseInsensitive) == 0) {
        AError = Format(QStringLiteral("Nazwa instancji \"%s\" jest zastrzeżona."), {AName});
        return false;
    }
    return true;
}

// The checks run from simple to complex and stop at the first that fails, so AError names one
// problem at a time. InstallSqlServerExpress relies on this check before it writes the password
// into the configuration.
bool ValidateSaPassword(const QString &APassword, QString &AError)
{
    AError.clear();
    if (APassword.size() < MinSaPasswordLength) {
        AError = Format(QStringLiteral("Hasło sa musi mieć co najmniej %d znaków."),
                        {MinSaPasswordLength});
        return false;
    }
    if (APassword.size() > MaxSaPasswordLength) {
        AError =
            Format(QStringLiteral("Hasło sa może mieć najwyżej %d znaków."), {MaxSaPasswordLength});
        return false;
    }
    // A quotation mark would end the SAPWD="..." value early, and a line break, refused below with
    // the other control characters, would begin a new line of the configuration.
    if (APassword.contains(QLatin1Char('"'))) {
        AError = QStringLiteral("Hasło sa nie może zawierać cudzysłowu (\").");
        return false;
    }
    if (TStringUtils::HasControlChars(APassword)) {
        AError = QStringLiteral("Hasło sa nie może zawierać znaków sterujących.");
        return false;
    }
    // The program logs in as sa through the ODBC driver once the server is installed; a
    // password the driver would cut short could change what the connection string says.
    AError = TDbConnectionFactory::OdbcValueError(APassword, QStringLiteral("Hasło sa"));
    if (!AError.isEmpty())
        return false;
    // Three of the four groups are enough: Abcd1234 has upper case, lower case and digits and
    // passes, abcd1234 has two and fails. Whatever is neither a cased letter nor a digit counts as
    // special, a blank included.
    bool upper = false;
    bool lower = false;
    bool digit = false;
    bool special = false;
    for (const QChar c : APassword) {
        if (c.isUpper())
            upper = true;
        else if (c.isLower())
            lower = true;
        else if (c.isDigit())
            digit = true;
        else
            special = true;
    }
    if (int(upper) + int(lower) + int(digit) + int(special) < 3) {
        AError = QStringLiteral(
            "Hasło sa musi zawierać znaki z co najmniej 3 grup: wielkie litery, małe litery, cyfry, znaki specjalne.");
        return false;
    }
    return true;
}

bool CheckOperatingSystem(QString &AError)
{
    AError.clear();
    const TOperatingSystemInfo system = ISqlServerSystem::Current().OperatingSystem();
    if (!system.IsWindows) {
        AError = Format(
            QStringLiteral(
                "SQL Server 2022 Express można zainstalować tylko w systemie Windows (ten komputer: %s)."),
            {system.VersionText});
        return false;
    }
    if (!system.IsX64) {
        AError = QStringLiteral("SQL Server 2022 wymaga 64-bitowego systemu Windows (x64).");
        return false;
    }
    // The major version alone does not decide, because Windows 10, Windows 11 and the newer
    // servers all report 10. Major 10 with build 10240 is refused, while build 14393 is the first
    // accepted.
    if (system.MajorVersion < 10 || system.BuildNumber < 14393) {
        AError = Format(
            QStringLiteral(
                "SQL Server 2022 wymaga systemu Windows 10 (1607) / Windows Server 2016 lub nowszego (ten komputer: %s)."),
            {system.VersionText});
        return false;
    }
    return true;
}

// A provider the text already names, under either key, is respected and only the outer blanks are
// trimmed. Otherwise the setting is added on a line of its own; an empty text becomes that single
// line.
QString EnsureDirectProvider(const QString &AOptions)
{
    const QString text = TStringUtils::Trim(AOptions);
    const TDbOptions options = TDbOptions::FromText(text);
    if (options.Has(QStringLiteral("SQL Server.Provider"))
        || options.Has(QStringLiteral("Provider")))
        return text;
    const QString line = QStringLiteral("SQL Server.Provider=prDirect");
    return text.isEmpty() ? line : text + CrLf + line;
}

// Uses the password that BuildSetupConfiguration gave to the setup, so the parameters fit an
// instance installed with the same options. An instance that was there before may have another
// password.
TDbConnectionParams InstanceConnectionParams(const TSqlServerSetupOptions &AOptions,
                                             const QString &AName)
{
    TDbConnectionParams params;
    params.Name = AName;
    params.Provider = QStringLiteral("SQL Server");
    params.Server = LocalServerName(AOptions.InstanceName);
    params.UserName = QStringLiteral("sa");
    params.Password = AOptions.SaPassword;
    params.SpecificOptions = EnsureDirectProvider(QString());
    return params;
}

QString SetupLogFolder()
{
    // ProgramW6432 names the 64-bit folder even for a 32-bit process, for which ProgramFiles
    // points to the 32-bit one. It is tried first because the x64 server keeps its logs under the
    // 64-bit folder.
    QString base = TPlatform::EnvironmentVariable(QStringLiteral("ProgramW6432"));
    if (base.isEmpty())
        base = TPlatform::EnvironmentVariable(QStringLiteral("ProgramFiles"));
    return JoinWindowsPath(base, QStringLiteral("Microsoft SQL Server\\160\\Setup Bootstrap\\Log"));
}

// Builds the answers for an unattended setup. Values go between quotation marks without escaping,
// so the instance name and the password must have passed their validators first. SECURITYMODE
// turns on logins by password, without which "sa" could not log in, and SAPWD puts the password
// into the text in the clear, so the text belongs in a private file only.
QString BuildSetupConfiguration(const TSqlServerSetupOptions &AOptions)
{
    const QStringList lines = {
        QStringLiteral("; SQL Server 2022 Express - instalacja instancji programu (QVR Software)"),
        QStringLiteral("; Plik tymczasowy - zawiera hasło sa, usuwany po instalacji"),
        QStringLiteral("[OPTIONS]"),
        QStringLiteral("ACTION=\"Install\""),
        QStringLiteral("QUIETSIMPLE=\"True\""),
        QStringLiteral("IACCEPTSQLSERVERLICENSETERMS=\"True\""),
        QStringLiteral("SUPPRESSPRIVACYSTATEMENTNOTICE=\"True\""),
        QStringLiteral("ENU=\"True\""),
        QStringLiteral("UPDATEENABLED=\"False\""),
        QStringLiteral("FEATURES=SQLENGINE"),
        Format(QStringLiteral("INSTANCENAME=\"%s\""), {AOptions.InstanceName}),
        Format(QStringLiteral("INSTANCEID=\"%s\""), {AOptions.InstanceName}),
        Format(QStringLiteral("SQLCOLLATION=\"%s\""), {AOptions.Collation}),
        QStringLiteral("SECURITYMODE=\"SQL\""),
        Format(QStringLiteral("SAPWD=\"%s\""), {AOptions.SaPassword}),
        Format(QStringLiteral("SQLSYSADMINACCOUNTS=\"%s\""), {AOptions.SysAdminAccount}),
        QStringLiteral("SQLSVCSTARTUPTYPE=\"Automatic\""),
        QStringLiteral("BROWSERSVCSTARTUPTYPE=\"Automatic\""),
        QStringLiteral("TCPENABLED=\"1\""),
        QStringLiteral("NPENABLED=\"0\""),
    };
    return lines.join(CrLf) + CrLf;
}

// Unpacking, setup and firewall rules run in one batch, so a single consent to administrator
// rights covers them all. Steps that run add name=code lines to install.log, the form
// ParseInstallLog reads. The batch returns the code of the unpacking or the setup; a failed
// firewall step shows in the log only. An unpacking that reports 0 but leaves no SETUP.EXE is
// logged as extract=2.
QString BuildSetupBatch(const QString &AInstance)
{
    // The rule's name contains the instance, so the rules of two instances stand side by side. The
    // old rule is deleted before the new one is added, so a repeated run leaves no duplicates.
    const QString rule = Format(QStringLiteral("SQL Server (%s)"), {AInstance});
    // Only lines passed through Format double their percent signs; the others reach the batch as
    // written. FW keeps the first rule's failure and takes the second rule's code only when the
    // first was 0. Setup code 3010 still leads to the firewall step, because it means an
    // installation that waits for a restart.
    const QStringList lines = {
        QStringLiteral("@echo off"),
        QStringLiteral("rem Instalacja SQL Server 2022 Express - QVR Software (plik tymczasowy)"),
        QStringLiteral(
            "rem %1 = pakiet SQLEXPR_x64_ENU.exe, %2 = firewall - reguly zapory Windows"),
        QStringLiteral("setlocal"),
        QStringLiteral("set \"WORK=%~dp0\""),
        QStringLiteral("set \"LOG=%WORK%install.log\""),
        QStringLiteral("del /q \"%LOG%\" 2>nul"),
        QStringLiteral("rd /s /q \"%WORK%Setup\" 2>nul"),
        QStringLiteral("\"%~1\" /Q /X:\"%WORK%Setup\""),
        QStringLiteral("set RC=%ERRORLEVEL%"),
        QStringLiteral("if \"%RC%\"==\"0\" if not exist \"%WORK%Setup\\SETUP.EXE\" set RC=2"),
        QStringLiteral(">>\"%LOG%\" echo extract=%RC%"),
        QStringLiteral("if not \"%RC%\"==\"0\" goto cleanup"),
        QStringLiteral("\"%WORK%Setup\\SETUP.EXE\" /CONFIGURATIONFILE=\"%WORK%Configuration.ini\""),
        QStringLiteral("set RC=%ERRORLEVEL%"),
        QStringLiteral(">>\"%LOG%\" echo setup=%RC%"),
        QStringLiteral("if /i not \"%~2\"==\"firewall\" goto cleanup"),
        QStringLiteral("if not \"%RC%\"==\"0\" if not \"%RC%\"==\"3010\" goto cleanup"),
        Format(QStringLiteral("netsh advfirewall firewall delete rule name=\"%s\" >nul 2>&1"),
               {rule}),
        Format(
            QStringLiteral(
                "netsh advfirewall firewall add rule name=\"%s\" dir=in action=allow enable=yes program=\"%%ProgramW6432%%\\Microsoft SQL Server\\MSSQL16.%s\\MSSQL\\Binn\\sqlservr.exe\" >nul"),
            {rule, AInstance}),
        QStringLiteral("set FW=%ERRORLEVEL%"),
        QStringLiteral(
            "netsh advfirewall firewall delete rule name=\"SQL Server Browser\" >nul 2>&1"),
        QStringLiteral(
            "netsh advfirewall firewall add rule name=\"SQL Server Browser\" dir=in action=allow enable=yes protocol=UDP localport=1434 >nul"),
        QStringLiteral("if \"%FW%\"==\"0\" set FW=%ERRORLEVEL%"),
        QStringLiteral(">>\"%LOG%\" echo firewall=%FW%"),
        QStringLiteral(":cleanup"),
        QStringLiteral("del /q \"%WORK%Configuration.ini\" 2>nul"),
        QStringLiteral("rd /s /q \"%WORK%Setup\" 2>nul"),
        QStringLiteral("exit /b %RC%"),
    };
    return lines.join(CrLf) + CrLf;
}

// With /s cmd removes just the first and the last quotation mark of the command, so the outer pair
// protects the inner ones around paths with blanks. The result looks like /d /s /c
// ""C:\T\install.cmd" "C:\T\pkg.exe" firewall". The batch adds its rules only for the exact word
// firewall.
QString SetupBatchArguments(const QString &ABatch, const QString &APackage, bool AOpenFirewall)
{
    return Format(QStringLiteral("/d /s /c \"\"%s\" \"%s\" %s\""),
                  {QDir::toNativeSeparators(ABatch), QDir::toNativeSeparators(APackage),
                   AOpenFirewall ? QStringLiteral("firewall") : QStringLiteral("nofirewall")});
}

// Reads lines such as setup=3010 into the entry of that name. Lines without an equals sign,
// without a number or with an unknown name are skipped, so stray output does no harm, and a
// repeated name keeps its last code. An entry not marked as present tells the caller that its step
// left no result.
TInstallLog ParseInstallLog(const QString &AText)
{
    TInstallLog log;
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    const QStringList lines = AText.split(lineBreak);
    for (const QString &line : lines) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString name = TStringUtils::Trim(line.left(equals));
        bool isNumber = false;
        // The batch writes exit codes as signed numbers, so a large failure code arrives negative.
        // The caller's conversion to an unsigned type restores it: -2 becomes 0xFFFFFFFE.
        const int code = TStringUtils::Trim(line.mid(equals + 1)).toInt(&isNumber);
        if (name.isEmpty() || !isNumber)
            continue;
        TInstallLogEntry *entry = nullptr;
        if (name.compare(QStringLiteral("extract"), Qt::CaseInsensitive) == 0)
            entry = &log.Extract;
        else if (name.compare(QStringLiteral("setup"), Qt::CaseInsensitive) == 0)
            entry = &log.Setup;
        else if (name.compare(QStringLiteral("firewall"), Qt::CaseInsensitive) == 0)
            entry = &log.Firewall;
        if (entry) {
            entry->Present = true;
            entry->Code = code;
        }
    }
    return log;
}

// Code 3010 has a text of its own because it is a success that needs a restart. Unlisted codes
// appear in hexadecimal, 5 as 0x00000005, with the path of the setup's summary when the log folder
// is known.
QString SetupResultMessage(std::uint32_t ACode, const QString &ALogFolder)
{
    switch (ACode) {
    case 0:
        return QStringLiteral("Instalacja SQL Server zakończona powodzeniem.");
    case IProcessStarter::ErrorCancelled:
        return QStringLiteral("Instalację SQL Server przerwano.");
    case RebootCode:
        return QStringLiteral(
            "Instalacja SQL Server zakończona - uruchom ponownie komputer, aby ją dokończyć.");
    default:
        break;
    }
    QString message =
        Format(QStringLiteral("Instalator SQL Server zakończył się błędem (kod 0x%.8X)."), {ACode});
    if (!ALogFolder.isEmpty())
        message += QStringLiteral(" Szczegóły w dzienniku: ") + SummaryPath(ALogFolder);
    return message;
}

// Writes to a .part file and renames it only after a complete answer with status 200, so an
// interrupted download does not pass for a finished one under AFileName. Exceptions, those of the
// callbacks included, end as a text in AError. On False the .part file is removed.
bool DownloadFile(const QString &AUrl, const QString &AFileName,
                  const TSqlServerSetupProgress &AProgress,
                  const TSqlServerSetupCancelled &ACancelled, QString &AError)
{
    AError.clear();
    const QString partName = AFileName + QStringLiteral(".part");
    bool done = false;
    {
        // The inner block ends the file's life before the removal below, since Windows does not
        // delete a file that is still open.
        QFile part(partName);
        try {
            if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                AError = QStringLiteral("Nie można pobrać instalatora SQL Server: ")
                         + part.errorString();
            } else {
                TDownloadState state;
                state.File = &part;
                state.Progress = &AProgress;
                state.Cancelled = &ACancelled;
                QString transferError;
                const long status = Transfer(AUrl, state, transferError);
                // Closed before the move for the same reason, as MoveReplacing renames the file by
                // its name.
                part.close();
                // The cancel is tested first because an aborted transfer also gives status 0, and
                // libcurl's text about a callback would then hide the real reason.
                if (IsCancelled(ACancelled)) {
                    AError = DownloadCancelled;
                } else if (status == 0) {
                    AError =
                        QStringLiteral("Nie można pobrać instalatora SQL Server: ") + transferError;
                } else if (status != 200) {
                    AError = Format(
                        QStringLiteral("Nie można pobrać instalatora SQL Server (HTTP %d %s)."),
                        {static_cast<int>(status), state.StatusText});
                } else {
                    QString moveError;
                    done = MoveReplacing(partName, AFileName, moveError);
                    if (!done)
                        AError =
                            QStringLiteral("Nie można pobrać instalatora SQL Server: ") + moveError;
                }
            }
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            bool cancelled = false;
            // The callback may itself be what raised, and could raise again here; the answer then
            // counts as not cancelled and the first exception gives the text.
            try {
                cancelled = IsCancelled(ACancelled);
            } catch (...) {
                cancelled = false;
            }
            AError = cancelled ? DownloadCancelled
                               : QStringLiteral("Nie można pobrać instalatora SQL Server: ")
                                     + TAppGuard::ErrorText(error);
        }
    }
    if (!done)
        QFile::remove(partName);
    return done;
}

// A valid signature is not enough: it must also come from the expected publisher, because anyone
// can sign a file with a certificate of their own. The cases are told apart in order: no file, no
// signature, a signature that does not verify, another publisher.
bool VerifyInstallerSignature(const QString &AFile, QString &AError)
{
    AError.clear();
    const QFileInfo info(AFile);
    if (!info.isFile()) {
        AError = Format(QStringLiteral("Nie znaleziono pliku %s."), {info.absoluteFilePath()});
        return false;
    }
    const TAuthenticodeCheck check = IAuthenticode::Current().Verify(info.absoluteFilePath());
    if (check.Status == IAuthenticode::NoSignature) {
        AError = Format(QStringLiteral("Plik %s nie ma podpisu cyfrowego."), {info.fileName()});
        return false;
    }
    if (check.Status != 0) {
        AError = Format(QStringLiteral("Nieprawidłowy podpis cyfrowy pliku %s (kod 0x%.8X)."),
                        {info.fileName(), check.Status});
        return false;
    }
    const QString organisation = check.Organisation.trimmed();
    if (organisation.compare(SqlServerExpectedPublisher, Qt::CaseInsensitive) != 0) {
        AError = Format(QStringLiteral("Plik %s nie jest podpisany przez %s (wydawca: %s)."),
                        {info.fileName(), SqlServerExpectedPublisher,
                         organisation.isEmpty() ? QStringLiteral("nieznany") : organisation});
        return false;
    }
    return true;
}

// True means that the process ran to its end, not that it succeeded; the caller must look at
// AExitCode. False means that it did not start or was stopped, with the reason in AError. An empty
// AContinue waits without limit and offers no way to stop.
bool RunAndWait(const QString &AFile, const QString &AParameters, const QString &AVerb,
                quint64 AParentWindow, TProcessShow AShow, const TSqlServerSetupContinue &AContinue,
                std::uint32_t &AExitCode, QString &AError)
{
    AError.clear();
    AExitCode = 0;
    TProcessStart start =
        IProcessStarter::Current().Start(AFile, AParameters, AVerb, AParentWindow, AShow);
    if (!start.Started) {
        // At this point the code means that the user declined the request for administrator
        // rights, which deserves a clearer text than a failed start.
        if (start.ErrorCode == IProcessStarter::ErrorCancelled)
            AError =
                QStringLiteral("Nie udzielono uprawnień administratora - instalację przerwano.");
        else
            AError = Format(QStringLiteral("Nie można uruchomić %s: %s"), {AFile, start.ErrorText});
        return false;
    }
    if (!start.Process) {
        AError = Format(QStringLiteral("Nie można uruchomić %s."), {AFile});
        return false;
    }
    // The reference points into start, which therefore has to live until the loop is left.
    IStartedProcess &process = *start.Process;
    for (;;) {
        std::uint32_t exitCode = 0;
        // Waiting in slices gives AContinue a turn about twice a second, which serves both
        // progress and cancel.
        if (process.WaitFor(WaitSliceMs, exitCode)) {
            AExitCode = exitCode;
            return true;
        }
        bool goOn = true;
        try {
            goOn = !AContinue || AContinue();
        } catch (...) {
            // The process is stopped before the exception goes on; otherwise it would run on with
            // nobody waiting for it.
            process.Terminate(IProcessStarter::ErrorCancelled);
            throw;
        }
        if (!goOn) {
            process.Terminate(IProcessStarter::ErrorCancelled);
            AError = QStringLiteral("Przerwano.");
            return false;
        }
    }
}

// Gives the total size in bytes of the files in the folder and below it, or 0 for a missing
// folder. Symbolic links are left out. DownloadSetupPackage uses it to measure the progress of a
// separate process that reports none.
qint64 FolderSize(const QString &AFolder)
{
    qint64 total = 0;
    if (AFolder.isEmpty() || !QFileInfo(AFolder).isDir())
        return 0;
    QDirIterator it(AFolder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

void DeleteIfExists(const QString &AFileName)
{
    if (AFileName.isEmpty())
        return;
    const QFileInfo info(AFileName);
    // exists() follows a link to its target and says no for a broken one, so the link itself is
    // tested too and can still be removed.
    if (!info.exists() && !info.isSymLink())
        return;
    QFile file(AFileName);
    if (!file.remove())
        throw EOSError(Format(QStringLiteral("Nie można usunąć pliku %s: %s"),
                              {AFileName, file.errorString()}));
}

// Works in two stages: it fetches the small web installer, then runs it to fetch the real package.
// The work folder must exist. An empty result comes with AError, while failures to create a folder
// or move the package are raised. The signature of the package is left to the caller; only the web
// installer is checked here.
QString DownloadSetupPackage(const TSqlServerSetupOptions &AOptions,
                             const TSqlServerSetupProgress &AProgress,
                             const TSqlServerSetupCancelled &ACancelled, QString &AError)
{
    AError.clear();
    const QDir work(AOptions.WorkDirectory);
    const QString webInstaller = work.filePath(SqlServerWebInstallerName);
    if (!DownloadFile(SqlServerWebInstallerUrl(), webInstaller, AProgress, ACancelled, AError))
        return QString();
    // This has to come before RunAndWait, which executes the file.
    if (!VerifyInstallerSignature(webInstaller, AError))
        return QString();
    const QString media = work.filePath(DownloadFolderName);
    if (!QDir().mkpath(media))
        throw EOSError(Format(QStringLiteral("Nie można utworzyć katalogu \"%s\"."), {media}));
    Report(AProgress, QStringLiteral("Pobieranie SQL Server 2022 Express (ok. 250 MB)..."), -1,
           true);
    // Called between the wait slices of RunAndWait: it reports the size of the folder so far and
    // answers whether to go on.
    const auto proceed = [&]() {
        Report(AProgress,
               Format(QStringLiteral("Pobieranie SQL Server 2022 Express: %.0f MB..."),
                      {static_cast<double>(FolderSize(media)) / BytesPerMegabyte}),
               -1, true);
        return !IsCancelled(ACancelled);
    };
    std::uint32_t exitCode = 0;
    const QString parameters = Format(
        QStringLiteral("/ACTION=Download /MEDIAPATH=\"%s\" /MEDIATYPE=Core /LANGUAGE=en-US /QUIET"),
        {QDir::toNativeSeparators(media)});
    if (!RunAndWait(webInstaller, parameters, QString(), AOptions.ParentWindow,
                    TProcessShow::Hidden, proceed, exitCode, AError)) {
        // RunAndWait knows only that it was stopped; its general text is replaced with the one for
        // a download.
        if (IsCancelled(ACancelled))
            AError = DownloadCancelled;
        return QString();
    }
    // The package's presence decides, not the exit code, which only goes into the message. The
    // search covers subfolders, as the installer may choose its own layout below the folder.
    QString found;
    QDirIterator it(media, {SqlServerSetupPackageName}, QDir::Files, QDirIterator::Subdirectories);
    if (it.hasNext())
        found = it.next();
    if (found.isEmpty()) {
        AError = Format(
            QStringLiteral(
                "Instalator internetowy nie pobrał pakietu %s (kod 0x%.8X). Sprawdź połączenie z internetem lub umieść plik %s obok programu."),
            {SqlServerSetupPackageName, exitCode, SqlServerSetupPackageName});
        return QString();
    }
    // The package moves up to the work folder, where DefaultSetupOptions and
    // InstallSqlServerExpress look, so an attempt that fails later does not need a second
    // download.
    const QString package = work.filePath(SqlServerSetupPackageName);
    QString moveError;
    if (!MoveReplacing(found, package, moveError))
        throw EOSError(moveError);
    QDir(media).removeRecursively();
    DeleteIfExists(webInstaller);
    return package;
}

// Runs the whole installation on the calling thread and reports through the result; exceptions
// from the steps become its message. Success needs both a good setup code and an instance that is
// really registered. The order matters: input is checked before anything is written, the package's
// signature before it runs, and the log is read before its folder is deleted.
TSqlServerSetupResult InstallSqlServerExpress(const TSqlServerSetupOptions &AOptions,
                                              const TSqlServerSetupProgress &AProgress,
                                              const TSqlServerSetupCancelled &ACancelled)
{
    TSqlServerSetupResult result;
    try {
        result.LogFolder = SetupLogFolder();
        QString error;
        // The first check that fails ends the chain, so error holds its text and not that of a
        // later one.
        if (!CheckOperatingSystem(error) || !ValidateInstanceName(AOptions.InstanceName, error)
            || !ValidateSaPassword(AOptions.SaPassword, error)) {
            result.Message = error;
            return result;
        }
        if (TStringUtils::Trim(AOptions.SysAdminAccount).isEmpty()) {
            result.Message = QStringLiteral("Nie ustalono konta Windows administratora serwera.");
            return result;
        }
        // An existing instance counts as success and nothing is changed on it; the password and
        // the other options are not applied.
        if (IsInstanceInstalled(AOptions.InstanceName)) {
            result.Success = true;
            result.AlreadyInstalled = true;
            result.Message =
                Format(QStringLiteral("Instancja SQL Server %s jest już zainstalowana."),
                       {AOptions.InstanceName});
            return result;
        }

        const QString work = AOptions.WorkDirectory;
        if (!QDir().mkpath(work))
            throw EOSError(Format(QStringLiteral("Nie można utworzyć katalogu \"%s\"."), {work}));

        QString package;
        const QString workPackage = QDir(work).filePath(SqlServerSetupPackageName);
        // The chosen file comes first, then a package already in the work folder, and a download
        // is the last resort. A chosen path that no longer exists is passed over without an error.
        if (!AOptions.SetupFile.isEmpty() && QFileInfo(AOptions.SetupFile).isFile())
            package = AOptions.SetupFile;
        else if (QFileInfo(workPackage).isFile())
            package = workPackage;
        else
            package = DownloadSetupPackage(AOptions, AProgress, ACancelled, error);
        if (package.isEmpty()) {
            result.Message = error;
            return result;
        }
        package = QFileInfo(package).absoluteFilePath();
        // Decides whether the package may be deleted at the end. The place counts, not the origin,
        // so a SetupFile inside the work folder is treated like a download.
        const bool packageInWork = WithoutTrailingSeparator(QFileInfo(package).absolutePath())
                                       .compare(WithoutTrailingSeparator(work), Qt::CaseInsensitive)
                                   == 0;

        Report(AProgress, QStringLiteral("Sprawdzanie podpisu cyfrowego instalatora..."), -1, true);
        // Checked for all three origins, because the package is about to run with administrator
        // rights.
        if (!VerifyInstallerSignature(package, error)) {
            result.Message = error;
            return result;
        }
        // The last moment for a cancel: from here on the batch runs without a continue callback
        // and the progress is reported as not cancellable.
        if (IsCancelled(ACancelled)) {
            result.Message = QStringLiteral("Instalację przerwano.");
            return result;
        }

        bool batchRan = false;
        std::uint32_t batchCode = 0;
        TInstallLog log;
        {
            // The block limits the life of the file with the password: it is deleted as soon as
            // the batch has ended and the log has been read, on an exception as well.
            const TGeneratedFiles files(work);
            const QString logFile = files.FilePath(LogFileName);
            DeleteIfExists(logFile);
            // The encoder writes no byte-order mark by default, so FF FE is put in front by hand.
            // UTF-16 lets letters outside ASCII in the account or the password reach the setup
            // unchanged.
            QStringEncoder utf16(QStringEncoder::Utf16LE);
            WritePrivateFile(files.FilePath(ConfigurationFileName),
                             QByteArray("\xFF\xFE", 2)
                                 + QByteArray(utf16(BuildSetupConfiguration(AOptions))));
            // Latin-1 loses nothing here, since the batch text is ASCII and the instance name was
            // limited to ASCII above.
            WritePrivateFile(files.FilePath(BatchFileName),
                             BuildSetupBatch(AOptions.InstanceName).toLatin1());
            Report(
                AProgress,
                QStringLiteral(
                    "Instalacja SQL Server 2022 Express (kilka-kilkanaście minut) - potwierdź uprawnienia administratora..."),
                -1, false);
            batchRan = RunAndWait(
                QStringLiteral("cmd.exe"),
                SetupBatchArguments(files.FilePath(BatchFileName), package, AOptions.OpenFirewall),
                QStringLiteral("runas"), AOptions.ParentWindow, TProcessShow::Hidden, {}, batchCode,
                error);
            if (!batchRan) {
                result.Message = error;
            } else {
                QFile logData(logFile);
                if (logData.exists() && logData.open(QIODevice::ReadOnly))
                    // The batch writes its log with "echo", which gives plain ASCII; a
                    // byte-order mark says otherwise.
                    log = ParseInstallLog(
                        TStringUtils::DecodeWithByteOrderMark(logData.readAll(), true));
            }
        }
        if (!batchRan)
            return result;

        // Tested before the setup's code because the setup does not run after a failed unpacking;
        // without this branch the batch code would be reported as an error of the setup.
        if (log.Extract.Present && log.Extract.Code != 0) {
            result.ExitCode = static_cast<std::uint32_t>(log.Extract.Code);
            result.Message = Format(
                QStringLiteral(
                    "Nie można rozpakować pakietu %s (kod %d) - plik może być uszkodzony lub brakuje miejsca na dysku."),
                {QFileInfo(package).fileName(), log.Extract.Code});
            return result;
        }
        // The logged code is preferred because it belongs to the setup itself. The batch's own
        // exit code steps in when the log is missing or has no such line.
        const std::uint32_t code =
            log.Setup.Present ? static_cast<std::uint32_t>(log.Setup.Code) : batchCode;
        result.ExitCode = code;
        result.RebootRequired = code == RebootCode;
        // The registration is asked for again, so a setup that ends with 0 but leaves no instance
        // counts as failed. Code 3010 with a registered instance gives both Success and
        // RebootRequired.
        result.Success =
            (code == 0 || code == RebootCode) && IsInstanceInstalled(AOptions.InstanceName);
        result.FirewallConfigured = log.Firewall.Present && log.Firewall.Code == 0;
        result.Message = SetupResultMessage(code, result.LogFolder);
        // The general text stays for a needed restart and for failures with a code. It is replaced
        // when the code is 0, where the instance's registration tells a real success from an empty
        // one.
        if (result.Success && code == 0)
            result.Message = Format(
                QStringLiteral("SQL Server 2022 Express (instancja %s) został zainstalowany."),
                {AOptions.InstanceName});
        if (!result.Success && code == 0)
            result.Message =
                QStringLiteral(
                    "Instalator zakończył pracę, ale instancja SQL Server nie została zarejestrowana. Szczegóły w dzienniku: ")
                + SummaryPath(result.LogFolder);
        // Missing firewall rules add a warning and do not undo the success, since the server still
        // works on this computer.
        if (result.Success && AOptions.OpenFirewall && !result.FirewallConfigured)
            result.Message += QStringLiteral(
                " Nie udało się dodać reguł zapory Windows - połączenia z innych komputerów mogą być blokowane.");
        // A downloaded package is not needed once the instance exists; a package the user
        // chose elsewhere is never touched. A failed deletion leaves the outcome as it is.
        if (result.Success && packageInWork) {
            try {
                DeleteIfExists(package);
            } catch (const EAppError &e) {
                TLogger::Warning(e.Message());
            }
        }
    } catch (...) {
        // Fields filled before the exception, such as LogFolder, keep their values and can still
        // help to find the cause.
        result.Message = InstallFailedPrefix + TAppGuard::ErrorText(std::current_exception());
    }
    return result;
}
