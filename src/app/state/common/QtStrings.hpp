#pragma once

// The view models speak UTF-8 inside and UTF-16 to Qt.

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel {

inline QString qString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// None as the empty text: no published text of the view models is empty.
inline QString qOptionalString(const std::optional<std::string>& text) {
    return text ? qString(std::string_view(*text)) : QString();
}

inline QStringList qStringList(const std::vector<std::string>& texts) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(texts.size()));
    for (const std::string& text : texts) {
        list.append(qString(std::string_view(text)));
    }
    return list;
}

inline std::string utf8(const QString& text) {
    return text.toStdString();
}

} // namespace sorvel
