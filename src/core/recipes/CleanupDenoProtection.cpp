#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include <core/model/CleanupDecisionError.hpp>
#include <core/model/UnicodeScalars.hpp>
#include <core/policy/PathSpelling.hpp>
#include <core/progress/CleanupConfiguration.hpp>
#include <core/recipes/CleanupDenoProtection.hpp>
#include <platform/FileStatus.hpp>
#include <platform/RealPath.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::CleanupDenoProtection {

namespace {

using Roots = HeldProtection::Roots;
using Look = HeldProtection::Look;

std::string lexicalPath(const URL& url) {
    return PathSpelling::pathFromComponents(PathSpelling::lexicalComponents(url));
}

std::optional<std::string> canonical(const std::string& path) {
    return platform::realPath(path);
}

std::string joined(const std::string& base, const std::string& name) {
    return base == "/" ? "/" + name : base + "/" + name;
}

// The pieces between "/" characters, empty pieces dropped.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string::npos ? path.size() : slash;
        if (end > start) {
            parts.push_back(path.substr(start, end - start));
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return parts;
}

// A text that is not valid UTF-8 counts as holding one: it is no well-formed path.
bool containsControlCharacter(const std::string& text) {
    const auto decoded = unicode::scalars(text);
    return !decoded || std::ranges::any_of(*decoded, unicode::isControl);
}

// The effective directory as a clean absolute path, or absent when it is malformed.
std::optional<std::string> logicalPath(const std::string& configured) {
    if (!configured.starts_with('/') || containsControlCharacter(configured) ||
        configured.find("//") != std::string::npos) {
        return std::nullopt;
    }
    std::string logical;
    for (const auto& part : components(configured)) {
        if (part == "." || part == "..") {
            return std::nullopt;
        }
        logical += "/" + part;
    }
    return logical.empty() ? std::string("/") : logical;
}

// A whole path, every link followed; absent when it cannot be read.
std::optional<platform::FileStatus> followed(const std::string& path) {
    try {
        return platform::statusFollowingLinks(path);
    } catch (const platform::SystemCallError&) {
        return std::nullopt;
    }
}

bool sameObject(const platform::FileStatus& left, const platform::FileStatus& right) {
    return left.device == right.device && left.inode == right.inode;
}

// The same folder: device, mount and inode, a bind mount sharing the device number.
bool sameFolder(const platform::FileStatus& left, const platform::FileStatus& right) {
    return sameObject(left, right) && left.mountID == right.mountID && S_ISDIR(left.mode) &&
           S_ISDIR(right.mode);
}

std::optional<platform::FileStatus> entry(const std::string& path, int& failure) {
    failure = 0;
    try {
        return platform::statusAt(AT_FDCWD, path);
    } catch (const platform::SystemCallError& error) {
        failure = error.code();
        return std::nullopt;
    }
}

// The physical path of a directory that does not exist yet: the resolved path of its
// nearest existing ancestor with the missing names appended.
Roots notYetCreated(const std::string& logical, Look& look) {
    std::vector<std::string> missing; // nearest to the leaf first
    std::string current = logical;
    while (true) {
        if (current == "/") {
            return std::nullopt;
        }
        std::optional<platform::FileStatus> status;
        int failure = 0;
        try {
            status = platform::statusAt(AT_FDCWD, current);
        } catch (const platform::SystemCallError& error) {
            failure = error.code();
        }
        if (status) {
            // A link to a directory does not count: the data would lie elsewhere.
            if (!S_ISDIR(status->mode)) {
                return std::nullopt;
            }
            auto physical = canonical(current);
            if (!physical) {
                return std::nullopt;
            }
            for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
                *physical = joined(*physical, *name);
            }
            look = Look{Look::Kind::missing, *status, current, joined(current, missing.back())};
            return std::array{logical, *physical};
        }
        if (failure != ENOENT) {
            return std::nullopt;
        }
        const auto slash = current.rfind('/');
        if (slash == std::string::npos) {
            return std::nullopt;
        }
        missing.push_back(current.substr(slash + 1));
        current = slash == 0 ? std::string("/") : current.substr(0, slash);
    }
}

// "/", the home, the Library folder, the Library caches, the home's ".cache" folder,
// and the caches folder of the configuration where it is none of these (the XDG
// cache folder set elsewhere), each once.
std::vector<std::string> broadLocations(const CleanupConfiguration& configuration) {
    const std::string home = lexicalPath(configuration.homeURL());
    const std::string library = lexicalPath(configuration.libraryURL());
    std::vector<std::string> broad{"/", home, library, joined(library, "Caches"), joined(home, ".cache")};
    if (const std::string caches = lexicalPath(configuration.cachesURL());
        std::ranges::find(broad, caches) == broad.end()) {
        broad.push_back(caches);
    }
    return broad;
}

// The protected paths worked out from scratch; `look` is what proves them again later.
Roots roots(const CleanupConfiguration& configuration, Look& look) {
    look = Look{};
    const auto& denoDirectory = configuration.denoDirectory();
    const std::string configured = denoDirectory && !denoDirectory->empty()
                                       ? *denoDirectory
                                       : joined(lexicalPath(configuration.cachesURL()), "deno");
    const auto logical = logicalPath(configured);
    if (!logical) {
        return std::nullopt;
    }

    const std::vector<std::string> broad = broadLocations(configuration);
    for (const auto& location : broad) {
        if (*logical == location) {
            return std::nullopt;
        }
    }

    const auto physical = canonical(*logical);
    if (!physical) {
        return notYetCreated(*logical, look);
    }
    const auto directory = followed(*logical);
    if (!directory || !S_ISDIR(directory->mode)) {
        return std::nullopt;
    }
    const Look found{Look::Kind::existing, *directory, *logical, {}};
    for (const auto& location : broad) {
        if (*physical == location) {
            return std::nullopt;
        }
        // A location whose resolved path is the directory's names the directory itself.
        // One that leads to another object cannot resolve to that path, so it is passed
        // over without resolving it, one lookup instead of one per component; only one
        // that leads to the same object, or cannot be read, is resolved and compared.
        if (const auto object = followed(location); object && !sameObject(*object, *directory)) {
            continue;
        }
        // Broad locations that do not resolve are passed over.
        if (const auto resolved = canonical(location); resolved && *physical == *resolved) {
            return std::nullopt;
        }
    }
    look = found;
    return std::array{*logical, *physical};
}

// Whether what the look saw when the roots were worked out is still there: the
// directory itself by one look following links, or, for one not yet created, its
// nearest existing ancestor and the first missing name still missing, by two.
bool stillStands(const Look& look) {
    int failure = 0;
    switch (look.kind) {
    case Look::Kind::existing: {
        const auto now = followed(look.path);
        return now && sameFolder(*now, look.status);
    }
    case Look::Kind::missing: {
        const auto ancestor = entry(look.path, failure);
        if (!ancestor || !sameFolder(*ancestor, look.status)) {
            return false;
        }
        return !entry(look.firstMissing, failure) && failure == ENOENT;
    }
    case Look::Kind::none:
        break;
    }
    return false;
}

// Whether `path` is `container` or lies below it; whole components only.
bool atOrBelow(const std::string& path, const std::string& container) {
    return path == container || path.starts_with(container == "/" ? std::string("/") : container + "/");
}

void check(const Roots& protectedPaths, const std::vector<std::string>& candidates, bool genericCache) {
    if (!protectedPaths) {
        if (genericCache) {
            throw CleanupDecisionError(CleanupDecisionReason::sensitiveData,
                                       "Эффективный каталог Deno не подтверждён; общий кэш защищён");
        }
        return;
    }
    for (const auto& protectedPath : *protectedPaths) {
        for (const auto& candidate : candidates) {
            // Inside the directory, the directory itself, or a folder that contains it.
            if (atOrBelow(candidate, protectedPath) || atOrBelow(protectedPath, candidate)) {
                throw CleanupDecisionError(CleanupDecisionReason::sensitiveData,
                                           "Каталог Deno содержит постоянные данные и защищён");
            }
        }
    }
}

} // namespace

void validate(const URL& url, const std::optional<URL>& physicalURL,
              const CleanupConfiguration& configuration, bool genericCache) {
    Look look;
    const Roots protectedPaths = roots(configuration, look);
    std::vector<std::string> candidates{lexicalPath(url)};
    if (physicalURL) {
        candidates.push_back(lexicalPath(*physicalURL));
    }
    if (protectedPaths) {
        if (auto resolved = canonical((physicalURL ? *physicalURL : url).path())) {
            candidates.push_back(std::move(*resolved));
        }
    }
    check(protectedPaths, candidates, genericCache);
}

HeldProtection::HeldProtection(const CleanupConfiguration& configuration, bool genericCache)
    : m_configuration(configuration), m_genericCache(genericCache), m_roots(roots(configuration, m_look)) {
}

void HeldProtection::validate(const URL& url, const URL& movedURL, const std::string& physicalPath) {
    // Roots that could not be confirmed, or whose look finds something else, are worked
    // out again: only an unchanged look lets the held ones stand.
    if (!stillStands(m_look)) {
        m_roots = roots(m_configuration, m_look);
    }
    check(m_roots, {lexicalPath(url), lexicalPath(movedURL), physicalPath}, m_genericCache);
}

} // namespace sorvel::CleanupDenoProtection
