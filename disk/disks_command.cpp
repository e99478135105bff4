#include "disk/disks_command.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "disk/disks.h"

namespace disk {

namespace {

// The identification field without its blank padding; empty without identification.
std::string ident(const DiskInfo* d, int kind) {
    char text[65];
    int n = disk_ident_text(d, kind, text, sizeof text);
    if (n < 0) return {};
    std::string s(text, size_t(n));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    size_t start = s.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : s.substr(start);
}

std::string printable(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    return out;
}

std::string json_string(const std::string& s, bool present) {
    if (!present) return "null";
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            // Identification bytes are not text in any known encoding; keep them visible.
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

int usage(const char* what) {
    std::fprintf(stderr, "setup disks: unknown option '%s'\nusage: setup disks [--json]\n", what);
    return 2;
}

}  // namespace

int disks_command(int argc, char** argv) {
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0) json = true;
        else return usage(argv[i]);
    }
    if (enumerate_disks() < 0) {
        std::fprintf(stderr, "setup disks: no conventional memory for the disk table\n");
        return 1;
    }
    const FloppyGeometry fd = floppy_geometry();
    if (json) {
        std::printf("[");
        const char* sep = "\n";
        for (int i = 0; i < disk_count(); ++i) {
            const DiskInfo* d = disk_at(i);
            if (!d) continue;
            const bool id = d->flags & kHasIdentify;
            std::printf("%s  {\"index\": %d, \"bios\": %u, \"cylinders\": %" PRIu32
                        ", \"heads\": %" PRIu32 ", \"sectors\": %" PRIu32 ", \"total\": %" PRIu64
                        ", \"edd\": %s, \"model\": %s, \"serial\": %s, \"firmware\": %s}",
                        sep, i, unsigned(d->drive), d->cylinders, d->heads, d->sectorsPerTrack,
                        d->totalSectors(), (d->flags & kExtended) ? "true" : "false",
                        json_string(ident(d, kIdentModel), id).c_str(),
                        json_string(ident(d, kIdentSerial), id).c_str(),
                        json_string(ident(d, kIdentFirmware), id).c_str());
            sep = ",\n";
        }
        if (fd.present) {
            std::printf("%s  {\"index\": null, \"bios\": 0, \"cylinders\": %" PRIu32
                        ", \"heads\": %" PRIu32 ", \"sectors\": %" PRIu32 ", \"total\": %" PRIu64
                        ", \"edd\": false, \"model\": null, \"serial\": null, \"firmware\": null}",
                        sep, fd.cylinders, fd.heads, fd.sectors,
                        uint64_t(fd.cylinders) * fd.heads * fd.sectors);
            sep = ",\n";
        }
        std::printf("%s]\n", *sep == ',' ? "\n" : "");
        return 0;
    }
    std::printf("%-5s %-4s %9s %5s %7s %10s %8s %-3s  %-40s  %-20s  %s\n", "index", "bios",
                "cylinders", "heads", "sectors", "total", "MiB", "edd", "model", "serial",
                "firmware");
    for (int i = 0; i < disk_count(); ++i) {
        const DiskInfo* d = disk_at(i);
        if (!d) {
            std::printf("%-5d %02Xh  (no drive parameters)\n", i, 0x80 + i);
            continue;
        }
        const bool id = d->flags & kHasIdentify;
        std::printf("%-5d %02Xh  %9" PRIu32 " %5" PRIu32 " %7" PRIu32 " %10" PRIu64 " %8" PRIu64
                    " %-3s  %-40s  %-20s  %s\n",
                    i, unsigned(d->drive), d->cylinders, d->heads, d->sectorsPerTrack,
                    d->totalSectors(), d->totalSectors() / 2048,
                    (d->flags & kExtended) ? "yes" : "no",
                    id ? printable(ident(d, kIdentModel)).c_str() : "-",
                    id ? printable(ident(d, kIdentSerial)).c_str() : "-",
                    id ? printable(ident(d, kIdentFirmware)).c_str() : "-");
    }
    if (fd.present) {
        uint64_t total = uint64_t(fd.cylinders) * fd.heads * fd.sectors;
        std::printf("A:    00h  %9" PRIu32 " %5" PRIu32 " %7" PRIu32 " %10" PRIu64 " %8.2f %-3s  %s\n",
                    fd.cylinders, fd.heads, fd.sectors, total, double(total) / 2048.0, "no",
                    "diskette");
    } else {
        std::printf("A:    no diskette drive\n");
    }
    return 0;
}

}  // namespace disk
