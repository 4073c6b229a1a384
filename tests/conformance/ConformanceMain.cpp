// The suite runs inside a JUCEApplication, as a host does: JUCE installs its
// X error handler and the message loop only for a real application.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "../StuckTestWatch.h"
#include "HostedPlugin.h"

namespace
{
class ConformanceApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "plexion_conformance"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        // The tests run on the message thread before the main loop starts;
        // they run the loop themselves where the wrappers need it.
        int result = 0;
        {
            // No run ever touches the real data folders.
            const conformance::ScopedDataFolder dataFolder;
            watchForStuckTests();
            result = RUN_ALL_TESTS();
        }
        setApplicationReturnValue (result);
        quit();
    }

    void shutdown() override {}
};
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return new ConformanceApplication(); };
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
