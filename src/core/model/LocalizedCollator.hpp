#pragma once

// Orders user-facing names the way the user's language does, through ICU
// collation. The C library here carries only the C and POSIX locales, so the C++
// locale cannot sort Cyrillic or ignore case by language rules; ICU can.
//
// A locale name is the POSIX form of the environment ("ru_RU.UTF-8", "en_US",
// "sr_RS@latin"); the codeset and modifier are dropped. Empty, "C" and "POSIX" (with
// any codeset) mean ICU's root locale: ICU itself reads "C" as en_US_POSIX, which
// orders by code point and would put "Zeta" before "alpha".
//
// compare() never throws. Texts that are not valid UTF-8 compare with their bad
// bytes read as U+FFFD. A sort key orders by its bytes exactly as compare() orders
// the texts, so a long list is keyed once and sorted without the collator. A collator that ICU could not
// build for the locale falls back to the root locale, and without that to byte order. One collator may be
// used from several threads at once.

#include <memory>
#include <string>
#include <string_view>

namespace sorvel {

class LocalizedCollator {
public:
    // primary: base letters only; secondary: accents count, case does not;
    // tertiary: case counts too.
    enum class Strength { primary, secondary, tertiary };

    struct Options {
        Strength strength = Strength::secondary;
        // Digit runs compare as numbers: "Tool 9" before "Tool 10".
        bool numeric = false;
    };

    explicit LocalizedCollator(std::string_view locale);
    LocalizedCollator(std::string_view locale, Options options);
    ~LocalizedCollator();
    LocalizedCollator(LocalizedCollator&&) noexcept;
    LocalizedCollator& operator=(LocalizedCollator&&) noexcept;

    // Negative, zero or positive as a sorts before, with or after b.
    int compare(std::string_view a, std::string_view b) const noexcept;
    bool less(std::string_view a, std::string_view b) const noexcept { return compare(a, b) < 0; }
    // Keys of two texts compare (as unsigned bytes, std::string's order) as
    // compare() compares the texts. Never throws but for memory.
    std::string sortKey(std::string_view text) const;

    // The ICU locale name actually used ("" for the root locale).
    const std::string& localeName() const noexcept { return m_localeName; }

    // The collation locale of this process: the first non-empty of LC_ALL,
    // LC_COLLATE and LANG, or "" when none is set.
    static std::string environmentLocale();
    // The ICU name for a POSIX locale name; "" for the root locale.
    static std::string icuLocaleName(std::string_view posixLocale);

private:
    struct Implementation;
    std::unique_ptr<Implementation> m_implementation;
    std::string m_localeName;
};

} // namespace sorvel
