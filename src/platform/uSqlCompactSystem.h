#pragma once

#include <QString>

#include <cstdint>

// The services of the operating system behind the SQL Server Compact provider: its
// system-wide registration, the activation context through which a private copy beside the
// program is used without registration, and the provider's data-source administration that
// creates database files. Only Windows has them; the answer of this system is that they do not
// exist, so the provider stays unusable, as on a Windows computer without it.
class ISqlCompactSystem
{
public:
    virtual ~ISqlCompactSystem() = default;

    virtual bool IsProviderRegistered() = 0;
    // Creates the process's activation context from a manifest; False and the system's text.
    virtual bool CreateActivationContext(const QString &AManifest, const QString &AFolder,
                                         QString &ASystemText) = 0;
    // Activates that context on the calling thread; False and the system's text.
    virtual bool ActivateContext(QString &ASystemText) = 0;
    // Asks the provider to create an empty database file; the provider's result code, 0 on
    // success. AProviderStarted is False when the provider object could not be created.
    virtual std::uint32_t CreateDataSource(const QString &AFullPath, int ALcid,
                                           bool &AProviderStarted) = 0;

    static ISqlCompactSystem &Current();
    // Replaces the system for tests; nullptr restores the real one.
    static void SetCurrentForTests(ISqlCompactSystem *ASystem);
};
