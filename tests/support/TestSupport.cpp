#include "TestSupport.h"

#include <framework/uAppSettings.h>
#include <framework/uDateUtils.h>
#include <platform/uPlatform.h>

#include <QDir>

TTestFolder::TTestFolder()
    : FDir(QDir::tempPath() + QStringLiteral("/kolvarina-test-XXXXXX"))
{}

TTestEnvironment::TTestEnvironment()
{
    TAppSettings::SetDirectoryForTests(FSettings.Path());
    TAppSettings::SetReadOnlyForTests(false);
}

TTestEnvironment::~TTestEnvironment()
{
    TAppSettings::SetReadOnlyForTests(false);
    TDateUtils::SetClockForTests({});
    TPlatform::ResetOverrides();
}

QString SourcePath(const QString &ARelativePath)
{
    const QByteArray root = qgetenv("KOLVARINA_SOURCE_DIR");
    return QDir(QString::fromLocal8Bit(root)).filePath(ARelativePath);
}
