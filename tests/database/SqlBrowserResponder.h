/*
 * Answers SQL Server Browser requests over UDP on the loopback address. The constructor binds a
 * socket and starts a thread that sends the prepared replies to whoever asked; the destructor
 * stops and joins it. BrowserReply builds a datagram in the form such a reply has, and the test
 * reads the port and the request count while the thread runs.
 */
#pragma once

#include <QByteArray>
#include <QList>

#include <arpa/inet.h>
#include <atomic>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// One reply datagram of a SQL Server Browser with the given text.
inline QByteArray BrowserReply(const QByteArray &AText)
{
    // A marker byte, the text's length as two bytes with the low one first, then the text: 300
    // bytes give 05 2C 01 before the text. Two bytes can hold a length up to 65535.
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
        // The address was bound with port 0, which lets the system pick a free port; the chosen
        // one has to be read back.
        socklen_t length = sizeof(address);
        ::getsockname(FSocket, reinterpret_cast<sockaddr *>(&address), &length);
        FPort = ntohs(address.sin_port);
        // Started last, because Serve uses the socket at once.
        FThread = std::thread([this] { Serve(); });
    }

    ~TBrowserResponder()
    {
        // Serve sees the flag after at most one poll timeout when idle. The socket is closed only
        // after the join, so the thread never polls a closed descriptor.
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
            // Only the single byte 02 is a request here. The buffer is larger than that so that a
            // longer datagram shows a length other than 1 and is ignored, uncounted.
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
    // Atomic because the destructor writes the flag and the test reads the counter while the
    // thread is running.
    std::atomic<bool> FStop{false};
    std::atomic<int> FRequests{0};
    std::thread FThread;
};
