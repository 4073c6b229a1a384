// The editor as a host shows it: created through the wrapper, put on the
// desktop in a window of the host, closed and opened again. Needs an X
// server (run-under-xvfb.sh).

#include "HostedFixture.h"

using namespace conformance;

namespace
{
class Editor : public HostedTest
{
};

// Opens the plug-in's editor in a host window and lets it run for a while.
void openShowAndClose (juce::AudioPluginInstance& instance, int milliseconds)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (instance.getActiveEditor(), editor.get());

    juce::DocumentWindow window ("Plexion", juce::Colours::black, juce::DocumentWindow::closeButton);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (editor.get(), true);
    window.setVisible (true);
    pumpMessages (milliseconds);

    EXPECT_TRUE (editor->isShowing());
    EXPECT_GT (editor->getWidth(), 0);
    EXPECT_GT (editor->getHeight(), 0);

    window.clearContentComponent();
    editor = nullptr;
    pumpMessages (50);
    EXPECT_EQ (instance.getActiveEditor(), nullptr);
}
} // namespace

TEST_P (Editor, OpensAndClosesWhileAudioRuns)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
        << "run this test through run-under-xvfb.sh";

    auto instance = instantiate (format());
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());

    instance->prepareToPlay (44100.0, 256);
    BlockRunner runner (*instance);

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        openShowAndClose (*instance, 300);
        runner.process (256);
        EXPECT_TRUE (runner.outputIsSoftClippedInput());
    }

    // A board change while the editor is open reaches it without trouble.
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        pumpMessages (100);
        restorePluginState (format(), *instance,
                            makeBinaryXml (makeStateXml ({{"3", 0.5f}}, makeGainNodeXml (0, 0.0, 1.0, 0.0))));
        pumpMessages (100);
        runner.process (256);
        EXPECT_TRUE (runner.outputIsFinite());
        editor = nullptr;
        pumpMessages (50);
    }

    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Editor, Editor, ::testing::Values (Format::vst3, Format::vst2), formatParamName);
