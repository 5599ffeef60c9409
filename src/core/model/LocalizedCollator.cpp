/*
 * Orders UTF-8 texts through an ICU collator kept behind a private pointer. The constructor
 * settles the choice once: it cuts the POSIX name down to an ICU name, builds a collator with the
 * strength and digit options, and turns to the root locale if that yields none. After that
 * compare() and sortKey() only use the collator. Without one, both work from the plain bytes of
 * the text, so their orders still agree.
 */
#include <cstdint>
#include <cstdlib>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include <core/model/LocalizedCollator.hpp>

namespace sorvel {

namespace {

UColAttributeValue icuStrength(LocalizedCollator::Strength strength) {
    switch (strength) {
    case LocalizedCollator::Strength::primary:
        return UCOL_PRIMARY;
    case LocalizedCollator::Strength::secondary:
        return UCOL_SECONDARY;
    case LocalizedCollator::Strength::tertiary:
        return UCOL_TERTIARY;
    }
    return UCOL_SECONDARY;
}

std::unique_ptr<icu::Collator> makeCollator(const icu::Locale& locale, LocalizedCollator::Options options) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) {
        return nullptr;
    }
    // ICU calls do nothing once status holds a failure, so one check after both attributes covers
    // either of them.
    collator->setAttribute(UCOL_STRENGTH, icuStrength(options.strength), status);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, options.numeric ? UCOL_ON : UCOL_OFF, status);
    if (U_FAILURE(status)) {
        return nullptr;
    }
    return collator;
}

} // namespace

struct LocalizedCollator::Implementation {
    std::unique_ptr<icu::Collator> collator;
};

LocalizedCollator::LocalizedCollator(std::string_view locale) : LocalizedCollator(locale, Options{}) {
}

LocalizedCollator::LocalizedCollator(std::string_view locale, Options options)
    : m_implementation(std::make_unique<Implementation>()), m_localeName(icuLocaleName(locale)) {
    if (!m_localeName.empty()) {
        const icu::Locale named(m_localeName.c_str());
        if (!named.isBogus()) {
            m_implementation->collator = makeCollator(named, options);
        }
    }
    // Reached for an empty name, a bogus locale or a failed build alike. The name is cleared so
    // that localeName() tells of the root locale and not of the one asked for.
    if (!m_implementation->collator) {
        m_localeName.clear();
        m_implementation->collator = makeCollator(icu::Locale::getRoot(), options);
    }
}

// These are defaulted here because unique_ptr needs the complete Implementation to destroy it.
LocalizedCollator::~LocalizedCollator() = default;
LocalizedCollator::LocalizedCollator(LocalizedCollator&&) noexcept = default;
LocalizedCollator& LocalizedCollator::operator=(LocalizedCollator&&) noexcept = default;

int LocalizedCollator::compare(std::string_view a, std::string_view b) const noexcept {
    // The pointer itself is null in an object that was moved from.
    if (m_implementation && m_implementation->collator) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult result = m_implementation->collator->compareUTF8(
            icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())),
            icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())), status);
        if (U_SUCCESS(status)) {
            return static_cast<int>(result);
        }
    }
    return a < b ? -1 : (b < a ? 1 : 0);
}

std::string LocalizedCollator::sortKey(std::string_view text) const {
    if (m_implementation && m_implementation->collator) {
        const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
            icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
        std::string key(64, '\0');
        // getSortKey returns the length it needs, ending zero included. A key of 40 fits the first
        // buffer and is cut to 39; one of 100 fails the first try, grows the buffer to 100 and is
        // written on the second.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const std::int32_t length = m_implementation->collator->getSortKey(
                unicode, reinterpret_cast<std::uint8_t*>(key.data()), static_cast<std::int32_t>(key.size()));
            if (length <= 0) {
                break;
            }
            if (static_cast<std::size_t>(length) <= key.size()) {
                // The terminating zero is the same for every key and says nothing.
                key.resize(static_cast<std::size_t>(length) - 1);
                return key;
            }
            key.assign(static_cast<std::size_t>(length), '\0');
        }
    }
    // The byte order of compare()'s own fallback.
    return std::string(text);
}

std::string LocalizedCollator::environmentLocale() {
    for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = std::getenv(name);
        // A variable set to nothing counts as unset, so an empty LC_ALL lets LANG decide.
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return {};
}

std::string LocalizedCollator::icuLocaleName(std::string_view posixLocale) {
    // "ru_RU.UTF-8" gives "ru_RU", and "C.UTF-8" gives "C" and so the empty name. With neither
    // mark found, substr keeps the whole text.
    const std::string_view base = posixLocale.substr(0, posixLocale.find_first_of(".@"));
    if (base.empty() || base == "C" || base == "POSIX") {
        return {};
    }
    return std::string(base);
}

} // namespace sorvel
