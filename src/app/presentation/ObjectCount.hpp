#pragma once

#include <string>

namespace sorvel {

// The count in decimal digits, one space and the Russian plural of "объект":
// "1 объект", "2 объекта", "5 объектов", "11 объектов", "21 объект"; a negative
// count takes "объектов".
std::string objectCount(long long count);

} // namespace sorvel
