/*
 * Works out which disk is meant, either from the texts and size a drive reports or from the file
 * that holds its bytes, and turns that answer into messages, a key for file names and a fixed
 * record. A DiskIdentity is filled from a DiskInfo, or read back from a stored record, and
 * same_disk then decides whether a recorded one matches the present one. The inFile flag steers
 * comparison, key, message and record alike, so a change to what counts as the same disk has to be
 * carried through all of them.
 */
#include "disk/identity.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "config/catalog.h"
#include "platform/vpc.h"

namespace disk {

namespace {

// Cuts trailing blanks and NULs, then leading blanks, so padding never takes part in a comparison
// or a key. A text of blanks alone comes out empty, like a failed query.
std::string field(const DiskInfo* d, int kind) {
    char text[48];
    const int n = disk_ident_text(d, kind, text, sizeof text);
    if (n <= 0) return {};
    std::string s(text, size_t(n));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    const size_t start = s.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : s.substr(start);
}

// Zero-filled fixed text, and back (a name may fill its field without a NUL).
void put_text(char* out, size_t size, const std::string& s) {
    memset(out, 0, size);
    memcpy(out, s.data(), std::min(size, s.size()));
}
// A 40-byte model fills its field with no terminator, so the length is bounded by the field.
std::string get_text(const char* in, size_t size) { return std::string(in, strnlen(in, size)); }

// Takes the running hash and returns the next, so that several fields can be chained into one key.
uint64_t fnv1a(const void* p, size_t n, uint64_t h) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
    return h;
}

std::string printable(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    return out;
}

}  // namespace

DiskIdentity recorded_identity(const DiskInfo* d) {
    DiskIdentity id;
    if (!d) return id;
    id.sectors = d->totalSectors();
    id.model = field(d, kIdentModel);
    id.serial = field(d, kIdentSerial);
    return id;
}

// Starts from what the DiskInfo says and adds the file only when a backend reports one; otherwise
// inFile stays false and the disk counts as a drive.
DiskIdentity disk_identity(const DiskTable& table, const DiskInfo* d) {
    DiskIdentity id = recorded_identity(d);
    if (!d) return id;
    // Only a disk of the table has something behind it to ask.
    const int index = int(d->drive) - 0x80;
    vpc::BackingFile file;
    // Comparing pointers, not just drive numbers, keeps out a copied DiskInfo: it may carry drive
    // 0x80, index 0, while another disk now sits there.
    if (index >= 0 && table.at(index) == d)
        if (vpc::DiskBackend* backend = vpc::hard_disk(index); backend && backend->backing_file(&file)) {
            id.inFile = true;
            id.device = file.device;
            id.inode = file.inode;
            id.file = file.path;
        }
    return id;
}

// Two drives that both report no model or serial match on size alone.
bool same_disk(const DiskIdentity& recorded, const DiskIdentity& now) {
    if (recorded.sectors != now.sectors || recorded.inFile != now.inFile) return false;
    if (now.inFile) return recorded.device == now.device && recorded.inode == now.inode;
    return recorded.model == now.model && recorded.serial == now.serial;
}

std::string identity_text(const config::Catalogues& texts, const DiskIdentity& id, bool inCodePage) {
    std::string s = catalog_format(texts, "CLI.id.drive", "model \"%s\", serial \"%s\", %s sectors",
                                   {printable(id.model), printable(id.serial), std::to_string(id.sectors)}, inCodePage);
    if (id.inFile) {
        char device[32];
        // Splits the device number as Linux packs it: major in bits 8 to 19, minor in bits 0 to 7
        // and 20 to 31. 0x801 gives 8:1, and 0x10305 gives 259:5.
        snprintf(device, sizeof device, "%llu:%llu", (unsigned long long)(id.device >> 8 & 0xfff),
                 (unsigned long long)((id.device & 0xff) | (id.device >> 12 & 0xfff00)));
        const std::string where =
            catalog_format(texts, "CLI.id.where", "(device %s, inode %s)", {device, std::to_string(id.inode)}, inCodePage);
        s += ", " + catalog_format(texts, "CLI.id.file", "file %s",
                                   {id.file.empty() ? where : printable(id.file) + " " + where}, inCodePage);
    }
    return s;
}

std::string identity_mismatch(const config::Catalogues& texts, const DiskIdentity& recorded, const DiskIdentity& now,
                              bool inCodePage) {
    return catalog_format(texts, "CLI.id.belongs", "it belongs to %s", {identity_text(texts, recorded, inCodePage)}, inCodePage) +
           "; " + catalog_format(texts, "CLI.id.thisdisk", "this disk is %s", {identity_text(texts, now, inCodePage)}, inCodePage);
}

std::string identity_unnamed(const config::Catalogues& texts, const DiskIdentity& now, bool inCodePage) {
    return catalog_format(texts, "CLI.id.noname", "it names no disk", std::vector<std::string>{}, inCodePage) + "; " +
           catalog_format(texts, "CLI.id.thisdisk", "this disk is %s", {identity_text(texts, now, inCodePage)}, inCodePage);
}

// A file's size is left out, so an image that has grown keeps its key although same_disk refuses
// it. The leading F or D keeps files and drives apart.
std::string identity_key(const DiskIdentity& id) {
    uint64_t h = 0xcbf29ce484222325ull;
    if (id.inFile) {
        h = fnv1a("F", 1, h);
        // Numbers are hashed as they lie in memory, so the key depends on the machine's byte
        // order.
        h = fnv1a(&id.device, sizeof id.device, h);
        h = fnv1a(&id.inode, sizeof id.inode, h);
    } else {
        h = fnv1a("D", 1, h);
        h = fnv1a(id.model.data(), id.model.size(), h);
        // One byte between the texts keeps model "AB" with serial "C" apart from "A" with "BC".
        h = fnv1a("", 1, h);
        h = fnv1a(id.serial.data(), id.serial.size(), h);
        h = fnv1a(&id.sectors, sizeof id.sectors, h);
    }
    char key[20];
    snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(h));
    return key;
}

IdentityRecord identity_record(const DiskIdentity& id) {
    // Zeroing everything first leaves device, inode and flags at zero for a drive, and the
    // reserved bytes defined.
    IdentityRecord r{};
    memcpy(r.magic, kIdentityMagic, sizeof r.magic);
    r.sectors.set(id.sectors);
    if (id.inFile) {
        r.flags.set(kIdentityInFile);
        r.device.set(id.device);
        r.inode.set(id.inode);
    }
    put_text(r.model, sizeof r.model, id.model);
    put_text(r.serial, sizeof r.serial, id.serial);
    return r;
}

// On a wrong magic *id is left as it was. The file's name is not stored, so it comes back empty.
bool read_identity_record(const IdentityRecord& r, DiskIdentity* id) {
    if (memcmp(r.magic, kIdentityMagic, sizeof r.magic) != 0) return false;
    *id = DiskIdentity{};
    id->sectors = r.sectors.get();
    id->inFile = (r.flags.get() & kIdentityInFile) != 0;
    if (id->inFile) {
        id->device = r.device.get();
        id->inode = r.inode.get();
    }
    id->model = get_text(r.model, sizeof r.model);
    id->serial = get_text(r.serial, sizeof r.serial);
    return true;
}

std::string ident_text(const DiskInfo* d, int kind) {
    char text[65];
    int n = disk_ident_text(d, kind, text, sizeof text);
    if (n < 0) return {};
    std::string s(text, size_t(n));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    size_t start = s.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : s.substr(start);
}

std::string printable_text(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    return out;
}

}  // namespace disk
