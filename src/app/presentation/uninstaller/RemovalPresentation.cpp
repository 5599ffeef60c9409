/*
 * Words the confirmation sheet for a permanent removal and the banner shown with its result.
 * confirmationIdentity() picks the title and icon from the owner the items share, while the other
 * functions each derive one text or flag from the plan, the running applications or the result.
 * Nothing is kept between calls, and the partial count in the banner comes from the history's
 * partlyDeletedCount().
 */
#include <algorithm>

#include <app/presentation/common/ByteSizePresentation.hpp>
#include <app/presentation/common/ObjectCount.hpp>
#include <app/presentation/uninstaller/HistoryPresentation.hpp>
#include <app/presentation/uninstaller/RemovalPresentation.hpp>
#include <app/presentation/uninstaller/UninstallerPresentation.hpp>
#include <core/policy/FilePolicy.hpp>

namespace sorvel {
namespace {

ConfirmationIdentity genericIdentity() {
    return {std::string(texts::genericRemovalTitle), std::nullopt, "doc.on.doc"};
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) {
            text += ", ";
        }
        text += name;
    }
    return text;
}

} // namespace

ConfirmationIdentity confirmationIdentity(const std::vector<FileCandidate>& items,
                                          const ApplicationRecord* application,
                                          const LeftoverGroup* leftover) {
    // Guards the front() call below, which needs at least one item.
    if (items.empty()) {
        return genericIdentity();
    }
    const std::string& owner = items.front().ownerBundleIdentifier;
    const bool oneOwner = std::ranges::all_of(
        items, [&owner](const FileCandidate& item) { return item.ownerBundleIdentifier == owner; });
    // Items may all agree on an empty owner, which names nobody, so that case is generic as well.
    if (owner.empty() || !oneOwner) {
        return genericIdentity();
    }
    // The owner must match the record passed in; an application or leftover group with another
    // identifier is not named in the title, and the code falls through to the generic one.
    if (application && application->bundleIdentifier == owner) {
        // Compared as standardized paths: a bundle is a folder, whether or not its
        // URL says so.
        const std::string bundle = standardizedPath(application->url);
        // Both the category and the path must match. A plan with only caches, or with another
        // bundle of the same owner, is titled as the application's files, though the icon is the
        // application's either way.
        const bool holdsBundle = std::ranges::any_of(items, [&bundle](const FileCandidate& item) {
            return item.category == FileCategory::application && standardizedPath(item.url) == bundle;
        });
        return {holdsBundle ? "Удалить " + application->name + " навсегда?"
                            : "Удалить файлы " + application->name + " навсегда?",
                application->url, "app.fill"};
    }
    if (leftover && leftover->bundleIdentifier == owner) {
        return {"Удалить остатки " + leftover->name + " навсегда?", std::nullopt, "shippingbox"};
    }
    return genericIdentity();
}

std::string planSummary(const RemovalPlan& plan) {
    return objectCount(static_cast<long long>(plan.items.size())) + " · " + sizeText(plan.totalSize);
}

// Looks at the category alone, so any application bundle in the plan brings up the note, even one
// confirmationIdentity() doesn't match to the record.
bool showsAdministratorNote(const RemovalPlan& plan) {
    return std::ranges::any_of(
        plan.items, [](const FileCandidate& item) { return item.category == FileCategory::application; });
}

std::string runningText(const std::vector<RunningApplicationRecord>& running) {
    if (running.empty()) {
        return {};
    }
    std::vector<std::string> names;
    names.reserve(running.size());
    for (const RunningApplicationRecord& instance : running) {
        names.push_back(instance.name);
    }
    return std::string(texts::runningPrefix) + joined(names);
}

std::string_view confirmTitle(bool ownersRunning) {
    return ownersRunning ? texts::quitAndRemove : texts::confirmRemoval;
}

// A missing plan and a plan without items both keep the button off; the optional is tested before
// it is dereferenced.
bool confirmEnabled(const std::optional<RemovalPlan>& plan, bool removing) {
    return !removing && plan && !plan->items.empty();
}

// Needs both flags: a removal that runs after the list has been read gets an empty note.
std::string_view waitNote(bool running, bool readingPrograms) {
    return running && readingPrograms ? texts::checkingInstalledPrograms : std::string_view();
}

std::string_view fileSymbol(FileCategory category) {
    return category == FileCategory::application ? "macwindow" : "doc.text";
}

std::string quitFailureMessage(const std::vector<std::string>& names) {
    return std::string(texts::quitFailedPrefix) + joined(names);
}

// The total is the number of all items in the result, so skipped, failed and partly deleted ones
// count in it: 5 items with 3 deleted and 1 in part read as 3 out of 5, followed by the partial
// count of 1.
std::string resultLabel(const RemovalResult& result) {
    return "Удалено навсегда: " + std::to_string(permanentlyDeletedCount(result)) + " из " +
           ofObjectCount(static_cast<long long>(result.items.size())) + partlyDeletedCount(result);
}

} // namespace sorvel
