/*
 * Formats dates through ICU for two styles that share all their logic. Each constructor turns a
 * POSIX locale name into an ICU one, asks makeFormat for a format and, if that returns null, tries
 * again with ru_RU; format then only runs the stored object through formatted. The locale can come
 * from environmentLocale, whose raw result the constructors accept as it is.
 */
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <app/presentation/common/DateText.hpp>

namespace sorvel {
namespace {

constexpr const char* fallbackLocale = "ru_RU";

enum class DateStyle { abbreviatedDate, numericDateShortTime };

// Null means that the locale cannot be used and is the constructors' cue to fall back, so each
// failure has to end in null, not in a format of another language.
std::unique_ptr<icu::DateFormat> makeFormat(const std::string& localeName, std::string_view timeZone,
                                            DateStyle style = DateStyle::abbreviatedDate) {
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
    // locale, which are no choice of the user's. (A format made from a skeleton
    // names no locale, so the medium date is asked for every style.)
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale actual = format->getLocale(ULOC_ACTUAL_LOCALE, status);
    // Only the languages are compared, so a regional name served by its language's general data
    // still passes.
    if (U_FAILURE(status) ||
        std::string_view(actual.getLanguage()) != std::string_view(locale.getLanguage())) {
        return nullptr;
    }
    if (style == DateStyle::numericDateShortTime) {
        // Year, month and day in digits, and hour and minute in the language's own
        // clock: "15.12.2026, 14:05", "12/15/2026, 2:05 PM".
        UErrorCode skeletonStatus = U_ZERO_ERROR;
        // The medium date has done its work in the language check and is replaced here. In the
        // skeleton, j stands for the locale's preferred hour form, which is what selects the 12 or
        // 24 hour clock.
        format.reset(
            icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString("yMdjmm"), locale, skeletonStatus));
        if (U_FAILURE(skeletonStatus) || !format) {
            return nullptr;
        }
    }
    if (!timeZone.empty()) {
        // adoptTimeZone takes ownership of the new zone, so it must not be deleted here. ICU
        // answers an unknown zone name with GMT instead of an error.
        format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
            icu::StringPiece(timeZone.data(), static_cast<std::int32_t>(timeZone.size())))));
    }
    return format;
}

std::string formatted(const icu::DateFormat* format, Date date) {
    // UDate counts milliseconds from the start of 1970 in UTC, so Date has to use the same epoch.
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch());
    std::string text;
    // The format is null if ru_RU failed as well; the text is then empty.
    if (format) {
        icu::UnicodeString result;
        format->format(static_cast<UDate>(milliseconds.count()), result);
        result.toUTF8String(text);
    }
    return text;
}

} // namespace

struct AbbreviatedDateFormatter::Implementation {
    std::unique_ptr<icu::DateFormat> format;
};

AbbreviatedDateFormatter::AbbreviatedDateFormatter(std::string_view locale, std::string_view timeZone)
    : m_implementation(std::make_unique<Implementation>()), m_localeName(icuLocaleName(locale)) {
    m_implementation->format = makeFormat(m_localeName, timeZone);
    if (!m_implementation->format) {
        // Replaced together with the format, so that localeName() reports the locale in use, not
        // the one asked for.
        m_localeName = fallbackLocale;
        m_implementation->format = makeFormat(m_localeName, timeZone);
    }
}

// Defined here, where Implementation is complete: unique_ptr cannot delete the type that the
// header only declares.
AbbreviatedDateFormatter::~AbbreviatedDateFormatter() = default;

std::string AbbreviatedDateFormatter::format(Date date) const {
    return formatted(m_implementation->format.get(), date);
}

struct ResultDateFormatter::Implementation {
    std::unique_ptr<icu::DateFormat> format;
};

ResultDateFormatter::ResultDateFormatter(std::string_view locale, std::string_view timeZone)
    : m_implementation(std::make_unique<Implementation>()),
      m_localeName(AbbreviatedDateFormatter::icuLocaleName(locale)) {
    m_implementation->format = makeFormat(m_localeName, timeZone, DateStyle::numericDateShortTime);
    if (!m_implementation->format) {
        m_localeName = fallbackLocale;
        m_implementation->format = makeFormat(m_localeName, timeZone, DateStyle::numericDateShortTime);
    }
}

ResultDateFormatter::~ResultDateFormatter() = default;

std::string ResultDateFormatter::format(Date date) const {
    return formatted(m_implementation->format.get(), date);
}

std::string AbbreviatedDateFormatter::environmentLocale() {
    // The order is the precedence: LC_ALL overrides LC_TIME, which overrides LANG. An empty value
    // counts as unset and the search goes on.
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return {};
}

std::string AbbreviatedDateFormatter::icuLocaleName(std::string_view posixLocale) {
    // Cuts the encoding and modifier: "de_DE.UTF-8" becomes "de_DE", and "C.UTF-8" becomes "C",
    // which the next test turns into ru_RU. Without either mark the whole name is kept.
    const std::string_view base = posixLocale.substr(0, posixLocale.find_first_of(".@"));
    if (base.empty() || base == "C" || base == "POSIX") {
        return fallbackLocale;
    }
    return std::string(base);
}

} // namespace sorvel
