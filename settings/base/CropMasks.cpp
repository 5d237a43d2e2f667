/*
 * Parses crop-mask definitions into a global table and finds them by name. ReadCropMaskLine splits
 * the value, fills a mask that starts with its defaults, holds the numbers in range and then
 * replaces or appends a table entry. The table owns the masks, so returned pointers are borrowed:
 * they end when their mask is redefined or the table is cleared.
 */
#include "settings/base/CropMasks.h"

#include "script/core/AsciiCase.h"
#include "settings/base/ConfigText.h"

#include <algorithm>
#include <cstring>
#include <string>

std::vector<std::unique_ptr<CropMask>> CropMaskTable;

namespace {

constexpr size_t kMaxFieldLength = 255;
constexpr int kCropMaskFields = 8;

// Comma-separated fields, at most `count` (the last one runs to the end); a field too long for
// its 256-byte buffer reads as empty.
std::vector<std::string> SplitFields(const char* value, int count) {
    std::vector<std::string> fields;
    const char* start = value;
    // With a count of 8 at most seven commas split the text; anything after the seventh stays in
    // the last field.
    while (int(fields.size()) < count - 1) {
        const char* comma = strchr(start, ',');
        if (!comma) break;
        fields.emplace_back(start, size_t(comma - start));
        start = comma + 1;
    }
    fields.emplace_back(start);
    for (std::string& field : fields)
        if (field.size() > kMaxFieldLength) field.clear();
    return fields;
}

} // namespace

CropMask* ReadCropMaskLine(const char* value) {
    // The comma guarantees at least two fields, so fields[0] is a complete name.
    if (!value || !strchr(value, ',')) return nullptr;
    const std::vector<std::string> fields = SplitFields(value, kCropMaskFields);
    auto mask = std::make_unique<CropMask>();
    mask->name.Set(fields[0].c_str());
    float* const numbers[] = {&mask->aspectWidth,      &mask->aspectHeight, &mask->horizontalPosition,
                              &mask->verticalPosition, &mask->widthScale,   &mask->heightScale,
                              &mask->maskOpacity};
    // A field that is present but empty converts to 0 instead of keeping its default: "Wide,,1"
    // gives an aspect width of 0.
    for (size_t i = 1; i < fields.size(); ++i)
        *numbers[i - 1] = ReadFloatValue(fields[i].c_str());
    // Written as !(x >= low) so that a NaN ends at the bound too.
    auto hold = [](float& x, float low, float high) { x = !(x >= low) ? low : std::min(x, high); };
    mask->aspectWidth = !(mask->aspectWidth >= 0.0f) ? 0.0f : mask->aspectWidth;
    mask->aspectHeight = !(mask->aspectHeight >= 0.0f) ? 0.0f : mask->aspectHeight;
    hold(mask->horizontalPosition, 0.0f, 1.0f);
    hold(mask->verticalPosition, 0.0f, 1.0f);
    hold(mask->widthScale, 0.0f, 1.0f);
    hold(mask->heightScale, 0.0f, 1.0f);
    hold(mask->maskOpacity, 0.05f, 1.0f);
    for (auto& known : CropMaskTable) {
        if (AsciiEqual(known->name.Text(), mask->name.Text())) {
            // The new mask takes over the old one's slot, so the table order stays the same.
            known = std::move(mask);
            return known.get();
        }
    }
    CropMaskTable.push_back(std::move(mask));
    return CropMaskTable.back().get();
}

CropMask* FindCropMask(const App_Plx*, const char* name) {
    if (!name || !*name) return nullptr;
    for (auto& mask : CropMaskTable)
        if (AsciiEqual(mask->name.Text(), name)) return mask.get();
    return nullptr;
}

void FreeCropMasks() {
    CropMaskTable.clear();
}
