#pragma once

// The receipts of the launch agents whose state the application itself switched, on
// and off alike: one JSON object in receipts.json whose members map the property
// list's path to its full identity at the moment of the switch. A receipt stands in
// for the loaded service only when the launch tool says the label is not loaded, and
// only while inspecting or enabling (the service decides that). Entries are added or
// replaced, never removed.
//
// The folder and the file must belong to `uid`, carry no group or other permission
// bit and be reached without links. A save writes the whole file anew through a
// private temporary file that is flushed and renamed over the old one, the folder
// flushed after; a crash leaves the old file or the new one, never an empty one.
//
// No lock of its own: its one user, the startup control service, runs one operation
// at a time.

#include <cstdint>
#include <string_view>

#include <core/model/URL.hpp>
#include <system/startup/StartupControlIdentity.hpp>

namespace sorvel {

struct StartupControlReceiptStore {
    URL url;
    std::uint32_t uid = 0;

    static constexpr std::string_view fileName = "receipts.json";

    // receipts.json in a folder of Sorvel's own (SorvelPlaces::startupReceiptsFolder).
    static URL inFolder(const URL& folder);
    // The macOS-shaped place below a home folder, which the tests' fixture homes use:
    // Library/Application Support/SorvelStartupControl/receipts.json.
    static URL defaultURL(const URL& home);

    // Whether the file holds a receipt under the identity's path equal to it in all
    // seven fields. Every failure, a missing folder or file included, reads as false.
    bool contains(const StartupControlIdentity& identity) const noexcept;

    // Adds or replaces the identity's receipt. Throws FileReadError (noPermission for a
    // refused folder or file, tooLarge, corruptFile for a stored receipt whose path is
    // not absolute or not the name it is filed under, and for an identity whose path
    // is not absolute), the decoder's DecodingError for a receipts file that is no
    // object of identities, and FileWriteError (outOfSpace for more than 1,048,576
    // encoded bytes, noPermission, unknown), a folder that cannot be created among
    // them. Each names the file, or the folder or link on its path, and what was
    // found there or the cause (StoreTexts). A failure before the replacement leaves
    // the old file.
    void save(const StartupControlIdentity& identity) const;

private:
    void validate(const URL& item, bool directory) const;
    // The receipts keyed by path, from the validated file.
    Json readReceipts() const;
};

} // namespace sorvel
