#pragma once
// The virtual ATA controllers: four channels (1F0h, 170h, 1E8h, 168h) with a master and a
// slave each; hard disk i sits at position i (channel i / 2, device i mod 2) and answers
// IDENTIFY DEVICE with its backend's identification data.
#include <cstdint>
#include <string>

#include "platform/vpc.h"

namespace vpc {

constexpr uint16_t kAtaBases[4] = {0x1F0, 0x170, 0x1E8, 0x168};

class AtaController : public PortDevice {
public:
    bool claims(uint16_t port) const override;
    uint8_t in8(uint16_t port) override;
    uint16_t in16(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override;
    void reset();

private:
    struct Channel {
        uint8_t select = 0;  // 0 master, 1 slave
        uint8_t status = 0x50;
        uint8_t error = 0;
        uint16_t data[256] = {};
        int next = 256;  // words left to read: 256 - next
    };
    Channel channels_[4];
    int channel_of(uint16_t port) const;
};

// The controller the machine carries; attach_hard_disk plugs it in on the first disk.
AtaController& ata_controller();

// Identification data for a disk of `sectors` sectors with these texts (ATA strings:
// blank padded, two characters per word, first in the high byte). Words 60-61 hold the
// sector count limited to 28 bits, words 100-103 the full count; word 255 the checksum.
void build_identify(uint16_t words[256], const std::string& model, const std::string& serial,
                    const std::string& firmware, uint64_t sectors);

// Stable 64-bit hash (FNV-1a) of a text, for serial numbers built from names.
uint64_t text_hash(const std::string& text);

}  // namespace vpc
