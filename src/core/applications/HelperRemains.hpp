#pragma once

// What a stopped run of the root removal helper leaves: the private folder it makes
// beside a bundle (".Zelto-removal-" and a UUID in upper case, root's, permission bits
// 0700, on the device and mount of the folder holding it), holding the record of what
// the helper proved and the bundle moved in as "item", or less of that. Only root can
// make such a folder, add an entry to it or look inside; but the bundle moved in is
// whatever the bundle's name held at the move, and anyone who kept a descriptor inside
// the bundle can still put things into "item" or take them out. So the uninstaller
// proves such a folder by its own entry alone, and the helper, asked again, admits it
// only by its record: it deletes only the entries that the record holds and that still
// match it, and moves anything else of "item" back out beside the folder. A folder
// without a record (an older version's) is left as it is, and the removal says so.
//
// Each such folder is a leftover group of its own, whose one candidate is an
// application's, by the bundle's evidence with no identifier. Where this process may
// look inside (root may, the user may not) and the folder holds root's record of
// itself, the candidate names the bundle the record names, "Остаток прерванного
// удаления: Victim.app", with the size of what is left of it; otherwise neither can be
// told, and it reads "Остаток прерванного удаления: приложение" without a size. The
// user's scan then names it by the removal history (HistoryNames): the removal the
// helper was stopped in keeps that folder's "item" as its bundle's recoveryURL. That
// name is only a label: the helper deletes there only what its record proves. A folder
// of the same name that is not of that form is no remains, and every scan judges it as
// any entry.

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <core/model/Date.hpp>
#include <core/model/Models.hpp>
#include <core/policy/FilePolicy.hpp>
#include <platform/FileStatus.hpp>

namespace sorvel::HelperRemains {

inline constexpr std::string_view folderPrefix = ".Zelto-removal-";
// The bundle's name inside the private folder.
inline constexpr std::string_view itemName = "item";
// What was being deleted, where the record cannot be read: the helper deletes nothing else.
inline constexpr std::string_view untoldDeletion = "приложение";

// The prefix and a UUID as the helper writes it.
bool isFolderName(std::string_view name);

// The folder's own entry is as the helper makes it, next to the entry of the folder
// that holds it.
bool hasHelperForm(const platform::FileStatus& folder, const platform::FileStatus& parent);

// A folder's path whose entry has the name and the form. Never throws: what cannot be
// examined is no remains.
bool isHelperFolder(const std::string& path);

// The candidate names remains: an application's category and evidence, on a folder
// named as the helper names its own.
bool isCandidate(const FileCandidate& candidate);

// The candidate of the helper's folder at `path`; none when it is not one.
std::optional<FileCandidate> candidateAt(const FilePolicy& policy, const std::string& path);

// The last gate before the remains go to the helper: the candidate is still the folder
// that was scanned, of the helper's form, strictly inside an application root and in no
// bundle, reached without links. Otherwise CoreError::unsafe "Файл изменился или
// защищён: " + path.
void verify(const FilePolicy& policy, const FileCandidate& candidate);

// A group for each helper's folder in the application roots and the folders below
// them that the application scan enters (never a bundle), appended in the order found.
void appendGroups(LeftoversReport& report, const FilePolicy& policy, const std::stop_token& stopToken);

// "Остаток прерванного удаления: " and what was being deleted.
std::string rowName(std::string_view deletion = untoldDeletion);

// The bundle a remains' row tells (the name rowName was given, by the record or the
// history), where it lay beside the folder: what a removal of the remains reports as
// gone. None for a row that tells none, or a candidate that is no remains.
std::optional<URL> namedBundle(const FileCandidate& candidate);

// Some remains' row tells no bundle, so the history may name it.
bool hasUntoldRows(const LeftoversReport& report);

// What the removal history tells of the helper's folders: for each folder that an
// item's recoveryURL lies in, the last path component of that item's bundle, from the
// newest result holding one (of results of the same date, the one added last).
class HistoryNames {
public:
    void add(const RemovalResult& result);
    // Each remains' row that tells no bundle names the one the history gives for its
    // folder, group and candidate alike; the size stays unknown. A row its record named
    // stays as it is.
    void name(LeftoversReport& report) const;

private:
    struct Named {
        Date date;
        std::string bundle;
    };
    // By the folder's standardised path.
    std::map<std::string, Named> m_byFolder;
};

} // namespace sorvel::HelperRemains
