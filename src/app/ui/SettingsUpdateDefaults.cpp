/*
 * Reads and writes 64-bit integers in a QSettings store. A read picks its conversion by the type
 * of the stored QVariant, and a value that is no exact integer gives none. A write goes through
 * saveSetting, whose failure text becomes an exception unless the store lasts only for the run.
 */
#include <QVariant>
#include <charconv>
#include <limits>
#include <utility>

#include <app/ui/QtText.hpp>
#include <app/ui/SettingsSave.hpp>
#include <app/ui/SettingsUpdateDefaults.hpp>
#include <platform/Error.hpp>

namespace sorvel {
namespace {

std::optional<std::int64_t> wholeNumber(const QString& text) {
    const QByteArray digits = text.toUtf8();
    std::int64_t value = 0;
    const char* end = digits.constData() + digits.size();
    const auto [last, error] = std::from_chars(digits.constData(), end, value);
    // from_chars stops at the first character it cannot use, so `last` must reach the end: "12.5"
    // stops at the dot and gives none.
    if (digits.isEmpty() || error != std::errc() || last != end) {
        return std::nullopt;
    }
    return value;
}

// What the file gives is text; what this process wrote and has not read back yet
// keeps its own type.
std::optional<std::int64_t> integerValue(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QString:
        return wholeNumber(value.toString());
    case QMetaType::Int:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        // Anything above 2^63 - 1 would turn negative in the cast below.
        if (value.toULongLong() > static_cast<qulonglong>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(value.toULongLong());
    default:
        return std::nullopt;
    }
}

} // namespace

SettingsUpdateDefaults::SettingsUpdateDefaults(QSettings& settings, std::shared_ptr<const void> owner,
                                               bool keptForTheRun)
    : m_owner(std::move(owner)), m_settings(settings), m_keptForTheRun(keptForTheRun) {
}

std::optional<std::int64_t> SettingsUpdateDefaults::integer(const std::string& key) {
    return integerValue(m_settings.value(qText(key)));
}

void SettingsUpdateDefaults::setInteger(const std::string& key, std::int64_t value) {
    const std::optional<std::string> failure =
        saveSetting(m_settings, qText(key), QVariant::fromValue<qlonglong>(value));
    // saveSetting has set the value in the store before it reports a failure, so the throw undoes
    // nothing.
    if (failure && !m_keptForTheRun) {
        throw Error(*failure);
    }
}

} // namespace sorvel
