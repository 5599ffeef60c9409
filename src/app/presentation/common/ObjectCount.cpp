/*
 * Each text takes its number and its word form from one count, so the participle of a selection
 * agrees with the noun before it.
 */
#include <app/presentation/common/ObjectCount.hpp>
#include <core/model/RussianCount.hpp>

namespace sorvel {

std::string objectCount(long long count) {
    return russianCount(count, counted::objects);
}

std::string ofObjectCount(long long count) {
    return russianCount(count, counted::objectsGenitive);
}

std::string chosenObjectCount(long long count) {
    return objectCount(count) + " " + std::string(russianCountForm(count, counted::chosen));
}

} // namespace sorvel
