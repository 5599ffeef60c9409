#include <algorithm>
#include <cerrno>
#include <cstring>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/time.h>

#include <platform/FileReadError.hpp>
#include <platform/SystemCall.hpp>
#include <platform/UniqueFd.hpp>
#include <platform/UnixSocketDiagnostics.hpp>

namespace sorvel::platform {

namespace {

// The kernel fills a dump's reply up to the reader's buffer, at most this much per
// message batch; a batch that does not fit is cut (MSG_TRUNC) and refused.
constexpr std::size_t replyCapacity = 65'536;
constexpr timeval replyWait{1, 0};

struct Request {
    nlmsghdr header;
    unix_diag_req body;
};

UniqueFd openChannel() {
    UniqueFd channel(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!channel) {
        throw SystemCallError("socket", errno, {});
    }
    if (::setsockopt(channel.get(), SOL_SOCKET, SO_RCVTIMEO, &replyWait, sizeof replyWait) != 0) {
        throw SystemCallError("setsockopt", errno, {});
    }
    return channel;
}

void sendDump(int channel, std::uint32_t sequence) {
    Request request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    request.body.sdiag_family = AF_UNIX;
    request.body.udiag_states = ~0U;
    request.body.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_VFS;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    const ssize_t sent = retryOnInterrupt([&] {
        return ::sendto(channel, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel),
                        sizeof kernel);
    });
    if (sent < 0) {
        throw SystemCallError("sendto", errno, {});
    }
    if (static_cast<std::size_t>(sent) != sizeof request) {
        throw SystemCallError("sendto", EIO, {});
    }
}

// Netlink's messages and attributes each begin at a multiple of four bytes.
constexpr std::size_t aligned(std::size_t length) {
    return (length + 3U) & ~std::size_t{3};
}

template <class Header>
Header headerAt(std::span<const char> bytes) {
    if (bytes.size() < sizeof(Header)) {
        throw FileReadError::corruptFile();
    }
    Header header{};
    std::memcpy(&header, bytes.data(), sizeof header);
    return header;
}

// One socket's record (the payload of one message); false for one that is not
// bound at a file.
bool readRecord(std::span<const char> payload, BoundUnixSocket& socket) {
    const auto record = headerAt<unix_diag_msg>(payload);
    if (record.udiag_family != AF_UNIX) {
        throw FileReadError::corruptFile();
    }
    socket = {};
    socket.socketInode = record.udiag_ino;
    bool bound = false;
    std::span<const char> attributes = payload.subspan(std::min(aligned(sizeof record), payload.size()));
    while (!attributes.empty()) {
        const auto attribute = headerAt<rtattr>(attributes);
        if (attribute.rta_len < sizeof attribute || attribute.rta_len > attributes.size()) {
            throw FileReadError::corruptFile();
        }
        const std::span<const char> value =
            attributes.subspan(aligned(sizeof attribute), attribute.rta_len - aligned(sizeof attribute));
        switch (attribute.rta_type) {
        case UNIX_DIAG_NAME:
            socket.name.assign(value.data(), value.size());
            // A path's name is kept with the NUL that ended it; an abstract one
            // begins with a NUL and is kept as it was given.
            if (!socket.name.empty() && socket.name.front() != '\0') {
                socket.name.resize(std::strlen(socket.name.c_str()));
            }
            break;
        case UNIX_DIAG_VFS: {
            const auto file = headerAt<unix_diag_vfs>(value);
            // The kernel's own device number (major in its top 12 bits, minor in the
            // low 20), not the form stat gives.
            socket.device = makedev(file.udiag_vfs_dev >> 20U, file.udiag_vfs_dev & 0xFFFFFU);
            socket.inode = file.udiag_vfs_ino;
            bound = true;
            break;
        }
        default:
            break;
        }
        attributes = attributes.subspan(std::min(aligned(attribute.rta_len), attributes.size()));
    }
    return bound;
}

// The messages of one reply, in order, each with its payload; true once the dump's
// end came. Throws for an error the kernel reported and for bytes of another form.
template <class Visit>
bool eachMessage(std::span<const char> reply, std::uint32_t sequence, const Visit& visit) {
    while (!reply.empty()) {
        const auto header = headerAt<nlmsghdr>(reply);
        if (header.nlmsg_len < NLMSG_HDRLEN || header.nlmsg_len > reply.size() ||
            header.nlmsg_seq != sequence) {
            throw FileReadError::corruptFile();
        }
        // A dump the kernel could not keep consistent may have passed sockets by.
        if ((header.nlmsg_flags & NLM_F_DUMP_INTR) != 0) {
            throw SystemCallError("recvmsg", EINTR, {});
        }
        const std::span<const char> payload = reply.subspan(NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN);
        switch (header.nlmsg_type) {
        case NLMSG_DONE: {
            const int status = payload.size() >= sizeof(int) ? headerAt<int>(payload) : 0;
            if (status < 0) {
                throw SystemCallError("recvmsg", -status, {});
            }
            return true;
        }
        case NLMSG_ERROR: {
            const auto error = headerAt<nlmsgerr>(payload);
            throw SystemCallError("recvmsg", error.error < 0 ? -error.error : EIO, {});
        }
        case SOCK_DIAG_BY_FAMILY:
            visit(payload);
            break;
        default:
            throw FileReadError::corruptFile();
        }
        reply = reply.subspan(std::min(aligned(header.nlmsg_len), reply.size()));
    }
    return false;
}

} // namespace

std::vector<BoundUnixSocket> boundUnixSockets(std::span<const std::uint64_t> socketInodes) {
    const UniqueFd channel = openChannel();
    constexpr std::uint32_t sequence = 1;
    sendDump(channel.get(), sequence);
    std::vector<BoundUnixSocket> found;
    std::vector<char> buffer(replyCapacity);
    BoundUnixSocket socket;
    const auto keep = [&](std::span<const char> payload) {
        if (readRecord(payload, socket) && std::ranges::binary_search(socketInodes, socket.socketInode)) {
            found.push_back(std::move(socket));
        }
    };
    while (true) {
        iovec part{buffer.data(), buffer.size()};
        sockaddr_nl sender{};
        msghdr reply{};
        reply.msg_name = &sender;
        reply.msg_namelen = sizeof sender;
        reply.msg_iov = &part;
        reply.msg_iovlen = 1;
        const ssize_t received = retryOnInterrupt([&] { return ::recvmsg(channel.get(), &reply, 0); });
        if (received < 0) {
            throw SystemCallError("recvmsg", errno, {});
        }
        if ((reply.msg_flags & MSG_TRUNC) != 0 || sender.nl_pid != 0 || received == 0) {
            throw FileReadError::corruptFile();
        }
        if (eachMessage(std::span<const char>(buffer.data(), static_cast<std::size_t>(received)), sequence,
                        keep)) {
            std::ranges::sort(found, {}, &BoundUnixSocket::socketInode);
            return found;
        }
    }
}

} // namespace sorvel::platform
