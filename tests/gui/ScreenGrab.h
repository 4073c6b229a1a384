#pragma once

#include <cstdint>
#include <vector>

// Reads a rectangle of the X display's root window as 0xRRGGBB pixels, row by
// row. Returns false without a display.
bool grabScreen (int x, int y, int width, int height, std::vector<std::uint32_t>& pixels);
