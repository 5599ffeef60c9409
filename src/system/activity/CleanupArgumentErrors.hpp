#pragma once

// Why the argument vector of a process could not be judged or read. The raw
// values are the case names; errors compare by kind.

#include <array>
#include <string>
#include <string_view>

#include <core/model/RawValue.hpp>
#include <platform/Error.hpp>

namespace sorvel {

// The argument walk met a command line whose shape it cannot judge.
class CleanupArgumentClassificationError : public Error {
public:
    enum class Kind { unsupportedOption, missingOperand };

    static CleanupArgumentClassificationError unsupportedOption() {
        return {Kind::unsupportedOption, "Командная строка процесса содержит неизвестный параметр"};
    }
    static CleanupArgumentClassificationError missingOperand() {
        return {Kind::missingOperand, "В командной строке процесса не хватает значения параметра"};
    }

    Kind kind() const noexcept { return m_kind; }
    bool operator==(const CleanupArgumentClassificationError& other) const noexcept {
        return m_kind == other.m_kind;
    }

private:
    CleanupArgumentClassificationError(Kind kind, std::string message)
        : Error(std::move(message)), m_kind(kind) {}
    Kind m_kind;
};

std::string_view rawValue(CleanupArgumentClassificationError::Kind kind);

template <>
struct EnumCases<CleanupArgumentClassificationError::Kind> {
    static constexpr std::array all{CleanupArgumentClassificationError::Kind::unsupportedOption,
                                    CleanupArgumentClassificationError::Kind::missingOperand};
};

// The argument vector of one process could not be read, or not be tied to the
// process that the listing named.
class CleanupArgumentReadError : public Error {
public:
    enum class Kind {
        processExited,
        identityUnavailable,
        executableUnavailable,
        inventoryMismatch,
        argumentLimitUnavailable,
        argumentsUnavailable,
        malformedArguments,
        executableChanged,
        invocationMismatch,
    };

    explicit CleanupArgumentReadError(Kind kind);

    Kind kind() const noexcept { return m_kind; }
    bool operator==(const CleanupArgumentReadError& other) const noexcept { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

std::string_view rawValue(CleanupArgumentReadError::Kind kind);

template <>
struct EnumCases<CleanupArgumentReadError::Kind> {
    static constexpr std::array all{CleanupArgumentReadError::Kind::processExited,
                                    CleanupArgumentReadError::Kind::identityUnavailable,
                                    CleanupArgumentReadError::Kind::executableUnavailable,
                                    CleanupArgumentReadError::Kind::inventoryMismatch,
                                    CleanupArgumentReadError::Kind::argumentLimitUnavailable,
                                    CleanupArgumentReadError::Kind::argumentsUnavailable,
                                    CleanupArgumentReadError::Kind::malformedArguments,
                                    CleanupArgumentReadError::Kind::executableChanged,
                                    CleanupArgumentReadError::Kind::invocationMismatch};
};

} // namespace sorvel
