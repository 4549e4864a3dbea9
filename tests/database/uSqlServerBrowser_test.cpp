/*
 * Checks how SQL Server Browser replies become a list of server names, first by parsing datagrams
 * directly and then by querying over UDP. A local responder plays the browser on a port of its
 * own, which is passed to the listing function or set on TdmDatabase for the connection window.
 * Replies add to the caller's list, so the tests also fix how duplicates, earlier entries and
 * order are treated.
 */
#include "SqlBrowserResponder.h"

#include <database/uDatabase.h>
#include <database/uSqlServerBrowser.h>

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Binding to port 0 lets the kernel pick a free port, getsockname reads it back, and closing the
// socket leaves nobody listening there.
std::uint16_t UnusedPort()
{
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(s);
    // The socket address holds the port in network byte order.
    return ntohs(address.sin_port);
}

} // namespace

TEST(SqlServerBrowser, ParsesInstanceNamesFromReplies)
{
    struct TCase
    {
        const char *Name;
        QByteArray Data;
        bool Added;
        const char *List;
    };
    // MSSQLSERVER is the default instance and gives the bare server name. In the third row " X "
    // is trimmed and the result sorted, so B with X and then A become A|B\X. The D after \xD3 is
    // written \x44 because a plain D would be read as another hex digit. Raw replies state their
    // length since they contain zero bytes: 3 header bytes and 16 characters make 19.
    const TCase cases[] = {
        {"default instance",
         BrowserReply(
             "ServerName;PC1;InstanceName;MSSQLSERVER;IsClustered;No;Version;16.0.1000.6;tcp;1433;;"),
         true, "PC1"},
        {"named instance",
         BrowserReply(
             "ServerName;PC1;InstanceName;SQLEXPRESS;IsClustered;No;Version;16.0.1000.6;tcp;1433;;"),
         true, "PC1\\SQLEXPRESS"},
        {"two records, keys in other case",
         BrowserReply("servername;B;instancename; X ;;ServerName;A;;"), true, "A|B\\X"},
        {"record without a server", BrowserReply("InstanceName;SQLEXPRESS;;"), false, ""},
        {"last field without a partner", BrowserReply("ServerName;PC2;InstanceName"), true, "PC2"},
        {"Windows-1250 text",
         BrowserReply("ServerName;SERWER-\xA3\xD3\x44\x8F;InstanceName;KSI\xCA\x47I;;"), true,
         "SERWER-ŁÓDŹ\\KSIĘGI"},
        {"size beyond the datagram", BrowserReply("ServerName;PC1;;").left(10), false, ""},
        {"not a server response", QByteArray("\x04\x05\x00ServerName;PC1;;", 19), false, ""},
        {"empty text", QByteArray("\x05\x00\x00", 3), false, ""},
        {"too short", QByteArray("\x05\x01", 2), false, ""},
    };
    for (const TCase &c : cases) {
        QStringList list;
        EXPECT_EQ(ParseSqlBrowserResponse(c.Data, list), c.Added) << c.Name;
        EXPECT_EQ(list.join(QLatin1Char('|')), QString::fromUtf8(c.List)) << c.Name;
    }

    // One list takes two replies here. Names are compared without case, so the second reply adds
    // nothing, returns false and leaves the first spelling in place.
    QStringList list;
    ParseSqlBrowserResponse(BrowserReply("ServerName;pc1;InstanceName;sqlexpress;;"), list);
    EXPECT_FALSE(
        ParseSqlBrowserResponse(BrowserReply("ServerName;PC1;InstanceName;SQLEXPRESS;;"), list));
    EXPECT_EQ(list, QStringList{QStringLiteral("pc1\\sqlexpress")});
}

TEST(SqlServerBrowser, CollectsTheAnswersOfTheLocalBrowserOnce)
{
    // The middle reply announces 0xFFFF bytes but carries none and must be skipped without ending
    // the collection. The last one repeats a known instance in lower case and adds the default
    // instance.
    const TBrowserResponder responder(
        {BrowserReply("ServerName;PC1;InstanceName;SQLEXPRESS;;"), QByteArray("\x05\xFF\xFF", 3),
         BrowserReply(
             "ServerName;pc1;InstanceName;sqlexpress;;ServerName;PC1;InstanceName;MSSQLSERVER;;")});
    QStringList list{QStringLiteral("wcześniejszy")};
    QElapsedTimer clock;
    clock.start();
    ListSqlServerInstances(list, 400, responder.Port());
    // The call keeps listening after the first answer, because other servers may still reply. The
    // bound is below the 400 ms asked for to allow for timer inaccuracy.
    EXPECT_GE(clock.elapsed(), 300);
    // The entry that was there before stays first; only the new names are in order among
    // themselves.
    EXPECT_EQ(list, (QStringList{QStringLiteral("wcześniejszy"), QStringLiteral("PC1"),
                                 QStringLiteral("PC1\\SQLEXPRESS")}));
    EXPECT_GE(responder.Requests(), 1);
}

TEST(SqlServerBrowser, ReturnsNothingAfterTheTimeWhenNoBrowserAnswers)
{
    QStringList list;
    QElapsedTimer clock;
    clock.start();
    ListSqlServerInstances(list, 300, UnusedPort());
    // Only a lower bound: a loaded machine can make the wait longer, never shorter.
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_TRUE(list.isEmpty());
}

TEST(SqlServerBrowser, FeedsTheServerListOfTheConnectionWindow)
{
    const TBrowserResponder responder(
        {BrowserReply("ServerName;PC2;;ServerName;PC1;InstanceName;SQLEXPRESS;;")});
    // The port is a static setting, so the test puts the standard one back at its end for those
    // that follow.
    TdmDatabase::SetServerListPortForTests(responder.Port());
    QStringList list;
    QString error;
    EXPECT_TRUE(TdmDatabase::GetServerList(QStringLiteral("SQL Server"), list, error))
        << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    // The reply named PC2 first, so this order comes from sorting.
    EXPECT_EQ(list, (QStringList{QStringLiteral("PC1\\SQLEXPRESS"), QStringLiteral("PC2")}));
    TdmDatabase::SetServerListPortForTests(SqlServerBrowserPort);
}
