#pragma once
// The resources the HDR pipeline cannot work without: the main bundle, its presets, the enciphered
// kernels of the pipeline's filters and the libraries' nested resource bundles. A program checks them
// once at start, so that a program moved away from its resources stops with one clear message instead
// of failing filter by filter.

#include <QString>

// Empty when every resource is there; otherwise one line naming what is missing and the folders
// searched for the main bundle.
QString vo_missingPipelineResources();
