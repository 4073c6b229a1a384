// The GUI test program: GoogleTest inside a JUCE application, so that windows,
// real X input and OpenGL work as in a host. Run it under an X server
// (tests/conformance/run-under-xvfb.sh).

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "TestSupport.h"

namespace
{
class GuiTestApplication : public juce::JUCEApplicationBase
{
public:
    const juce::String getApplicationName() override { return "plexion_gui_tests"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}
    void suspended() override {}
    void resumed() override {}
    void systemRequestedQuit() override { quit(); }
    void unhandledException (const std::exception*, const juce::String&, int) override {}

    void initialise (const juce::String&) override
    {
        // The tests run on the message thread before the main loop starts and
        // run the loop themselves while they wait for the user interface.
        setApplicationReturnValue (RUN_ALL_TESTS() == 0 ? 0 : 1);
        quit();
    }

    void shutdown() override {}
};

juce::JUCEApplicationBase* createApplication() { return new GuiTestApplication(); }
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const TempDataFolder dataFolder;
    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
