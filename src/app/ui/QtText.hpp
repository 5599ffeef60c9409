#pragma once

#include <QString>
#include <string_view>

namespace sorvel {

// The rules speak UTF-8; Qt speaks UTF-16.
inline QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace sorvel
