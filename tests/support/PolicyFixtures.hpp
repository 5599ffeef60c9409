#pragma once

// A file policy whose every place lies in one test's temporary folder, and checks
// of the refusals it throws.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <core/model/CoreError.hpp>
#include <core/policy/FilePolicy.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::test {

inline constexpr const char* ownTestIdentifier = "org.example.own";

inline URL folderURL(const std::string& path) {
    return URL::fileURL(path, true);
}
inline URL fileURL(const std::string& path) {
    return URL::fileURL(path, false);
}

// Applications under <folder>/Applications, the Library at <folder>/Library.
inline FilePolicy policyIn(const TemporaryFolder& folder, std::vector<URL> protectedURLs = {}, int depth = 3,
                           int count = 100'000, std::vector<ProtectedApplicationAlias> aliases = {}) {
    return FilePolicy(ScanConfiguration({folderURL(folder / "Applications")}, folderURL(folder / "Library"),
                                        std::move(protectedURLs), ownTestIdentifier, depth, count),
                      std::move(aliases));
}

// The description of the error the call throws, or "no error".
inline std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& error) {
        return error.what();
    }
    return "no error";
}

// The kind of CoreError the call throws; fails the test for anything else.
inline std::optional<CoreError::Kind> coreErrorKind(const std::function<void()>& call) {
    try {
        call();
    } catch (const CoreError& error) {
        return error.kind();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "unexpected error: " << error.what();
    }
    return std::nullopt;
}

} // namespace sorvel::test
