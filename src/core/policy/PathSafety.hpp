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
// Every descriptor is closed on every path; nothing is cached, except what a
// HeldChain holds on purpose.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <core/descriptor/CleanupDescriptor.hpp>
#include <core/model/Models.hpp>
#include <core/model/URL.hpp>
#include <core/policy/FileSystemRoot.hpp>
#include <platform/UniqueFd.hpp>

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

// The same two tests over chains already read: `item` complete, the other one read
// with missing components allowed.
bool contains(const Chain& item, const Chain& container);
bool overlaps(const Chain& item, const Chain& protectedChain);

// What the names of held folders showed when one proof read them, for a second proof
// that passes through the same folders at the same moment (one check of one entry,
// after its wait): a name read in a folder shows the same whichever descriptor of that
// folder (device, mount, inode) reads it, so the second proof takes the reading
// instead of reading the name again, and judges it against its own record. A proof
// that fills it empties it first; a proof that takes from it empties it afterwards, so
// that no reading outlives its moment. Used on one thread at a time.
class LevelReadings {
public:
    void clear() noexcept { m_readings.clear(); }
    bool empty() const noexcept { return m_readings.empty(); }
    // What `name` showed, read now in the folder `folder` records.
    void add(const CleanupDescriptor::Metadata& folder, const std::string& name,
             const CleanupDescriptor::Metadata& named);
    // The reading of `name` in the folder `folder` records, if this moment has one.
    const CleanupDescriptor::Metadata* find(const CleanupDescriptor::Metadata& folder,
                                            const std::string& name) const;

private:
    struct Reading {
        std::uint64_t device = 0;
        std::uint64_t mountID = 0;
        std::uint64_t inode = 0;
        std::string name;
        CleanupDescriptor::Metadata named;
    };
    std::vector<Reading> m_readings;
};

// A chain proven once and kept open: "/" and every component stay held by their
// descriptors. Proving it again later reads each held component's name in the held
// folder above it instead of walking from "/"; the chain of a path
// that shares components with it reads only the components of its own. Nothing
// proven is trusted without being proven again: call reprove() before the reads
// that rest on the held components.
class HeldChain {
public:
    // Proves `url` as chain() does, every component present, and keeps what it opened.
    static HeldChain hold(const URL& url, const FileSystemRoot& root = FileSystemRoot::system(),
                          const ChainBoundaryHook& boundary = {});
    // hold(url, root), with the same results and errors, taking over from `near` (held
    // over the same root) the folders the two paths share: each is proven still its
    // name's entry, unchanged in owner, mode and flags, by one read of its name before
    // and one after the rest is opened, instead of being opened again from "/". Any
    // difference in them makes it hold(url, root, boundary) itself. `near` is left
    // empty. The boundary hook sees the components opened and the end of the walk.
    static HeldChain hold(const URL& url, HeldChain&& near,
                          const FileSystemRoot& root = FileSystemRoot::system(),
                          const ChainBoundaryHook& boundary = {});

    const Chain& chain() const noexcept { return m_chain; }
    // The held last component (a path descriptor, usable as the folder of *at calls,
    // not for reading) and the folder above it ("/" itself for "/").
    int descriptor() const noexcept { return m_descriptors.back().get(); }
    int parentDescriptor() const noexcept {
        return m_descriptors[m_descriptors.size() > 1 ? m_descriptors.size() - 2 : 0].get();
    }

    // Every held component is still the object proven (same device, mount and inode;
    // its owner and mode may have changed) under its name in the held folder above:
    // one read per component. Fails as chain() fails for `url`, the path about to be
    // read through the held chain: CleanupAccessError for EACCES or EPERM, "Путь
    // недоступен или содержит ссылку" for a name that leads nowhere (moved away),
    // "Файл изменился или не прошёл безопасную проверку" for a name that leads to
    // another object (replaced, mounted over). A component whose name `readings` read
    // in the same held folder at this moment is judged by that reading instead of a
    // read of its own; `readings` is emptied.
    void reprove(const URL& url, LevelReadings* readings = nullptr) const;

    // A path spelled once for reads against this chain: its components as the file
    // system resolves them and how many of them it shares with the held path. A
    // spelling chain() refuses keeps its refusal, thrown at every read.
    struct Spelling {
        URL url;
        std::vector<std::string> native;
        std::size_t shared = 0;
        std::exception_ptr refusal;
        // Spelled from the URL and the held path alone, no system alias read: the
        // same URL spells the same way for as long as the chain is held.
        bool lasting = false;
    };
    Spelling spell(const URL& url) const;

    // chain(url, allowMissing), the components `url` shares with the held path taken
    // from the held chain, the others read afresh below the deepest shared one, with
    // chain()'s checks and errors. `last`, when given, receives the metadata of the
    // last component when it was read afresh.
    Chain resolve(const Spelling& spelling, bool allowMissing,
                  CleanupDescriptor::Metadata* last = nullptr) const;
    Chain resolve(const URL& url, bool allowMissing, CleanupDescriptor::Metadata* last = nullptr) const {
        return resolve(spell(url), allowMissing, last);
    }

    // resolve(url, false) of `url`, the entry `name` of the held path, by one read of
    // the name; `metadata` receives what it read.
    Chain entry(const URL& url, const std::string& name, CleanupDescriptor::Metadata& metadata) const;

    // The folders a spelling passes through below the held path, opened and proven
    // once as resolve() proves them, and kept. A read through a branch proves each kept
    // folder again by one read of its name in the folder above, as reprove() proves the
    // held path, and reads only what lies below the deepest kept folder afresh: the
    // last component every time. A kept folder that no longer proves (any change of
    // its name's entry, owner or mode) gives the branch up for that read, which then
    // is resolve() in full, and marks it stale.
    //
    // Branches of one held chain may share kept folders (rules in one folder): a
    // shared folder is proven once per read number, the one proof serving every
    // branch read under that number; a folder that failed its proof is given up by
    // every branch that shares it.
    class Branch {
    public:
        const Spelling& spelling() const noexcept { return m_spelling; }
        std::size_t size() const noexcept { return m_folders.size(); }
        // The descriptors this branch opened itself, the shared ones left out.
        std::size_t opened() const noexcept { return m_opened; }
        bool isStale() const noexcept { return m_stale; }

    private:
        friend class HeldChain;
        struct Kept {
            UniqueFd descriptor;
            CleanupDescriptor::Metadata record;
            // The read number of the last proof, none yet when 0.
            std::uint64_t provenIn = 0;
            bool failed = false;
        };
        explicit Branch(Spelling spelling) : m_spelling(std::move(spelling)) {}
        Spelling m_spelling;
        std::vector<std::shared_ptr<Kept>> m_folders;
        std::size_t m_opened = 0;
        bool m_stale = false;
    };
    // Keeps at most `limit` folders of its own, after taking those it shares with a
    // branch of `beside` (kept from this chain and not stale). Never throws: a folder
    // it cannot open or prove is left to every read, which meets it afresh.
    Branch branch(Spelling spelling, std::size_t limit, const std::vector<const Branch*>& beside = {}) const;
    // Whether `branch`, kept from a chain held before this one, is a branch of this
    // one too: `spelling`, this chain's spelling of the branch's URL, spells it as the
    // branch does, and shares with this chain at least the components the branch takes
    // from its chain. It is then read as this chain's own; each read still proves every
    // kept folder by its name. A stale branch is never carried.
    bool carries(Branch& branch, const Spelling& spelling) const;
    // resolve(branch.spelling(), allowMissing, last), with the same results and errors.
    // Reads under one nonzero `read` number prove each shared folder once.
    Chain resolve(Branch& branch, bool allowMissing, CleanupDescriptor::Metadata* last = nullptr,
                  std::uint64_t read = 0) const;

private:
    HeldChain() = default;
    std::vector<std::string> nativeComponents(const std::vector<std::string>& components) const;
    // The components a spelling shares with the held path, with room for the others.
    Chain sharedPart(const Spelling& spelling) const;
    // What resolve() reads below component `from` of the spelling, whose folder is
    // `base`, onto `result`, which holds the chain down to it.
    Chain resolveBelow(const Spelling& spelling, std::size_t from, int base, Chain result, bool allowMissing,
                       CleanupDescriptor::Metadata* last) const;

    Chain m_chain;
    // The held path's components below "/" as spelled, and as opened.
    std::vector<std::string> m_components;
    std::vector<std::string> m_names;
    // "/" first; m_descriptors[i + 1] was opened through m_names[i]. m_records[i] is
    // what m_descriptors[i] showed when it was proven.
    std::vector<UniqueFd> m_descriptors;
    std::vector<CleanupDescriptor::Metadata> m_records;
};

} // namespace sorvel::PathSafety
