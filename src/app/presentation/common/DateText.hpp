#pragma once

// Dates of the applications screens: the abbreviated date style without time of the
// user's language, through ICU ("15 дек. 2026 г." in Russian). The language is the
// first non-empty of LC_ALL, LC_TIME and LANG; with none, or with the C or POSIX
// locale, it is Russian: ICU's root locale would write "2026 M12 15", which no
// language writes, and every other text of the program is Russian.
//
// A formatter is built once (ICU needs milliseconds for it) and used from one thread
// at a time.

#include <memory>
#include <string>
#include <string_view>

#include <core/model/Date.hpp>

namespace sorvel {

class AbbreviatedDateFormatter {
public:
    // `locale` in the POSIX form of the environment ("de_DE.UTF-8"); `timeZone` an
    // Olson name, empty for the system's zone.
    explicit AbbreviatedDateFormatter(std::string_view locale, std::string_view timeZone = {});
    ~AbbreviatedDateFormatter();
    AbbreviatedDateFormatter(const AbbreviatedDateFormatter&) = delete;
    AbbreviatedDateFormatter& operator=(const AbbreviatedDateFormatter&) = delete;

    std::string format(Date date) const;
    // The ICU locale name in use.
    const std::string& localeName() const noexcept { return m_localeName; }

    // The date locale of this process, as described above ("ru_RU" by default).
    static std::string environmentLocale();
    // The ICU name for a POSIX locale name; Russian for none, C and POSIX.
    static std::string icuLocaleName(std::string_view posixLocale);

private:
    struct Implementation;
    std::unique_ptr<Implementation> m_implementation;
    std::string m_localeName;
};

// The dates of the result rows of removals and maintenance: the numeric date and
// the short time of the same language ("15.12.2026, 14:05"), chosen as above.
class ResultDateFormatter {
public:
    explicit ResultDateFormatter(std::string_view locale, std::string_view timeZone = {});
    ~ResultDateFormatter();
    ResultDateFormatter(const ResultDateFormatter&) = delete;
    ResultDateFormatter& operator=(const ResultDateFormatter&) = delete;

    std::string format(Date date) const;
    const std::string& localeName() const noexcept { return m_localeName; }

private:
    struct Implementation;
    std::unique_ptr<Implementation> m_implementation;
    std::string m_localeName;
};

} // namespace sorvel
