/*
 * Turns the kinds of the two argument errors into text: a Russian message for a read error, and
 * stable identifiers for both enums. The read error's constructor takes its message from the
 * switch here, while the classification error brings its own message from its factories. Each
 * switch covers its whole enum without a default branch, so a new kind has to be added to the
 * switches here and to its EnumCases list.
 */
#include <utility>

#include <system/activity/CleanupArgumentErrors.hpp>

namespace sorvel {

namespace {

std::string readErrorMessage(CleanupArgumentReadError::Kind kind) {
    using Kind = CleanupArgumentReadError::Kind;
    switch (kind) {
    case Kind::processExited:
        return "Процесс завершился до чтения его аргументов";
    case Kind::identityUnavailable:
        return "Не удалось определить процесс";
    case Kind::executableUnavailable:
        return "Не удалось определить исполняемый файл процесса";
    case Kind::inventoryMismatch:
        return "Процесс не совпадает со списком процессов";
    case Kind::argumentLimitUnavailable:
        return "Не удалось узнать предельный размер аргументов процесса";
    case Kind::argumentsUnavailable:
        return "Аргументы процесса недоступны";
    case Kind::malformedArguments:
        return "Аргументы процесса повреждены";
    case Kind::executableChanged:
        return "Исполняемый файл процесса изменился во время проверки";
    case Kind::invocationMismatch:
        return "Командная строка процесса не совпадает с его именем";
    }
    // Reached only by a value outside the enumerators, which is undefined behaviour; callers must
    // pass a real kind.
    std::unreachable();
}

} // namespace

// The base class is initialised before m_kind, so the message is built from the parameter and not
// from the member.
CleanupArgumentReadError::CleanupArgumentReadError(Kind kind) : Error(readErrorMessage(kind)), m_kind(kind) {
}

// The returned views point at string literals, so they stay valid after the call and need no
// owner.
std::string_view rawValue(CleanupArgumentClassificationError::Kind kind) {
    using Kind = CleanupArgumentClassificationError::Kind;
    switch (kind) {
    case Kind::unsupportedOption:
        return "unsupportedOption";
    case Kind::missingOperand:
        return "missingOperand";
    }
    std::unreachable();
}

std::string_view rawValue(CleanupArgumentReadError::Kind kind) {
    using Kind = CleanupArgumentReadError::Kind;
    switch (kind) {
    case Kind::processExited:
        return "processExited";
    case Kind::identityUnavailable:
        return "identityUnavailable";
    case Kind::executableUnavailable:
        return "executableUnavailable";
    case Kind::inventoryMismatch:
        return "inventoryMismatch";
    case Kind::argumentLimitUnavailable:
        return "argumentLimitUnavailable";
    case Kind::argumentsUnavailable:
        return "argumentsUnavailable";
    case Kind::malformedArguments:
        return "malformedArguments";
    case Kind::executableChanged:
        return "executableChanged";
    case Kind::invocationMismatch:
        return "invocationMismatch";
    }
    std::unreachable();
}

} // namespace sorvel
