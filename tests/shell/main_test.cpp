#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

namespace {

QByteArray ReadAll(const QString &APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A portable copy of the program in a folder of its own: its data directory is that folder.
TEST(ProgramEntry, StartsTheLogInTheDataDirectoryAndSaysWhatIsMissing)
{
    TTestFolder folder;
    const QString program = folder.FilePath(QStringLiteral("Kolvarina"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KOLVARINA_PROGRAM), program));
    const QString log = folder.FilePath(QStringLiteral("Kolvarina.log"));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {QStringLiteral("ProgramFiles"), QStringLiteral("ProgramW6432"), QStringLiteral("ProgramFiles(x86)")})
        environment.remove(name);
    for (int run = 1; run <= 2; ++run) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, {});
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()),
                  QStringLiteral("Kolvarina przychodów " KOLVARINA_VERSION ": okno główne programu jeszcze nie istnieje w tej wersji.\nDziennik programu: ") + log + QStringLiteral("\n"));
        EXPECT_EQ(process.readAllStandardError(), QByteArray());
    }

    const QString line = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[INFORMACJA\\] Uruchomiono program Kolvarina przychodów \\(katalog danych: ") + QRegularExpression::escape(folder.Path()) + QStringLiteral("\\)\\.\\r\\n");
    const QRegularExpression twoStarts(QRegularExpression::anchoredPattern(line + line));
    const QByteArray data = ReadAll(log);
    ASSERT_TRUE(data.startsWith("\xEF\xBB\xBF"));
    const QString text = QString::fromUtf8(data.mid(3));
    EXPECT_TRUE(twoStarts.match(text).hasMatch()) << text.toStdString();
}

} // namespace
