#include "kit/artwork/Artwork.h"

void drawControlArtwork (AssetId, juce::Image&) {}
