/*
 * Answers questions about partition type codes and turns codes and partitions into the texts that
 * lists show. PartitionFSC offers 256 codes, with the item index serving as the code.
 * PartitionNames offers extents of a layout and works out its range again at each request, so an
 * edit to the layout shows up without any notice to the list. The short type list stands apart
 * from both: it is parsed from name and code pairs in the environment.
 */
#include "partitions/ptypes.h"

#include <stdio.h>
#include <string.h>

#include "platform/sysio.h"
#include "partitions/extent.h"

namespace partitions {

const TypeName typeNames[kTypeNameCount] = {
    {0x00, "empty"},        {0x01, "FAT12"},          {0x02, "XENIX"},
    {0x03, "XENIX /usr"},   {0x04, "FAT16"},          {0x05, "EXTENDED"},
    {0x06, "FAT16"},        {0x07, "HPFS, NTFS"},     {0x08, "AIX boot"},
    {0x09, "AIX data"},     {0x0A, "Boot Mgr"},       {0x0B, "FAT32"},
    {0x0C, "FAT32x"},       {0x0E, "FAT16x"},         {0x0F, "EXTENDEDx"},
    {0x10, "OPUS"},         {0x11, "FAT12 hidn"},     {0x14, "FAT16 hidn"},
    {0x16, "FAT16 hidn"},   {0x17, "HPFS hidden"},    {0x1B, "FAT32 hidden"},
    {0x1C, "FAT32 hidden"}, {0x1E, "VFAT hidden"},    {0x1F, "VFAT hidden"},
    {0x24, "NEC DOS"},      {0x38, "THEOS"},          {0x3C, "Partititon Magic"},
    {0x40, "VENIX 286"},    {0x4D, "QNX"},            {0x4E, "QNY"},
    {0x4F, "QNZ"},          {0x50, "Disk Manager"},   {0x51, "Disk Manager"},
    {0x52, "MicroPort"},    {0x61, "SpeedStor"},      {0x63, "UNIX"},
    {0x64, "NetWare"},      {0x65, "NetWare"},        {0x67, "NetWare"},
    {0x68, "NetWare"},      {0x69, "NetWare"},        {0x75, "PC/IX"},
    {0x77, "ROS"},          {0x7E, "F.I.X"},          {0x80, "Minix"},
    {0x81, "Linux"},        {0x82, "Linux Swap"},     {0x83, "Linux"},
    {0x84, "FAT16 hidden"}, {0x86, "FAT16 hidden"},   {0x87, "HPFS/NTFS hidden"},
    {0x93, "Amoeba"},       {0x94, "Amoeba"},         {0xA5, "FreeBSD"},
    {0xA6, "FreeBSD"},      {0xA9, "NetBSD"},         {0xB7, "BSDI FS"},
    {0xB8, "BSDI swap"},    {0xC7, "Syrinx"},         {0xCC, "PS51KFS"},
    {0xCD, "PFFS"},         {0xD8, "CP/M"},           {0xDB, "CP/M"},
    {0xE5, "Varek PLUG"},   {0xEB, "BeOS"},           {0xFE, "LANstep"},
};

// Must stay the union of the FAT16 and FAT32 sets tested below; a code added in only one of the
// places breaks their agreement.
const uint8_t formattableTypes[kFormattableCount] = {0x06, 0x16, 0x0E, 0x0B, 0x0C, 0x1B, 0x1C};

const char* type_name(int32_t code) {
    // The whole value is compared, not its low byte: 0x105 finds nothing although 0x05 is in the
    // table.
    for (const TypeName& t : typeNames)
        if (t.code == code) return t.name;
    return nullptr;
}

bool is_extended_type(int32_t c) { return c == 0x05 || c == 0x0F; }
// 0x04 is left out although its name is also FAT16, so it does not count as formattable.
bool is_fat16_format_type(int32_t c) { return c == 0x06 || c == 0x0E || c == 0x16; }
bool is_fat32_format_type(int32_t c) { return c == 0x0B || c == 0x0C || c == 0x1B || c == 0x1C; }
bool is_formattable_type(int32_t c) {
    for (uint8_t f : formattableTypes)
        if (f == c) return true;
    return false;
}
bool is_movable_type(int32_t c) { return c != 0x00; }

char unit_char(int unit) {
    if (unit >= 0 && unit <= 9) return char('0' + unit);
    if (unit >= 10 && unit <= 35) return char('A' + unit - 10);
    return '?';
}

void partition_label(int32_t id, bool logical, char* out) {
    // An id is 100 times the unit plus the logical number. For logical id 102, 102 / 100 gives '1'
    // and 0x63 + 2 gives 'e', so the label is "1.e".
    char u = unit_char(id / 100);
    if (logical) snprintf(out, 5, "%c.%c", u, char(0x63 + id % 100));
    else snprintf(out, 5, "%c", u);
}

namespace {

// Copies at most maxLength bytes; the NUL only when there is room for it.
void put_text(char* buffer, int32_t maxLength, const char* text) {
    if (!buffer || maxLength <= 0) return;
    int32_t n = int32_t(strlen(text));
    // A text of exactly maxLength characters lands here too, since its NUL would need one byte
    // more.
    if (n >= maxLength) {
        memcpy(buffer, text, size_t(maxLength));
        return;
    }
    memcpy(buffer, text, size_t(n) + 1);
}

}  // namespace

void PartitionFSC::getText(char* buffer, int32_t index, int32_t maxLength) {
    char text[48];
    text[0] = 0;
    if (index >= 0 && index < 256) {
        const char* name = type_name(index);
        if (name) snprintf(text, sizeof text, "#%.2X: %s", unsigned(index), name);
        else snprintf(text, sizeof text, "#%.2X", unsigned(index));
    }
    put_text(buffer, maxLength, text);
}

int32_t PartitionFSC::count() { return 256; }

PartitionNames::PartitionNames(EXTENT_CONFIG* config, EXTENT* extent)
    : count_(0), first_(0), config_(config), extent_(extent) {
    refresh();
}

void PartitionNames::refresh() {
    // With the count at 0, getText does not reach config_, so a null layout reads as an empty
    // list.
    if (!config_) {
        count_ = first_ = 0;
        return;
    }
    if (!extent_) {
        first_ = 0;
        count_ = config_->countExtents();
    } else if (extent_->isExtended()) {
        // Logical ids follow the extended one: for id 100 the loop tries 101, 102 and so on, and
        // ends at the first id it cannot find. getText adds the item index to first_, so these
        // extents must also be neighbours in display order.
        first_ = config_->indexOfId(extent_->id + 1);
        count_ = 0;
        // Logical ids run to P + 99 at most; P + 100 is the next unit, not one of these.
        if (first_ < 0) first_ = 0;
        else
            while (count_ < kMaxLogical && config_->findId(extent_->id + 1 + count_)) ++count_;
    } else {
        first_ = config_->indexOfId(extent_->id);
        // The count is taken while first_ can still be negative. Resetting first_ beforehand would
        // list extent 0 in place of one that is no longer in the layout.
        count_ = first_ < 0 ? 0 : 1;
        if (first_ < 0) first_ = 0;
    }
}

int32_t PartitionNames::count() {
    refresh();
    return count_;
}

int32_t PartitionNames::firstIndex() {
    refresh();
    return first_;
}

void PartitionNames::getText(char* buffer, int32_t index, int32_t maxLength) {
    refresh();
    char text[48];
    text[0] = 0;
    EXTENT* e = index >= 0 && index < count_ ? config_->extentAt(first_ + index) : nullptr;
    if (e) {
        char label[8];
        partition_label(e->id, e->isLogical(), label);
        const char* name = type_name(e->type);
        if (name) snprintf(text, sizeof text, "%s: %s", label, name);
        else snprintf(text, sizeof text, "%s: #%02X", label, unsigned(e->type & 0xFF));
    }
    put_text(buffer, maxLength, text);
}

ShortTypeList::~ShortTypeList() { sys::release(codes); }

bool loadShortTypeList(const Environment& fsc, ShortTypeList* out) {
    // The old contents go first, so a list can be loaded again and both early returns leave it
    // empty.
    sys::release(out->codes);
    out->codes = nullptr;
    out->count = 0;
    out->names = StringSet();
    String all;
    static const char* const keys[4] = {"FSC0", "FSC1", "FSC2", "FSC3"};
    for (const char* key : keys) {
        Envar* v = fsc.find(String(key));
        // The space keeps the last token of one key apart from the first of the next. A missing
        // key is skipped and does not end the search.
        if (v) all = all + " " + v->value;
    }
    StringSet tokens;
    tokens.split(all, " \t");
    int32_t pairs = tokens.count() / 2;
    if (pairs == 0) return true;
    out->codes = static_cast<int32_t*>(sys::alloc(size_t(pairs) * sizeof(int32_t)));
    if (!out->codes) return false;
    for (int32_t p = 0; p < pairs; ++p) {
        out->names.add(tokens.at(2 * p));
        // Hexadecimal digits up to the first other character.
        uint32_t code = 0;
        for (const char* c = tokens.at(2 * p + 1).text(); *c; ++c) {
            int d = *c >= '0' && *c <= '9' ? *c - '0'
                    : *c >= 'a' && *c <= 'f' ? *c - 'a' + 10
                    : *c >= 'A' && *c <= 'F' ? *c - 'A' + 10 : -1;
            if (d < 0) break;
            // "0E" gives 0, then 0 << 4 | 14 = 14. Beyond eight digits only the last eight count,
            // and a token that starts with no hexadecimal digit gives 0.
            code = (code << 4 | uint32_t(d)) & 0xFFFFFFFFu;
        }
        out->codes[p] = int32_t(code);
    }
    out->count = pairs;
    return true;
}

}  // namespace partitions
