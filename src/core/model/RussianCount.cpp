#include <memory>

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <core/model/RussianCount.hpp>

namespace sorvel {
namespace {

// The rules are read once from ICU's data; `select` is const and safe to share.
const icu::PluralRules* russianRules() {
    static const std::unique_ptr<icu::PluralRules> rules = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::PluralRules> made(icu::PluralRules::forLocale(icu::Locale("ru"), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return rules.get();
}

// Russian's own rule, for a build whose ICU data lacks the locale: the result is the
// same, only its source differs.
std::string_view arithmeticForm(unsigned long long magnitude, const RussianCountForms& forms) {
    const auto lastTwo = magnitude % 100;
    const auto last = magnitude % 10;
    if (lastTwo >= 11 && lastTwo <= 14) {
        return forms.many;
    }
    if (last == 1) {
        return forms.one;
    }
    return last >= 2 && last <= 4 ? forms.few : forms.many;
}

} // namespace

std::string_view russianCountForm(long long count, const RussianCountForms& forms) {
    if (count < 0) {
        return forms.many;
    }
    const icu::PluralRules* rules = russianRules();
    if (rules == nullptr) {
        return arithmeticForm(static_cast<unsigned long long>(count), forms);
    }
    // Whole numbers past 2^53 lose digits as doubles; their last two digits decide,
    // and every such count has the form of its remainder modulo 100 plus 100.
    const long long decided = count < (1LL << 53) ? count : 100 + count % 100;
    const icu::UnicodeString keyword = rules->select(static_cast<double>(decided));
    if (keyword == icu::UnicodeString(u"one")) {
        return forms.one;
    }
    if (keyword == icu::UnicodeString(u"few")) {
        return forms.few;
    }
    return forms.many;
}

std::string russianCount(long long count, const RussianCountForms& forms) {
    std::string text = std::to_string(count);
    text += ' ';
    text += russianCountForm(count, forms);
    return text;
}

} // namespace sorvel
