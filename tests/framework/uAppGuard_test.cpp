#include <framework/uAppDataDirectory.h>
#include <framework/uAppError.h>
#include <framework/uAppGuard.h>
#include <framework/uLogger.h>

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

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

// An object whose event handling fails, as a slot or handler of the program might.
class TFailingObject : public QObject
{
public:
    std::function<void()> Throw;

    bool event(QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::User)
            Throw();
        return QObject::event(AEvent);
    }
};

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

TEST_F(AppGuard, AnExceptionThatEscapesAnEventReachesTheProgramsHandler)
{
    QList<TAppCaughtError> caught;
    TAppGuard::UnhandledHandler = [&](const TAppCaughtError &AError) { caught << AError; };
    TFailingObject object;
    object.Throw = [] { throw ECompanyProbe(QStringLiteral("Nie można zapisać firmy.")); };
    QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
    QMetaObject::invokeMethod(
        &object, [] { throw std::out_of_range("index 7"); }, Qt::QueuedConnection);
    QCoreApplication::processEvents();

    ASSERT_EQ(caught.size(), 2);
    EXPECT_EQ(caught[0].ClassName, QStringLiteral("ECompanyProbe"));
    EXPECT_EQ(caught[0].Message, QStringLiteral("Nie można zapisać firmy."));
    EXPECT_EQ(caught[1].ClassName, QStringLiteral("std::out_of_range"));
    EXPECT_EQ(caught[1].Message, QStringLiteral("index 7"));
}

TEST_F(AppGuard, WithoutAHandlerTheErrorIsLogged)
{
    TFailingObject object;
    object.Throw = [] { throw ERegistryException(QStringLiteral("Nie można zapisać ustawień.")); };
    QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    EXPECT_TRUE(LogContent().contains(QStringLiteral(
        "[BŁĄD] Nieobsłużony błąd (ERegistryException): Nie można zapisać ustawień.")))
        << LogContent().toStdString();
}

} // namespace
