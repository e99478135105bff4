/*
 * Turns the first and last bytes of a disk into one verdict by means of libblkid. A Probe lays the
 * bytes out in an in-memory file and owns that file together with libblkid's handle.
 * probe_signature asks for a single answer and words it through name_of; it turns to list_magics
 * when libblkid reports a conflict, and to table_of_partitions when no table has been named. Each
 * of the three builds its own Probe from the same DiskBytes, so no probing state passes between
 * them.
 */
#include "platform/disk_signature.h"

#include <blkid/blkid.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform/hostio.h"

namespace hostio {

namespace {

// The text belongs to the probe, so it has to be copied before probing goes on or the Probe ends.
// Null means that the probe has no such value.
const char* value(blkid_probe pr, const char* name) {
    const char* v = nullptr;
    return blkid_probe_lookup_value(pr, name, &v, nullptr) == 0 ? v : nullptr;
}

bool is_gpt(const char* table) { return table && (strcmp(table, "gpt") == 0 || strcmp(table, "PMBR") == 0); }

// libblkid reads through a descriptor: the bytes go into an anonymous file of the disk's
// size, holes where nothing was read, so that headers are judged against the real size.
struct Probe {
    int fd = -1;
    blkid_probe pr = nullptr;

    // Any failure leaves pr null, which the callers test before they use the probe; fd may be open
    // even then, and the destructor closes it.
    explicit Probe(const DiskBytes& b) {
        if (!b.head || b.headSize == 0) return;
        const uint64_t length = b.diskSize > b.headSize ? b.diskSize : b.headSize;
        fd = anonymous_file("probe");
        if (fd < 0) return;
        // The file is stretched before the tail is placed at its end: with 1048576 bytes of disk
        // and 512 of tail, the tail goes to 1048064. A tail longer than the disk is left out, as
        // the subtraction would wrap.
        const bool ready = write_at(fd, 0, b.head, b.headSize) && set_size(fd, length) &&
                           (!b.tail || b.tailSize == 0 || b.tailSize > length ||
                            write_at(fd, length - b.tailSize, b.tail, b.tailSize));
        if (!ready) return;
        pr = blkid_new_probe();
        if (pr && blkid_probe_set_device(pr, fd, 0, blkid_loff_t(length)) != 0) {
            blkid_free_probe(pr);
            pr = nullptr;
        }
    }
    ~Probe() {
        // The handle goes before the descriptor it reads from; libblkid does not close a
        // descriptor it was given.
        if (pr) blkid_free_probe(pr);
        close_file(fd);
    }

    void enable(bool magic) {
        blkid_probe_enable_superblocks(pr, 1);
        blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_TYPE | (magic ? BLKID_SUBLKS_MAGIC : 0));
        blkid_probe_enable_partitions(pr, 1);
        // Also a GPT whose protective MBR was lost.
        blkid_probe_set_partitions_flags(pr, BLKID_PARTS_FORCE_GPT | (magic ? BLKID_PARTS_MAGIC : 0));
    }
};

// A type wins over a table. With neither, *out and s stay as they were; a null type with "bsd"
// gives "a bsd partition table" in *out and the bare "bsd", marked as a table, in s->found.
void name_of(const char* type, const char* table, std::string* out, Signature* s) {
    if (type) *out = type;
    else if (is_gpt(table)) *out = "gpt";
    else if (table) *out = std::string("a ") + table + " partition table";
    else return;
    // The stored name is rebuilt in its long form for the comparison, so a repeated name still
    // fills *out but is listed once.
    for (const Signature::Found& f : s->found)
        if ((f.table ? std::string("a ") + f.name + " partition table" : f.name) == *out) return;
    s->found.push_back({type || is_gpt(table) ? *out : std::string(table), !type && !is_gpt(table)});
}

// The type of the partition table that the binary interface reads, or empty.
std::string table_of_partitions(const DiskBytes& bytes) {
    Probe p(bytes);
    if (!p.pr) return {};
    blkid_probe_enable_superblocks(p.pr, 0);
    blkid_probe_enable_partitions(p.pr, 1);
    blkid_probe_set_partitions_flags(p.pr, BLKID_PARTS_FORCE_GPT);
    blkid_partlist list = blkid_probe_get_partitions(p.pr);
    blkid_parttable table = list ? blkid_partlist_get_table(list) : nullptr;
    const char* type = table ? blkid_parttable_get_type(table) : nullptr;
    return type ? type : "";
}

}  // namespace

Signature probe_signature(const DiskBytes& bytes) {
    Signature s;
    Probe p(bytes);
    if (!p.pr) {
        s.kind = kSignatureUnknown;
        return s;
    }
    p.enable(false);
    // 0 is a clear answer, 1 is no signature (kind stays kSignatureNone), -2 is a conflict, other
    // negative values are errors.
    const int r = blkid_do_safeprobe(p.pr);
    std::string what;
    if (r == -2) {
        // Several signatures, and libblkid will not say which one holds: name them all.
        std::vector<Magic> all;
        s.kind = kSignatureForeign;
        bool gpt = false;
        if (list_magics(bytes, &all)) {
            for (const Magic& m : all) {
                std::string one;
                name_of(m.table ? nullptr : m.type, m.table ? m.type : nullptr, &one, &s);
                if (m.table && is_gpt(m.type)) gpt = true;
                if (what.find(one) == std::string::npos) what += (what.empty() ? "" : " and ") + one;
            }
        }
        if (gpt) s.kind = kSignatureGpt;
        if (what.empty()) {
            what = "several signatures";
            s.several = true;
        }
    } else if (r == 0) {
        const char* type = value(p.pr, "TYPE");
        const char* table = value(p.pr, "PTTYPE");
        name_of(type, table, &what, &s);
        // The order matters: GPT outranks a file system type, and a type next to a "dos" table is
        // foreign, so kSignatureDos needs a "dos" table without any type.
        if (is_gpt(table)) s.kind = kSignatureGpt;
        else if (type || (table && strcmp(table, "dos") != 0)) s.kind = kSignatureForeign;
        else if (table) s.kind = kSignatureDos;
    } else if (r < 0) {
        s.kind = kSignatureUnknown;
    }
    // Some labels (BSD among them) are only found when the partitions themselves are asked
    // for, not by the probe for names above.
    if (s.kind == kSignatureNone || (s.kind == kSignatureForeign && what.find("partition table") == std::string::npos)) {
        const std::string table = table_of_partitions(bytes);
        if (!table.empty() && table != "dos") {
            std::string one;
            name_of(nullptr, table.c_str(), &one, &s);
            what += (what.empty() ? "" : " and ") + one;
            s.kind = is_gpt(table.c_str()) ? kSignatureGpt : kSignatureForeign;
        }
    }
    snprintf(s.what, sizeof s.what, "%s", what.c_str());
    return s;
}

bool list_magics(const DiskBytes& bytes, std::vector<Magic>* out) {
    out->clear();
    Probe p(bytes);
    if (!p.pr) return false;
    p.enable(true);
    // One signature per call, until every prober of both chains has had its turn.
    for (int guard = 0; guard < 64 && blkid_do_probe(p.pr) == 0; ++guard) {
        Magic m;
        const char* type = value(p.pr, "TYPE");
        const char* table = value(p.pr, "PTTYPE");
        const char* offset = value(p.pr, type ? "SBMAGIC_OFFSET" : "PTMAGIC_OFFSET");
        size_t size = 0;
        const char* magic = nullptr;
        // The magic is raw bytes that may contain zeros, so its length comes from the lookup and
        // not from strlen; a missing magic gives size 0.
        if (blkid_probe_lookup_value(p.pr, type ? "SBMAGIC" : "PTMAGIC", &magic, &size) != 0) size = 0;
        if (!type && !table) continue;
        m.table = !type;
        snprintf(m.type, sizeof m.type, "%s", type ? type : table);
        m.offset = offset ? strtoull(offset, nullptr, 10) : 0;
        m.size = uint32_t(size);
        out->push_back(m);
    }
    return true;
}

}  // namespace hostio
