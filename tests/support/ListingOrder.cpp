/*
 * Reads a folder's entries in the raw order of readdir and, on request, changes that order until a
 * given entry has left one end of it. The folder is listed afresh before and after each filler, so
 * the outcome rests on what the file system shows and not on its type. A folder that cannot be
 * opened, an empty listing and a failed rename end in std::runtime_error.
 */
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>

#include <dirent.h>
#include <stdio.h>

#include <support/ListingOrder.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::test {

namespace {

constexpr int mostFillers = 64;

bool atEnd(const std::string& folder, const std::string& entry, ListingEnd end) {
    // An empty listing has to be caught here, because front() and back() are undefined on an empty
    // vector.
    const std::vector<std::string> names = listingOrder(folder);
    if (names.empty()) {
        throw std::runtime_error("nothing is listed in " + folder);
    }
    return (end == ListingEnd::first ? names.front() : names.back()) == entry;
}

void renameOrThrow(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        throw std::runtime_error("rename " + from + ": " + std::strerror(errno));
    }
}

} // namespace

std::vector<std::string> listingOrder(const std::string& folder) {
    const std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(folder.c_str()), ::closedir);
    if (!stream) {
        throw std::runtime_error("opendir " + folder + ": " + std::strerror(errno));
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(stream.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    return names;
}

std::vector<std::string> keepFromListingEnd(const std::string& folder, const std::string& entry,
                                            ListingEnd end) {
    std::vector<std::string> fillers;
    const std::string path = folder + "/" + entry;
    // A filler made after the entry lists after it where the oldest comes first; the
    // entry made again after a filler lists before it where the newest does.
    while (atEnd(folder, entry, end)) {
        // Checked before a filler is made: with filler-0 to filler-63 in place and the entry still
        // at the end, this throws and makes no further file.
        if (fillers.size() == mostFillers) {
            throw std::runtime_error(folder + " still lists " + entry + " at its end");
        }
        fillers.push_back("filler-" + std::to_string(fillers.size()));
        writeFile(folder + "/" + fillers.back());
        if (!atEnd(folder, entry, end)) {
            break;
        }
        // The entry keeps its content through both renames but is missing under its own name
        // between them, so nothing else may be using the folder meanwhile.
        renameOrThrow(path, folder + "/.renamed-" + entry);
        renameOrThrow(folder + "/.renamed-" + entry, path);
    }
    return fillers;
}

} // namespace sorvel::test
