#pragma once

// Identity chains: which objects a path passes through, read through descriptors
// from "/" one component at a time without ever following a link, each descriptor
// proved to be the entry its name designates, and the whole chain proved still
// attached, name by name, once every component is open. Identity, not spelling,
// decides: two spellings of one folder give one chain, and a folder replaced under
// the same name gives another.
//
// Errors: CoreError::unsafe with the texts below, or CleanupAccessError (the URL
// asked for, errno) when a component is refused with EACCES or EPERM.
//   "Файл изменился или не прошёл безопасную проверку": not a plain file URL (query,
//     fragment, foreign host), a path over 1,023 bytes or holding NUL, "/" not
//     openable, a name no longer designating its descriptor, a ".." that is not the
//     parent, the system aliases changed during the walk;
//   "Неоднозначный путь": no components, a relative path, a "." or ".." component;
//   "Путь недоступен или содержит ссылку": a link anywhere, a missing component
//     (unless allowed), a file where a folder is needed, any other open failure;
//   "Специальные файлы защищены": a component that is neither folder nor regular file.
// Every descriptor is closed on every path; nothing is cached.

#include <functional>
#include <vector>

#include <core/model/Models.hpp>
#include <core/model/URL.hpp>
#include <core/policy/FileSystemRoot.hpp>

namespace sorvel::PathSafety {

// The longest path, in UTF-8 bytes, that a chain examines.
inline constexpr std::size_t maximumPathBytes = 1023;

struct Chain {
    // "/" first, then one identity per component, as far as the components exist.
    std::vector<FileIdentity> identities;
    // False only when missing components were allowed and one was absent; the
    // identities then end with the last existing ancestor.
    bool isComplete = false;
};

// A moment of a chain at which the boundary hook runs, so that a test can change the
// tree there and watch the check that follows refuse it. Every check that follows a
// boundary runs after the hook returns; an error the hook throws ends the chain.
struct ChainBoundary {
    enum class Stage {
        // A system alias link has been read once; its second reading comes next.
        aliasRead,
        // Component `index` has been opened; its name is read and compared with the
        // descriptor next.
        opened,
        // Component `index` has been proven to be its name's entry; for a folder the
        // proof that its ".." is the folder it was opened from comes next.
        named,
        // Every component is open; the aliases are resolved again and every name is
        // proven still attached next.
        walked,
    };

    Stage stage;
    // For opened and named: the component's place among the components as the file
    // system resolves them (0 is the first below "/", "private" for an alias).
    std::size_t index = 0;
};

using ChainBoundaryHook = std::function<void(const ChainBoundary&)>;

Chain chain(const URL& url, bool allowMissing, const FileSystemRoot& root = FileSystemRoot::system(),
            const ChainBoundaryHook& boundary = {});

// Whether `item` is `container` or lies below it. A missing container gives false;
// a missing item throws.
bool contains(const URL& item, const URL& container, const FileSystemRoot& root = FileSystemRoot::system());

// Whether `item` lies at or below `protectedPath`, or is it or one of its existing
// ancestors (also when the protected path does not exist yet).
bool overlaps(const URL& item, const URL& protectedPath,
              const FileSystemRoot& root = FileSystemRoot::system());

} // namespace sorvel::PathSafety
