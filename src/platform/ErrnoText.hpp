#pragma once

// The Russian text of a POSIX error number. The C library here speaks English, and
// strerror shares one buffer between threads, so every user-facing errno text comes
// from this one table. An errno the table does not know reads "ошибка N".

#include <string>

namespace sorvel::platform {

std::string errnoText(int code);

} // namespace sorvel::platform
