// Which files of an import step join the bracket, decided from their headers: the reference size
// and orientation, the limit of seven, unreadable files and failed decodes that take no place.
#include "VOImportChoice.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using State = VOImportCandidate::State;
using V = VOImportVerdict;
using Status = VOImportChoice::Status;

// The reference geometry for most cases. kRotated differs from it only in the second field and
// kSmaller only in size, and the cases expect both to be refused as BadSize.
const VOImportGeometry kLandscape{vorla::Size(64, 48), 1};
const VOImportGeometry kRotated{vorla::Size(64, 48), 6};
const VOImportGeometry kSmaller{vorla::Size(32, 24), 1};

// A pending candidate has only its header read. The cases expect it to get Decode, never Add, when
// it fits.
VOImportCandidate pending(const VOImportGeometry& geometry = kLandscape) {
    return {State::Pending, geometry};
}
VOImportCandidate decoded(const VOImportGeometry& geometry = kLandscape) {
    return {State::Decoded, geometry};
}
// The geometry given here plays no part: the cases expect Unreadable whatever it is, and such a
// file takes no place toward the limit.
VOImportCandidate unreadable() {
    return {State::Unreadable, kLandscape};
}

// Builds n copies of one candidate; tests then overwrite or append single entries to place an odd
// file.
std::vector<VOImportCandidate> repeated(int n, const VOImportCandidate& candidate) {
    return std::vector<VOImportCandidate>(size_t(n), candidate);
}

// Expands run-length pairs, so {{2, Add}, {1, TooMany}} gives Add, Add, TooMany. This keeps long
// expected lists short.
std::vector<V> verdicts(std::initializer_list<std::pair<int, V>> runs) {
    std::vector<V> all;
    for (const auto& [n, verdict] : runs)
        all.insert(all.end(), size_t(n), verdict);
    return all;
}

// Turns each verdict into one letter picked by its enum value, so a failed EXPECT_EQ prints both
// whole lists as short strings.
std::string describe(const std::vector<V>& list) {
    std::string text;
    for (V verdict : list)
        text += "UDXBT"[int(verdict)];
    return text;
}

TEST(ImportChoice, FollowsTheReferenceTheLimitAndTheFilesThatCannotBeRead) {
    // reference is the geometry of the document's existing first image, or nullopt for an empty
    // document, where the first readable file sets it. imagesBefore counts images already held
    // toward the seven.
    struct Case {
        const char* name;
        std::vector<VOImportCandidate> candidates;
        std::optional<VOImportGeometry> reference;
        qint64 imagesBefore;
        std::vector<V> verdicts;
        Status status;
        bool final;
    };
    std::vector<VOImportCandidate> fifteen = repeated(15, pending());
    std::vector<VOImportCandidate> firstFailed = {unreadable(), pending(kSmaller), pending(kSmaller),
                                                  pending()};
    std::vector<VOImportCandidate> sevenDecodedOneFailed = repeated(9, decoded());
    // Index 2 becomes unreadable and gives up its place, so two plus five files are added and only
    // the ninth overflows.
    sevenDecodedOneFailed[2] = unreadable();
    std::vector<VOImportCandidate> overflowThenUnreadable = repeated(8, pending());
    overflowThenUnreadable.push_back(unreadable());
    // With a reference and five images before, two more fit (5 + 2 = 7) and the third is TooMany.
    // A BadSize before the overflow still yields status TooMany, while a BadSize with no overflow
    // yields BadSize. Once the limit is hit, later readable files are TooMany without a size
    // check, but unreadable ones stay Unreadable.
    const Case cases[] = {
        {"nothing given", {}, std::nullopt, 0, {}, Status::Fine, true},
        {"headers only: the first seven are decoded, the rest never", fifteen, std::nullopt, 0,
         verdicts({{7, V::Decode}, {8, V::TooMany}}), Status::TooMany, false},
        {"decoded files are added", repeated(3, decoded()), std::nullopt, 0, verdicts({{3, V::Add}}),
         Status::Fine, true},
        {"a refused header is never decoded",
         {pending(), pending(kSmaller), pending(kRotated), pending()},
         std::nullopt,
         0,
         {V::Decode, V::BadSize, V::BadSize, V::Decode},
         Status::BadSize,
         false},
        {"the document's first image is the reference",
         {pending(), pending(kSmaller)},
         kSmaller,
         2,
         {V::BadSize, V::Decode},
         Status::BadSize,
         false},
        {"three into five: two fit", repeated(3, decoded()), kLandscape, 5,
         verdicts({{2, V::Add}, {1, V::TooMany}}), Status::TooMany, true},
        {"a full document takes none", {pending()}, kLandscape, 7, {V::TooMany}, Status::TooMany, true},
        {"a failed first file leaves the reference to the next",
         firstFailed,
         std::nullopt,
         0,
         {V::Unreadable, V::Decode, V::Decode, V::BadSize},
         Status::BadSize,
         false},
        {"a failed decode gives its place to the next file", sevenDecodedOneFailed, std::nullopt, 0,
         verdicts({{2, V::Add}, {1, V::Unreadable}, {5, V::Add}, {1, V::TooMany}}), Status::TooMany, true},
        {"a later overflow outranks a bad size",
         {decoded(), decoded(kSmaller), decoded(), decoded()},
         kLandscape,
         5,
         {V::Add, V::BadSize, V::Add, V::TooMany},
         Status::TooMany,
         true},
        {"the size is looked at before the count",
         {decoded(), decoded(kSmaller)},
         kLandscape,
         6,
         {V::Add, V::BadSize},
         Status::BadSize,
         true},
        {"nothing is looked at after the overflow",
         {decoded(), decoded(), decoded(kSmaller)},
         kLandscape,
         6,
         {V::Add, V::TooMany, V::TooMany},
         Status::TooMany,
         true},
        {"unreadable files stay unreadable after the overflow", overflowThenUnreadable, std::nullopt, 0,
         verdicts({{7, V::Decode}, {1, V::TooMany}, {1, V::Unreadable}}), Status::TooMany, false},
        {"only unreadable files", repeated(2, unreadable()), std::nullopt, 0, verdicts({{2, V::Unreadable}}),
         Status::Fine, true},
    };
    // SCOPED_TRACE tags each failure with the case name. In every case here, final is false
    // exactly when some verdict is Decode.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VOImportChoice choice = VOChooseImportedImages(c.candidates, c.reference, c.imagesBefore);
        EXPECT_EQ(describe(choice.verdicts), describe(c.verdicts));
        EXPECT_EQ(choice.status, c.status);
        EXPECT_EQ(choice.isFinal(), c.final);
    }
}

} // namespace
