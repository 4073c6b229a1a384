#include "kit/artwork/Artwork.h"

#include <array>
#include <memory>

namespace
{
constexpr int numFaces = (int) AssetId::numAssets - (int) AssetId::faceTessaly;

AssetGeometry faceGeometry (int typeIndex)
{
    // Tessaly, Sweep, kalMuro, Nimbrel, Charger, Pressure, Palette, Gain, LFO,
    // EnvFollower, Adsr, Regulator, Dispatcher, CVWriter.
    static constexpr std::array<std::pair<int, int>, numFaces> sizes {{{202, 365},
                                                                       {202, 365},
                                                                       {410, 365},
                                                                       {347, 371},
                                                                       {202, 365},
                                                                       {202, 365},
                                                                       {347, 371},
                                                                       {130, 371},
                                                                       {135, 365},
                                                                       {135, 365},
                                                                       {135, 365},
                                                                       {135, 356},
                                                                       {65, 371},
                                                                       {65, 371}}};
    const auto& s = sizes[(size_t) typeIndex];
    return {s.first, s.second, 1};
}
} // namespace

AssetGeometry getAssetGeometry (AssetId id)
{
    if (id >= AssetId::faceTessaly && id < AssetId::numAssets)
        return faceGeometry ((int) id - (int) AssetId::faceTessaly);

    switch (id)
    {
        case AssetId::knob0:
        case AssetId::knob1:
        case AssetId::knob2:
        case AssetId::knob3:
        case AssetId::knob4:
        case AssetId::knob5:
        case AssetId::knob6:
        case AssetId::knob7:
            return {64, 192, 3};
        case AssetId::jack:
            return {32, 64, 2};
        case AssetId::leverTwoWay:
            return {36, 144, 4};
        case AssetId::leverThreeWay:
            return {32, 216, 6};
        case AssetId::bypass:
            return {55, 160, 4};
        case AssetId::power:
            return {18, 72, 4};
        case AssetId::invert:
            return {20, 80, 4};
        case AssetId::write:
            return {49, 184, 4};
        case AssetId::screw:
            return {23, 17, 1};
        case AssetId::logo:
            return {1024, 1024, 1};
        case AssetId::monitorEmblem:
            return {64, 24, 1};
        case AssetId::boardBackground:
        case AssetId::boardShadow:
            return {1626, 1024, 1};
        case AssetId::numAssets:
            break;
        default:
            return faceGeometry ((int) id - (int) AssetId::faceTessaly);
    }
    return {};
}

AssetId faceAssetFor (int typeIndex)
{
    if (!juce::isPositiveAndBelow (typeIndex, numFaces))
        typeIndex = 0;
    return (AssetId) ((int) AssetId::faceTessaly + typeIndex);
}

const juce::Image& getArtwork (AssetId id)
{
    static std::array<juce::Image, (size_t) AssetId::numAssets> cache;
    jassert (id < AssetId::numAssets);
    auto& image = cache[(size_t) id];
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
