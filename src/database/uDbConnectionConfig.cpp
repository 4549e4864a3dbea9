#include "uDbConnectionConfig.h"

#include "uDbOptions.h"

#include <framework/uAppDataDirectory.h>
#include <framework/uFileEncryption.h>
#include <framework/uFormat.h>
#include <framework/uStringUtils.h>
#include <platform/uPlatform.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString ConnectionsSuffix = QStringLiteral("_Polaczenia.dat");
const QString GeneralSection = QStringLiteral("General");
const QString ConnectionPrefix = QStringLiteral("Connection:");
const QString OptionPrefix = QStringLiteral("Option.");
const QString CrLf = QStringLiteral("\r\n");

bool SameText(const QString &A, const QString &B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

struct TIniSection
{
    QString Name;
    QList<QPair<QString, QString>> Values;

    // The first key of that name, as an ordinary INI reader takes duplicates.
    std::optional<QString> Value(const QString &AKey) const
    {
        for (const auto &pair : Values) {
            if (SameText(pair.first, AKey))
                return pair.second;
        }
        return std::nullopt;
    }
};

// A value is written as it is, unless the reader would change it: blanks at either end are
// not part of a value, and a value in double quotes loses its quotes. Such a value is written
// in double quotes, which the reader removes again.
QString EncodeValue(const QString &AValue)
{
    const bool quoted = AValue.size() >= 2 && AValue.startsWith(QLatin1Char('"'))
                        && AValue.endsWith(QLatin1Char('"'));
    if (quoted || TStringUtils::Trim(AValue) != AValue)
        return QLatin1Char('"') + AValue + QLatin1Char('"');
    return AValue;
}

QString Unquoted(const QString &AText)
{
    if (AText.size() >= 2 && AText.startsWith(QLatin1Char('"')) && AText.endsWith(QLatin1Char('"')))
        return AText.mid(1, AText.size() - 2);
    return AText;
}

QString DecodeValue(const QString &ARaw)
{
    return Unquoted(TStringUtils::Trim(ARaw));
}

QList<TIniSection> ParseIni(const QString &AText)
{
    QList<TIniSection> sections;
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    const QStringList lines = AText.split(lineBreak);
    for (const QString &rawLine : lines) {
        const QString line = TStringUtils::Trim(rawLine);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            sections.append({TStringUtils::Trim(line.mid(1, line.size() - 2)), {}});
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0 || sections.isEmpty())
            continue;
        sections.last().Values.append(
            {TStringUtils::Trim(line.left(equals)), DecodeValue(line.mid(equals + 1))});
    }
    return sections;
}

void CheckWritable(const QString &AConnection, const QString &AKey, const QString &AValue)
{
    if (AValue.contains(QLatin1Char('\r')) || AValue.contains(QLatin1Char('\n')))
        throw EDbConnectionConfig(Format(
            QStringLiteral(
                "Połączenie \"%s\": wartość %s zawiera znak końca wiersza i nie może zostać zapisana."),
            {AConnection, AKey}));
}

void AppendValue(QString &AText, const QString &AConnection, const QString &AKey,
                 const QString &AValue)
{
    CheckWritable(AConnection, AKey, AValue);
    AText += AKey + QLatin1Char('=') + EncodeValue(AValue) + CrLf;
}

QString SaveError(const QString &AFileName, int AErrorCode)
{
    return Format(QStringLiteral("Nie można zapisać pliku \"%s\": %s"),
                  {AFileName, TPlatform::SystemErrorText(AErrorCode)});
}

// Writes the whole buffer and flushes it to the disk before the file is closed, so that the
// rename that follows never publishes a file whose contents are still in the cache.
bool WriteAndSync(int AFile, const QByteArray &AData)
{
    qsizetype written = 0;
    while (written < AData.size()) {
        const ssize_t n = ::write(AFile, AData.constData() + written,
                                  static_cast<size_t>(AData.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        written += n;
    }
    return ::fsync(AFile) == 0;
}

// The common folder of the program's data, shared by every user of the computer who belongs
// to the program's group.
bool IsInCommonFolder(const QString &ADirectory)
{
    const QString common = QFileInfo(TAppDataDirectory::CommonRoot()).canonicalFilePath();
    const QString folder =
        QFileInfo(ADirectory.isEmpty() ? QStringLiteral(".") : ADirectory).canonicalFilePath();
    return !common.isEmpty() && !folder.isEmpty()
           && (folder == common || folder.startsWith(common + QLatin1Char('/')));
}

// The name of a save's temporary file: the target, a dot, twelve hexadecimal digits, ".tmp".
bool IsTemporaryOf(const QString &AName, const QString &ATarget)
{
    static const QRegularExpression suffix(QStringLiteral("\\A\\.[0-9a-f]{12}\\.tmp\\z"));
    return AName.size() == ATarget.size() + 17 && AName.startsWith(ATarget)
           && suffix.match(QStringView(AName).mid(ATarget.size())).hasMatch();
}

// A save holds a lock on its temporary file until the file has its final name, so one that
// can be locked was left by a save that was killed. Best effort: what cannot be removed stays.
void RemoveStaleTemporaries(const QString &AFileName)
{
    const QFileInfo target(AFileName);
    const QDir folder = target.dir();
    const QStringList names = folder.entryList({target.fileName() + QStringLiteral(".*.tmp")},
                                               QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (!IsTemporaryOf(name, target.fileName()))
            continue;
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        const int file = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (file < 0)
            continue;
        struct stat opened = {};
        struct stat named = {};
        if (::flock(file, LOCK_EX | LOCK_NB) == 0 && ::fstat(file, &opened) == 0
            && ::lstat(path.constData(), &named) == 0 && S_ISREG(opened.st_mode)
            && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
            ::unlink(path.constData());
        ::close(file);
    }
}

// Locks a newly made temporary file for its save; False when a cleanup of another program
// removed it between its creation and the lock, and another name must be tried.
bool HoldTemporary(int AFile, const QByteArray &APath)
{
    struct stat opened = {};
    struct stat named = {};
    return ::flock(AFile, LOCK_EX) == 0 && ::fstat(AFile, &opened) == 0
           && ::lstat(APath.constData(), &named) == 0 && opened.st_dev == named.st_dev
           && opened.st_ino == named.st_ino;
}

} // namespace

QString TDbConnectionConfig::FileNameOf(const QString &AExeFileName)
{
    return TAppDataDirectory::ExeBaseName(AExeFileName) + ConnectionsSuffix;
}

QString TDbConnectionConfig::DefaultFileName(const QString &AExeFileName)
{
    return TAppDataDirectory::DataFile(FileNameOf(AExeFileName), AExeFileName);
}

QString TDbConnectionConfig::LocateFile(const QString &AFileName)
{
    const QFileInfo info(AFileName);
    const QString name = info.fileName();
    if (name.size() <= ConnectionsSuffix.size()
        || !name.endsWith(ConnectionsSuffix, Qt::CaseInsensitive))
        return AFileName;
    // The owning program is the executable of the same base name in the same folder; Linux
    // executables carry no extension.
    const QString exe =
        QDir(info.path()).filePath(name.left(name.size() - ConnectionsSuffix.size()));
    const QString found = TAppDataDirectory::FindDataFile(FileNameOf(exe), exe);
    return found.isEmpty() ? AFileName : found;
}

void TDbConnectionConfig::Clear()
{
    FConnections.clear();
    FDefaultName.clear();
}

int TDbConnectionConfig::IndexOf(const QString &AName) const
{
    for (qsizetype i = 0; i < FConnections.size(); ++i) {
        if (SameText(FConnections.at(i).Name, AName))
            return static_cast<int>(i);
    }
    return -1;
}

bool TDbConnectionConfig::Find(const QString &AName, TDbConnectionParams &AParams) const
{
    const int index = IndexOf(AName);
    AParams = index >= 0 ? FConnections.at(index) : TDbConnectionParams();
    return index >= 0;
}

bool TDbConnectionConfig::GetDefault(TDbConnectionParams &AParams) const
{
    if (FDefaultName.isEmpty()) {
        AParams = TDbConnectionParams();
        return false;
    }
    return Find(FDefaultName, AParams);
}

TDbConnectionParams TDbConnectionConfig::GetItem(int AIndex) const
{
    if (AIndex < 0 || AIndex >= FConnections.size())
        throw ERangeError(Format(QStringLiteral("Indeks listy poza zakresem (%d)."), {AIndex}));
    return FConnections.at(AIndex);
}

void TDbConnectionConfig::AddOrUpdate(const TDbConnectionParams &AParams)
{
    if (TStringUtils::Trim(AParams.Name).isEmpty() || AParams.Name.contains(QLatin1Char('['))
        || AParams.Name.contains(QLatin1Char(']')))
        throw EDbConnectionConfig(Format(
            QStringLiteral(
                "Nieprawidłowa nazwa połączenia \"%s\". Nazwa nie może być pusta ani zawierać znaków [ ]."),
            {AParams.Name}));
    const int index = IndexOf(AParams.Name);
    if (index >= 0)
        FConnections[index] = AParams;
    else
        FConnections.append(AParams);
    if (FDefaultName.isEmpty())
        FDefaultName = AParams.Name;
}

void TDbConnectionConfig::Delete(const QString &AName)
{
    const int index = IndexOf(AName);
    if (index < 0)
        return;
    FConnections.removeAt(index);
    if (SameText(FDefaultName, AName))
        FDefaultName = FConnections.isEmpty() ? QString() : FConnections.first().Name;
}

void TDbConnectionConfig::GetNames(QStringList &AList) const
{
    AList.clear();
    for (const TDbConnectionParams &params : FConnections)
        AList.append(params.Name);
}

void TDbConnectionConfig::SetDefaultName(const QString &AValue)
{
    if (AValue.isEmpty()) {
        FDefaultName.clear();
        return;
    }
    const int index = IndexOf(AValue);
    if (index < 0)
        throw EDbConnectionConfig(
            Format(QStringLiteral("Połączenie \"%s\" nie istnieje."), {AValue}));
    FDefaultName = FConnections.at(index).Name;
}

QString TDbConnectionConfig::ToIniText() const
{
    QString text = QLatin1Char('[') + GeneralSection + QLatin1Char(']') + CrLf;
    AppendValue(text, FDefaultName, QStringLiteral("Default"), FDefaultName);
    text += CrLf;
    for (const TDbConnectionParams &params : FConnections) {
        // A name may begin or end with blanks, which the reader drops around a section name:
        // such a name goes into the section line quoted, as a value does.
        CheckWritable(params.Name, QStringLiteral("Name"), params.Name);
        text += QLatin1Char('[') + ConnectionPrefix + EncodeValue(params.Name) + QLatin1Char(']')
                + CrLf;
        AppendValue(text, params.Name, QStringLiteral("Provider"), params.Provider);
        AppendValue(text, params.Name, QStringLiteral("Server"), params.Server);
        AppendValue(text, params.Name, QStringLiteral("Port"), QString::number(params.Port));
        AppendValue(text, params.Name, QStringLiteral("Database"), params.Database);
        AppendValue(text, params.Name, QStringLiteral("UserName"), params.UserName);
        AppendValue(text, params.Name, QStringLiteral("Password"), params.Password);
        AppendValue(text, params.Name, QStringLiteral("WindowsAuthentication"),
                    params.WindowsAuthentication ? QStringLiteral("1") : QStringLiteral("0"));
        const TDbOptions options = TDbOptions::FromText(params.SpecificOptions);
        for (const TDbOptions::TOption &option : options.Items()) {
            if (option.Name.isEmpty())
                continue;
            AppendValue(text, params.Name, OptionPrefix + option.Name, option.Value);
        }
        text += CrLf;
    }
    return text;
}

void TDbConnectionConfig::LoadFromIniText(const QString &AText)
{
    Clear();
    const QList<TIniSection> sections = ParseIni(AText);
    QString defaultName;
    bool defaultRead = false;
    for (const TIniSection &section : sections) {
        if (SameText(section.Name, GeneralSection)) {
            if (!defaultRead) {
                if (const auto value = section.Value(QStringLiteral("Default"))) {
                    defaultName = *value;
                    defaultRead = true;
                }
            }
            continue;
        }
        if (!section.Name.startsWith(ConnectionPrefix, Qt::CaseInsensitive))
            continue;
        TDbConnectionParams params;
        params.Name = Unquoted(section.Name.mid(ConnectionPrefix.size()));
        if (IndexOf(params.Name) >= 0)
            continue;
        params.Provider = section.Value(QStringLiteral("Provider")).value_or(QString());
        params.Server = section.Value(QStringLiteral("Server")).value_or(QString());
        bool portOk = false;
        const int port = section.Value(QStringLiteral("Port")).value_or(QString()).toInt(&portOk);
        params.Port = portOk ? port : 0;
        params.Database = section.Value(QStringLiteral("Database")).value_or(QString());
        params.UserName = section.Value(QStringLiteral("UserName")).value_or(QString());
        params.Password = section.Value(QStringLiteral("Password")).value_or(QString());
        bool authOk = false;
        const int auth = section.Value(QStringLiteral("WindowsAuthentication"))
                             .value_or(QString())
                             .toInt(&authOk);
        params.WindowsAuthentication = authOk
                                           ? auth != 0
                                           : SameText(params.Provider, QStringLiteral("SQL Server"))
                                                 && params.UserName.isEmpty();
        QStringList seenOptions;
        for (const auto &pair : section.Values) {
            if (!pair.first.startsWith(OptionPrefix, Qt::CaseInsensitive))
                continue;
            const QString name = pair.first.mid(OptionPrefix.size());
            if (seenOptions.contains(name, Qt::CaseInsensitive))
                continue;
            seenOptions.append(name);
            params.SpecificOptions += name + QLatin1Char('=') + pair.second + CrLf;
        }
        FConnections.append(params);
    }
    const int index = defaultName.isEmpty() ? -1 : IndexOf(defaultName);
    if (index >= 0)
        FDefaultName = FConnections.at(index).Name;
    else if (!FConnections.isEmpty())
        FDefaultName = FConnections.first().Name;
}

void TDbConnectionConfig::LoadFromFile(const QString &AFileName)
{
    Clear();
    if (!QFileInfo::exists(AFileName))
        return;
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EDbConnectionConfig(Format(QStringLiteral("Nie można odczytać pliku \"%s\": %s"),
                                         {AFileName, file.errorString()}));
    QByteArray bytes = file.readAll();
    file.close();
    if (TFileEncryption::IsEncrypted(bytes))
        bytes = TFileEncryption::Decrypt(bytes);
    LoadFromIniText(TStringUtils::DecodeWithByteOrderMark(bytes, false));
}

void TDbConnectionConfig::SaveToFile(const QString &AFileName) const
{
    const QString directory = QFileInfo(AFileName).path();
    if (!directory.isEmpty() && !QDir().mkpath(directory))
        throw EDbConnectionConfig(
            Format(QStringLiteral("Nie można utworzyć katalogu \"%s\"."), {directory}));
    const QByteArray data = TFileEncryption::Encrypt(ToIniText().toUtf8());

    // A name of its own for the temporary file: two programs saving at once must not write
    // into one file that one of them then publishes half-done.
    RemoveStaleTemporaries(AFileName);
    const QByteArray target = QFile::encodeName(AFileName);
    QByteArray temporary;
    int file = -1;
    for (int attempt = 0; attempt < 100 && file < 0; ++attempt) {
        temporary = target + '.' + TFileEncryption::RandomBytes(6).toHex() + ".tmp";
        file = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (file < 0 && errno != EEXIST)
            break;
        if (file >= 0 && !HoldTemporary(file, temporary)) {
            ::close(file);
            file = -1;
            errno = EEXIST;
        }
    }
    if (file < 0)
        throw EDbConnectionConfig(SaveError(AFileName, errno));
    // The file holds passwords that any copy of the program can decrypt, so only its owner
    // reads it, or in the common folder the program's group, whose other users of the computer
    // share the connections. A saved file keeps the owner and group rights of the old one, but
    // never rights for everyone else.
    struct stat existing = {};
    if (::stat(target.constData(), &existing) == 0) {
        ::fchmod(file, existing.st_mode & 0660);
    } else if (IsInCommonFolder(directory)) {
        struct stat folder = {};
        if (::stat(QFile::encodeName(directory).constData(), &folder) == 0)
            (void)::fchown(file, static_cast<uid_t>(-1), folder.st_gid);
        ::fchmod(file, 0660);
    }
    if (!WriteAndSync(file, data)) {
        const int error = errno;
        ::close(file);
        ::unlink(temporary.constData());
        throw EDbConnectionConfig(SaveError(AFileName, error));
    }
    if (::close(file) != 0 || ::rename(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        throw EDbConnectionConfig(SaveError(AFileName, error));
    }
    // The rename itself is on the disk only when the folder is flushed too.
    const int folder =
        ::open(QFile::encodeName(directory.isEmpty() ? QStringLiteral(".") : directory).constData(),
               O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}
