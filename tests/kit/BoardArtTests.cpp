/*
 * Checks the board background, the shadow overlay and the face image of every unit kind by
 * sampling a few pixels each, and checks that no two kinds end up with identical face pictures.
 * Faces are compared by a key made of their width and a hash of their pixel rows, held in a map
 * from key to the first kind seen. When PLEXION_ART_DIR is set, each image and a strip of all
 * faces side by side are saved there as PNGs named by asset number.
 */
#include <gtest/gtest.h>

#include "kit/artwork/Artwork.h"
#include "units/UnitFactory.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace
{
// PLEXION_ART_DIR, when set, receives every board asset as a PNG for review.
void saveForReview (AssetId id, const juce::Image& image)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("PLEXION_ART_DIR", {});
    // An unset or empty variable turns saving off, so ordinary runs write nothing.
    if (folder.isEmpty())
        return;
    // Files are named by the numeric asset id, so each asset keeps one file name across runs.
    juce::File file = juce::File (folder).getChildFile ("board-asset-" + juce::String ((int) id) + ".png");
    // The stream would otherwise append after an older PNG of the same name.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace

TEST (BoardArt, BackgroundShadowAndFacesAreDrawn)
{
    const auto& background = getArtwork (AssetId::boardBackground);
    saveForReview (AssetId::boardBackground, background);
    // Opaque all over, with the cell bays darker than the chassis.
    for (auto p :
         {juce::Point<int> (0, 0), juce::Point<int> (1625, 1023), juce::Point<int> (800, 300), juce::Point<int> (40, 500)})
        EXPECT_EQ (background.getPixelAt (p.x, p.y).getAlpha(), 255);
    // (120, 300) lies in a cell bay and (40, 300) on the chassis beside it, so the bay must be the
    // darker of the two.
    EXPECT_LT (background.getPixelAt (120, 300).getBrightness(), background.getPixelAt (40, 300).getBrightness());

    // The shadow darkens the edges and leaves the middle of a cell clear.
    const auto& shadow = getArtwork (AssetId::boardShadow);
    saveForReview (AssetId::boardShadow, shadow);
    // Fully transparent in a cell's middle, yet at row 1 along the top edge alpha must exceed 60.
    EXPECT_EQ (shadow.getPixelAt (800, 300).getAlpha(), 0);
    EXPECT_GT (shadow.getPixelAt (800, 1).getAlpha(), 60);

    juce::Image sheet (juce::Image::ARGB, numUnitKinds * 6 + 3000, 380, true);
    juce::Graphics sheetGraphics (sheet);
    int sheetX = 0;
    for (int k = 0; k < numUnitKinds; ++k)
    {
        const auto id = faceAssetFor (k);
        const auto& face = getArtwork (id);
        saveForReview (id, face);
        sheetGraphics.drawImageAt (face, sheetX, 0);
        // Faces are laid left to right with 6 pixels between; sheetX ends as the used width, which
        // the crop below keeps.
        sheetX += face.getWidth() + 6;
        SCOPED_TRACE (k);
        EXPECT_EQ (face.getPixelAt (face.getWidth() / 2, face.getHeight() / 3).getAlpha(), 255);
        // The bottom-right corner being opaque shows the face fills its whole rectangle to the
        // edge.
        EXPECT_EQ (face.getPixelAt (face.getWidth() - 1, face.getHeight() - 1).getAlpha(), 255);
    }
    // AssetId::numAssets only supplies the number in the sheet's file name.
    saveForReview (AssetId::numAssets, sheet.getClippedImage ({0, 0, sheetX, 380}));
}

// Each kind shows a face of its own: a kind that got another kind's face (or
// none) would draw the same picture as that kind.
TEST (BoardArt, NoTwoKindsShareAFace)
{
    std::map<std::string, int> kindOfPicture;
    for (int k = 0; k < numUnitKinds; ++k)
    {
        const auto id = faceAssetFor (k);
        const auto& face = getArtwork (id);
        ASSERT_TRUE (face.isValid()) << unitKinds[(size_t) k].name;
        const auto geometry = getAssetGeometry (id);
        EXPECT_EQ (face.getWidth(), geometry.width);
        EXPECT_EQ (face.getHeight(), geometry.height);

        juce::MemoryOutputStream pixels;
        const juce::Image::BitmapData data (face, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < face.getHeight(); ++y)
            pixels.write (data.getLinePointer (y), (size_t) (face.getWidth() * data.pixelStride));
        const auto digest =
            std::hash<std::string_view> {}(std::string_view (static_cast<const char*> (pixels.getData()), pixels.getDataSize()));
        // emplace fails on a key already present and then points at the earlier kind, which the
        // message names.
        const auto [at, isNew] = kindOfPicture.emplace (std::to_string (face.getWidth()) + "x" + std::to_string (digest), k);
        EXPECT_TRUE (isNew) << unitKinds[(size_t) k].name << " shows the face of " << unitKinds[(size_t) at->second].name;
    }
}
