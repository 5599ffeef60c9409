/*
 * Builds the report of one application's files: the bundle first, then in each related root the
 * entry named by the identifier and, where the root allows it, the one named by the application's
 * name. An entry gets its own verdict, then the conditions that hold for the whole application,
 * then the mount check. Confirmed entries with an identity are saved as observations, which the
 * leftovers scan later needs as proof of ownership. An error before the saving step becomes a
 * warning and leaves the saved observations as they were.
 */
#include <algorithm>
#include <optional>
#include <set>

#include <sys/stat.h>

#include <core/applications/ApplicationDeletionRemains.hpp>
#include <core/applications/ApplicationScanSupport.hpp>
#include <core/applications/ApplicationScanner.hpp>
#include <core/model/CoreError.hpp>
#include <core/policy/LocalFiles.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel {

namespace {

std::string join(std::string_view head, std::string_view tail) {
    // Two string_views have no + between them, so both halves become strings first.
    return std::string(head) + std::string(tail);
}

// What applies to every related entry of one application.
struct ApplicationWide {
    bool inventoryComplete = true;
    // Stays true when there is no registration checker, so its absence raises no objection.
    bool registrationProven = true;
    // Standardized paths of the bundles with this identifier. Being a set, it counts a bundle once
    // when both the inventory and the registration name it.
    std::set<std::string> copies;

    // The first condition that holds replaces the entry's own judgement.
    void apply(CandidateEligibility& eligibility) const {
        // Missing knowledge is tested before the number of copies, because a count from a partial
        // inventory or an unproven registration may be too low.
        if (!inventoryComplete) {
            eligibility = CandidateEligibility::ambiguous(std::string(texts::inventoryIncomplete));
        } else if (!registrationProven) {
            eligibility = CandidateEligibility::ambiguous(std::string(texts::registrationUnproven));
        } else if (copies.size() >= 2) {
            eligibility = CandidateEligibility::protected_(std::string(texts::sharedByCopies));
        }
    }
};

} // namespace

RelatedFilesReport ApplicationScanner::scanRelatedFiles(const ApplicationRecord& application,
                                                        std::stop_token stopToken) {
    const std::lock_guard lock(m_mutex);
    RelatedFilesReport report{application, {}, {}};
    // The report is filled in place, so whatever was found before an error still reaches the
    // caller.
    relatedFilesLocked(report, stopToken);
    // Runs last to cover the report however far the scan got. An entry whose status could not be
    // read has no size either, so it gets this warning besides its own.
    for (const FileCandidate& candidate : report.candidates) {
        if (!candidate.size) {
            report.warnings.push_back({candidate.url, std::string(texts::sizeUnavailable)});
        }
    }
    return report;
}

// Needs m_mutex held by the caller: it reads and may refill the cached inventory and program
// claims.
void ApplicationScanner::relatedFilesLocked(RelatedFilesReport& report, const std::stop_token& stopToken) {
    const ApplicationRecord& application = report.application;
    const std::string& bundleIdentifier = application.bundleIdentifier;
    const URL ownershipURL = ownershipFileURL(m_policy.configuration);
    const auto warn = [&](std::optional<URL> path, std::string message) {
        report.warnings.push_back({std::move(path), std::move(message)});
    };

    ObservedOwners observations;
    bool observationsRead = true;
    ObservedOwner record{bundleIdentifier, application.name, application.url, {}};
    try {
        throwIfCancelled(stopToken);
        // The record may be older than the disk, so the bundle is read again. If another
        // identifier is found there, the scan ends before a single candidate is added.
        const ApplicationInfo info = m_policy.application(application.url);
        if (info.bundleIdentifier != bundleIdentifier) {
            throw CoreError::invalidApplication();
        }
        record.executable = info.executable;
        report.application.appSize = m_policy.size(application.url, stopToken);
        const FileIdentity bundleIdentity = m_policy.identity(application.url);
        // The bundle's own verdict rests on its protected flag alone; the application-wide
        // conditions below are applied to related entries, not to it.
        report.candidates.push_back(FileCandidate{
            application.url.path(),
            application.url,
            application.name,
            bundleIdentifier,
            FileCategory::application,
            report.application.appSize,
            false,
            application.isProtected ? CandidateEligibility::protected_(std::string(texts::protectedBundle))
                                    : CandidateEligibility::confirmed(),
            OwnershipEvidence::applicationBundle(bundleIdentifier),
            bundleIdentity,
        });

        // The walk's body, not the locking entry: the mutex is already held.
        const ApplicationInventory inventory =
            m_cachedInventory ? *m_cachedInventory : scanApplicationsLocked(stopToken);
        // A stopped walk returns a partial inventory instead of throwing, so the stop must be
        // raised here before copies are counted from it.
        throwIfCancelled(stopToken);
        ApplicationWide wide;
        wide.inventoryComplete = inventory.isComplete;
        for (const ApplicationRecord& installed : inventory.applications) {
            if (installed.bundleIdentifier == bundleIdentifier) {
                wide.copies.insert(standardizedPath(installed.url));
            }
        }

        if (m_registration) {
            const std::vector<URL> registered = m_registration->registeredApplicationURLs(bundleIdentifier);
            throwIfCancelled(stopToken);
            for (const URL& location : registered) {
                throwIfCancelled(stopToken);
                try {
                    if (m_policy.application(location).bundleIdentifier != bundleIdentifier) {
                        throw CoreError::invalidApplication();
                    }
                } catch (const CancellationError&) {
                    // Caught ahead of Error so that a stop ends the scan instead of passing for an
                    // unproven registration.
                    throw;
                } catch (const Error& error) {
                    warn(location, join(texts::registrationUnproven, ": ") + error.description());
                    wide.registrationProven = false;
                    // One bad location clears the flag for good, but the loop goes on so that the
                    // other locations are checked and warned about too.
                    continue;
                }
                // If the inventory holds /opt/Notes.app and the registration names the same path,
                // the set stays at one; a further /srv/Notes.app makes two, and the related
                // entries become protected.
                wide.copies.insert(standardizedPath(location));
            }
        }
        if (!wide.inventoryComplete) {
            // The scan still continues: entries are listed, but apply() makes them ambiguous.
            warn(std::nullopt, std::string(texts::relatedFilesInventoryIncomplete));
        }

        // Unreadable observations do not end the scan; they only rule out saving at the end.
        try {
            observations = m_policy.observations();
        } catch (const Error& error) {
            warn(ownershipURL, join(texts::observationsUnreadable, error.description()));
            observationsRead = false;
        }
        if (const auto saved = observations.find(bundleIdentifier); saved != observations.end()) {
            // Paths recorded by earlier scans are kept even if this scan does not confirm them
            // again.
            record.paths = saved->second.paths;
        }

        // An entry named by the application's name is another's when another installed
        // application carries that name or identifier.
        const auto anotherApplications = [&](const std::string& entryName) {
            // If another installed application is also called Notes, the entry Notes counts as
            // that one's, whatever this application is called.
            return std::ranges::any_of(inventory.applications, [&](const ApplicationRecord& installed) {
                return installed.bundleIdentifier == entryName ||
                       (installed.bundleIdentifier != bundleIdentifier && installed.name == entryName);
            });
        };
        // Or when a program that is no bundle claims it; one named by the identifier, when
        // a desktop entry or a Flatpak application of that identifier is not this bundle.
        const std::shared_ptr<const ProgramClaims> programs = programClaimsLocked(stopToken);
        // The claims may come from the cache, yet their warnings belong in each report that relies
        // on them.
        for (const ScanWarning& warning : programs->warnings()) {
            warn(warning.path, warning.message);
        }
        const std::vector<URL> thisBundle{application.url};
        const auto otherProgram = [&](const std::string& entryName, bool byName) {
            return programs->otherClaimant(
                byName ? std::string_view(entryName) : std::string_view(bundleIdentifier),
                byName ? ProgramClaims::By::anyName : ProgramClaims::By::identifier, thisBundle);
        };
        // Adds at most one candidate. An absent entry adds nothing; one whose status cannot be
        // read is listed as unavailable, without evidence or identity, and the scan moves on.
        const auto judgeEntry = [&](const RelatedRoot& root, const std::string& entryName, bool byName) {
            const std::string entryPath = root.folder.appendingPathComponent(entryName).path();
            std::optional<platform::FileStatus> status;
            try {
                status = LocalFiles::statusIfPresent(entryPath);
            } catch (const platform::SystemCallError&) {
                const std::string message = join(texts::noAccessToPath, entryPath);
                const URL entry = root.folder.appendingPathComponent(entryName);
                warn(entry, message);
                report.candidates.push_back(
                    FileCandidate{entryPath, entry, entryName, bundleIdentifier, root.category, std::nullopt,
                                  root.containsPersonalData, CandidateEligibility::unavailable(message),
                                  std::nullopt, std::nullopt});
                return;
            }
            if (!status) {
                return;
            }
            // The URL is built again now that the status tells whether the entry is a directory.
            const URL entry = root.folder.appendingPathComponent(entryName, S_ISDIR(status->mode));
            std::optional<FileIdentity> identity;
            try {
                identity = m_policy.identity(entry);
            } catch (const Error&) {
                // An entry that cannot be identified is still judged, never recorded.
            }
            CandidateEligibility eligibility = CandidateEligibility::confirmed();
            // The first match wins, from firm claims to weaker doubts: a protection rule or
            // another application, then another program, then claims not fully read, and last the
            // entry's own path and category. The unread claims matter only for a name, since an
            // identifier is matched in its own way.
            if (m_policy.protected_(entry, bundleIdentifier) || (byName && anotherApplications(entryName))) {
                eligibility = CandidateEligibility::protected_(std::string(texts::protectedOrShared));
            } else if (const InstalledProgram* other = otherProgram(entryName, byName)) {
                eligibility = CandidateEligibility::protected_(anotherProgramReason(*other));
            } else if (const std::optional<std::string> unknown =
                           byName ? programs->incompleteFor(entryName) : std::nullopt) {
                eligibility = CandidateEligibility::ambiguous(*unknown);
            } else {
                eligibility = relatedEntryEligibility(m_policy, entry, root.category);
            }
            const std::optional<std::uint64_t> size = m_policy.size(entry, stopToken);
            // The order counts: apply() may replace any verdict, so the mount check comes after it
            // and its exclusion cannot be overwritten.
            wide.apply(eligibility);
            excludeMountPoint(eligibility, entryPath, root.folder);
            // A stop here drops the entry, whose size may have been cut short.
            throwIfCancelled(stopToken);
            // Taken now because the verdict is moved into the candidate just below.
            const bool record_ = eligibility.isConfirmed() && identity.has_value();
            report.candidates.push_back(FileCandidate{
                entryPath, entry, entryName, bundleIdentifier, root.category, size, root.containsPersonalData,
                std::move(eligibility),
                OwnershipEvidence::exactBundleIDPath(bundleIdentifier, root.folder, entryName), identity});
            if (record_) {
                // Replaces the identity from an earlier scan, so an entry that was deleted and
                // created again is matched by its present object.
                record.paths.insert_or_assign(entryPath, *identity);
            }
        };

        for (const RelatedRoot& root : m_policy.relatedRoots()) {
            throwIfCancelled(stopToken);
            // With the suffix ".conf", org.example.notes gives org.example.notes.conf; an empty
            // suffix leaves the identifier alone.
            const std::string identifierName = bundleIdentifier + root.nameSuffix;
            judgeEntry(root, identifierName, false);
            // The name the record shows and the observation keeps, while the bundle still says so.
            const std::string& name = application.name;
            // Comparing with identifierName keeps one entry from being judged and listed twice.
            if (root.matchesApplicationName && name == info.name && name != identifierName &&
                isApplicationEntryName(name)) {
                throwIfCancelled(stopToken);
                judgeEntry(root, name, true);
            }
        }
        addRelatedRemains(m_policy, report, stopToken);
        // A stop during the step above must leave through the handler below, or the scan would go
        // on to save.
        throwIfCancelled(stopToken);
    } catch (const Error& error) {
        warn(application.url, error.description());
        // Candidates found so far stay in the report, but returning here keeps a half-finished
        // record from being saved.
        return;
    }

    if (!observationsRead) {
        // Saving now would replace the file that could not be read.
        return;
    }
    // The whole map is written back: this application's record is replaced, and those of the
    // others go back as they were read.
    observations.insert_or_assign(bundleIdentifier, std::move(record));
    if (stopToken.stop_requested()) {
        warn(ownershipURL, join(texts::observationsNotSaved, CancellationError().description()));
        return;
    }
    try {
        m_policy.saveObservations(observations);
    } catch (const Error& error) {
        // A failed save costs only a warning; the candidates remain valid for the caller.
        warn(ownershipURL, join(texts::observationsNotSaved, error.description()));
    } catch (const std::exception&) {
        warn(ownershipURL, join(texts::observationsNotSaved, texts::internalScanError));
    }
}

} // namespace sorvel
