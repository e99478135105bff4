/*
 * Answers port reads and writes for four emulated ATA channels, enough for software to select a
 * drive, issue IDENTIFY DEVICE and read the 256 words back. Writing register 6 picks the drive,
 * writing register 7 runs the command and fills the channel's buffer, and 16-bit reads of register
 * 0 drain it while the status tells whether data is left. The disks are not kept here: accesses
 * look them up by position in the BIOS disk list. The identification block and the name hash that
 * disk backends use are built here as well.
 */
#include "platform/ata.h"

#include <algorithm>
#include <cstring>

namespace vpc {

namespace {

constexpr uint8_t kReady = 0x40, kSeekDone = 0x10, kDataRequest = 0x08,
                  kError = 0x01;
constexpr uint8_t kAborted = 0x04;

// Text beyond count * 2 characters is cut, and anything outside 20h to 7Eh becomes '?'. "AB1" put
// into two words gives 4142h, 3120h.
void put_text(uint16_t* words, int count, const std::string& text) {
    for (int i = 0; i < count; ++i) {
        size_t a = size_t(i) * 2, b = a + 1;
        auto ch = [&](size_t k) -> uint16_t {
            unsigned char c = k < text.size() ? static_cast<unsigned char>(text[k]) : ' ';
            return c < 0x20 || c > 0x7E ? uint16_t('?') : c;
        };
        words[i] = uint16_t(ch(a) << 8 | ch(b));
    }
}

}  // namespace

uint64_t text_hash(const std::string& text) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

void build_identify(uint16_t w[256], const std::string& model, const std::string& serial,
                    const std::string& firmware, uint64_t sectors) {
    std::memset(w, 0, 512);
    // The default CHS translation of ATA: 16 heads, 63 sectors, at most 16383 cylinders.
    uint64_t cylinders = std::min<uint64_t>(sectors / (16 * 63), 16383);
    w[0] = 0x0040;  // fixed disk
    w[1] = uint16_t(cylinders);
    w[3] = 16;
    w[6] = 63;
    put_text(w + 10, 10, serial);
    put_text(w + 23, 4, firmware);
    put_text(w + 27, 20, model);
    w[47] = 0x8010;
    w[49] = 0x0300;  // LBA and DMA
    w[53] = 0x0007;
    w[54] = uint16_t(cylinders);
    w[55] = 16;
    w[56] = 63;
    // At most 16383 * 16 * 63 = 16514064, so the product fits 32 bits; the low word is stored
    // first.
    uint32_t chs_capacity = uint32_t(cylinders * 16 * 63);
    w[57] = uint16_t(chs_capacity);
    w[58] = uint16_t(chs_capacity >> 16);
    uint32_t lba28 = uint32_t(std::min<uint64_t>(sectors, 0x0FFFFFFF));
    w[60] = uint16_t(lba28);
    w[61] = uint16_t(lba28 >> 16);
    w[80] = 0x007E;  // ATA-1 to ATA-6
    w[82] = 0x4000;
    w[83] = 0x4400;  // 48-bit addressing
    w[84] = 0x4000;
    w[86] = 0x0400;
    w[87] = 0x4000;
    for (int i = 0; i < 4; ++i) w[100 + i] = uint16_t(sectors >> (16 * i));
    // Integrity word: signature A5h, and a checksum that makes all 512 bytes sum to 0.
    uint8_t sum = 0xA5;
    // The sum starts with the signature, which is word 255's low byte, so only words 0 to 254 are
    // added. Any change to a word has to come before this.
    for (int i = 0; i < 255; ++i) sum = uint8_t(sum + (w[i] & 0xFF) + (w[i] >> 8));
    w[255] = uint16_t(uint8_t(-sum) << 8 | 0xA5);
}

AtaController& ata_controller() {
    static AtaController controller;
    return controller;
}

// The in and out methods index channels_ with this result unchecked, so they rely on claims()
// having accepted the port.
int AtaController::channel_of(uint16_t port) const {
    for (int i = 0; i < 4; ++i)
        if (port >= kAtaBases[i] && port < kAtaBases[i] + 8) return i;
    return -1;
}

bool AtaController::claims(uint16_t port) const { return channel_of(port) >= 0; }

void AtaController::reset() {
    for (Channel& c : channels_) c = Channel{};
}

uint8_t AtaController::in8(uint16_t port) {
    int ch = channel_of(port);
    Channel& c = channels_[ch];
    int position = ch * 2 + c.select;
    bool master = hard_disk(ch * 2) != nullptr, present = hard_disk(position) != nullptr;
    // An empty channel floats; an absent slave beside a master reads as zero.
    if (!present) return master ? 0x00 : 0xFF;
    switch (port - kAtaBases[ch]) {
        case 0: return uint8_t(in16(port));
        case 1: return c.error;
        // A0h for the master, B0h for the slave.
        case 6: return uint8_t(0xA0 | c.select << 4);
        case 7: return c.status;
        default: return 0;
    }
}

uint16_t AtaController::in16(uint16_t port) {
    int ch = channel_of(port);
    Channel& c = channels_[ch];
    if (port != kAtaBases[ch] || !hard_disk(ch * 2 + c.select)) return 0xFFFF;
    if (c.next >= 256) return 0xFFFF;
    uint16_t v = c.data[c.next++];
    // Taking the last word drops the data request bit, which tells the reader to stop.
    if (c.next >= 256) c.status = kReady | kSeekDone;
    return v;
}

void AtaController::out8(uint16_t port, uint8_t value) {
    int ch = channel_of(port);
    Channel& c = channels_[ch];
    switch (port - kAtaBases[ch]) {
        case 6:
            c.select = (value >> 4) & 1;
            // 256 means nothing left to read: choosing a drive abandons any unread data.
            c.next = 256;
            c.status = kReady | kSeekDone;
            return;
        case 7: {
            DiskBackend* disk = hard_disk(ch * 2 + c.select);
            if (!disk) return;
            c.next = 256;
            c.error = 0;
            // On success the status is 58h, with data waiting. Other commands, and a backend
            // without identification, end as 51h with the abort bit and no data.
            if (value == 0xEC && disk->identify(c.data)) {
                c.next = 0;
                c.status = kReady | kSeekDone | kDataRequest;
            } else {
                c.error = kAborted;
                c.status = kReady | kSeekDone | kError;
            }
            return;
        }
        default:
            return;
    }
}

}  // namespace vpc
