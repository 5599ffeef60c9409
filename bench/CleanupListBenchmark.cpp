// Times the rules of the manual cleanup lists at the size a large report reaches:
//
//   CleanupListBenchmark [items rules selected]     (defaults 100000 10 50000)
//
// A report of `items` items over ten categories, under nested folders (every
// hundredth item is the folder of the ninety-nine after it), most measured, a
// mix of recommended, waiting for a choice and unavailable; `rules` enabled
// exclusion rules, each covering a few folders; `selected` items selected. The
// worker's share (each item's availability, the report's size tree) is timed
// apart from what a view evaluation asks on the GUI thread (a filter, a category
// section, the summary, the selection's size, the skip reasons, the kept items of
// a report as large). Each step runs three times after one warm-up; the best
// time counts.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include <app/presentation/cleanup/CleanupListLayout.hpp>
#include <app/presentation/cleanup/CleanupListPresentation.hpp>
#include <app/presentation/cleanup/CleanupPresentation.hpp>
#include <app/presentation/cleanup/CleanupSizeTree.hpp>
#include <app/presentation/smart/SmartCleanupResultPresentation.hpp>

namespace {

using namespace sorvel;

// Runs body four times in all, so a body must either reset what it fills or bear being repeated.
// Whatever the last run leaves in captured variables stays there, and main relies on that:
// availability, tree and rowsByCategory are outputs of timed steps that later steps read.
template <class Body>
double bestMilliseconds(Body&& body) {
    body();
    // Starts at the largest double, so the first timed run always replaces it.
    double best = std::numeric_limits<double>::max();
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        body();
        // The minimum is kept rather than a mean, because interference from the rest of the
        // machine can only lengthen a run.
        best = std::min(
            best,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// The mark needs a time strictly above the budget and is only printed; it does not change the exit
// status. setw holds for one output only, so it is set again for each column, while fixed and the
// precision also shape the budget, which prints as 500.00 or 16.00.
void report(std::string_view step, double milliseconds, double budget) {
    std::cout << std::left << std::setw(58) << step << std::right << std::setw(10) << std::fixed
              << std::setprecision(2) << milliseconds << " ms   (budget " << budget << " ms)"
              << (milliseconds > budget ? "  OVER" : "") << '\n';
}

// Spreads each group of a hundred indices over seven subfolders: index 250 gives group 2 and, as
// 250 % 7 is 5, the folder "/home/user/.cache/com.example.app2/Cache.db-5".
std::string folderOf(std::size_t index) {
    return "/home/user/.cache/com.example.app" + std::to_string(index / 100) + "/Cache.db-" +
           std::to_string(index % 7);
}

// Every property comes from the index by a modulus and nothing is random, so the same count gives
// the same paths, sizes and eligibility on each run and times can be compared.
std::vector<CleanupCandidate> makeReportItems(std::size_t count) {
    std::vector<CleanupCandidate> items;
    items.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        const auto category = EnumCases<CleanupCategory>::all[index % EnumCases<CleanupCategory>::all.size()];
        const bool folder = index % 100 == 0;
        // Item 200 is the folder "com.example.app2" itself and item 201 lies under it at
        // "Cache.db-5/entry-201", so the path of each hundredth item is an ancestor of the next
        // ninety-nine.
        const std::string path = folder ? "/home/user/.cache/com.example.app" + std::to_string(index / 100)
                                        : folderOf(index) + "/entry-" + std::to_string(index);
        CleanupEligibility eligibility = CleanupEligibility::recommended();
        std::optional<CleanupDecisionReason> reason;
        // Of every twenty items, five wait for a choice, three are unavailable and twelve keep the
        // recommended default with no reason.
        switch (index % 20) {
        case 3:
        case 7:
        case 11:
        case 15:
        case 19:
            eligibility = CleanupEligibility::requiresSelection("Требуется ваш выбор.");
            // Indices 3, 43 and 83 get the fresh reason, while 23 and the other waiting ones get
            // the unverified one. That is one in ten, so grouping by reason meets groups of very
            // different size.
            reason = index % 40 == 3 ? CleanupDecisionReason::freshRecreatable
                                     : CleanupDecisionReason::unverifiedRecreatable;
            break;
        case 5:
        case 13:
        case 17:
            eligibility = CleanupEligibility::unavailable("Файл используется.");
            reason = CleanupDecisionReason::ownerActive;
            break;
        default:
            break;
        }
        // Items 0, 53, 106 and so on have no measured size, which makes the size code handle gaps.
        // The others run from 4096 to 1,228,800 bytes and repeat every 300 indices: item 54 gets
        // 4096 * 55 = 225,280.
        const std::optional<std::uint64_t> size =
            index % 53 == 0 ? std::nullopt : std::optional<std::uint64_t>(4096 * (1 + index % 300));
        items.emplace_back(URL::fileURL(path), category, std::nullopt, std::nullopt, size, index % 97 == 0,
                           std::nullopt, "", false, std::move(eligibility), reason);
    }
    return items;
}

// Rule folders are 37 groups apart: 5, 42, 79, up to 338 for ten rules. With 100,000 items the
// groups end at 999, so the rule at index 27, which names group 1004, and those after it match no
// generated folder. Raising the rule count beyond that adds rules to check but no newly covered
// items.
std::vector<ExclusionRule> makeRules(std::size_t count) {
    std::vector<ExclusionRule> rules;
    for (std::size_t index = 0; index < count; ++index) {
        rules.emplace_back(UUID::random(),
                           URL::fileURL("/home/user/.cache/com.example.app" + std::to_string(index * 37 + 5)),
                           index % 2 == 0 ? ExclusionScope::all : ExclusionScope::clean, true);
    }
    return rules;
}

} // namespace

int main(int argc, char** argv) {
    // Arguments are positional, so setting the selection means giving the first two as well. Text
    // that is not a number is read as 0.
    const std::size_t itemCount = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100'000;
    const std::size_t ruleCount = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 10;
    const std::size_t selectedCount = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 50'000;

    const std::vector<CleanupCandidate> items = makeReportItems(itemCount);
    const std::vector<ExclusionRule> rules = makeRules(ruleCount);
    const CleanupAvailabilityInputs inputs{false, true, ExclusionScope::clean, rules};
    std::cout << itemCount << " items, " << ruleCount << " rules, " << selectedCount << " selected\n\n";

    std::cout << "worker\n";
    // Three worker steps below overwrite this in turn. The view steps read what the last of them
    // left, one entry per item in item order.
    std::vector<CleanupAvailability> availability;
    report("availability, one item at a time", bestMilliseconds([&] {
               // clear keeps the capacity, so the reserve allocates in the warm-up only and the
               // timed runs measure the decisions, not the growth of the vector.
               availability.clear();
               availability.reserve(items.size());
               for (const CleanupCandidate& item : items) {
                   availability.push_back(cleanupAvailability(item, inputs));
               }
           }),
           500);
    // The rows model's form: the view model keeps, per row, whether a rule covers
    // the item, so the worker asks only the rest of the decision.
    std::vector<std::uint8_t> excludedRows(items.size());
    // Filled outside the timer, so the next figure leaves out the matching of rules. Its distance
    // from the first figure shows what that matching costs.
    for (std::size_t row = 0; row < items.size(); ++row) {
        excludedRows[row] = excluded(items[row].url, inputs.scope, rules) ? 1 : 0;
    }
    report("availability, rules' answer kept per row", bestMilliseconds([&] {
               availability.clear();
               availability.reserve(items.size());
               for (std::size_t row = 0; row < items.size(); ++row) {
                   availability.push_back(cleanupAvailability(items[row], inputs, excludedRows[row] != 0));
               }
           }),
           500);
    report("category rows of the report", bestMilliseconds([&] { (void)cleanupCategoryRows(items); }), 500);
    report("availability of the report at once",
           bestMilliseconds([&] { availability = cleanupAvailabilities(items, inputs); }), 500);
    CleanupSizeTree tree;
    report("size tree of the report", bestMilliseconds([&] { tree = CleanupSizeTree(items); }), 500);

    // Rows are plain indices into both vectors, so items and availability must keep the same
    // length and order from here on.
    const CleanupJudgedItems judged{items, availability};
    std::vector<std::size_t> allRows(items.size());
    for (std::size_t row = 0; row < allRows.size(); ++row) {
        allRows[row] = row;
    }
    std::vector<std::size_t> categoryRows;
    // Prepared untimed, as are allRows and the selection, so the view steps are charged only for
    // their own work.
    for (std::size_t row = 0; row < items.size(); ++row) {
        if (items[row].category == CleanupCategory::caches) {
            categoryRows.push_back(row);
        }
    }
    std::vector<std::size_t> selected;
    // Takes the first selectable rows from the top of the report. When fewer than selectedCount
    // can be selected the list is shorter, which is why the heading prints its real size.
    for (std::size_t row = 0; row < items.size() && selected.size() < selectedCount; ++row) {
        if (availability[row].canSelect) {
            selected.push_back(row);
        }
    }
    std::cout << "\nGUI thread (" << categoryRows.size() << " rows in the expanded category, "
              << selected.size() << " selectable selected)\n";

    // Collects a result from each view step so that the compiler cannot drop the work as unused.
    // It grows in warm-ups too, so its value means nothing beyond being nonzero.
    std::size_t sink = 0;
    CleanupCategoryRows rowsByCategory;
    report("rows by category (worker, once per report)",
           bestMilliseconds([&] { rowsByCategory = cleanupCategoryRows(items); }), 500);
    const std::map<CleanupCategory, CleanupCategoryState> states;
    // Receives the addresses of rowsByCategory and states, so both must outlive the layout steps,
    // and the step above must already have filled the rows. The empty states map means that no
    // category has a recorded state.
    const CleanupLayoutReport layoutReport{judged, &rowsByCategory, &states, 3};
    report("files tab layout: a category under each filter", bestMilliseconds([&] {
               for (const CleanupListFilter filter : EnumCases<CleanupListFilter>::all) {
                   sink += filesTabLayout(layoutReport, CleanupCategory::caches, filter).size();
               }
           }),
           16);
    // The category's enum value serves as the index into expanded. The 10,000 in the label is the
    // default 100,000 items over ten categories; it is fixed text and does not follow the
    // arguments.
    CleanupSectionsOptions expandedCaches;
    expandedCaches.expanded[static_cast<std::size_t>(CleanupCategory::caches)] = true;
    report("sections layout: a 10,000-item section opened", bestMilliseconds([&] {
               sink += sectionsLayout(layoutReport, CleanupSectionsForm::folderScan, expandedCaches).size();
           }),
           16);
    CleanupSectionsOptions skipped;
    skipped.filter = CleanupListFilter::skipped;
    CleanupSectionsOptions exact;
    exact.exactFiles = true;
    report("sections layout: every section open (exact files)", bestMilliseconds([&] {
               sink += sectionsLayout(layoutReport, CleanupSectionsForm::folderScan, exact).size();
           }),
           16);
    report("sections layout: switch to the skipped filter", bestMilliseconds([&] {
               sink += sectionsLayout(layoutReport, CleanupSectionsForm::folderScan, skipped).size();
           }),
           16);
    // The budget applies to the sum over all filters, not to a single switch.
    report("filter switch: every filter over the report", bestMilliseconds([&] {
               for (const CleanupListFilter filter : EnumCases<CleanupListFilter>::all) {
                   sink += listedRows(judged, allRows, filter).size();
               }
           }),
           16);
    // Chains what one section needs: the filtered rows, the selectable ones among them, their
    // measured size and the header built from these. Half of the selectable rows, rounded down,
    // are passed as selected.
    report("one category section: rows, counts, size, header", bestMilliseconds([&] {
               const std::vector<std::size_t> visible =
                   listedRows(judged, categoryRows, CleanupListFilter::all);
               std::vector<std::size_t> eligible;
               for (const std::size_t row : visible) {
                   if (availability[row].canSelect) {
                       eligible.push_back(row);
                   }
               }
               const CleanupSectionFace face = cleanupSectionFace(
                   {CleanupCategory::caches, CleanupCategoryState::complete(), visible.size(),
                    eligible.size(), eligible.size() / 2, tree.measuredSize(eligible), true, false});
               sink += face.title.size();
           }),
           16);
    // The rows are split once per run, and both the cards and the compact lines are built from
    // that one summary.
    report("summary: split, cards, compact lines", bestMilliseconds([&] {
               const CleanupSummaryRows summary = summaryRows(judged, allRows);
               sink += summaryCards(summary, tree, false)[0].value.size();
               sink += compactSummaryLines(summary, tree)[0].size.size();
           }),
           16);
    report(
        "footer: the selection's measured size", bestMilliseconds([&] {
            const CleanupFooterFace face = cleanupFooterFace({tree.measuredSize(selected), selected.size()});
            sink += face.size.size();
        }),
        16);
    // The text of each group is part of the timing, since reasonGroupLine is given the size tree
    // as well as the group.
    report("skip reasons, five largest, with their lines", bestMilliseconds([&] {
               for (const CleanupReasonRows& group : reasonGroupRows(judged, allRows, 5)) {
                   sink += reasonGroupLine(group, tree).size();
               }
           }),
           16);
    report("why selectable items wait, and coverage counts", bestMilliseconds([&] {
               sink += selectionReasonGroupRows(judged, allRows).size();
               sink += static_cast<std::size_t>(coverageCounts(judged, allRows).skippedCount);
           }),
           16);

    CleanupScanReport finished{
        UUID::random(), Date(), CleanupScanMode::smart, ExclusionScope::clean, {}, items, {}, {}, {}};
    RemovalResult removal{UUID::random(), Date(), {}};
    removal.items.reserve(items.size());
    // One outcome per item, carrying its URL and size. Every tenth fails and the rest are deleted,
    // so the default report has 10,000 failures among 100,000 outcomes.
    for (std::size_t row = 0; row < items.size(); ++row) {
        removal.items.push_back(
            {items[row].url, std::nullopt,
             row % 10 == 0 ? RemovalStatus::failed("Нет доступа") : RemovalStatus::deleted(), items[row].size,
             std::nullopt});
    }
    // Takes over the report and the removal by move, so neither may be read after this. Building
    // it stays outside the timing of savedItems.
    const CleanupStreamingResult result(
        UUID::random(), std::move(finished), std::move(removal), false, std::nullopt,
        CleanupStreamingProgress(UUID::random(), 1, CleanupStreamingPhase::finalizing, CleanupScanProgress{},
                                 0, 0, 0, 0, 0, {}, {}),
        {});
    report("kept items of a report of as many outcomes",
           bestMilliseconds([&] { sink += savedItems(result).size(); }), 16);
    // Reading sink here makes its sums observable. The status is 1 only when it ended at zero; a
    // step over its budget still exits with 0.
    return sink == 0 ? 1 : 0;
}
