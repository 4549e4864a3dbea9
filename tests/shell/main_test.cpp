#include <shell/uAppStartup.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <cstring>
#include <elf.h>
#include <gtest/gtest.h>
#include <optional>
#include <support/TestSupport.h>

namespace {

QString ReadText(const QString &APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The libraries the executable AFile names for the loader, in their order; empty when the file
// is no 64-bit executable of this machine's kind.
QStringList NeededLibraries(const QString &AFile)
{
    QFile file(AFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray image = file.readAll();
    const auto at = [&image](quint64 AOffset, quint64 ASize) -> const char * {
        return AOffset <= quint64(image.size()) && ASize <= quint64(image.size()) - AOffset
                   ? image.constData() + AOffset
                   : nullptr;
    };
    const auto *header = reinterpret_cast<const Elf64_Ehdr *>(at(0, sizeof(Elf64_Ehdr)));
    if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0
        || header->e_ident[EI_CLASS] != ELFCLASS64)
        return {};
    const auto *segments = reinterpret_cast<const Elf64_Phdr *>(
        at(header->e_phoff, quint64(header->e_phnum) * sizeof(Elf64_Phdr)));
    if (!segments)
        return {};
    // Addresses of the loaded image to places in the file.
    const auto fileOffset = [&](quint64 AAddress) -> std::optional<quint64> {
        for (int i = 0; i < header->e_phnum; ++i) {
            const Elf64_Phdr &segment = segments[i];
            if (segment.p_type == PT_LOAD && AAddress >= segment.p_vaddr
                && AAddress < segment.p_vaddr + segment.p_filesz)
                return AAddress - segment.p_vaddr + segment.p_offset;
        }
        return std::nullopt;
    };
    for (int i = 0; i < header->e_phnum; ++i) {
        if (segments[i].p_type != PT_DYNAMIC)
            continue;
        const auto *entries =
            reinterpret_cast<const Elf64_Dyn *>(at(segments[i].p_offset, segments[i].p_filesz));
        if (!entries)
            return {};
        const quint64 count = segments[i].p_filesz / sizeof(Elf64_Dyn);
        std::optional<quint64> strings;
        for (quint64 e = 0; e < count && entries[e].d_tag != DT_NULL; ++e)
            if (entries[e].d_tag == DT_STRTAB)
                strings = fileOffset(entries[e].d_un.d_ptr);
        if (!strings)
            return {};
        QStringList names;
        for (quint64 e = 0; e < count && entries[e].d_tag != DT_NULL; ++e) {
            if (entries[e].d_tag != DT_NEEDED)
                continue;
            const char *name = at(*strings + entries[e].d_un.d_val, 1);
            if (!name)
                return {};
            names << QString::fromLatin1(name, qstrnlen(name, image.constEnd() - name));
        }
        return names;
    }
    return {};
}

// The loader looks each symbol up library by library in the order the executable names them.
// Nearly every lookup of the start is for the C and C++ runtime or Qt's Core, Gui and Widgets:
// the program names those first, not after the database, compression and cipher libraries.
TEST(ProgramEntry, TheProgramNamesTheLibrariesOfMostLookupsFirst)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own runtimes come first in their builds";
#endif
    const QStringList needed = NeededLibraries(QStringLiteral(KOLVARINA_PROGRAM));
    ASSERT_GE(needed.size(), 5) << needed.join(u' ').toStdString();
    EXPECT_EQ(needed.mid(0, 5),
              QStringList({QStringLiteral("libc.so.6"), QStringLiteral("libstdc++.so.6"),
                           QStringLiteral("libQt6Core.so.6"), QStringLiteral("libQt6Gui.so.6"),
                           QStringLiteral("libQt6Widgets.so.6")}))
        << needed.join(u' ').toStdString();
}

// The program's file carries its version, as the about text and the status bar show it.
TEST(ProgramEntry, ProgramFileCarriesItsVersion)
{
    EXPECT_EQ(TAppStartup::ProgramVersion(QStringLiteral(KOLVARINA_PROGRAM)),
              QStringLiteral(KOLVARINA_VERSION ".0"));
}

// A portable copy in a folder of its own, started on an empty data folder: it starts its log
// there and waits in the first-run question for the user's choice of database.
TEST(ProgramEntry, FirstStartLogsAndAsksForTheDatabase)
{
    TTestFolder folder;
    TTestFolder documents;
    const QString program = folder.FilePath(QStringLiteral("Kolvarina"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KOLVARINA_PROGRAM), program));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {QStringLiteral("ProgramFiles"), QStringLiteral("ProgramW6432"),
                                QStringLiteral("ProgramFiles(x86)")})
        environment.remove(name);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       documents.FilePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DOCUMENTS_DIR"), documents.Path());

    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, {});
    ASSERT_TRUE(process.waitForStarted(30000));
    const QString log = folder.FilePath(QStringLiteral("Kolvarina.log"));
    const QString line =
        QStringLiteral("[INFORMACJA] Uruchomiono program Kolvarina przychodów (katalog danych: ")
        + folder.Path() + QStringLiteral(").");
    QDeadlineTimer deadline(30000);
    while (!ReadText(log).contains(line) && !deadline.hasExpired()
           && process.state() == QProcess::Running)
        QThread::msleep(50);
    EXPECT_THAT(ReadText(log), Includes(line)) << ReadText(log).toStdString();
    // Still running: the first-run question is open.
    QThread::msleep(300);
    EXPECT_EQ(process.state(), QProcess::Running);
    process.kill();
    process.waitForFinished(10000);
    EXPECT_FALSE(QFile::exists(folder.FilePath(QStringLiteral("Kolvarina_Polaczenia.dat"))));
}

} // namespace
