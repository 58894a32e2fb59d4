#pragma once
// Page background estimation for photographed documents, in two modes:
//
//   QVBackgroundEstimationDetailRemoval (0), outputImage(): a grey background of the reduced input
//   by a morphological closing (QVBackgroundProcessor with the closing from "inputKernelSize").
//   QVBackgroundEstimationIlluminance (1), outputWhitesMap(): a colour map of the paper white, one
//   pixel per 16 x 16 cell of the reduced input (rows top first), fitted by a thin-plate spline
//   through small uniform bright patches of paper that agree with the page-wide statistics.
//
// Both work on the input scaled down by the integer "inputReduction" (default 1); a reduction below
// 1 or larger than the input gives no reduced input, and then the output request raises. Results
// are not scaled back. Asking for the other mode's output, or a missing input, raises (see below).
// All work runs on the caller's thread.

#include "QVImageAdapter.h"
#include "platform/image/CIFilter.h"

#include <vector>

enum QVBackgroundEstimationMode : long {
    QVBackgroundEstimationDetailRemoval = 0,
    QVBackgroundEstimationIlluminance = 1,
};

namespace QVBackgroundFilterNS {

// One paper-white sample: colour in 0..1, luma (0.3 R + 0.59 G + 0.11 B) and chroma (max - min),
// at a pixel column and row (counted from the top).
struct Candidate {
    float red = 0, green = 0, blue = 0;
    float luma = 0, chroma = 0;
    int x = 0, y = 0;
};

// A run detector over consecutive (luma, chroma) samples: a sample is accepted when luma > 0.15,
// chroma < 0.3 and it lies within 1/17 of the run's first luma (or starts an empty run); any other
// sample ends the run (count 0) without starting one.
struct Accumulator {
    float first = 0;
    int count = 0;
    bool accumulate(const float* lumaChroma);
};

// The most control points the whites map fits; larger selections keep every k-th selected cell.
inline constexpr std::size_t kMaxWhitePoints = 1024;

} // namespace QVBackgroundFilterNS

class QVBackgroundFilter : public vorla::CIFilter {
public:
    // Mode 0, "inputReduction" 1, "inputKernelSize" 8.
    QVBackgroundFilter();
    ~QVBackgroundFilter() override;

    static QString inputReductionKey();  // "inputReduction"
    static QString inputKernelSizeKey(); // "inputKernelSize"

    QVBackgroundEstimationMode mode() const { return m_mode; }
    // A changed mode drops the cached whites map.
    void setMode(QVBackgroundEstimationMode mode);
    // A different input image (a new image object) drops the cached whites map.
    bool setValue(const QVariant& value, const QString& key) override;

    void setInputReduction(double reduction) { setValue(reduction, inputReductionKey()); }
    void setInputKernelSize(double size) { setValue(size, inputKernelSizeKey()); }

    void invalidateOutputs();
    // The input scaled down by the reduction, or the null image.
    vorla::CIImage reducedInput() const;

    // Mode 0. Raises internal-inconsistency "self.mode != QVBackgroundEstimationDetailRemoval" in
    // mode 1, invalid-argument "self.inputImage == nil || self.inputKernelSize == nil ||
    // self.inputReduction == nil" for a missing input.
    vorla::CIImage outputImage() const override;
    // Mode 1, computed afresh and cached. Raises internal-inconsistency
    // "self.mode != QVBackgroundEstimationIlluminance" in mode 0, and as outputImage for a missing input.
    vorla::CIImage outputWhitesMap();
    void updateIlluminanceMaps();
    // The cached whites map (null when dropped or never made).
    vorla::CIImage cachedWhitesMap() const { return m_whitesMap; }

    // The whites map of an 8-bit A, R, G, B source (kQVImageFormat_32ARGB): closes small dark detail
    // in the source's pixels in place (3 x 3 maximum, then minimum), then answers a
    // kQVImageFormat_32RGBA map of ceil(W / 16) x ceil(H / 16) pixels through `whites` (when not
    // null). A page without any acceptable paper patch gives a white map. `controlPoints`, when not
    // null, receives the number of points the spline was fitted through.
    static void getIlluminanceMapsForSource(QVImageAdapter& source, QVImageAdapterRef* whites,
                                            std::size_t* controlPoints = nullptr);
    // The candidates of each cell of an A, R, G, B source, cells in row order (no closing here).
    static std::vector<std::vector<QVBackgroundFilterNS::Candidate>> findCandidates(const QVImageAdapter& source);
    // The control points: in every cell the first candidate within two standard deviations of the
    // page-wide luma and chroma; above kMaxWhitePoints, every ceil(n / kMaxWhitePoints)-th of them.
    static std::vector<QVBackgroundFilterNS::Candidate>
    selectControlPoints(const std::vector<std::vector<QVBackgroundFilterNS::Candidate>>& cells);

private:
    void checkInputs() const;

    QVBackgroundEstimationMode m_mode = QVBackgroundEstimationDetailRemoval;
    vorla::CIImage m_whitesMap;
};
