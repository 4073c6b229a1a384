#pragma once

#include <juce_core/juce_core.h>

#include <array>

// Values shared by the whole program: the unit kinds, their widths on the
// board and the data folders.

inline constexpr int numUnitKinds = 14;
inline constexpr int numBoardRows = 2;
inline constexpr int numBoardColumns = 21;
inline constexpr int numSlots = numBoardRows * numBoardColumns;
inline constexpr int numGenericParameters = 300;
inline constexpr int masterBypassIndex = numGenericParameters;

// The unit kinds; a kind's position is its type index.
extern const std::array<const char*, numUnitKinds> unitNames;

struct UnitInfo
{
    int width = 0;
};

// Width in board cells of each kind; an unknown name yields width 0.
UnitInfo getUnitInfo (const juce::String& kindName);

// Type index of a kind name (exact, case-sensitive), or -1.
int getUnitTypeIndex (const juce::String& kindName);

// Data folders. The root is the all-users Documents folder on Windows and the
// user's Documents folder elsewhere; PLEXION_DATA_DIR, when set, replaces it.
juce::File getDocumentsRoot();
juce::File makerFolder();
juce::File productFolder();
juce::File presetsFolder();
juce::File screenshotsFolder();

// Creates the folder (and its parents) when nothing exists under the path;
// an existing file of that name counts as existing. Failures are ignored.
void createFolderIfMissing (const juce::File& folder);
