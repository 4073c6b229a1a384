#pragma once

// Questions about the display that JUCE does not answer. Message thread.
namespace displayprobe
{
// Whether the display's OpenGL renders in software (as Mesa's llvmpipe does),
// asked once per process without creating a context: true without a device a
// driver could draw with in hardware (a DRM render node, or NVIDIA's), else
// as the driver says; false when it cannot tell or there is no such display.
bool isOpenGLRendererSoftware();

// Whether a native window and every window it sits in are mapped, so that it
// can be seen. True when this cannot be asked.
bool isWindowViewable (void* nativeWindowHandle);
} // namespace displayprobe
