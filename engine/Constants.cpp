/*
 * Looks up unit kinds by name in the unitKinds records and builds the program's data folder paths
 * from a documents root. The folder functions nest, each calling the one above it, so changing the
 * root moves presets and screenshots together.
 */
#include "engine/Constants.h"

int getUnitTypeIndex (const juce::String& kindName)
{
    // Linear scan with an exact, case-sensitive match; if names repeat, the first record wins.
    for (int i = 0; i < numUnitKinds; ++i)
        if (kindName == unitKinds[(size_t) i].name)
            return i;
    return -1;
}

UnitInfo getUnitInfo (const juce::String& kindName)
{
    const auto index = getUnitTypeIndex (kindName);
    // An unknown name gives width 0 instead of indexing unitKinds with -1.
    return {index < 0 ? 0 : unitKinds[(size_t) index].width};
}

juce::File getDocumentsRoot()
{
    const auto overrideRoot = juce::SystemStats::getEnvironmentVariable ("PLEXION_DATA_DIR", {});
    // An empty or relative override is ignored, so the platform's Documents folder is used.
    if (overrideRoot.isNotEmpty() && juce::File::isAbsolutePath (overrideRoot))
        return juce::File (overrideRoot);

#if JUCE_WINDOWS
    return juce::File::getSpecialLocation (juce::File::commonDocumentsDirectory);
#else
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
#endif
}

juce::File makerFolder() { return getDocumentsRoot().getChildFile ("Korvane"); }
juce::File productFolder() { return makerFolder().getChildFile ("Plexion"); }
juce::File presetsFolder() { return productFolder().getChildFile ("Presets"); }
juce::File screenshotsFolder() { return productFolder().getChildFile ("Screenshots"); }

void createFolderIfMissing (const juce::File& folder)
{
    // A file at the path also counts as existing and is left alone; createDirectory's result is
    // discarded.
    if (!folder.exists())
        folder.createDirectory();
}
