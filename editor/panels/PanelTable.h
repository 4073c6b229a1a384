#pragma once

#include <memory>

class Board;
class PXPanel;

// The panel of a unit kind, by type index (its position in unitNames), or
// null for an index outside the list.
std::unique_ptr<PXPanel> createPanel (int typeIndex, Board& board);
