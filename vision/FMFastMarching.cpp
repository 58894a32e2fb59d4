/*
 * Solves the eikonal equation by fast marching on a 2-D or 3-D strided grid, and builds a
 * whole-image signed distance map with it. A marching holds the grid geometry, a pixel store whose
 * states mark pixels far, trial or accepted, and a distance image. solve computes a pixel from its
 * accepted neighbours. AddTrial and UpdateTrial write that value and place the pixel in a heap.
 * March repeatedly accepts the heap's top and re-solves that pixel's neighbours.
 * QVFastMarchingDistanceMap seeds a band at the threshold crossing and then marches a negative and
 * a positive heap in turn.
 */
#include "FMFastMarching.h"

#include "platform/core/Exception.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

struct Coordinates {
    std::int32_t c[3];
};

// Divides by the larger strides first, which assumes x is the fastest-varying axis. For example,
// in 3-D with strideX 1, strideY 10 and strideZ 100, p = 234 gives z 2, y (34 / 10) = 3 and x 4.
Coordinates coordinatesOf(const FMFastMarching* fm, std::int32_t p) {
    Coordinates r{{0, 0, 0}};
    if (fm->dimensions == 3) {
        r.c[2] = p / fm->strideZ;
        r.c[1] = (p % fm->strideZ) / fm->strideY;
    } else {
        r.c[1] = p / fm->strideY;
    }
    r.c[0] = (p % fm->strideY) / fm->strideX;
    return r;
}

// A missing speed image or callback, or an unknown type, counts as speed 1. The constant is the
// float that FMFastMarchingSetSpeed copied.
float speedAt(const FMFastMarching* fm, std::int32_t p, const Coordinates& xyz) {
    switch (fm->speedType) {
    case FMSpeedImage8:
        return fm->speedData ? float(static_cast<const unsigned char*>(fm->speedData)[p]) : 1.0f;
    case FMSpeedImageFloat:
        return fm->speedData ? static_cast<const float*>(fm->speedData)[p] : 1.0f;
    case FMSpeedConstant:
        return fm->speedConstant;
    case FMSpeedCallback:
        return fm->speedCallback ? fm->speedCallback(fm->speedData, xyz.c[0], xyz.c[1], xyz.c[2]) : 1.0f;
    default:
        return 1.0f;
    }
}

// States 2 and 3, the two accepted sides, have bit 1 set; far (0) and trial (1) do not.
bool accepted(std::uint32_t state) {
    return (state & 2u) != 0;
}

// Solves pixel p; false (after the diagnostic) when the value has the wrong sign.
bool solve(FMFastMarching* fm, std::int32_t p, bool negative, float* result, std::int32_t* resultLabel) {
    const Coordinates xyz = coordinatesOf(fm, p);
    const std::int32_t sizes[3] = {fm->sizeX, fm->sizeY, fm->sizeZ};
    const std::int32_t strides[3] = {fm->strideX, fm->strideY, fm->strideZ};
    const float spacings[3] = {fm->hX, fm->hY, fm->hZ};
    double values[3], h[3];
    std::int32_t labels[3];
    int n = 0;
    // For each axis this keeps the accepted neighbour nearest the front: the smaller value on the
    // positive side, the larger on the negative side. On a tie, the forward neighbour wins when
    // positive (<=) and the backward one when negative (strict >). Axes with no accepted neighbour
    // drop out, so n counts only the axes used.
    for (int axis = 0; axis < fm->dimensions; ++axis) {
        bool found = false;
        double best = 0;
        std::int32_t bestLabel = -1;
        std::uint32_t state = 0;
        std::int32_t label = 0;
        if (xyz.c[axis] > 0) {
            const std::int32_t q = p - strides[axis];
            FMPixelStoreGet(fm->store, q, nullptr, &state, &label);
            if (accepted(state)) {
                found = true;
                best = FMDistanceImageGet(fm->distance, q);
                bestLabel = label;
            }
        }
        if (xyz.c[axis] + 1 < sizes[axis]) {
            const std::int32_t q = p + strides[axis];
            FMPixelStoreGet(fm->store, q, nullptr, &state, &label);
            if (accepted(state)) {
                const double d = FMDistanceImageGet(fm->distance, q);
                if (!found || (negative ? d > best : d <= best)) {
                    best = d;
                    bestLabel = label;
                }
                found = true;
            }
        }
        if (found) {
            values[n] = best;
            // When the spacings are all equal, every axis uses 1, so results are in grid steps and
            // are not scaled by the spacing.
            h[n] = fm->isotropic ? 1.0 : double(spacings[axis]);
            labels[n] = bestLabel;
            ++n;
        }
    }
    std::int32_t label = -1;
    if (n > 0) {
        // The label comes from the axis whose neighbour is nearest the front; it stays -1 when no
        // axis has an accepted neighbour.
        int bestAxis = 0;
        for (int i = 1; i < n; ++i)
            if (negative ? values[i] > values[bestAxis] : values[i] < values[bestAxis]) bestAxis = i;
        label = labels[bestAxis];
    }

    const double F = speedAt(fm, p, xyz);
    // On the negative side each step subtracts, so values fall further below zero as they move
    // away from the front.
    const double s = negative ? -1.0 : 1.0;
    auto isBetter = [negative](double a, double b) { return negative ? a > b : a < b; };
    double T = 0;
    // The weighted formula is the larger root of (T-A)²/a² + (T-B)²/b² + (T-C)²/c² = 1/F², with
    // the root taken toward the side's sign.
    if (n == 3) {
        const double A = values[0], B = values[1], C = values[2];
        const double a2 = h[0] * h[0], b2 = h[1] * h[1], c2 = h[2] * h[2];
        const double terms = b2 * c2 + c2 * a2 + a2 * b2;
        const double disc =
            terms / (F * F) - (c2 * (A - B) * (A - B) + a2 * (B - C) * (B - C) + b2 * (C - A) * (C - A));
        // A negative discriminant means no value is consistent with all three neighbours. The
        // neighbour farthest from the front is removed and the two-axis case below takes over.
        if (disc >= 0) {
            T = (b2 * c2 * A + c2 * a2 * B + a2 * b2 * C + s * h[0] * h[1] * h[2] * std::sqrt(disc)) / terms;
        } else {
            // Drop the worst axis and solve with the other two.
            int worst = 0;
            for (int i = 1; i < 3; ++i)
                if (isBetter(values[worst], values[i])) worst = i;
            for (int i = worst; i < 2; ++i) {
                values[i] = values[i + 1];
                h[i] = h[i + 1];
            }
            n = 2;
        }
    }
    if (n == 2) {
        const double A = values[0], B = values[1];
        const double a2 = h[0] * h[0], b2 = h[1] * h[1];
        // Solves (T-A)²/a² + (T-B)²/b² = 1/F². For example, with A = B = 0, unit spacing and F =
        // 1, disc = 2 and T = √2 / 2 ≈ 0.707.
        const double disc = (a2 + b2) / (F * F) - (A - B) * (A - B);
        if (disc >= 0) {
            T = (b2 * A + a2 * B + s * h[0] * h[1] * std::sqrt(disc)) / (a2 + b2);
        } else {
            // With no two-axis solution, each axis gives a one-sided step and the one nearer the
            // front is kept. For example, A = 0, B = 3, unit spacing and F = 1 give disc = -7, ta
            // = 1 and tb = 4, so T = 1.
            const double ta = A + s * h[0] / F, tb = B + s * h[1] / F;
            T = isBetter(tb, ta) ? tb : ta;
        }
    } else if (n == 1) {
        // With no accepted neighbour at all (n = 0), T stays 0.
        T = values[0] + s * h[0] / F;
    }
    *result = float(T);
    if (resultLabel) *resultLabel = label;
    // *result is written before this check, so callers see the value even when the sign is wrong
    // and false is returned.
    if (!((negative && T < 0.0) || (!negative && T >= 0.0))) {
        FMReportFailure("neg && d < 0.0 || !neg && d >= 0.0", "Computed distance i snot signed correctly",
                        __FILE__, __LINE__);
        return false;
    }
    return true;
}

} // namespace

FMFastMarching* FMFastMarchingCreate(int dimensions, std::int32_t sizeX, std::int32_t sizeY,
                                     std::int32_t sizeZ, std::int32_t strideX, std::int32_t strideY, float hX,
                                     float hY, float hZ, std::int32_t strideZ, int storeIsExternal,
                                     FMPixelStore* store, int distanceIsExternal, FMDistanceImage* distance) {
    // For 2-D, sizeZ becomes 1, hZ becomes 1 and strideZ becomes the plane size (or 1 when that
    // does not fit). The z term of lastIndex is then 0, and the arguments passed for z do not
    // matter.
    if (dimensions != 2 && dimensions != 3) return nullptr;
    if (dimensions == 2) {
        sizeZ = 1;
        hZ = 1.0f;
        const std::int64_t plane = std::int64_t(sizeX) * sizeY;
        strideZ = plane > 0 && plane <= INT32_MAX ? std::int32_t(plane) : 1;
    }
    if (sizeX <= 0 || sizeY <= 0 || sizeZ <= 0 || strideX <= 0 || strideY <= 0 || strideZ <= 0)
        return nullptr;
    if (std::int64_t(sizeX) * sizeY * sizeZ > FMMaximumPixelCount) return nullptr;
    // lastIndex is the highest linear index, and storage holds lastIndex + 1 records so padded
    // rows still fit. For example, sizeX 4, sizeY 3, strideX 1 and strideY 5 give 3 + 10 = 13, so
    // 14 records.
    const std::int64_t lastIndex = std::int64_t(sizeX - 1) * strideX + std::int64_t(sizeY - 1) * strideY +
                                   std::int64_t(sizeZ - 1) * strideZ;
    if (lastIndex >= INT32_MAX) return nullptr;
    // An external store or distance image must be supplied; when the flag is 0, the pointer passed
    // in is ignored.
    if ((storeIsExternal && !store) || (distanceIsExternal && !distance)) return nullptr;

    auto* fm = static_cast<FMFastMarching*>(std::calloc(1, sizeof(FMFastMarching)));
    if (!fm) return nullptr;
    fm->dimensions = dimensions;
    fm->sizeX = sizeX;
    fm->sizeY = sizeY;
    fm->sizeZ = sizeZ;
    fm->hX = hX;
    fm->hY = hY;
    fm->hZ = hZ;
    fm->strideX = strideX;
    fm->strideY = strideY;
    fm->strideZ = strideZ;
    fm->speedConstant = 1.0f;
    const size_t count = size_t(lastIndex + 1);
    if (storeIsExternal) {
        fm->store = store;
    } else {
        fm->store = static_cast<FMPixelStore*>(std::calloc(1, sizeof(FMPixelStore)));
        // calloc zeroes every record, so each pixel starts far with slot 0 and label 0, and each
        // distance starts at 0.
        if (fm->store) fm->store->pixels = static_cast<FMPixel*>(std::calloc(count, sizeof(FMPixel)));
        // The owned flag is set before the check, so FMFastMarchingFree also releases a half-built
        // store.
        fm->storeOwned = 1;
        if (!fm->store || !fm->store->pixels) {
            FMFastMarchingFree(fm);
            return nullptr;
        }
    }
    if (distanceIsExternal) {
        fm->distance = distance;
    } else {
        fm->distance = static_cast<FMDistanceImage*>(std::calloc(1, sizeof(FMDistanceImage)));
        if (fm->distance) fm->distance->data = static_cast<float*>(std::calloc(count, sizeof(float)));
        fm->distanceOwned = 1;
        if (!fm->distance || !fm->distance->data) {
            FMFastMarchingFree(fm);
            return nullptr;
        }
    }
    FMFastMarchingPrepareSpacing(fm);
    return fm;
}

void FMFastMarchingFree(FMFastMarching* fm) {
    if (!fm) return;
    // Only what this marching allocated is freed; external stores and distance images remain the
    // caller's.
    if (fm->distanceOwned && fm->distance) {
        std::free(fm->distance->data);
        std::free(fm->distance);
    }
    if (fm->storeOwned && fm->store) {
        std::free(fm->store->pixels);
        std::free(fm->store);
    }
    std::free(fm);
}

void FMFastMarchingPrepareSpacing(FMFastMarching* fm) {
    if (!fm) return;
    // In 2-D the z spacing counts as 1, and isotropy uses exact float equality. For example, in
    // 3-D with spacings 1, 2 and 3, the squares are 1, 4 and 9, the terms (products of the other
    // two squares) are 36, 9 and 4, their sum is 49 and the product of the spacings is 6.
    const float h[3] = {fm->hX, fm->hY, fm->dimensions == 3 ? fm->hZ : 1.0f};
    fm->isotropic = fm->dimensions == 3 ? (h[0] == h[1] && h[1] == h[2]) : (h[0] == h[1]);
    fm->spacingTermSum = 0;
    fm->spacingProduct = 1;
    for (int i = 0; i < 3; ++i) {
        fm->squaredSpacing[i] = h[i] * h[i];
        fm->spacingTerm[i] = 0;
    }
    for (int i = 0; i < fm->dimensions; ++i) {
        if (fm->dimensions == 3)
            fm->spacingTerm[i] = fm->squaredSpacing[(i + 1) % 3] * fm->squaredSpacing[(i + 2) % 3];
        else
            fm->spacingTerm[i] = fm->squaredSpacing[i];
        fm->spacingTermSum += fm->spacingTerm[i];
        fm->spacingProduct *= h[i];
    }
}

void FMFastMarchingSetSpeed(FMFastMarching* fm, int type, const void* data, FMSpeedFunction callback) {
    if (!fm) return;
    fm->speedType = type;
    fm->speedData = data;
    fm->speedCallback = callback;
    // A constant speed is copied now, so the caller's float need not outlive the call. For the
    // other types, the pointer is kept and read while marching.
    if (type == FMSpeedConstant && data) fm->speedConstant = *static_cast<const float*>(data);
}

void FMFastMarchingSetTrialHeap(FMFastMarching* fm, FMBandHeap* heap) {
    if (fm) fm->trialHeap = heap;
}

float FMFastMarchingSolvePixel(FMFastMarching* fm, std::int32_t pixel, int negative, float* value,
                               std::int32_t* label) {
    if (!fm) return 0.0f;
    float v = 0;
    // A wrong-signed result is only reported; its value is still returned.
    solve(fm, pixel, negative != 0, &v, label);
    if (value) *value = v;
    return v;
}

bool FMFastMarchingAddTrial(FMFastMarching* fm, FMBandHeap* heap, std::int32_t pixel, int negative) {
    if (!fm || !heap) return false;
    float value = 0;
    std::int32_t label = -1;
    if (!solve(fm, pixel, negative != 0, &value, &label)) return false;
    // The order is solve, write the distance, then push. The push gives the pixel the heap's push
    // tag and its slot.
    FMDistanceImageSet(fm->distance, pixel, value);
    if (!FMBandHeapPush(heap, pixel, value)) return false;
    // A label of -1 means the pixel had no accepted neighbour; a line is printed, but the pixel
    // stays in the heap.
    if (label == -1) {
        std::printf("This is bad\n");
        std::fflush(stdout);
    }
    std::uint32_t slot = 0, state = 0;
    // The state and slot from the push are read back, so that FMPixelStoreSet, which replaces all
    // three fields, changes only the label.
    FMPixelStoreGet(fm->store, pixel, &slot, &state, nullptr);
    FMPixelStoreSet(fm->store, pixel, slot, state, label);
    return true;
}

bool FMFastMarchingUpdateTrial(FMFastMarching* fm, FMBandHeap* heap, std::int32_t pixel, int negative) {
    if (!fm || !heap) return false;
    float value = 0;
    if (!solve(fm, pixel, negative != 0, &value, nullptr)) return false;
    FMDistanceImageSet(fm->distance, pixel, value);
    // The pixel's slot locates its heap entry without a search. A slot of FMSlotNone, or one at or
    // past count, is reported and nothing is updated. The label is not recomputed here.
    const std::uint32_t slot = FMPixelStoreSlot(fm->store, pixel);
    if (slot >= std::uint32_t(heap->count)) {
        FMReportFailure("index < self->count", "Index out of bound", __FILE__, __LINE__);
        return false;
    }
    FMBandHeapUpdate(heap, std::int32_t(slot), value);
    return true;
}

bool FMFastMarchingMarch(FMFastMarching* fm, float stop) {
    if (!fm || !fm->trialHeap || !fm->distance || !fm->store) return false;
    FMBandHeap* heap = fm->trialHeap;
    // A max heap marches the negative side: its top is the largest negative value, the one nearest
    // zero.
    const bool negative = !heap->minHeap;
    const std::uint32_t acceptedState = negative ? FMStateAcceptedNegative : FMStateAcceptedPositive;
    const std::int32_t sizes[3] = {fm->sizeX, fm->sizeY, fm->sizeZ};
    const std::int32_t strides[3] = {fm->strideX, fm->strideY, fm->strideZ};
    while (heap->count > 0) {
        const std::int32_t p = heap->entries[0].pixel;
        const float d = FMDistanceImageGet(fm->distance, p);
        // Marching ends once the top lies past stop. For example, with stop 5 the positive side
        // stops at a top of 5.2 and the negative side at -5.2. The remaining trials stay in the
        // heap.
        if (negative ? d < -stop : d > stop) break;
        FMBandHeapPop(heap);
        // The pop sets the pop tag and slot none; the pixel is then marked accepted for this
        // heap's side.
        FMPixelStoreSetStateSlot(fm->store, p, acceptedState, FMSlotNone);
        const Coordinates xyz = coordinatesOf(fm, p);
        for (int axis = 0; axis < fm->dimensions; ++axis)
            for (int side = -1; side <= 1; side += 2) {
                const std::int32_t c = xyz.c[axis] + side;
                if (c < 0 || c >= sizes[axis]) continue;
                const std::int32_t q = p + side * strides[axis];
                const std::uint32_t state = FMPixelStoreState(fm->store, q);
                // Trial neighbours are re-solved, since the newly accepted pixel may bring them
                // nearer. Far neighbours become trials. Accepted neighbours are left alone.
                if (state == FMStateTrial) {
                    const float dist = FMDistanceImageGet(fm->distance, q);
                    // A trial neighbour with the other side's sign belongs to the other heap, so
                    // marching ends with false.
                    if (!((negative && dist < 0.0f) || (!negative && dist >= 0.0f))) {
                        FMReportFailure("(neg && dist < 0.0 || !neg && dist >= 0.0)",
                                        "Positive & Negative Trial Sets mixed up", __FILE__, __LINE__);
                        return false;
                    }
                    if (!FMFastMarchingUpdateTrial(fm, heap, q, negative)) return false;
                } else if (state == FMStateFar) {
                    if (!FMFastMarchingAddTrial(fm, heap, q, negative)) return false;
                }
            }
    }
    return true;
}

void FMFastMarchingTrimTrials(FMFastMarching* fm, int relative, float limit) {
    if (!fm || !fm->trialHeap || fm->trialHeap->count == 0) return;
    FMBandHeap* heap = fm->trialHeap;
    // With relative set, the limit is measured from the top value. For example, top 2 and limit 3
    // remove entries above 5.
    if (relative) limit += heap->entries[0].value;
    // The pop tag is changed and left changed: trimmed pixels become accepted for this side, with
    // a distance of ±1e10.
    heap->popTag = heap->minHeap ? FMStateAcceptedPositive : FMStateAcceptedNegative;
    const float far = heap->minHeap ? 1e10f : -1e10f;
    std::int32_t i = 0;
    // i is not advanced after a removal, because another entry now sits at index i and must be
    // checked.
    while (i < heap->count) {
        if (heap->entries[i].value > limit) {
            FMDistanceImageSet(fm->distance, heap->entries[i].pixel, far);
            FMBandHeapRemove(heap, i);
        } else {
            ++i;
        }
    }
}

// ---- Whole-image driver --------------------------------------------------------------------------

bool QVFastMarchingInitBand(const unsigned char* image, std::int32_t w, std::int32_t h, float* output,
                            float speed, float stop, FMBandArray* band) {
    // Grey levels map to g = v / 255 - 0.5, and inside means g >= 0. For each 4-neighbour across
    // the threshold, linear interpolation gives the fraction of the step to the crossing. For
    // example, v = 200 and a neighbour of 50 give 0.284 / (0.284 + 0.304) ≈ 0.483.
    if (!image || !output || !band) return false;
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            const std::int32_t p = y * w + x;
            const float g = float(image[p]) / 255.0f - 0.5f;
            const bool inside = g >= 0;
            // Smallest crossing fraction along each axis (infinite: none).
            float d[2] = {INFINITY, INFINITY};
            const std::int32_t nx[4] = {x - 1, x + 1, x, x};
            const std::int32_t ny[4] = {y, y, y - 1, y + 1};
            for (int k = 0; k < 4; ++k) {
                if (nx[k] < 0 || nx[k] >= w || ny[k] < 0 || ny[k] >= h) continue;
                const float gn = float(image[ny[k] * w + nx[k]]) / 255.0f - 0.5f;
                if ((gn >= 0) == inside) continue;
                const float fraction = g == 0 ? 0.0f : std::fabs(g) / (std::fabs(g) + std::fabs(gn));
                d[k / 2] = std::fmin(d[k / 2], fraction);
            }
            // Pixels with no crossing get ±stop, stay out of the band and keep the far state, so
            // marching later overwrites them.
            if (std::isinf(d[0]) && std::isinf(d[1])) {
                output[p] = inside ? stop : -stop;
                continue;
            }
            // Crossing fractions d0 and d1 on the two axes combine as 1 / sqrt(1/d0² + 1/d1²),
            // which is the distance to a straight line through both crossings. For example, 0.5
            // and 0.5 give sqrt(1/8) ≈ 0.354, which is then divided by speed.
            double sum = 0;
            for (float axis : d)
                if (!std::isinf(axis)) sum += 1.0 / (double(axis) * double(axis));
            const float value = float(std::sqrt(1.0 / sum) / double(speed));
            output[p] = inside ? value : -value;
            // The tag is set per pixel, so each band pixel is accepted for its own side.
            band->appendTag = inside ? FMStateAcceptedPositive : FMStateAcceptedNegative;
            if (!FMBandArrayAppend(band, p, output[p])) return false;
        }
    return true;
}

bool QVFastMarchingDistanceMap(const unsigned char* image, std::int32_t w, std::int32_t h, float* output,
                               float speed, float stop) {
    // Oversized images raise an exception instead of returning false.
    if (std::int64_t(w) * std::int64_t(h) > FMMaximumPixelCount)
        vorla::Exception::raise(vorla::InvalidArgumentException,
                                QStringLiteral("(int64_t)width * height <= 1 << 30"));
    // An empty or null input answers true without writing anything.
    if (w <= 0 || h <= 0 || !image || !output) return true;
    FMDistanceImage distance;
    distance.data = output;
    FMFastMarching* fm =
        FMFastMarchingCreate(2, w, h, 1, 1, w, 1.0f, 1.0f, 1.0f, w * h, 0, nullptr, 1, &distance);
    // The negative heap is a max heap and the positive one a min heap. Both use the marching's
    // store, so states and slots live in one place.
    FMBandHeap* negativeHeap = fm ? FMBandHeapCreate(0, 0, fm->store) : nullptr;
    FMBandHeap* positiveHeap = fm ? FMBandHeapCreate(0, 1, fm->store) : nullptr;
    FMBandArray* band = fm ? FMBandArrayCreate(0, fm->store) : nullptr;
    bool ok = fm && negativeHeap && positiveHeap && band;
    if (ok) {
        FMFastMarchingSetSpeed(fm, FMSpeedConstant, &speed, nullptr);
        // Pushed pixels become trials. The pop tag stays 0, and March then marks popped pixels
        // accepted.
        negativeHeap->pushTag = FMStateTrial;
        positiveHeap->pushTag = FMStateTrial;
        ok = QVFastMarchingInitBand(image, w, h, output, speed, stop, band);
    }
    // Each far 4-neighbour of a band pixel is solved and pushed into the heap for the band pixel's
    // side. Such a neighbour is always on the same side, because any neighbour across the
    // threshold is itself in the band. Once added, its trial state keeps it from being added
    // twice.
    for (std::int32_t i = 0; ok && i < band->count; ++i) {
        const std::int32_t p = band->entries[i].pixel;
        const bool outside = FMPixelStoreState(fm->store, p) == FMStateAcceptedNegative;
        const std::int32_t x = p % w, y = p / w;
        const std::int32_t nx[4] = {x - 1, x + 1, x, x};
        const std::int32_t ny[4] = {y, y, y - 1, y + 1};
        for (int k = 0; ok && k < 4; ++k) {
            if (nx[k] < 0 || nx[k] >= w || ny[k] < 0 || ny[k] >= h) continue;
            const std::int32_t q = ny[k] * w + nx[k];
            if (FMPixelStoreState(fm->store, q) != FMStateFar) continue;
            ok = FMFastMarchingAddTrial(fm, outside ? negativeHeap : positiveHeap, q, outside);
        }
    }
    if (ok) {
        // The negative side is marched first, then the positive side, each up to stop.
        FMFastMarchingSetTrialHeap(fm, negativeHeap);
        ok = FMFastMarchingMarch(fm, stop);
    }
    if (ok) {
        FMFastMarchingSetTrialHeap(fm, positiveHeap);
        ok = FMFastMarchingMarch(fm, stop);
    }
    if (fm) fm->distance = nullptr; // the output stays the caller's
    // Everything is freed on every path; each free function accepts null, which covers a partial
    // setup.
    FMBandArrayFree(band);
    FMBandHeapFree(positiveHeap);
    FMBandHeapFree(negativeHeap);
    FMFastMarchingFree(fm);
    return ok;
}
