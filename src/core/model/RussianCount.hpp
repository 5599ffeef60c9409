#pragma once

#include <string>
#include <string_view>

namespace sorvel {

// The three shapes a Russian word takes after a whole number. Every counted text
// goes through one table, so "1 объект", "3 объекта" and "11 объектов" agree
// wherever a count is shown.
struct RussianCountForms {
    std::string_view one;  // 1, 21, 101: "объект"
    std::string_view few;  // 2–4, 22, 104: "объекта"
    std::string_view many; // 0, 5–20, 25, 111: "объектов"
};

// The form Russian takes after `count`, chosen by ICU's plural rules for "ru"; a
// negative count never reaches a screen and takes `many`.
std::string_view russianCountForm(long long count, const RussianCountForms& forms);

// The count in plain decimal digits, one space and its form: "21 объект".
std::string russianCount(long long count, const RussianCountForms& forms);

namespace counted {

inline constexpr RussianCountForms objects{"объект", "объекта", "объектов"};
// After "из" or "для" the genitive: "1 из 21 объекта", "4 из 4 объектов".
inline constexpr RussianCountForms objectsGenitive{"объекта", "объектов", "объектов"};
inline constexpr RussianCountForms deletedObjectsGenitive{"удалённого объекта", "удалённых объектов",
                                                          "удалённых объектов"};
inline constexpr RussianCountForms processes{"процесс", "процесса", "процессов"};
inline constexpr RussianCountForms processesGenitive{"процесса", "процессов", "процессов"};
inline constexpr RussianCountForms components{"компонент", "компонента", "компонентов"};
inline constexpr RussianCountForms errors{"ошибка", "ошибки", "ошибок"};
inline constexpr RussianCountForms categoriesChecked{"категория проверена", "категории проверены",
                                                     "категорий проверено"};
inline constexpr RussianCountForms objectsSkipped{"объект пропущен", "объекта пропущено",
                                                  "объектов пропущено"};
inline constexpr RussianCountForms objectsUnavailable{"объект недоступен", "объекта недоступно",
                                                      "объектов недоступно"};
// After a counted noun the participle agrees with it: "1 объект выбран", "5 объектов выбрано".
inline constexpr RussianCountForms chosen{"выбран", "выбрано", "выбрано"};

} // namespace counted

} // namespace sorvel
