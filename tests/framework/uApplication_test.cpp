/*
 * Exercises what becomes of an exception thrown while Qt delivers an event. Each test queues work
 * on an object that throws and drains the queue with processEvents; the error then reaches the
 * handler installed in TAppGuard or, with none installed, the log. The handler, data directory
 * override and logger are shared state, so the fixture points the directory at its own folder and
 * resets all three afterwards.
 */
#include <framework/uAppDataDirectory.h>
#include <framework/uAppError.h>
#include <framework/uAppGuard.h>
#include <framework/uApplication.h>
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

// An object whose event handling fails, as a slot or handler of the program might.
class TFailingObject : public QObject
{
public:
    // Must be set before a User event arrives, since calling an empty std::function throws
    // std::bad_function_call instead of the intended error.
    std::function<void()> Throw;

    bool event(QEvent *AEvent) override
    {
        // Other events pass straight on; a queued invokeMethod call arrives as a MetaCall event
        // and throws from inside QObject::event.
        if (AEvent->type() == QEvent::User)
            Throw();
        return QObject::event(AEvent);
    }
};

class Application : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TAppDataDirectory::SetDataDirectoryOverride(FData.Path());
        TLogger::ResetForTests();
    }
    void TearDown() override
    {
        // A handler may capture locals of a finished test by reference, so it must not outlive
        // that test.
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

TEST_F(Application, AnExceptionThatEscapesAnEventReachesTheProgramsHandler)
{
    QList<TAppCaughtError> caught;
    TAppGuard::UnhandledHandler = [&](const TAppCaughtError &AError) { caught << AError; };
    TFailingObject object;
    object.Throw = [] { throw ECompanyProbe(QStringLiteral("Nie można zapisać firmy.")); };
    QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
    // Both events have the same receiver and priority, so they are delivered in posting order and
    // caught[1] is this one.
    QMetaObject::invokeMethod(
        &object, [] { throw std::out_of_range("index 7"); }, Qt::QueuedConnection);
    QCoreApplication::processEvents();

    ASSERT_EQ(caught.size(), 2);
    EXPECT_EQ(caught[0].ClassName, QStringLiteral("ECompanyProbe"));
    EXPECT_EQ(caught[0].Message, QStringLiteral("Nie można zapisać firmy."));
    EXPECT_EQ(caught[1].ClassName, QStringLiteral("std::out_of_range"));
    EXPECT_EQ(caught[1].Message, QStringLiteral("index 7"));
}

TEST_F(Application, WithoutAHandlerTheErrorIsLogged)
{
    TFailingObject object;
    object.Throw = [] { throw ERegistryException(QStringLiteral("Nie można zapisać ustawień.")); };
    QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    EXPECT_THAT(LogContent(),
                Includes(QStringLiteral(
                    "[BŁĄD] Nieobsłużony błąd (ERegistryException): Nie można zapisać ustawień.")))
        << LogContent().toStdString();
}

} // namespace
