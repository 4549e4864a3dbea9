/*
 * Makes a folder exist, checks what really stands at the path and only then narrows its mode to
 * the owner, while the path helper just builds a name and creates nothing.
 */
#include "uAppPrivateFolder.h"

#include <framework/uAppError.h>
#include <framework/uFormat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

void TAppPrivateFolder::Ensure(const QString &AFolder)
{
    if (!QDir().mkpath(AFolder))
        throw EAppError(Format(QStringLiteral("Nie można utworzyć katalogu %s."), {AFolder}));
    const QFileInfo info(AFolder);
    // mkpath also succeeds when the folder already exists, so its owner is compared with the
    // effective user; isDir follows links, hence the separate link test.
    if (info.isSymLink() || !info.isDir() || info.ownerId() != static_cast<uint>(geteuid()))
        throw EAppError(
            Format(QStringLiteral("Katalog %s nie należy do bieżącego użytkownika."), {AFolder}));
    if (!QFile::setPermissions(AFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                            | QFileDevice::ExeOwner))
        throw EAppError(
            Format(QStringLiteral("Nie można ustawić uprawnień katalogu %s."), {AFolder}));
}

QString TAppPrivateFolder::InUserCache(const QString &AName)
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("QVR Software/") + AName);
}
