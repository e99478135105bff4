#pragma once
// What the partition tools know about type codes: names, the sets of codes that decide
// which operations apply, the one- and two-character partition names, and the list
// sources that feed combo boxes with type codes and with partitions.
#include <stdint.h>

#include "config/environment.h"
#include "config/string.h"
#include "config/combo_source.h"

namespace partitions {

class EXTENT;
class EXTENT_CONFIG;

struct TypeName {
    int32_t code;
    const char* name;
};
constexpr int kTypeNameCount = 66;
extern const TypeName typeNames[kTypeNameCount];

// The name of a code, searched from the first pair on; nullptr when the table lacks it.
const char* type_name(int32_t code);

bool is_extended_type(int32_t code);  // 0x05, 0x0F
bool is_fat16_format_type(int32_t code);
bool is_fat32_format_type(int32_t code);
constexpr int kFormattableCount = 7;
extern const uint8_t formattableTypes[kFormattableCount];
bool is_formattable_type(int32_t code);
bool is_movable_type(int32_t code);  // everything but 0x00

// '0'-'9' for units 0-9, 'A'-'Z' for 10-35; '?' outside.
char unit_char(int unit);
// "0", "A", or "0.d" for the first logical partition of unit 0 (character 0x63 + n).
// `out` holds at least 4 bytes plus the NUL.
void partition_label(int32_t id, bool logical, char* out);

// The list-source interface of the combo box: text of item i (at most max bytes, no NUL
// added when the text fills them; empty for an index outside the list), and the count.
class PartitionFSC : public ComboSource {
public:
    void getText(char* buffer, int32_t index, int32_t maxLength) override;
    int32_t count() override;
};

class PartitionNames : public ComboSource {
public:
    // Over the extents of `config`; with an extent, over its logical partitions (an
    // extended partition) or over itself alone (any other one).
    PartitionNames(EXTENT_CONFIG* config, EXTENT* extent = nullptr);
    void getText(char* buffer, int32_t index, int32_t maxLength) override;
    int32_t count() override;
    int32_t firstIndex();

private:
    void refresh();
    int32_t count_;
    int32_t first_;
    EXTENT_CONFIG* config_;
    EXTENT* extent_;
};

// The short type list of the creation dialog from FSC0-FSC3: names and their codes,
// one code per name in the same order.
struct ShortTypeList {
    StringSet names;
    int32_t* codes = nullptr;
    int32_t count = 0;
    ShortTypeList() = default;
    ~ShortTypeList();
    ShortTypeList(const ShortTypeList&) = delete;
    ShortTypeList& operator=(const ShortTypeList&) = delete;
};
// false when no memory for the codes.
bool loadShortTypeList(const Environment& fsc, ShortTypeList* out);

}  // namespace partitions
