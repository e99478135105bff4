; Boot program of a prepared diskette: on every boot it saves the interrupt vector table
; as the BIOS left it into IVT.DAT, then starts the diskette's former boot sector, kept in
; DOS.IPL. The whole 512-byte template: setup puts the diskette's own BIOS parameter
; block (bytes 3-61) into it. Loaded at 0000:7C00, it runs from 0000:0800.
;
; Sectors are found with the diskette's own geometry, the sectors per track and heads of
; its parameter block, as its former boot sector does: the drive's parameters (INT 13h
; AH=08h) name the largest format the drive takes, not the diskette in it.
; Plain 8086 instructions only.
        bits 16
        cpu 8086
        org 0x0800

BASE            equ 0x0800
; Parameter block fields, reached through BP = BASE (SS is 0) for short addresses.
%define CLUSTER_SIZE    bp + 0x0D           ; sectors per cluster (byte)
%define RESERVED        bp + 0x0E
%define FATS            bp + 0x10
%define ROOT_ENTRIES    bp + 0x11
%define FAT_SECTORS     bp + 0x16
%define TRACK_SECTORS   bp + 0x18
%define HEADS           bp + 0x1A
%define DRIVE           bp + 0x24
ROOT_DIR        equ 0x0A00              ; where the root directory is read to
CHAIN           equ 0x7C00

        db 0xEB, 0x3C, 0x90             ; jmp short start
        times 0x3E - ($ - $$) db 0      ; the diskette's parameter block goes here

start:  cli
        xor ax, ax
        mov ss, ax
        mov sp, 0x7C00
        mov ds, ax
        mov es, ax
        sti
        cld
        mov si, 0x7C00
        mov di, BASE
        mov cx, 256
        rep movsw
        jmp 0:moved

moved:  mov bp, BASE
        mov [DRIVE], dl
        ; A block without a geometry cannot be the diskette's (and would divide by 0).
        mov ax, [TRACK_SECTORS]
        mul word [HEADS]
        or ax, dx
        jz error
        xor ax, ax
        ; The root directory: after the reserved sectors and the FATs.
        mov al, [FATS]
        mul word [FAT_SECTORS]
        add ax, [RESERVED]
        adc dx, 0
        mov [root_lba], ax
        mov [root_lba + 2], dx
        mov cx, [ROOT_ENTRIES]
        shr cx, 1                       ; / 16, by ones on an 8086
        shr cx, 1
        shr cx, 1
        shr cx, 1
        mov [root_sectors], cx
        mov bx, ROOT_DIR
        mov si, 0x0201                  ; read one sector
.read:  jcxz .scan
        call sector_io
        jc error
        add bx, 512
        dec cx
        jmp .read

.scan:  mov cx, [ROOT_ENTRIES]
        mov di, ROOT_DIR
.entry: push cx
        mov si, ivt_name
        call same_name
        jne .ipl
        ; The whole vector table into the file's two sectors. A write-protected diskette
        ; still boots: a failed write is let be.
        mov cx, 1024
        call file_lba
        jc .next
        xor bx, bx
        mov si, 0x0301
        call sector_io
        mov bh, 0x02                    ; bx = 0x0200
        call sector_io
        jmp .next
.ipl:   mov si, ipl_name
        call same_name
        jne .next
        mov cx, 512
        call file_lba
        jc .next
        mov bx, CHAIN
        mov si, 0x0201
        call sector_io
        jc .next
        inc word [loaded]
.next:  add di, 32
        pop cx
        loop .entry
        cmp word [loaded], 0
        je error
        mov dl, [DRIVE]
        jmp 0:CHAIN

error:  mov ah, 0x03                    ; cursor position into DH, DL
        xor bh, bh
        int 0x10
        mov ax, 0x1301
        mov bx, 0x0007
        mov cx, message_end - message
        mov bp, message
        int 0x10
        xor ax, ax
        int 0x16
        int 0x19

; ZF set when the entry at DI carries the 11-byte name at SI.
same_name:
        push di
        mov cx, 11
        repe cmpsb
        pop di
        ret

; DX:AX = the first sector of the entry at DI's file, which must hold at least CX bytes and
; start at a cluster (a file without one would aim the transfer at the FAT); CF set if not.
file_lba:
        cmp word [di + 30], 0
        jne .sized
        cmp [di + 28], cx
        jb .no
.sized: mov ax, [di + 26]
        cmp ax, 2
        jb .no
        sub ax, 2
        xor ch, ch
        mov cl, [CLUSTER_SIZE]
        mul cx
        add ax, [root_sectors]
        adc dx, 0
        add ax, [root_lba]
        adc dx, [root_lba + 2]
        clc
        ret
.no:    stc
        ret

; One sector at LBA DX:AX to or from ES:BX; SI = function << 8 | 1. CF from the BIOS;
; DX:AX moves on to the next sector, the other registers are kept.
sector_io:
        push ax
        push cx
        push dx
        div word [TRACK_SECTORS]        ; AX = track, DX = sector - 1
        mov cx, dx
        inc cx
        xor dx, dx
        div word [HEADS]                ; AX = cylinder, DX = head
        mov ch, al
        ror ah, 1                       ; cylinder bits 8-9 into bits 6-7
        ror ah, 1
        or cl, ah
        mov dh, dl
        mov dl, [DRIVE]
        mov ax, si
        int 0x13
        pop dx
        pop cx
        pop ax
        inc ax                          ; INC keeps CF
        jnz .done
        inc dx
.done:  ret

code_end:
        times 0x17F - ($ - $$) db 0     ; fails to assemble when the code passes 321 bytes
message:
        db 13, 10, "Unable to start OS", 13, 10, "Press any key to reboot", 13, 10
message_end:
root_sectors:   dw 0                    ; 0x1AE
root_lba:       dd 0                    ; 0x1B0
loaded:         dw 0                    ; 0x1B4
        times 0x1E8 - ($ - $$) db 0
ipl_name:       db "DOS     IPL"
ivt_name:       db "IVT     DAT"
        dw 0xAA55
        times 512 - ($ - $$) db 0       ; fails when the layout passes one sector
