/*
 * Checks how exceptions thrown in a slot become text for the user and entries in the log. The
 * fixture points the data directory at its own folder and restarts the logger around its test,
 * which then feeds GuardSlot one exception of each kind and compares the texts shown with the log
 * file. A separate test without the fixture checks the text chosen for an exception on its own.
 */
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
    // The override is in place before the logger starts over, and TearDown keeps the same order.
    void SetUp() override
    {
        TAppDataDirectory::SetDataDirectoryOverride(FData.Path());
        TLogger::ResetForTests();
    }
    void TearDown() override
    {
        // The handler is static, so one left set would outlive its test.
        TAppGuard::UnhandledHandler = nullptr;
        TAppDataDirectory::SetDataDirectoryOverride(QString());
        TLogger::ResetForTests();
    }

    static QString LogContent()
    {
        // A file that can't be opened reads as an empty string, just like an empty log.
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
    // Four calls give three texts: the slot that throws nothing adds none.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Firma o tym numerze NIP już istnieje."),
                                  QStringLiteral("Wystąpił nieoczekiwany błąd."),
                                  QStringLiteral("Wystąpił nieoczekiwany błąd.")}));
    const QString log = LogContent();
    EXPECT_THAT(log,
                Includes(QStringLiteral("Nieobsłużony błąd (std::runtime_error): disk I/O error")))
        << log.toStdString();
    EXPECT_THAT(log, Includes(QStringLiteral("Nieobsłużony błąd (int): "))) << log.toStdString();
    // An absent log would pass this too; the two expectations above prove that there is one.
    EXPECT_THAT(log, testing::Not(Includes(QStringLiteral("NIP"))));
}

// One reading of an exception's text for every message built from it: the program's own
// message as it stands, anything else's what() as UTF-8 (never the locale's 8-bit code page).
TEST(AppGuardErrorText, ReadsEveryKindOfExceptionTheSameWay)
{
    const QString polish = QStringLiteral("Nie można otworzyć pliku „dane.db”: brak dostępu.");
    const struct
    {
        const char *Name;
        std::exception_ptr Error;
        QString Text;
    } cases[] = {
        {"own error", std::make_exception_ptr(ECompanyProbe(polish)), polish},
        {"UTF-8 what()", std::make_exception_ptr(std::runtime_error(polish.toStdString())), polish},
        {"empty what()", std::make_exception_ptr(std::runtime_error("")),
         QStringLiteral("Wystąpił nieoczekiwany błąd.")},
        {"not an exception", std::make_exception_ptr(42),
         QStringLiteral("Wystąpił nieoczekiwany błąd.")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TAppGuard::ErrorText(c.Error), c.Text) << c.Name;
        // Rethrowing reaches the overload taking a reference. The int has no such form, so it ends
        // in the empty handler.
        try {
            std::rethrow_exception(c.Error);
        } catch (const std::exception &e) {
            EXPECT_EQ(TAppGuard::ErrorText(e), c.Text) << c.Name;
        } catch (...) {
        }
    }
}

} // namespace
