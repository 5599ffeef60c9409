/*
 * Carries removal messages over a connected Unix socket as length-prefixed JSON. Sending encodes
 * the message, frames it and loops until all bytes are out. Receiving takes the header, checks the
 * length, takes the body, decodes it and compares the nonce last. The descriptor should go through
 * configure() first, since the loops here rely on its time-outs to end a wait on a silent peer.
 */
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <privileged/RemovalTransport.hpp>
#include <sys/socket.h>
#include <sys/time.h>

namespace sorvel::RemovalTransport {

namespace {

PrivilegedRemovalError closed() {
    return PrivilegedRemovalError::failed(std::string(texts::closedOrTimedOut));
}

// The time-out bounds each single recv or send call, not a whole frame.
bool setTimeout(int fd, int option, int seconds) {
    const timeval value{seconds, 0};
    return ::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value) == 0;
}

// Exactly `count` bytes, EINTR retried; any other end is `closed()`.
std::string readBytes(int fd, std::size_t count) {
    std::string buffer(count, '\0');
    std::size_t filled = 0;
    while (filled < count) {
        // Zero means that the peer closed its end, and an expired time-out comes back as -1 with
        // EAGAIN; both leave the frame incomplete and end in closed(). A short read only advances
        // `filled`.
        const ssize_t received = ::recv(fd, buffer.data() + filled, count - filled, 0);
        if (received > 0) {
            filled += static_cast<std::size_t>(received);
        } else if (received < 0 && errno == EINTR) {
            continue;
        } else {
            throw closed();
        }
    }
    return buffer;
}

} // namespace

void configure(int fd, int receiveTimeoutSeconds) {
    if (!setTimeout(fd, SO_RCVTIMEO, receiveTimeoutSeconds) || !setTimeout(fd, SO_SNDTIMEO, 5)) {
        throw PrivilegedRemovalError::failed(std::string(texts::configureFailed));
    }
    static_cast<void>(::fcntl(fd, F_SETFD, FD_CLOEXEC));
}

sockaddr_un address(const std::string& path) {
    sockaddr_un result{};
    if (path.size() > maximumPathBytes || path.find('\0') != std::string::npos) {
        throw PrivilegedRemovalError::unavailable(std::string(texts::pathTooLong));
    }
    result.sun_family = AF_UNIX;
    // The structure starts zeroed and sun_path holds 108 bytes on Linux, so a path of at most 103
    // keeps a NUL after it without one being copied.
    std::memcpy(result.sun_path, path.data(), path.size());
    return result;
}

// The kernel records these credentials when the connection is made, so they do not rest on
// anything the peer sends.
Peer peer(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials || credentials.pid <= 0) {
        throw PrivilegedRemovalError::unsafe(std::string(texts::peerUnverifiable));
    }
    return Peer{credentials.uid, credentials.pid};
}

std::string frame(const std::string& json) {
    if (json.empty() || json.size() > maximumFrameBytes) {
        throw PrivilegedRemovalError::unsafe(std::string(texts::invalidSize));
    }
    const auto size = static_cast<std::uint32_t>(json.size());
    // The highest byte goes first: a text of 300 bytes gets the header 00 00 01 2c, which
    // frameLength turns back into 1 * 256 + 44.
    std::string bytes{static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                      static_cast<char>(size >> 8), static_cast<char>(size)};
    return bytes + json;
}

std::size_t frameLength(const unsigned char header[4]) {
    // Each byte is widened to 32 unsigned bits before the shift, because a plain unsigned char
    // would become a signed int, which a shift by 24 can overflow.
    const std::uint32_t size = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                               (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
    if (size == 0 || size > maximumFrameBytes) {
        throw PrivilegedRemovalError::unsafe(std::string(texts::invalidSize));
    }
    return size;
}

RemovalMessage decodeBody(const std::string& body) {
    try {
        return decodeRemovalMessage(json::parse(body));
    } catch (const Error&) {
        throw PrivilegedRemovalError::unsafe(std::string(texts::malformedAnswer));
    }
}

void write(const RemovalMessage& message, int fd) {
    std::string json;
    try {
        json = json::serialize(encodeRemovalMessage(message));
    } catch (const std::exception&) {
        // Text that is not UTF-8 cannot form a message.
        throw PrivilegedRemovalError::unsafe(std::string(texts::invalidSize));
    }
    const std::string bytes = frame(json);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // A send may accept only part of the frame, so the next call starts at the first byte not
        // yet taken.
        const ssize_t result = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (result > 0) {
            sent += static_cast<std::size_t>(result);
        } else if (result < 0 && errno == EINTR) {
            continue;
        } else {
            throw closed();
        }
    }
}

RemovalMessage readFrame(std::string_view bytes, const std::string& nonce) {
    if (bytes.size() < 4) {
        throw closed();
    }
    const std::size_t length = frameLength(reinterpret_cast<const unsigned char*>(bytes.data()));
    // The subtraction cannot wrap, as fewer than 4 bytes were refused above.
    if (bytes.size() - 4 < length) {
        throw PrivilegedRemovalError::unsafe(std::string(texts::malformedAnswer));
    }
    RemovalMessage message = decodeBody(std::string(bytes.substr(4, length)));
    if (message.nonce != nonce) {
        throw PrivilegedRemovalError::unsafe(std::string(texts::sessionMismatch));
    }
    return message;
}

RemovalMessage read(int fd, const std::string& nonce) {
    const std::string header = readBytes(fd, 4);
    // The length is checked before the body's buffer is allocated, so a header can ask for no more
    // than 65,536 bytes.
    const std::size_t length = frameLength(reinterpret_cast<const unsigned char*>(header.data()));
    std::string body;
    try {
        // Once a header has arrived, a close or time-out in the body means a broken message, so
        // the closed-channel error is replaced by the malformed-answer one.
        body = readBytes(fd, length);
    } catch (const PrivilegedRemovalError&) {
        throw PrivilegedRemovalError::unsafe(std::string(texts::malformedAnswer));
    }
    RemovalMessage message = decodeBody(body);
    // A well-formed message from another session is refused here, before the caller sees its
    // opcode.
    if (message.nonce != nonce) {
        throw PrivilegedRemovalError::unsafe(std::string(texts::sessionMismatch));
    }
    return message;
}

} // namespace sorvel::RemovalTransport
