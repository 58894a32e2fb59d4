#pragma once
// Fast marching on 2-D and 3-D grids (contracts in FMBandArray.h).
//
// Starting from a band of accepted pixels whose values are known, a march accepts the pixels of one
// heap in order of increasing distance, each time recomputing its neighbours' tentative values with a
// first-order upwind update of the eikonal equation |grad T| = 1 / F. Positive distances are marched
// on a min heap (accepted state 3), negative ones on a max heap (accepted state 2), so a signed distance
// map takes two marches. Spacings may differ per axis; when they are all equal the update works in grid
// steps.

#include "FMBandArray.h"
#include "FMBandHeap.h"

// Speed sources.
enum : int {
    FMSpeedImage8 = 1,     // unsigned char per pixel, read at the pixel's index
    FMSpeedImageFloat = 2, // float per pixel
    FMSpeedConstant = 3,   // the constant value
    FMSpeedCallback = 16,  // callback(data, x, y, z)
};
using FMSpeedFunction = float (*)(const void* data, std::int32_t x, std::int32_t y, std::int32_t z);

struct FMFastMarching {
    int dimensions;
    std::int32_t sizeX, sizeY, sizeZ;
    float hX, hY, hZ;
    std::int32_t strideX, strideY, strideZ;
    // Spacing terms (FMFastMarchingPrepareSpacing).
    int isotropic;
    float squaredSpacing[3];
    float spacingTerm[3]; // 3-D: product of the other two squared spacings; 2-D: the squared spacing
    float spacingTermSum;
    float spacingProduct;
    FMBandHeap* trialHeap; // borrowed
    FMDistanceImage* distance;
    int distanceOwned;
    FMPixelStore* store;
    int storeOwned;
    int speedType;
    const void* speedData;
    FMSpeedFunction speedCallback;
    float speedConstant;
};

// The largest grid: slots hold 30 bits.
inline constexpr std::int64_t FMMaximumPixelCount = std::int64_t(1) << 30;

// A marching over a grid of sizeX x sizeY (x sizeZ) pixels. Null unless dimensions is 2 or 3, the sizes
// and strides are positive, the grid holds at most 2^30 pixels and its indexes fit an int32, or when
// memory runs out. In 2-D, sizeZ and hZ become 1 and strideZ sizeX * sizeY. Storage the caller does not
// give (external flag 0) is owned and zero-filled: every pixel far, every distance 0. Speed type 0
// (speed 1), constant 1, no trial heap.
FMFastMarching* FMFastMarchingCreate(int dimensions, std::int32_t sizeX, std::int32_t sizeY,
                                     std::int32_t sizeZ, std::int32_t strideX, std::int32_t strideY, float hX,
                                     float hY, float hZ, std::int32_t strideZ, int storeIsExternal,
                                     FMPixelStore* store, int distanceIsExternal, FMDistanceImage* distance);
// Frees the owned distance image and store, then the marching; caller storage is left alone.
void FMFastMarchingFree(FMFastMarching* marching);
void FMFastMarchingPrepareSpacing(FMFastMarching* marching);
// For type 3 with data, the constant becomes the float data points to.
void FMFastMarchingSetSpeed(FMFastMarching* marching, int type, const void* data, FMSpeedFunction callback);
void FMFastMarchingSetTrialHeap(FMFastMarching* marching, FMBandHeap* heap);
// Marches the trial heap until it is empty or its top lies beyond stop (above stop on a min heap, below
// -stop on a max heap). False when a failure stopped it (or nothing to march with).
bool FMFastMarchingMarch(FMFastMarching* marching, float stop);
// Solves a far pixel, writes its value and pushes it; its label becomes the dominating neighbour's ("This
// is bad" on standard output when it has none). False when solving or pushing failed.
bool FMFastMarchingAddTrial(FMFastMarching* marching, FMBandHeap* heap, std::int32_t pixel, int negative);
// Re-solves a trial pixel, writes its value and moves its heap entry (even when the value grew).
bool FMFastMarchingUpdateTrial(FMFastMarching* marching, FMBandHeap* heap, std::int32_t pixel, int negative);
// The upwind value of a pixel from its accepted neighbours (0 with none); label of the dominating
// neighbour, -1 with none. A value of the wrong sign is reported ("Computed distance i snot signed
// correctly") and still answered.
float FMFastMarchingSolvePixel(FMFastMarching* marching, std::int32_t pixel, int negative, float* value,
                               std::int32_t* label);
// Removes the trial heap's entries beyond limit (plus the top's value when relative), accepting them with
// the distance 1e10 (min heap) or -1e10 (max heap).
void FMFastMarchingTrimTrials(FMFastMarching* marching, int relative, float limit);

// ---- Whole-image driver --------------------------------------------------------------------------

// Band of an 8-bit image of w x h bytes (rows of w bytes): pixels with a crossing of grey 0.5 towards a
// 4-neighbour get +-sqrt(1 / sum 1/d^2) / speed (positive where byte / 255 >= 0.5), are written to output
// and appended with tag 3 (inside) or 2 (outside); every other pixel gets +stop or -stop. False when the
// band could not grow.
bool QVFastMarchingInitBand(const unsigned char* image, std::int32_t width, std::int32_t height,
                            float* output, float speed, float stop, FMBandArray* band);
// Signed distance map of an 8-bit image of w x h bytes into w x h floats: the band, then the negative
// side and the positive side marched at the constant speed up to stop. Values are pixel distances divided
// by speed; unreached pixels keep +-stop, pixels left on a heap their tentative values. Raises an
// invalid-argument exception for more than 2^30 pixels; false when memory ran out or a march failed
// (what was computed stays in output).
bool QVFastMarchingDistanceMap(const unsigned char* image, std::int32_t width, std::int32_t height,
                               float* output, float speed, float stop);
