#pragma once

#include <string>

namespace sorvel {

// The count in decimal digits, one space and the Russian plural of "объект":
// "1 объект", "2 объекта", "5 объектов", "11 объектов", "21 объект"; a negative
// count takes "объектов".
std::string objectCount(long long count);

// The same after "из": the genitive, "1 из 1 объекта", "0 из 4 объектов".
std::string ofObjectCount(long long count);

// A counted selection whose participle agrees with the count: "1 объект выбран",
// "3 объекта выбрано", "0 объектов выбрано".
std::string chosenObjectCount(long long count);

} // namespace sorvel
