#pragma once

#include <framework/uAppError.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

// Lists the SQL Server instances that answer the SQL Server Resolution Protocol: one UDP
// request to the browser port, broadcast and to this computer, and the answers collected for
// a fixed time. Names come in the form a connection needs: the server, or the server, a
// backslash and the instance.

class ESqlServerBrowser : public EAppError
{
public:
    using EAppError::EAppError;
};

constexpr std::uint16_t SqlServerBrowserPort = 1434;

// Appends the names found within ATimeoutMs, sorted without regard to case and without
// duplicates. No answer is no error; raises ESqlServerBrowser when it cannot ask at all.
void ListSqlServerInstances(QStringList &AList, int ATimeoutMs,
                            std::uint16_t APort = SqlServerBrowserPort);
// Adds the names of one answer to AList, which stays sorted without regard to case and
// free of duplicates; True when a name was added.
bool ParseSqlBrowserResponse(const QByteArray &AData, QStringList &AList);
