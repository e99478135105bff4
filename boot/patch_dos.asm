; Boot program of the DOS patch: 450 bytes for bytes 62-511 of a FAT12/FAT16
; boot sector, behind the sector's own jump and BPB.
;
; Reads the first root directory sector, requires its first two entries to
; carry the two names stored at sector offsets 486 and 497 (the patch puts the
; names it found in the old sector there), loads the first three sectors of
; the first file to 0070:0000 and jumps there with DL = the boot drive.
; Sector numbers come from the BPB, hidden sectors included. On a hard disk
; whose BIOS has the extended services (INT 13h AH=41h) reads are by LBA
; (AH=42h), so the BPB's geometry does not matter; otherwise by cylinder,
; head and sector with that geometry. One sector per call, five tries each. On any
; failure: the message, a key, and the BIOS boots again (INT 19h).
;
; Bytes 508-509 are left for the patched mark. 386 instructions (32-bit sector
; arithmetic) in real mode.

        bits 16
        cpu 386

BS      equ 0x7C00             ; the boot sector, BPB fields by offset
BPB_SPC     equ BS + 13        ; sectors per cluster
BPB_RESV    equ BS + 14        ; reserved sectors
BPB_FATS    equ BS + 16
BPB_ROOT    equ BS + 17        ; root directory entries
BPB_SPF     equ BS + 22        ; sectors per FAT
BPB_SPT     equ BS + 24
BPB_HEADS   equ BS + 26
BPB_HIDDEN  equ BS + 28
BPB_DRIVE   equ BS + 36
EXT         equ BS + 2         ; in memory: 1 when reads go by LBA

ROOTBUF equ 0x0500             ; one directory sector, below the load address
LOADSEG equ 0x0070

        org BS + 62

start:
        cli
        xor ax, ax
        mov ss, ax
        mov sp, BS
        mov ds, ax
        mov es, ax
        sti
        cld
        mov [BPB_DRIVE], dl     ; the drive the BIOS (or the master boot program) named
        mov byte [EXT], 0
        test dl, dl
        jns .chs                ; diskettes keep the CHS reads they always had
        mov ah, 0x41
        mov bx, 0x55AA
        int 0x13
        jc .chs
        cmp bx, 0xAA55
        jne .chs
        test cl, 1              ; packet access
        jz .chs
        inc byte [EXT]
.chs:

        ; root directory = hidden + reserved + FATs * sectors per FAT
        movzx eax, byte [BPB_FATS]
        movzx ecx, word [BPB_SPF]
        imul eax, ecx
        movzx ecx, word [BPB_RESV]
        add eax, ecx
        add eax, [BPB_HIDDEN]
        mov bx, ROOTBUF
        call read_sector
        jc fail

        mov si, name1
        mov di, ROOTBUF
        mov cx, 11
        repe cmpsb
        jne fail
        mov si, name2
        mov di, ROOTBUF + 32
        mov cx, 11
        repe cmpsb
        jne fail

        ; data area = root + root sectors; first file at (cluster - 2) * spc
        movzx ecx, word [BPB_ROOT]
        add ecx, 15
        shr ecx, 4
        add eax, ecx
        movzx ecx, word [ROOTBUF + 26]
        sub ecx, 2
        jb fail                 ; cluster 0 or 1: no data of its own
        movzx edx, byte [BPB_SPC]
        imul ecx, edx
        add eax, ecx

        mov bx, LOADSEG
        mov es, bx
        xor bx, bx
        mov cx, 3
.load:
        call read_sector
        jc fail
        inc eax
        add bx, 512
        loop .load

        mov dl, [BPB_DRIVE]
        jmp LOADSEG:0

fail:
        mov si, msg
.put:
        lodsb
        test al, al
        jz .key
        mov ah, 0x0E
        mov bx, 7
        int 0x10
        jmp .put
.key:
        xor ax, ax
        int 0x16
        int 0x19

; Reads sector EAX (counted from the start of the disk) to ES:BX.
; CF set on failure; every register kept.
read_sector:
        pushad
        mov di, 5
        cmp byte [EXT], 0
        je .geometry
.packet:
        mov bp, sp
        push dword 0            ; the packet: LBA high, LBA, buffer, count, size
        push dword [bp + 28]    ; EAX as pushed: a failed call changed AH
        push es
        push bx
        push word 1
        push word 0x10
        mov si, sp
        mov dl, [BPB_DRIVE]
        mov ah, 0x42
        int 0x13
        mov sp, bp              ; keeps CF
        jnc .done
        xor ax, ax
        int 0x13
        dec di
        jnz .packet
        jmp .error
.geometry:
        xor edx, edx
        movzx ecx, word [BPB_SPT]
        div ecx                 ; eax = track, edx = sector - 1
        inc dx
        push dx
        xor edx, edx
        movzx ecx, word [BPB_HEADS]
        div ecx                 ; eax = cylinder, edx = head
        pop cx                  ; cl = sector
        cmp eax, 1023
        ja .error               ; beyond what CHS can address
        mov dh, dl
        mov ch, al
        shl ah, 6
        or cl, ah
        mov dl, [BPB_DRIVE]
.try:
        mov ax, 0x0201
        int 0x13
        jnc .done
        xor ax, ax
        int 0x13
        dec di
        jnz .try
.error:
        stc
.done:
        popad
        ret

msg:    db 13, 10, "Non-System disk or disk error", 13, 10
        db "Replace and press any key", 13, 10, 0

code_end:
        times 424 - (code_end - start) db 0   ; fails to assemble when the code is too long

name1:  db "IO      SYS"            ; sector offset 486
name2:  db "MSDOS   SYS"            ; sector offset 497
        dw 0                        ; 508: the patched mark
        dw 0xAA55
