#include <juce_audio_utils/juce_audio_utils.h>

#include "engine/Constants.h"
#include "kit/standalone/KRSettingsFile.h"
#include "plugin/standalone/PXStandaloneWindow.h"

// The standalone application: one window with the editor, its settings kept
// in the product's data folder next to the presets.
class PXStandaloneApp : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        createFolderIfMissing (productFolder());
        settings = std::make_unique<KRSettingsFile> (productFolder().getChildFile ("Plexion.settings"));
        window = std::make_unique<PXStandaloneWindow> (settings.get());
    }

    void shutdown() override
    {
        window.reset();
        settings.reset(); // writes the file
    }

    void systemRequestedQuit() override { quit(); }

private:
    std::unique_ptr<KRSettingsFile> settings;
    std::unique_ptr<PXStandaloneWindow> window;
};

START_JUCE_APPLICATION (PXStandaloneApp)
