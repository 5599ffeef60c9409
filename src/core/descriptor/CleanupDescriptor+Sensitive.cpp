#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#include <core/descriptor/CleanupDescriptor+Paths.hpp>
#include <core/descriptor/CleanupDescriptor+Sensitive.hpp>
#include <core/model/CoreError.hpp>
#include <core/model/CoreTexts.hpp>
#include <core/model/UnicodeText.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::CleanupDescriptor {

namespace {

using namespace std::string_view_literals;

constexpr std::array modelExtensions{"mlmodelc"sv, "mlmodel"sv, "mlpackage"sv};
constexpr std::array secretNames{".git"sv,      ".ssh"sv,    ".gnupg"sv, ".aws"sv,     ".azure"sv,
                                 ".config"sv,   ".docker"sv, ".npmrc"sv, ".netrc"sv,   ".git-credentials"sv,
                                 ".htpasswd"sv, "id_rsa"sv,  "id_dsa"sv, "id_ecdsa"sv, "id_ed25519"sv};
constexpr std::array secretFragments{
    "credential"sv, "private-key"sv, "private_key"sv, "secret"sv, "token"sv,  "oauth"sv,    "password"sv,
    "keychain"sv,   "session"sv,     "profile"sv,     "backup"sv, "wallet"sv, "database"sv, "cookie"sv};
constexpr std::array dataExtensions{"sqlite"sv, "sqlite3"sv, "db"sv,  "key"sv, "pem"sv,   "p8"sv,  "p11"sv,
                                    "p12"sv,    "pfx"sv,     "ppk"sv, "gpg"sv, "qcow2"sv, "vmdk"sv};

template <std::size_t N>
bool isOneOf(std::string_view text, const std::array<std::string_view, N>& table) {
    return std::ranges::find(table, text) != table.end();
}

// The text after the last ".", unless that dot starts the name: ".db" has none.
std::string_view extensionOf(std::string_view lower) {
    const auto dot = lower.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    return lower.substr(dot + 1);
}

// Every rule but the texts a name may contain, in the order of the full test.
bool sensitiveByKind(std::string_view lower) {
    const std::string_view extension = extensionOf(lower);
    return lower == "com.apple.e5rt.e5bundlecache" || isOneOf(extension, modelExtensions) ||
           lower.starts_with(".env") || isOneOf(lower, secretNames) || lower.starts_with("id_rsa.") ||
           lower.starts_with("id_ed25519.") || isOneOf(extension, dataExtensions) ||
           lower.ends_with("-wal") || lower.ends_with("-shm");
}

bool containsSecretFragment(std::string_view lower) {
    return std::ranges::any_of(secretFragments, [&](std::string_view fragment) {
        return lower.find(fragment) != std::string_view::npos;
    });
}

} // namespace

bool sensitive(std::string_view name) {
    const std::string lower = unicode::lowercased(name);
    return sensitiveByKind(lower) || containsSecretFragment(lower);
}

bool sensitiveInDependencies(std::string_view name) {
    return sensitiveByKind(unicode::lowercased(name));
}

bool manifestExists(const std::string& name, const URL& folder, const FileSystemRoot& root) {
    // A name of several components would let fstatat resolve, and follow links in,
    // a path nobody walked.
    if (!platform::isSingleComponent(name) || name == "." || name == "..") {
        throw CoreError::unsafe(std::string(texts::ambiguousPath));
    }
    const URL file = folder.appendingPathComponent(name);
    const auto parent = openParent(file, false, root);
    if (!parent) {
        throw CoreError::unsafe(std::string(texts::fileChanged));
    }
    Metadata entry;
    try {
        entry = Metadata::from(platform::statusAt(*parent, name));
    } catch (const platform::SystemCallError& error) {
        if (error.code() == ENOENT) {
            return false;
        }
        throwErrno(error.code(), file);
    }
    return entry.isRegularFile() && entry.uid == ::getuid() && entry.links == 1 && !otherWriters(entry);
}

} // namespace sorvel::CleanupDescriptor
