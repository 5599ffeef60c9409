#pragma once

// The outcome of a call as one comparable text: empty when it returned, the message
// of a CoreError, "access <errno> <path>" for a CleanupAccessError, and "other: ..."
// for anything else, so that a table of cases reads as expected outcomes.

#include <exception>
#include <string>

#include <core/descriptor/CleanupDescriptor.hpp>
#include <core/model/CoreError.hpp>

namespace sorvel::test {

template <class Body>
std::string errorText(Body&& body) {
    try {
        body();
        return {};
    } catch (const CoreError& error) {
        return error.what();
    } catch (const CleanupAccessError& error) {
        return "access " + std::to_string(error.code()) + " " + error.url().path();
    } catch (const std::exception& error) {
        return std::string("other: ") + error.what();
    }
}

inline const std::string changed = "Файл изменился или не прошёл безопасную проверку";
inline const std::string linkOrUnavailable = "Путь недоступен или содержит ссылку";
inline const std::string ambiguous = "Неоднозначный путь";

} // namespace sorvel::test
