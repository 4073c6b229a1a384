#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "StuckTestWatch.h"
#include "TestSupport.h"

// The window tests run inside a JUCE application: JUCE sets up its X error
// handling only there. The plug-in's shared code forbids the usual
// START_JUCE_APPLICATION, so main is written by hand. The tests run on the
// message thread.
namespace
{
class GuiTestApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "plexion_gui_tests"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    // The tests run from here, before the application's own dispatch loop
    // starts, rather than from a posted message: JUCE's Linux event loop is
    // not reentrant, and the tests' nested loops inside a message callback
    // lose the quit message that ends the program.
    void initialise (const juce::String&) override
    {
        const TempDataFolder dataFolder;
        watchForStuckTests();
        setApplicationReturnValue (RUN_ALL_TESTS());
        quit();
    }

    void shutdown() override {}
};

juce::JUCEApplicationBase* createApplication() { return new GuiTestApplication(); }
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // Listing the tests needs no display.
    if (::testing::GTEST_FLAG (list_tests))
        return RUN_ALL_TESTS();

    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
