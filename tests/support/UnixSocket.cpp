/*
 * Makes a bound stream socket in steps (open the folder, compose the address, bind); the first
 * step to fail ends the call with its reason and no socket.
 */
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <support/UnixSocket.hpp>

namespace sorvel::test {

BoundSocket bindUnixSocket(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // "a.sock" gives the folder "."; "/a.sock" gives "/", where the substr alone would give an
    // empty name.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const UniqueFd directory(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!directory) {
        return {{}, "open " + folder + ": " + std::strerror(errno)};
    }
    // This name resolves through the descriptor, so `directory` must stay open until bind returns.
    const std::string name = "/proc/self/fd/" + std::to_string(directory.get()) + "/" + base;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() >= sizeof address.sun_path) {
        return {{}, "the socket's name is too long: " + name};
    }
    // copy writes no terminating NUL: the zeroed address supplies it, in the byte the check above
    // keeps free.
    name.copy(address.sun_path, name.size());
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) {
        return {{}, std::string("socket: ") + std::strerror(errno)};
    }
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return {{}, "bind " + path + ": " + std::strerror(errno)};
    }
    return {std::move(socket), {}};
}

} // namespace sorvel::test
