; FAT12/FAT16 boot sector that loads a loader file from the root directory:
; "NTLDR" for the NT patch, or with LOADER=ldr the "$LDR$" of the companion
; sector "bootsect.dat". The patch keeps the patched sector's own BPB (bytes
; 2-61); only the jump and bytes 62-511 come from here.
;
; Searches the whole root directory for the name, follows the file's cluster
; chain through the first FAT and loads the file to 2000:0000, then jumps there
; with DL = the boot drive. FAT12 or FAT16 is told by the type text at
; offset 54 ("FAT12" or "FAT16").
; Reads by LBA (INT 13h AH=42h) where the BIOS has the extended read (AH=41h),
; so the BPB's geometry does not matter there; otherwise by cylinder, head and
; sector with the BPB's geometry. One sector per call, five tries each.
; Bytes 508-509 are left for the patched mark. 386 instructions in real mode.
;
; Every byte counts here: the code fills the sector. Registers that live across
; the whole program: BP = the sector (BPB fields are [bp + offset]), DS = 0,
; ES = where the next sector goes, DL = the boot drive.

        bits 16
        cpu 386

BS      equ 0x7C00
SPC     equ 13
RESV    equ 14
FATS    equ 16
ROOT    equ 17
SPF     equ 22
SPT     equ 24
HEADS   equ 26
HIDDEN  equ 28

TYPE12  equ 58                  ; '2' of "FAT12" in the file-system type text
FATLBA  equ 3                   ; first FAT sector (dword, over the OEM name in memory)
DATALBA equ 7                   ; first data sector (dword, likewise)
LOADSEG equ 0x2000
LOADEND equ 0x9000              ; a file that reaches here cannot be a loader; the
                                ; BIOS's own data may lie not far above

        org BS

        jmp short start         ; EB 3C: lands on byte 62
        nop
        times 62 - ($ - $$) db 0   ; OEM name and BPB: the patched sector's own

start:
        mov bp, BS
        xor ax, ax
        mov ss, ax              ; no interrupt comes between these two
        mov sp, bp
        mov ds, ax
        cld
        ; Directory and FAT sectors are read to where the file's next sector
        ; will go: below 2000:0000 only the stack needs room.
        push LOADSEG
        pop es

        mov ah, 0x41
        mov bx, 0x55AA
        int 0x13
        jc .chs
        cmp bx, 0xAA55
        jne .chs
        test cl, 1              ; packet access
        jz .chs
        mov byte [read_fn], 0x42
.chs:
        movzx eax, word [bp + RESV]
        add eax, [bp + HIDDEN]
        mov [bp + FATLBA], eax
        movzx ecx, byte [bp + FATS]
        imul cx, [bp + SPF]
        add eax, ecx            ; root directory
        movzx esi, word [bp + ROOT]
        add si, 15
        shr si, 4               ; root sectors
        lea ecx, [eax + esi]
        mov [bp + DATALBA], ecx

        ; Every entry of every root sector is looked at: no end mark is trusted.
.sector:
        dec si
        js not_found
        xor bx, bx
        call read_sector
        mov di, 512 - 32
.entry:
        test byte [es:di + 11], 0x18   ; no volume label, no directory
        jnz .skip
        pusha
        mov si, name
        mov cx, 11
        repe cmpsb
        popa
        je found
.skip:
        sub di, 32
        jns .entry
        inc eax
        jmp .sector

not_found:
        mov si, msg_missing
        call put
        mov si, msg_insert
        jmp short fail

found:
        mov si, [es:di + 26]    ; first cluster; the upper half of ESI is 0
.cluster:
        movzx eax, si
        sub ax, 2
        jb disk_error           ; cluster 0 or 1: no data of its own
        movzx ecx, byte [bp + SPC]
        imul eax, ecx
        add eax, [bp + DATALBA]
.load:
        xor bx, bx
        call read_sector
        inc eax
        mov bx, es
        add bx, 0x20
        cmp bh, LOADEND >> 8
        jae disk_error
        mov es, bx
        loop .load

        ; Next cluster: the FAT16 entry is the word at 2n; the FAT12 entry the
        ; 12 bits at n + n/2, the upper ones of the word for an odd n. CX is 0
        ; here: CL becomes the shift, CH the mask of the upper byte, and CX then
        ; the first end-of-chain value. The type text tells FAT12 from FAT16
        ; (formatters write it; the size of the FAT does not tell, since they
        ; may round it up).
        movzx eax, si
        mov ch, 0xFF
        cmp byte [bp + TYPE12], '2'
        jne .fat16
        mov ch, 0x0F
        shr ax, 1
        rcl cl, 3               ; 4 for an odd n
.fat16:
        add eax, esi
        mov di, ax
        and di, 511
        shr eax, 9
        add eax, [bp + FATLBA]
        xor bx, bx
        call read_sector        ; two sectors: a FAT12 entry may straddle them
        inc eax
        mov bh, 2
        call read_sector
        mov ax, [es:di]
        shr ax, cl
        and ah, ch
        mov cl, 0xF8
        cmp ax, cx
        xchg ax, si
        jb .cluster

        jmp LOADSEG:0           ; DL = the drive

disk_error:
        mov si, msg_read        ; runs on into the second line
fail:
        call put
        cbw                     ; AL = 0 after put
        int 0x16
        int 0x19

put:
        lodsb
        test al, al
        jz .end
        mov ah, 0x0E
        mov bx, 7
        int 0x10
        jmp put
.end:
        ret

; Reads sector EAX (counted from the start of the disk) to ES:BX, keeping every
; register. A sector that cannot be read ends the boot with the read message.
read_sector:
        pushad
        push ds                 ; the packet: LBA high (DS = 0), LBA, buffer,
        push ds                 ; count, size
        push eax
        push es
        push bx
        push byte 1
        push byte 0x10
        mov si, sp
        test byte [read_fn], 0x40
        jnz .go                 ; by LBA
        movzx ecx, word [bp + HEADS]
        imul cx, [bp + SPT]
        xor edx, edx
        div ecx                 ; EAX = cylinder, DX = head * SPT + sector - 1
        cmp eax, 1023
        ja disk_error           ; beyond what CHS can address
        mov ch, al
        shl ah, 6
        xchg ax, dx             ; DH = cylinder bits 8-9 as CL wants them
        div byte [bp + SPT]     ; AL = head, AH = sector - 1
        inc ah
        or ah, dh
        mov cl, ah
        mov dh, al
        mov dl, [si + 16 + 20]  ; the drive, as pushed
.go:
        mov di, 5
.try:
        mov ax, 0x0201          ; 4201h by LBA: the probe changes the byte
read_fn equ $ - 1
        mov [si + 2], al        ; a failed packet read leaves the count done
        int 0x13
        jnc .done
        xor ax, ax
        int 0x13
        dec di
        jnz .try
        jmp disk_error
.done:
        lea sp, [si + 16]
        popad
        ret

%ifidn LOADER, ldr
name:   db "$LDR$      "
msg_missing: db 13, 10, "$LDR$ not found.", 0
%else
name:   db "NTLDR      "
msg_missing: db 13, 10, "NTLDR not found.", 0
%endif
msg_read:    db 13, 10, "Cannot read floppy disk."
msg_insert:  db 13, 10, "Insert another disk", 0

code_end:
        times 508 - (code_end - $$) db 0   ; fails to assemble when the code is too long
        dw 0                    ; 508: the patched mark
        dw 0xAA55
