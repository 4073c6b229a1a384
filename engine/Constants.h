#pragma once

#include <juce_core/juce_core.h>

#include "units/UnitFactory.h"

// Values shared by the whole program: the board's size, the host parameter
// count, the lists over unit kinds and the data folders. The kinds themselves
// (name, width, factory, default tree) are the records of unitKinds.

inline constexpr int numBoardRows = 2;
inline constexpr int numBoardColumns = 21;
inline constexpr int numSlots = numBoardRows * numBoardColumns;
inline constexpr int numGenericParameters = 300;
inline constexpr int masterBypassIndex = numGenericParameters;

// The kind names in type-index order, read from the kind records: indexed by
// type index, or walked in a range-for.
struct UnitNameList
{
    struct Iterator
    {
        size_t typeIndex;
        const char* operator*() const noexcept { return unitKinds[typeIndex].name; }
        Iterator& operator++() noexcept
        {
            ++typeIndex;
            return *this;
        }
        bool operator!= (const Iterator& other) const noexcept { return typeIndex != other.typeIndex; }
    };

    const char* operator[] (size_t typeIndex) const noexcept { return unitKinds[typeIndex].name; }
    Iterator begin() const noexcept { return {0}; }
    Iterator end() const noexcept { return {(size_t) numUnitKinds}; }
};
inline constexpr UnitNameList unitNames {};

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
