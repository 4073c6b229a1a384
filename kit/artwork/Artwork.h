#pragma once

#include <juce_graphics/juce_graphics.h>

#include "units/UnitFactory.h"

#include <vector>

// Every raster image of the product, drawn by code once per process into a
// cache. Sizes and frame counts are fixed by the widgets' frame arithmetic: a
// strip of n frames stacks them vertically, each image height / n tall.
enum class AssetId
{
    knob0,
    knob1,
    knob2,
    knob3,
    knob4,
    knob5,
    knob6,
    knob7, // 64 x 192, 3 frames
    jack, // 32 x 64, 2 frames
    leverTwoWay, // 36 x 144, 4 frames
    leverThreeWay, // 32 x 216, 6 frames
    bypass, // 55 x 160, 4 frames
    power, // 18 x 72, 4 frames
    invert, // 20 x 80, 4 frames
    write, // 49 x 184, 4 frames
    screw, // 23 x 17
    logo, // 1024 x 1024
    monitorEmblem, // 64 x 24
    boardBackground, // 1626 x 1024
    boardShadow, // 1626 x 1024
    // One face per unit kind, by type index (faceAssetFor).
    firstFace,
    numAssets = firstFace + numUnitKinds
};

struct AssetGeometry
{
    int width = 0, height = 0, frames = 1;
};

AssetGeometry getAssetGeometry (AssetId id);

// The cached image (drawn on first use; message thread).
const juce::Image& getArtwork (AssetId id);

// Where the board's shadow (1626 x 1024) is not clear, in its own pixels.
std::vector<juce::Rectangle<float>> boardShadowAreas();
// The board's shadow drawn straight over area, at the context's resolution.
void paintBoardShadow (juce::Graphics& g, juce::Rectangle<float> area);

// The face of a unit kind by its type index (the first kind's for an index
// outside the kinds).
AssetId faceAssetFor (int typeIndex);

// Drawing entry points, one per group of assets; each draws into an image of
// the asset's geometry, cleared to transparent.
void drawControlArtwork (AssetId id, juce::Image& image); // knobs to emblem
void drawBoardArtwork (AssetId id, juce::Image& image); // background, shadow, faces
// The size of a kind's face, from its face record (BoardArt.cpp).
AssetGeometry faceGeometry (int typeIndex);
