#pragma once

#include "kit/KRJack.h"
#include "kit/KRLabel.h"

#include <array>

// Places three modulation inputs and their captions across the top of a
// three-slot panel of the given width, the middle jack centred.
void layoutJackRow (const std::array<KRJack*, 3>& jacks, const std::array<KRLabel*, 3>& labels, int panelWidth);
