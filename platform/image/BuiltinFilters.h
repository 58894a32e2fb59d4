#pragma once
// The engine's built-in filters: names, inputs (defaults in brackets) and what they compute.
//
// Conventions: pixels are premultiplied linear RGBA of the working space (generic linear RGB).
// "Colour filters" act on un-premultiplied colour: c = rgb / a (a > 0), the result is multiplied by
// its alpha again; their output extent is the input's. Compositing filters act on premultiplied
// values of the input image S (source, on top) and the background image D; their extent is the
// union of both extents. Every filter answers a null image when a required image input is unset.
//
// Geometry
//  CIAffineTransform   inputImage, inputTransform [identity]: the image transformed (folded into
//                      whoever samples it; bilinear sampling).
//  CICrop              inputImage, inputRectangle [infinite] (CIVector x, y, w, h).
//  CIAffineClamp       inputImage, inputTransform [identity]: the transformed image with its edge
//                      pixels repeated without end (infinite extent).
//  CIPerspectiveTransform  inputImage, inputTopLeft [118 484], inputTopRight [646 507],
//                      inputBottomRight [548 140], inputBottomLeft [155 153]: the projective map
//                      that sends the corners of the input's extent to the four points; the extent is
//                      the points' bounding box.
//  CILanczosScaleTransform inputImage, inputScale [1], inputAspectRatio [1]: separable Lanczos-3
//                      resampling by sx = scale * aspect, sy = scale about the origin; when shrinking
//                      the kernel is widened by 1/s (anti-aliased); weights normalised to sum 1.
// Colour
//  CIColorMatrix       inputImage, inputRVector [1 0 0 0], inputGVector [0 1 0 0], inputBVector
//                      [0 0 1 0], inputAVector [0 0 0 1], inputBiasVector [0 0 0 0]:
//                      (r', g', b', a') = (R.c, G.c, B.c, A.c) + bias on c = (r, g, b, a) un-
//                      premultiplied; a' clamped to 0..1.
//  CIColorControls     inputImage, inputSaturation [1], inputBrightness [0], inputContrast [1]:
//                      l = 0.2126 r + 0.7152 g + 0.0722 b (Rec. 709 luma); rgb = mix(l, rgb, sat);
//                      rgb += brightness; rgb = (rgb - 0.5) * contrast + 0.5.
//  CIExposureAdjust    inputImage, inputEV [0]: rgb * 2^EV.
//  CIGammaAdjust       inputImage, inputPower [1]: sign(c) |c|^power per component.
//  CIColorInvert       inputImage: rgb = 1 - rgb.
//  CIWhitePointAdjust  inputImage, inputColor [white]: rgb * colour.rgb (white becomes the colour,
//                      a von Kries scaling in linear RGB).
// Generators (infinite extent)
//  CIConstantColorGenerator inputColor [opaque black].
//  CIGaussianGradient  inputCenter [150 150], inputRadius [300], inputColor0 [white], inputColor1
//                      [transparent]: mix(colour1, colour0, exp(-d^2 / (2 (r/3)^2))) with d the
//                      distance to the centre: colour0 at the centre, colour1 reached (to 1.1 %) at
//                      the radius.
//  CIRandomGenerator   four independent uniform values in 0..1 per pixel (a hash of the pixel's
//                      position: the same every render).
// Compositing
//  CISourceOverCompositing  inputImage, inputBackgroundImage: S + D (1 - Sa).
//  CIMaximumCompositing     max(S, D) per component, alpha included.
//  CIMinimumCompositing     min(S, D) per component, alpha included.
//  CIMultiplyCompositing    S D + S (1 - Da) + D (1 - Sa) (for opaque images S D).
//  CIAdditionCompositing    S + D.
//  CIDifferenceBlendMode    rgb = S + D - 2 min(S Da, D Sa), a = Sa + Da - Sa Da (|S - D| when
//                           opaque).
//  CIDissolveTransition     inputImage, inputTargetImage, inputTime [0]: mix(S, T, time).
// Neighbourhood
//  CIGaussianBlur      inputImage, inputRadius [10]: Gaussian of standard deviation inputRadius
//                      pixels, separable, half-width ceil(3 sigma), weights normalised; for sigma > 6
//                      the input is reduced by k = 2, 4 or 8 with tent weights (which keep
//                      positions), blurred there with the remaining sigma and magnified bilinearly
//                      (the total variance stays sigma^2). The extent
//                      grows by about 3 sigma; outside the input the image is transparent (clamp the
//                      input first to avoid dark borders).
//  CIMedianFilter      inputImage: 3 x 3 median per component.
//  CIEdges             inputImage, inputIntensity [1]: Sobel gradient magnitude per colour
//                      component times the intensity; alpha 1 inside the extent.
//  CIPixellate         inputImage, inputCenter [150 150], inputScale [8]: each square cell of the
//                      grid through the centre shows the input at the cell's centre.
// Reductions (small images at the origin, computed on the CPU from a render of the area)
//  CIAreaAverage       inputImage, inputExtent [0 0 640 80]: (0, 0, 1, 1), the mean of the
//                      premultiplied pixels of the integral area within the image.
//  CIAreaMaximum / CIAreaMinimum  the same with the per-component maximum / minimum.
//  CIAreaHistogram     inputImage, inputExtent, inputCount [64] (1..4096), inputScale [1]:
//                      (0, 0, count, 1); bin i of each component holds scale times the fraction of
//                      pixels whose value v has floor(v count) = i (values clamped into the range).

namespace vorla::engine {

// Registers every built-in name with CIFilter (called once, on first use of the registry).
void registerBuiltinFilters();

} // namespace vorla::engine
