#include "engine/Constants.h"

const std::array<const char*, numUnitKinds> unitNames {"Tessaly",  "Sweep",     "kalMuro",    "Nimbrel", "Charger",
                                                       "Pressure", "Palette",   "Gain",       "LFO",     "EnvFollower",
                                                       "Adsr",     "Regulator", "Dispatcher", "CVWriter"};

namespace
{
constexpr std::array<int, numUnitKinds> unitWidths {3, 3, 6, 5, 3, 3, 5, 2, 2, 2, 2, 2, 1, 1};
}

int getUnitTypeIndex (const juce::String& kindName)
{
    for (int i = 0; i < numUnitKinds; ++i)
        if (kindName == unitNames[(size_t) i])
            return i;
    return -1;
}

UnitInfo getUnitInfo (const juce::String& kindName)
{
    const auto index = getUnitTypeIndex (kindName);
    return {index < 0 ? 0 : unitWidths[(size_t) index]};
}

juce::File getDocumentsRoot()
{
    const auto overrideRoot = juce::SystemStats::getEnvironmentVariable ("PLEXION_DATA_DIR", {});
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
    if (!folder.exists())
        folder.createDirectory();
}
