#pragma once

// The blocking socket operations both ends of the removal conversation use: set up
// a descriptor, name the socket, identify the peer, and send and receive one frame
// (a 4-byte big-endian length N in 1...65,536, then N bytes of one message's JSON).
// Every failure is a PrivilegedRemovalError with a Russian text; after any error
// the caller abandons the connection, since a frame may be half sent or read.
//
// Linux has no SO_NOSIGPIPE: every send passes MSG_NOSIGNAL, so a peer that went
// away is an error, never a signal. sockaddr_un here has no length byte; the
// 103-byte limit and the trailing NUL are kept and every bind and connect passes
// sizeof(sockaddr_un). The peer is read with SO_PEERCRED.

#include <cstddef>
#include <cstdint>
#include <string>

#include <privileged/RemovalMessage.hpp>
#include <sys/types.h>
#include <sys/un.h>

namespace sorvel::RemovalTransport {

inline constexpr std::size_t maximumFrameBytes = 65'536;
inline constexpr std::size_t maximumPathBytes = 103;

namespace texts {
inline constexpr std::string_view configureFailed = "Не удалось настроить защищённый канал";
inline constexpr std::string_view pathTooLong = "Путь защищённого канала слишком длинный";
inline constexpr std::string_view peerUnverifiable = "Не удалось проверить сторону защищённого канала";
inline constexpr std::string_view invalidSize = "Недопустимый размер запроса";
inline constexpr std::string_view closedOrTimedOut = "Защищённый канал закрыт или истёк срок ожидания";
inline constexpr std::string_view malformedAnswer = "Некорректный ответ защищённого канала";
inline constexpr std::string_view sessionMismatch = "Сеанс защищённого канала не совпадает";
} // namespace texts

struct Peer {
    std::uint32_t uid;
    pid_t pid;
};

// The receive time-out in whole seconds and the 5-second send time-out, then
// close-on-exec. failed("Не удалось настроить защищённый канал").
void configure(int fd, int receiveTimeoutSeconds);
// unavailable("Путь защищённого канала слишком длинный") for a path above 103
// bytes or holding a NUL byte.
sockaddr_un address(const std::string& path);
// unsafe("Не удалось проверить сторону защищённого канала"), also for pid 0.
Peer peer(int fd);
// unsafe("Недопустимый размер запроса") before anything is sent; failed(…) when
// the peer closed, an error or the send time-out stops the send.
void write(const RemovalMessage& message, int fd);
// The next frame's message, which must carry `nonce` exactly.
RemovalMessage read(int fd, const std::string& nonce);

// The frame of a message's JSON text (the length header and the text), and the
// check of a header; both refuse sizes outside 1...65,536 with
// unsafe("Недопустимый размер запроса"). Shared with the fuzz target.
std::string frame(const std::string& json);
std::size_t frameLength(const unsigned char header[4]);
// The message of a frame body: unsafe("Некорректный ответ защищённого канала") for
// anything that is not a RemovalMessage.
RemovalMessage decodeBody(const std::string& body);
// One whole frame held in memory, checked as read() checks what it receives:
// bytes missing from the header are the closed-channel error, from the body the
// malformed-answer error; bytes after the frame are ignored.
RemovalMessage readFrame(std::string_view bytes, const std::string& nonce);

} // namespace sorvel::RemovalTransport
