#pragma once
// Runs the bilateral grid (Image_filter.h) on float RGBA adapters: component 0 of the source is
// smoothed with itself as the edge signal and written to component 0 of the destination.

#include "QVImageAdapter.h"

class QVBilateralProcessor {
public:
    QVBilateralProcessor() = default;

    float spatialSigma() const { return m_spatialSigma; }
    void setSpatialSigma(float sigma) { m_spatialSigma = sigma; }
    float valueSigma() const { return m_valueSigma; }
    void setValueSigma(float sigma) { m_valueSigma = sigma; }

    // Both adapters hold float RGBA pixels with exactly 16 x width bytes per row (else an
    // internal-inconsistency exception with the reason "bpr != 16*w"); they may be the same adapter.
    // Sizes that differ raise as the grid does ("size mismatch"). Returns when the whole image is done.
    void processSourceAdapter(QVImageAdapter& source, QVImageAdapter& destination) const;

private:
    float m_spatialSigma = 16.0f;
    float m_valueSigma = 0.1f;
};
