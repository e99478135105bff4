/*
 * Runs one disk function per call and reports the outcome as a single number. bios_disk_call
 * obtains the transfer block, takes the drive lock for a hard disk and lets perform choose a
 * helper by function code. The CHS helpers get their address from chsGeometry, while the extended
 * ones describe the transfer in packetBuffer. One register set is passed down the whole chain, so
 * after an interrupt the helpers read the status or results straight from it.
 */
#include "disk/bios.h"

#include <cstring>
#include <utility>

#include "disk/records.h"
#include "platform/bios_records.h"
#include "platform/vpc.h"

namespace disk {

ChsGeometry chsGeometry;
// Shared by both uses: an extended transfer overwrites the parameters that code 0x08 or 0x48 left
// here, so they must be read out first.
DosBlock packetBuffer;

namespace {

// INT 13h through DPMI 0300h; returns the carry flag.
bool call_bios(vpc::RealModeRegs& regs) {
    return dos::interrupt(0x13, regs);
}

// A CHS call covers at most 255 sectors, all below the CHS limit.
bool chs_range(uint32_t lba, uint32_t count) {
    // Testing lba first keeps the subtraction from wrapping; a sum lba + count could overflow 32
    // bits and pass.
    return lba < kChsLimit && count < kChsLimit - lba && count != 0 && count <= 255;
}

// AH=function for `count` sectors at `lba`, through the block at ES:0.
void set_chs_call(vpc::RealModeRegs& regs, uint8_t function, uint8_t drive, uint32_t count, uint32_t lba,
                  const DosBlock& block) {
    ChsRegisters c = chs_registers(lba);
    regs.set_ch(c.ch);
    regs.set_cl(c.cl);
    regs.set_dh(c.dh);
    regs.set_ah(function);
    // Both callers have passed chs_range, so count fits the byte.
    regs.set_al(uint8_t(count));
    regs.set_dl(drive);
    regs.es = block.segment;
    regs.set_bx(0);
}

int32_t chs_transfer(vpc::RealModeRegs& regs, uint8_t code, uint8_t drive, void* buffer, uint32_t count,
                     uint32_t lba, const DosBlock& block) {
    if (!chs_range(lba, count)) return -1;
    uint8_t* transfer = dos_pointer(block);
    set_chs_call(regs, code, drive, count, lba, block);
    // Data to write must be in the block before the interrupt. Data read is copied out only after
    // success, so a failed read leaves the caller's buffer as it was.
    if (code == 0x03) std::memcpy(transfer, buffer, size_t(count) * 512);
    if (call_bios(regs)) return regs.ah();
    if (code == 0x02) std::memcpy(buffer, transfer, size_t(count) * 512);
    return 0;
}

// The packet itself goes to packetBuffer; block is only the data area it points to. Callers keep
// count within the 16-bit field.
void fill_packet(uint32_t count, const DosBlock& block, uint32_t lba) {
    vpc::DiskAddressPacket packet{};
    packet.size = sizeof packet;
    packet.count.set(uint16_t(count));
    packet.offset.set(0);
    packet.segment.set(block.segment);
    packet.lbaLow.set(lba);
    packet.lbaHigh.set(0);
    store_record(dos_pointer(packetBuffer), packet);
}

int32_t extended_transfer(vpc::RealModeRegs& regs, uint8_t code, uint8_t drive, void* buffer, uint32_t count,
                          uint32_t lba, const DosBlock& block) {
    if (!packetBuffer || count == 0 || count > 0xFFFF) return -1;
    uint8_t* transfer = dos_pointer(block);
    fill_packet(count, block, lba);
    regs.set_ah(code);
    regs.set_al(0);
    regs.set_dl(drive);
    regs.ds = packetBuffer.segment;
    // DS:SI must point at the packet, which starts at offset 0 of its segment.
    regs.esi = 0;
    if (code == 0x43) std::memcpy(transfer, buffer, size_t(count) * 512);
    if (call_bios(regs)) return regs.ah();
    if (code == 0x42) std::memcpy(buffer, transfer, size_t(count) * 512);
    return 0;
}

int32_t copy_chs(vpc::RealModeRegs& regs, uint8_t drive, uint32_t destination, uint32_t count,
                 uint32_t lba, const DosBlock& block) {
    // Both ranges are checked before the first interrupt, so a bad destination is refused without
    // touching the disk.
    if (!chs_range(lba, count) || !chs_range(destination, count)) return -1;
    // Read into the block, then write it out: AH=02h, then AH=03h.
    for (const auto& [function, at] : {std::pair<uint8_t, uint32_t>{0x02, lba}, {0x03, destination}}) {
        // The read leaves its results in the registers, so the write starts from cleared ones. The
        // sectors stay in the block between the two calls.
        regs = {};
        set_chs_call(regs, function, drive, count, at, block);
        if (call_bios(regs)) return regs.ah();
    }
    return 0;
}

int32_t copy_extended(vpc::RealModeRegs& regs, uint8_t drive, uint32_t destination, uint32_t count,
                      uint32_t lba, const DosBlock& block) {
    if (!packetBuffer || count == 0 || count > 0xFFFF) return -1;
    fill_packet(count, block, lba);
    regs.set_ah(0x42);
    regs.set_dl(drive);
    regs.ds = packetBuffer.segment;
    regs.esi = 0;
    if (call_bios(regs)) return regs.ah();
    // Same block, new address: the packet must be rebuilt before the write, or it would still name
    // the source.
    fill_packet(count, block, destination);
    regs = {};
    regs.set_ah(0x43);
    regs.set_dl(drive);
    regs.ds = packetBuffer.segment;
    regs.esi = 0;
    if (call_bios(regs)) return regs.ah();
    return 0;
}

int32_t perform(vpc::RealModeRegs& regs, uint8_t code, uint8_t drive, void* buffer, uint32_t count, uint32_t lba,
                const DosBlock& block) {
    switch (code) {
        case 0x02:
        case 0x03:
            return chs_transfer(regs, code, drive, buffer, count, lba, block);
        case 0x08: {
            if (!packetBuffer) return -1;
            regs.set_ah(0x08);
            regs.set_dl(drive);
            if (call_bios(regs)) return -1;
            const vpc::RealModeRegs& r = regs;
            // CL's top two bits are bits 8-9 of the highest cylinder number. CH=0x07 with CL=0x7F
            // gives 0x100 | 0x07 = 263, hence 264 cylinders, and 63 sectors.
            uint32_t cylinders = ((uint32_t(r.cl() & 0xC0) << 2) | r.ch()) + 1;
            uint32_t heads = uint32_t(r.dh()) + 1;
            uint32_t sectors = r.cl() & 0x3F;
            // Given in the shape function 48h fills, so one reading serves both.
            uint8_t* p = dos_pointer(packetBuffer);
            // Loaded first so that fields not set below keep their contents.
            vpc::DriveParameters params = load_record<vpc::DriveParameters>(p);
            params.cylinders.set(cylinders);
            params.heads.set(heads);
            params.sectors.set(sectors);
            params.totalLow.set(cylinders * heads * sectors);
            params.totalHigh.set(0);
            store_record(p, params);
            return 0;
        }
        case 0x15:
            regs.set_ah(0x15);
            regs.set_dl(drive);
            if (call_bios(regs)) return -1;
            // AH is the disk type here, not an error status, which is why a carry has to be
            // reported as -1.
            return regs.ah();
        case 0x41:
            regs.set_ah(0x41);
            regs.set_dl(drive);
            regs.set_bx(vpc::kExtensionsQuery);
            // A clear carry alone is not enough: the BIOS must also answer with the expected
            // signature in BX.
            if (call_bios(regs) || regs.bx() != vpc::kExtensionsAnswer) return -1;
            return 0;
        case 0x42:
        case 0x43:
            return extended_transfer(regs, code, drive, buffer, count, lba, block);
        case 0x48: {
            if (!packetBuffer) return -1;
            // Function 48h reads the buffer's size from its first word, so this must be stored
            // before the call.
            store16(dos_pointer(packetBuffer), vpc::kDriveParametersLong);
            regs.set_ah(0x48);
            regs.set_dl(drive);
            regs.ds = packetBuffer.segment;
            regs.esi = 0;
            if (call_bios(regs)) return regs.ah();
            return 0;
        }
        case 0x30:
        case 0x31: {
            if (!buffer) return -1;
            // For the copy codes buffer holds no sector data, just the 32-bit destination.
            uint32_t destination = load32(static_cast<const uint8_t*>(buffer));
            return code == 0x30 ? copy_chs(regs, drive, destination, count, lba, block)
                                : copy_extended(regs, drive, destination, count, lba, block);
        }
        default:
            return -1;
    }
}

}  // namespace

ChsRegisters chs_registers(uint32_t lba) {
    // Zero heads or sectors count as 1, so pack_lba is not handed a zero geometry.
    uint32_t s = chsGeometry.sectors ? chsGeometry.sectors : 1;
    uint32_t h = chsGeometry.heads ? chsGeometry.heads : 1;
    // CH and CL pack the address like a partition entry's last two bytes, DH is the head.
    PackedChs p = pack_lba(lba, h, s);
    return ChsRegisters{p.b[2], p.b[1], p.b[0]};
}

int32_t bios_disk_call(uint8_t code, uint8_t drive, void* buffer, uint32_t count, uint32_t lba) {
    DosMemory memory;
    if (count > 0) {
        // Keeps count * 512 within 32 bits: 8388607 sectors pass, while 8388608 would wrap to 0
        // bytes.
        if (count > 0xFFFFFFFFu / 512) return -1;
        memory = DosMemory(count * 512);
        if (!memory) return -1;
    }
    vpc::RealModeRegs regs{};
    regs.set_dl(drive);
    regs.set_ah(code);
    // BIOS numbers hard disks from 0x80, so bit 7 tells them from floppies, which are used without
    // a lock.
    const bool hard_disk = drive & 0x80;
    int32_t result = hard_disk ? dos::lock_drive(drive) : 0;
    // A lock error skips the disk call and becomes the result.
    if (result == 0) result = perform(regs, code, drive, buffer, count, lba, memory.block());
    if (hard_disk) dos::unlock_drive(drive);
    return result;
}

}  // namespace disk
