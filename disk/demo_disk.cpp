#include "disk/demo_disk.h"

#include "config/catalog.h"
#include "disk/machine_setup.h"
#include "disk/records.h"
#include "platform/machine.h"
#include "platform/vpc.h"

namespace disk {

namespace {

struct Entry {
    uint8_t boot, type;
    uint32_t first, count;  // absolute LBA of the first sector, sectors
    uint32_t base;          // what the stored LBA is relative to
};

// The CHS end is the last sector inside the partition, hence first + count - 1, while the stored
// start is relative to e.base.
void put_entry(Sector& sector, int slot, const Entry& e, uint32_t heads, uint32_t sectors) {
    PartitionEntry p{};
    p.setChs(e.first, e.first + e.count - 1, heads, sectors);
    p.boot = e.boot;
    p.type = e.type;
    p.start.set(e.first - e.base);
    p.count.set(e.count);
    set_table_entry(sector.data(), slot, p);
}

Sector empty_record() {
    Sector s{};
    set_boot_signature(s.data());
    return s;
}

}  // namespace

std::vector<std::pair<uint32_t, Sector>> demo_table_sectors() {
    const vpc::Geometry g = vpc::lba_assisted_geometry(kDemoSectors);
    const uint32_t H = g.heads, S = g.sectors, cyl = H * S;
    auto at = [&](uint32_t c) { return c * cyl; };
    // Cylinders: 1-130 FAT16, 131-300 extended (131-215 and 216-300 logical), 301 to the
    // last whole cylinder FAT32. Cylinder 0 stays free for the boot track.
    const uint32_t last = g.cylinders - 1;
    const Entry fat16{0x80, 0x06, at(1), at(131) - at(1), 0};
    const Entry extended{0x00, 0x05, at(131), at(301) - at(131), 0};
    const Entry fat32{0x00, 0x0C, at(301), at(last + 1) - at(301), 0};
    const uint32_t ebr1 = at(131), ebr2 = at(216);
    const Entry logical1{0x00, 0x06, ebr1 + S, at(216) - (ebr1 + S), ebr1};
    // The link counts from the start of the extended partition, so cylinder 216 is stored as 216 -
    // 131 = 85 cylinders. A logical partition counts from its own boot record, which makes its
    // stored start S.
    const Entry link{0x00, 0x05, ebr2, at(301) - ebr2, extended.first};
    const Entry logical2{0x00, 0x0B, ebr2 + S, at(301) - (ebr2 + S), ebr2};

    Sector mbr = empty_record(), first = empty_record(), second = empty_record();
    put_entry(mbr, 0, fat16, H, S);
    put_entry(mbr, 1, extended, H, S);
    put_entry(mbr, 2, fat32, H, S);
    put_entry(first, 0, logical1, H, S);
    put_entry(first, 1, link, H, S);
    put_entry(second, 0, logical2, H, S);
    return {{0, mbr}, {ebr1, first}, {ebr2, second}};
}

bool ensure_demo_image(const config::Catalogues& texts, const std::string& path, std::string* error) {
    const auto table = demo_table_sectors();
    std::vector<vpc::ImageSector> contents;
    for (const auto& [lba, sector] : table) contents.push_back({lba, sector.data()});
    std::string why;
    vpc::Said said;
    if (vpc::create_image(path, kDemoSectors, contents, &why, &said)) return true;
    if (error)
        *error = catalog_format(texts, "CLI.disk.nodemo", "%s: cannot create the demo disk: %s",
                                {path, said.english[0] ? catalog_format(texts, said.key, said.english, said.args) : why});
    return false;
}

bool attach_disks(const config::Catalogues& texts, const DiskSetup& setup, std::string* error,
                  const std::string& demoDir) {
    std::string english;
    vpc::Said said;
    auto attach = [&](const DiskSetup& s) {
        if (vpc::attach_machine(s, &english, &said)) return true;
        // The user's language where the reason has words in the catalogue.
        if (error) *error = said.english[0] ? catalog_format(texts, said.key, said.english, said.args) : english;
        return false;
    };
    if (!setup.disks.empty()) return attach(setup);
    DiskSetup demo = setup;
    const std::string image = demoDir.empty() || demoDir == "." ? std::string(kDemoImage) : demoDir + "/" + kDemoImage;
    if (!ensure_demo_image(texts, image, error)) return false;
    demo.disks.push_back(image);
    return attach(demo);
}

}  // namespace disk
