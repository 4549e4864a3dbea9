#include <framework/uAppDataDirectory.h>
#include <framework/uAppError.h>
#include <framework/uAppGuard.h>
#include <framework/uLogger.h>

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>
#include <stdexcept>
#include <support/TestSupport.h>

// Outside the anonymous namespace, so that its name reads as a module's exception does.
class ECompanyProbe : public EAppError
{
public:
    using EAppError::EAppError;
};

namespace {

class AppGuard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TAppDataDirectory::SetDataDirectoryOverride(FData.Path());
        TLogger::ResetForTests();
    }
    void TearDown() override
    {
        TAppGuard::UnhandledHandler = nullptr;
        TAppDataDirectory::SetDataDirectoryOverride(QString());
        TLogger::ResetForTests();
    }

    static QString LogContent()
    {
        QFile file(TLogger::FileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    TTestEnvironment FEnvironment;
    TTestFolder FData;
};

TEST_F(AppGuard, GuardSlotReportsTheProgramsOwnErrorsAndHidesTheRest)
{
    QStringList shown;
    const std::function<void(const QString &)> show = [&](const QString &AText) { shown << AText; };
    GuardSlot(show,
              [] { throw ECompanyProbe(QStringLiteral("Firma o tym numerze NIP już istnieje.")); });
    GuardSlot(show, [] { throw std::runtime_error("disk I/O error"); });
    GuardSlot(show, [] { throw 42; });
    GuardSlot(show, [] {});
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Firma o tym numerze NIP już istnieje."),
                                  QStringLiteral("Wystąpił nieoczekiwany błąd."),
                                  QStringLiteral("Wystąpił nieoczekiwany błąd.")}));
    const QString log = LogContent();
    EXPECT_TRUE(
        log.contains(QStringLiteral("Nieobsłużony błąd (std::runtime_error): disk I/O error")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Nieobsłużony błąd (int): "))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("NIP")));
}

} // namespace
