#pragma once
// The tags shared by the two picker dialogs that the list pages open for one row: the colour
// picker (orvel/ColorPickerDlg.h) and the filter editor (orvel/EditFilterDlg.h).
#include <cstdint>

namespace orvel {

namespace PickerTag {
constexpr uint32_t Result = 0x10030000; // in the result list: 1 confirmed, 0 cancelled
constexpr uint32_t Value = 0x60040000;  // colour: address of four floats; filter: the entry
// An Object the dialog holds one reference to while it lives, so that the receiver of its
// result hook is still there when the hook runs.
constexpr uint32_t Owner = 0x60040002;
} // namespace PickerTag

} // namespace orvel
