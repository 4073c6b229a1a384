#include "kit/artwork/Artwork.h"

void drawBoardArtwork (AssetId, juce::Image&) {}
