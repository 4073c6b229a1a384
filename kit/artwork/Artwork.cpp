/*
 * Maps each AssetId to its size and frame count, and hands out each image from a per-process
 * cache, drawing it on first request. Ids up to the board's shadow use the fixed table below; face
 * ids take their size from faceGeometry.
 */
#include "kit/artwork/Artwork.h"

#include <array>
#include <memory>

AssetGeometry getAssetGeometry (AssetId id)
{
    // Face ids come after the table, so firstFace + 2 asks faceGeometry for type index 2.
    if (id >= AssetId::firstFace && id < AssetId::numAssets)
        return faceGeometry ((int) id - (int) AssetId::firstFace);

    // In the order of AssetId, up to the faces.
    static constexpr std::array<AssetGeometry, (size_t) AssetId::firstFace> table {{
        {64, 192, 3},    {64, 192, 3}, {64, 192, 3}, {64, 192, 3}, // knobs
        {64, 192, 3},    {64, 192, 3}, {64, 192, 3}, {64, 192, 3}, {32, 64, 2}, // jack
        {36, 144, 4}, // two-way lever
        {32, 216, 6}, // three-way lever
        {55, 160, 4}, // bypass
        {18, 72, 4}, // power
        {20, 80, 4}, // invert
        {49, 184, 4}, // write
        {23, 17, 1}, // screw
        {1024, 1024, 1}, // logo
        {64, 24, 1}, // monitor emblem
        {1626, 1024, 1}, // board background
        {1626, 1024, 1}, // board shadow
    }};
    // An id outside the table gets the default geometry: 0 x 0 with one frame.
    return juce::isPositiveAndBelow ((int) id, (int) table.size()) ? table[(size_t) id] : AssetGeometry {};
}

AssetId faceAssetFor (int typeIndex)
{
    // Out-of-range indices fall back to the first kind's face.
    if (!juce::isPositiveAndBelow (typeIndex, numUnitKinds))
        typeIndex = 0;
    return (AssetId) ((int) AssetId::firstFace + typeIndex);
}

const juce::Image& getArtwork (AssetId id)
{
    static std::array<juce::Image, (size_t) AssetId::numAssets> cache;
    jassert (id < AssetId::numAssets);
    auto& image = cache[(size_t) id];
    // A null image marks an asset not yet drawn. Each asset is drawn once, cleared to transparent,
    // by the group that owns its id.
    if (image.isNull())
    {
        const auto geometry = getAssetGeometry (id);
        image = juce::Image (juce::Image::ARGB, geometry.width, geometry.height, true);
        if (id < AssetId::boardBackground)
            drawControlArtwork (id, image);
        else
            drawBoardArtwork (id, image);
    }
    return image;
}
