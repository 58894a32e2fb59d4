/*
 * Implements the header's choice rules in a single pass over the candidates. The pass gives each
 * candidate exactly one verdict and updates the step's status as refusals occur. isFinal only
 * scans the verdicts for a Decode that is still waiting.
 */
#include "VOImportChoice.h"

#include <algorithm>

bool VOImportChoice::isFinal() const {
    return std::none_of(verdicts.begin(), verdicts.end(),
                        [](VOImportVerdict verdict) { return verdict == VOImportVerdict::Decode; });
}

VOImportChoice VOChooseImportedImages(const std::vector<VOImportCandidate>& candidates,
                                      const std::optional<VOImportGeometry>& reference, qint64 imagesBefore,
                                      qint64 maximum) {
    VOImportChoice choice;
    choice.verdicts.reserve(candidates.size());
    // With no reference, the first chosen candidate sets it at the assignment below, and later
    // candidates are compared against that.
    std::optional<VOImportGeometry> first = reference;
    qint64 chosen = 0;
    bool full = false;
    for (const VOImportCandidate& candidate : candidates) {
        // Tested first, so unreadable files never count toward the limit, even after the bracket
        // is full.
        if (candidate.state == VOImportCandidate::State::Unreadable) {
            choice.verdicts.push_back(VOImportVerdict::Unreadable);
            continue;
        }
        // Once full, later files are refused without a size check, so status never returns to
        // BadSize.
        if (full) {
            choice.verdicts.push_back(VOImportVerdict::TooMany);
            continue;
        }
        if (first && !(*first == candidate.geometry)) {
            choice.verdicts.push_back(VOImportVerdict::BadSize);
            choice.status = VOImportChoice::Status::BadSize;
            continue;
        }
        // With imagesBefore 5 and maximum 7, two files are chosen (5 and 6 are below 7), and the
        // third meets 7 and fills the bracket.
        if (chosen + imagesBefore >= maximum) {
            full = true;
            choice.status = VOImportChoice::Status::TooMany;
            choice.verdicts.push_back(VOImportVerdict::TooMany);
            continue;
        }
        if (!first) first = candidate.geometry;
        ++chosen;
        // A Pending file counts as chosen now, but its verdict is Decode until a later call sees
        // it as Decoded.
        choice.verdicts.push_back(candidate.state == VOImportCandidate::State::Decoded
                                      ? VOImportVerdict::Add
                                      : VOImportVerdict::Decode);
    }
    return choice;
}
