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

QByteArray Reply(const QByteArray &AText)
{
    QByteArray data;
    data.append(static_cast<char>(0x05));
    data.append(static_cast<char>(AText.size() & 0xFF));
    data.append(static_cast<char>(AText.size() >> 8));
    return data + AText;
}

// A SQL Server Browser on 127.0.0.1 at a port of its own: every request gets the replies.
class TBrowserResponder
{
public:
    explicit TBrowserResponder(QList<QByteArray> AReplies)
        : FReplies(std::move(AReplies))
    {
        FSocket = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FSocket, reinterpret_cast<sockaddr *>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        ::getsockname(FSocket, reinterpret_cast<sockaddr *>(&address), &length);
        FPort = ntohs(address.sin_port);
        FThread = std::thread([this] { Serve(); });
    }

    ~TBrowserResponder()
    {
        FStop = true;
        FThread.join();
        ::close(FSocket);
    }

    std::uint16_t Port() const { return FPort; }
    int Requests() const { return FRequests; }

private:
    void Serve()
    {
        while (!FStop) {
            pollfd wait = {FSocket, POLLIN, 0};
            if (::poll(&wait, 1, 50) <= 0)
                continue;
            char request[16];
            sockaddr_in from = {};
            socklen_t length = sizeof(from);
            const ssize_t n = ::recvfrom(FSocket, request, sizeof(request), 0,
                                         reinterpret_cast<sockaddr *>(&from), &length);
            if (n != 1 || request[0] != 0x02)
                continue;
            ++FRequests;
            for (const QByteArray &reply : FReplies)
                ::sendto(FSocket, reply.constData(), reply.size(), 0,
                         reinterpret_cast<sockaddr *>(&from), length);
        }
    }

    QList<QByteArray> FReplies;
    int FSocket = -1;
    std::uint16_t FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<int> FRequests{0};
    std::thread FThread;
};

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
    const TCase cases[] = {
        {"default instance",
         Reply(
             "ServerName;PC1;InstanceName;MSSQLSERVER;IsClustered;No;Version;16.0.1000.6;tcp;1433;;"),
         true, "PC1"},
        {"named instance",
         Reply(
             "ServerName;PC1;InstanceName;SQLEXPRESS;IsClustered;No;Version;16.0.1000.6;tcp;1433;;"),
         true, "PC1\\SQLEXPRESS"},
        {"two records, keys in other case", Reply("servername;B;instancename; X ;;ServerName;A;;"),
         true, "A|B\\X"},
        {"record without a server", Reply("InstanceName;SQLEXPRESS;;"), false, ""},
        {"last field without a partner", Reply("ServerName;PC2;InstanceName"), true, "PC2"},
        {"Windows-1250 text",
         Reply("ServerName;SERWER-\xA3\xD3\x44\x8F;InstanceName;KSI\xCA\x47I;;"), true,
         "SERWER-ŁÓDŹ\\KSIĘGI"},
        {"size beyond the datagram", Reply("ServerName;PC1;;").left(10), false, ""},
        {"not a server response", QByteArray("\x04\x05\x00ServerName;PC1;;", 19), false, ""},
        {"empty text", QByteArray("\x05\x00\x00", 3), false, ""},
        {"too short", QByteArray("\x05\x01", 2), false, ""},
    };
    for (const TCase &c : cases) {
        QStringList list;
        EXPECT_EQ(ParseSqlBrowserResponse(c.Data, list), c.Added) << c.Name;
        EXPECT_EQ(list.join(QLatin1Char('|')), QString::fromUtf8(c.List)) << c.Name;
    }

    QStringList list;
    ParseSqlBrowserResponse(Reply("ServerName;pc1;InstanceName;sqlexpress;;"), list);
    EXPECT_FALSE(ParseSqlBrowserResponse(Reply("ServerName;PC1;InstanceName;SQLEXPRESS;;"), list));
    EXPECT_EQ(list, QStringList{QStringLiteral("pc1\\sqlexpress")});
}

TEST(SqlServerBrowser, CollectsTheAnswersOfTheLocalBrowserOnce)
{
    const TBrowserResponder responder(
        {Reply("ServerName;PC1;InstanceName;SQLEXPRESS;;"), QByteArray("\x05\xFF\xFF", 3),
         Reply(
             "ServerName;pc1;InstanceName;sqlexpress;;ServerName;PC1;InstanceName;MSSQLSERVER;;")});
    QStringList list{QStringLiteral("wcześniejszy")};
    QElapsedTimer clock;
    clock.start();
    ListSqlServerInstances(list, 400, responder.Port());
    EXPECT_GE(clock.elapsed(), 300);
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
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(list.isEmpty());
}

TEST(SqlServerBrowser, FeedsTheServerListOfTheConnectionWindow)
{
    const TBrowserResponder responder(
        {Reply("ServerName;PC2;;ServerName;PC1;InstanceName;SQLEXPRESS;;")});
    TdmDatabase::SetServerListPortForTests(responder.Port());
    QStringList list;
    QString error;
    EXPECT_TRUE(TdmDatabase::GetServerList(QStringLiteral("SQL Server"), list, error))
        << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(list, (QStringList{QStringLiteral("PC1\\SQLEXPRESS"), QStringLiteral("PC2")}));
    TdmDatabase::SetServerListPortForTests(SqlServerBrowserPort);
}
