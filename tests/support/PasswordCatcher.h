/*
 * Listens on a loopback port and serves one client at a time on a thread of its own: it reads the
 * start-up message, asks for the password, keeps the answer and ends with an error, so no login
 * succeeds. A test points its client at serverLine() and reads given() afterwards. The serving
 * thread writes mGiven while the test reads it, so both go through mMutex.
 */
#pragma once
// A listener that speaks just enough of the database server's protocol to
// ask a client for its password in clear, and keeps what each connection
// gives it: a test sees where a stored password would go.
#include <QString>

#include <arpa/inet.h>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tavrel::test {

class PasswordCatcher {
public:
    struct Given {
        QString user;
        std::optional<QString> password;   // none when the client sent none
    };

    PasswordCatcher() {
        mListener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(mListener, reinterpret_cast<sockaddr*>(&at), sizeof at);
        ::listen(mListener, 4);
        // The address was bound with port 0, which lets the system pick a free port; only
        // getsockname tells which one.
        socklen_t length = sizeof at;
        ::getsockname(mListener, reinterpret_cast<sockaddr*>(&at), &length);
        mPort = ntohs(at.sin_port);
        // Started last, when the listener is ready and the members the thread uses are
        // constructed.
        mThread = std::thread([this] { serve(); });
    }
    // Shutting the listener down makes the blocked accept fail, which ends serve(); without that,
    // join() would wait forever.
    ~PasswordCatcher() {
        ::shutdown(mListener, SHUT_RDWR);
        ::close(mListener);
        mThread.join();
    }
    QString serverLine() const { return QStringLiteral("127.0.0.1:%1").arg(mPort); }
    std::vector<Given> given() {
        const std::lock_guard lock(mMutex);
        return mGiven;
    }

private:
    // recv may deliver less than asked, so it repeats until the size is reached; a closed
    // connection or an error gives false.
    static bool readAll(int socket, void* into, std::size_t size) {
        auto* at = static_cast<char*>(into);
        while (size > 0) {
            const ssize_t got = ::recv(socket, at, size, 0);
            if (got <= 0) return false;
            at += got;
            size -= std::size_t(got);
        }
        return true;
    }
    // The length counts its own four bytes: 12 means a body of 8. The upper bound keeps a garbled
    // length from asking for a huge buffer.
    static bool readMessage(int socket, std::string& body) {
        std::uint32_t length = 0;
        if (!readAll(socket, &length, 4)) return false;
        length = ntohl(length);
        if (length < 4 || length > 100000) return false;
        body.resize(length - 4);
        return readAll(socket, body.data(), body.size());
    }
    void serve() {
        for (;;) {
            const int client = ::accept(mListener, nullptr, nullptr);
            if (client < 0) return;
            handle(client);
            ::close(client);
        }
    }
    void handle(int client) {
        std::string body;
        Given given;
        for (;;) {
            if (!readMessage(client, body) || body.size() < 4) return;
            std::uint32_t code = 0;
            std::memcpy(&code, body.data(), 4);
            code = ntohl(code);
            if (code == 80877103 || code == 80877104) {   // encryption asked: none here
                ::send(client, "N", 1, 0);
                // A client that accepts plain text sends its start-up message next on the same
                // connection, so the loop reads again.
                continue;
            }
            // The start-up message: name and value pairs after the version.
            for (std::size_t at = 4; at < body.size() && body[at];) {
                // Names and values each end in a zero byte, and an empty name ends the list. With
                // "user", "bob", at goes from 4 to 9 to 13.
                const std::string name(body.c_str() + at);
                at += name.size() + 1;
                const std::string value(body.c_str() + at);
                at += value.size() + 1;
                if (name == "user") given.user = QString::fromStdString(value);
            }
            break;
        }
        // Kept before the question, so a client that answers nothing has been seen once it is asked.
        std::size_t at = 0;
        {
            const std::lock_guard lock(mMutex);
            // The index finds this entry again once the lock has been released and the password
            // arrives.
            at = mGiven.size();
            mGiven.push_back(given);
        }
        const char askCleartext[] = {'R', 0, 0, 0, 8, 0, 0, 0, 3};
        ::send(client, askCleartext, sizeof askCleartext, 0);
        char type = 0;
        // Unlike the start-up message, this one has a type byte before its length. Any other
        // answer leaves the password without a value.
        if (readAll(client, &type, 1) && type == 'p' && readMessage(client, body)) {
            const std::lock_guard lock(mMutex);
            mGiven[at].password = QString::fromStdString(std::string(body.c_str()));
        }
        static const char refusal[] = "SFATAL\0C28P01\0Mnot here\0";
        // The length counts itself and the refusal with its two closing zeros, but not the type
        // byte: 4 + 25 = 29, in a message of 30 bytes.
        const std::uint32_t length = htonl(std::uint32_t(4 + sizeof refusal));
        std::string error(1, 'E');
        error.append(reinterpret_cast<const char*>(&length), 4);
        error.append(refusal, sizeof refusal);
        ::send(client, error.data(), error.size(), 0);
    }

    int mListener = -1;
    int mPort = 0;
    std::thread mThread;
    std::mutex mMutex;
    std::vector<Given> mGiven;
};

} // namespace tavrel::test
