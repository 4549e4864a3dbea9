/*
 * Asks the network and this computer for SQL Server instances over UDP and turns the answers into
 * connection names. ListSqlServerInstances sends the same one-byte request twice from one socket,
 * then hands each received datagram to ParseSqlBrowserResponse until the time is up. The parser
 * checks the header, decodes the text and inserts each name at its sorted place. Names gather in a
 * local list and reach the caller's list only at the end.
 */
#include "uSqlServerBrowser.h"

#include <framework/uFormat.h>

#include <QElapsedTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr char RequestAllInstances = 0x02;
constexpr unsigned char ServerResponse = 0x05;
// The length field of a UDP datagram holds at most 65535, so no answer is cut short by the buffer.
constexpr int ReceiveBufferSize = 65535;

// The answer's text is in the ANSI code page of the answering Windows computer; Polish
// systems use Windows-1250. Its upper half, 0x80 to 0xFF; 0 marks an unused code.
constexpr std::array<char16_t, 128> Cp1250High = {
    0x20AC, 0,      0x201A, 0,      0x201E, 0x2026, 0x2020, 0x2021, 0,      0x2030, 0x0160, 0x2039,
    0x015A, 0x0164, 0x017D, 0x0179, 0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0,      0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141,
    0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB,
    0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
    0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB,
    0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9};

// Each byte gives exactly one character: codes below 0x80 are ASCII, the others index the table at
// byte - 0x80, and an unused code becomes the replacement character instead of a null.
QString DecodeAnsi(const char *AData, qsizetype ASize)
{
    QString text;
    text.reserve(ASize);
    for (qsizetype i = 0; i < ASize; ++i) {
        const unsigned char byte = static_cast<unsigned char>(AData[i]);
        if (byte < 0x80) {
            text += QChar(static_cast<char16_t>(byte));
            continue;
        }
        const char16_t code = Cp1250High[byte - 0x80];
        text += code ? QChar(code) : QChar(QChar::ReplacementCharacter);
    }
    return text;
}

bool LessNoCase(const QString &A, const QString &B)
{
    return A.compare(B, Qt::CaseInsensitive) < 0;
}

// Inserts a name at its sorted place; False when the list has it already in any case.
bool InsertSorted(QStringList &AList, const QString &AName)
{
    // The binary search needs a list already sorted by LessNoCase. It stops at the first name that
    // is not less, which is either the duplicate or the place to insert. Of two spellings that
    // differ only in case, the one inserted first stays.
    const auto place = std::lower_bound(AList.begin(), AList.end(), AName, LessNoCase);
    if (place != AList.end() && place->compare(AName, Qt::CaseInsensitive) == 0)
        return false;
    AList.insert(place, AName);
    return true;
}

// Owns the socket's descriptor; copying is disabled because two owners would close the same
// descriptor. The constructor does not raise, so the handle must be tested for a negative value
// before use.
class TSocket
{
public:
    TSocket()
        : FHandle(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {}
    ~TSocket()
    {
        if (FHandle >= 0)
            ::close(FHandle);
    }
    TSocket(const TSocket &) = delete;
    TSocket &operator=(const TSocket &) = delete;
    int Handle() const { return FHandle; }

private:
    int FHandle = -1;
};

// AAddress is expected in network byte order, APort in the computer's own order. On False errno
// still holds the cause and must be read before another system call changes it.
bool SendRequest(int ASocket, in_addr_t AAddress, std::uint16_t APort)
{
    sockaddr_in target = {};
    target.sin_family = AF_INET;
    target.sin_port = htons(APort);
    target.sin_addr.s_addr = AAddress;
    const ssize_t sent = ::sendto(ASocket, &RequestAllInstances, 1, 0,
                                  reinterpret_cast<const sockaddr *>(&target), sizeof(target));
    return sent == 1;
}

} // namespace

bool ParseSqlBrowserResponse(const QByteArray &AData, QStringList &AList)
{
    if (AData.size() <= 2 || static_cast<unsigned char>(AData.at(0)) != ServerResponse)
        return false;
    // The length is little-endian: the bytes 2C 01 give 44 + 256 = 300, and the datagram must then
    // hold at least 303 bytes. Bytes beyond the stated length are ignored.
    const qsizetype size =
        static_cast<unsigned char>(AData.at(1)) | (static_cast<unsigned char>(AData.at(2)) << 8);
    if (size == 0 || AData.size() < size + 3)
        return false;
    const QString text = DecodeAnsi(AData.constData() + 3, size);
    bool added = false;
    // A record is a flat row of keys and values. "ServerName;PC1;InstanceName;ERP;;" leaves one
    // record with four fields and gives PC1\ERP.
    const QStringList records = text.split(QStringLiteral(";;"), Qt::SkipEmptyParts);
    for (const QString &record : records) {
        const QStringList fields = record.split(QLatin1Char(';'));
        QString server;
        QString instance;
        // Stepping by two with i + 1 in range drops a last key that has no value.
        for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
            const QString &key = fields.at(i);
            if (key.compare(QStringLiteral("ServerName"), Qt::CaseInsensitive) == 0)
                server = fields.at(i + 1).trimmed();
            else if (key.compare(QStringLiteral("InstanceName"), Qt::CaseInsensitive) == 0)
                instance = fields.at(i + 1).trimmed();
        }
        if (server.isEmpty())
            continue;
        // The default instance is reached by the server's name alone, so its instance name is left
        // out.
        const bool named =
            !instance.isEmpty()
            && instance.compare(QStringLiteral("MSSQLSERVER"), Qt::CaseInsensitive) != 0;
        if (InsertSorted(AList, named ? server + QLatin1Char('\\') + instance : server))
            added = true;
    }
    return added;
}

void ListSqlServerInstances(QStringList &AList, int ATimeoutMs, std::uint16_t APort)
{
    const TSocket socket;
    if (socket.Handle() < 0)
        throw ESqlServerBrowser(
            Format(QStringLiteral("Nie można utworzyć gniazda UDP (błąd %d)."), {errno}));
    // The system refuses to send to the broadcast address unless this option is set on the socket.
    const int enable = 1;
    ::setsockopt(socket.Handle(), SOL_SOCKET, SO_BROADCAST, &enable, sizeof(enable));

    const bool broadcastSent = SendRequest(socket.Handle(), htonl(INADDR_BROADCAST), APort);
    // errno is saved at once because the second send may overwrite it. One successful send is
    // enough to go on, for example when the computer has no network and only the loopback request
    // leaves.
    int lastError = broadcastSent ? 0 : errno;
    const bool localSent = SendRequest(socket.Handle(), htonl(INADDR_LOOPBACK), APort);
    if (!localSent)
        lastError = errno;
    if (!broadcastSent && !localSent)
        throw ESqlServerBrowser(
            Format(QStringLiteral("Nie można wysłać zapytania do SQL Server Browser (błąd %d)."),
                   {lastError}));

    QStringList found;
    QByteArray buffer(ReceiveBufferSize, '\0');
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ATimeoutMs) {
        pollfd wait = {socket.Handle(), POLLIN, 0};
        // The clock is read again and may have passed the limit since the loop's test; a negative
        // timeout would make poll wait without end, hence the clamp to 0. With a limit of 1000 ms
        // and 400 ms gone, poll waits 600 ms.
        const int remaining = static_cast<int>(ATimeoutMs - clock.elapsed());
        const int ready = ::poll(&wait, 1, std::max(remaining, 0));
        // A signal only interrupts the wait, which resumes with the time that remains. A timeout
        // or another error ends the collection and keeps what was found.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t received = ::recv(socket.Handle(), buffer.data(), buffer.size(), 0);
        if (received <= 0)
            continue;
        ParseSqlBrowserResponse(buffer.left(received), found);
    }
    // Names that were already in AList stay in front, unsorted with and not compared to the new
    // ones.
    AList.append(found);
}
