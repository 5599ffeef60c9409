/*
 * Formats dates as medium-length text in the user's language through ICU. The constructor turns a
 * POSIX locale name into an ICU one and builds the format, falling back to Russian when ICU has no
 * data for that language; format then reuses the result. environmentLocale finds a name that can
 * be handed to the constructor. If even the fallback cannot be built, format returns an empty
 * string.
 */
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <app/presentation/DateText.hpp>

namespace sorvel {
namespace {

constexpr const char* fallbackLocale = "ru_RU";

std::unique_ptr<icu::DateFormat> makeFormat(const std::string& localeName, std::string_view timeZone) {
    const icu::Locale locale(localeName.c_str());
    if (locale.isBogus()) {
        return nullptr;
    }
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale));
    if (!format) {
        return nullptr;
    }
    // A language ICU has no data for gets the patterns of ICU's default or root
    // locale, which are no choice of the user's.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale actual = format->getLocale(ULOC_ACTUAL_LOCALE, status);
    // Languages alone are compared, so a request for "de_DE" answered from ICU's "de" data still
    // passes.
    if (U_FAILURE(status) ||
        std::string_view(actual.getLanguage()) != std::string_view(locale.getLanguage())) {
        return nullptr;
    }
    // An empty zone keeps ICU's default one; otherwise the format takes ownership of the new zone.
    if (!timeZone.empty()) {
        format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
            icu::StringPiece(timeZone.data(), static_cast<std::int32_t>(timeZone.size())))));
    }
    return format;
}

} // namespace

struct AbbreviatedDateFormatter::Implementation {
    std::unique_ptr<icu::DateFormat> format;
};

AbbreviatedDateFormatter::AbbreviatedDateFormatter(std::string_view locale, std::string_view timeZone)
    : m_implementation(std::make_unique<Implementation>()), m_localeName(icuLocaleName(locale)) {
    m_implementation->format = makeFormat(m_localeName, timeZone);
    // The name changes together with the format, so that it keeps naming the locale in use.
    if (!m_implementation->format) {
        m_localeName = fallbackLocale;
        m_implementation->format = makeFormat(m_localeName, timeZone);
    }
}

AbbreviatedDateFormatter::~AbbreviatedDateFormatter() = default;

std::string AbbreviatedDateFormatter::format(Date date) const {
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch());
    std::string text;
    if (m_implementation->format) {
        icu::UnicodeString formatted;
        m_implementation->format->format(static_cast<UDate>(milliseconds.count()), formatted);
        formatted.toUTF8String(text);
    }
    return text;
}

std::string AbbreviatedDateFormatter::environmentLocale() {
    // POSIX precedence: LC_ALL overrides LC_TIME, which overrides LANG. A variable set to an empty
    // string counts as unset.
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return {};
}

std::string AbbreviatedDateFormatter::icuLocaleName(std::string_view posixLocale) {
    // Drops the encoding and the modifier: "ru_RU.UTF-8" becomes "ru_RU". Without either, the
    // whole name is kept.
    const std::string_view base = posixLocale.substr(0, posixLocale.find_first_of(".@"));
    if (base.empty() || base == "C" || base == "POSIX") {
        return fallbackLocale;
    }
    return std::string(base);
}

} // namespace sorvel
