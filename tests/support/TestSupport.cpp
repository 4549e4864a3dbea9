/*
 * Gives a test its own temporary folder, redirects the global settings and key folder there, and
 * prints Qt strings for GoogleTest. The redirections are process-wide, not per object.
 * TTestEnvironment's destructor sets fixed values instead of restoring earlier ones, so one
 * environment must not live inside another.
 */
#include "TestSupport.h"

#include <framework/uAppSettings.h>
#include <framework/uDateUtils.h>
#include <platform/uDataProtection.h>
#include <platform/uPlatform.h>

#include <QDir>

TTestFolder::TTestFolder()
    : FDir(QDir::tempPath() + QStringLiteral("/kolvarina-test-XXXXXX"))
{}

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
        // The unsigned copy keeps bytes from 0x80 up positive, as the range test and the index
        // into the digits need: 0xC5 takes digits 12 and 5 and prints as \xC5.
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
