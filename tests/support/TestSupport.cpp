#include "TestSupport.h"

#include <framework/uAppSettings.h>
#include <framework/uDateUtils.h>
#include <platform/uDataProtection.h>
#include <platform/uPlatform.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

gid_t SharedGroupForTests()
{
    const gid_t own = ::getegid();
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<size_t>(std::max(count, 0)));
    const int read = count > 0 ? ::getgroups(count, groups.data()) : 0;
    for (int i = 0; i < read; ++i)
        if (groups[static_cast<size_t>(i)] != own)
            return groups[static_cast<size_t>(i)];
    if (::geteuid() == 0) {
        ::setgrent();
        gid_t other = own;
        while (const struct group *entry = ::getgrent()) {
            if (entry->gr_gid != own) {
                other = entry->gr_gid;
                break;
            }
        }
        ::endgrent();
        return other;
    }
    return own;
}

} // namespace

TTestFolder::TTestFolder()
    : FDir(QDir::tempPath() + QStringLiteral("/kolvarina-test-XXXXXX"))
{}

TTestGroupFolder::TTestGroupFolder()
    : FGroup(SharedGroupForTests())
{
    const QByteArray path = QFile::encodeName(FFolder.Path());
    FValid = FFolder.IsValid() && ::chown(path.constData(), static_cast<uid_t>(-1), FGroup) == 0
             && ::chmod(path.constData(), S_ISGID | S_IRWXU | S_IRWXG) == 0;
}

TTestUmask::TTestUmask(mode_t AMask)
    : FPrevious(::umask(AMask))
{}

TTestUmask::~TTestUmask()
{
    ::umask(FPrevious);
}

TFileRights FileRights(const QString &APath)
{
    struct stat state = {};
    if (::stat(QFile::encodeName(APath).constData(), &state) != 0)
        return {};
    return {state.st_mode & 07777, state.st_gid};
}

TTestEnvironment::TTestEnvironment()
{
    TAppSettings::SetDirectoryForTests(FSettings.Path());
    TAppSettings::SetReadOnlyForTests(false);
    TDataProtection::SetKeyFolderForTests(FSettings.FilePath(QStringLiteral("klucze")));
}

TTestEnvironment::~TTestEnvironment()
{
    TDataProtection::SetKeyFolderForTests(QString());
    TAppSettings::SetReadOnlyForTests(false);
    TDateUtils::SetClockForTests({});
    TPlatform::ResetOverrides();
}

QString SourcePath(const QString &ARelativePath)
{
    return QDir(QStringLiteral(KOLVARINA_SOURCE_DIR)).filePath(ARelativePath);
}

void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

void PrintTo(const QByteArray &AValue, std::ostream *AOut)
{
    *AOut << '"';
    for (const char c : AValue) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r')
            *AOut << "\\r";
        else if (c == '\n')
            *AOut << "\\n";
        else if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\')
            *AOut << "\\x"
                  << "0123456789ABCDEF"[byte >> 4] << "0123456789ABCDEF"[byte & 15];
        else
            *AOut << c;
    }
    *AOut << '"';
}
