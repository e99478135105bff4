; FAT12/FAT16 boot sector that loads a loader file from the root directory:
; "NTLDR" for the NT patch, or with LOADER=ldr the "$LDR$" of the companion
; sector "bootsect.dat". The patch keeps the patched sector's own BPB (bytes
; 2-61); only the jump and bytes 62-511 come from here.
;
; Searches the whole root directory for the name, follows the file's cluster
; chain through the first FAT and loads the file to 2000:0000, then jumps there
; with DL = the boot drive. FAT12 or FAT16 is told by the type text at
; offset 54 ("FAT12" or "FAT16").
; Reads by cylinder, head and sector, one sector per call, five tries each.
; Bytes 508-509 are left for the patched mark. 386 instructions in real mode.

        bits 16
        cpu 386

BS      equ 0x7C00          ; BP holds it: BPB fields are [bp + offset]
SPC     equ 13
RESV    equ 14
FATS    equ 16
ROOT    equ 17
TOTAL16 equ 19
SPF     equ 22
SPT     equ 24
HEADS   equ 26
HIDDEN  equ 28
TOTAL32 equ 32
DRIVE   equ 36

TYPE12  equ 58                  ; '2' of "FAT12" in the file-system type text
FATLBA  equ 3                   ; first FAT sector (dword, over the OEM name in memory)
DATALBA equ 7                   ; first data sector (dword, likewise)
BUF     equ 0x0500              ; a directory sector, or two FAT sectors
LOADSEG equ 0x2000
LOADEND equ 0x9FE0              ; a file that reaches here cannot be a loader

        org BS

        jmp short start         ; EB 3C: lands on byte 62
        nop
        times 62 - ($ - $$) db 0   ; OEM name and BPB: the patched sector's own

start:
        cli
        xor eax, eax
        mov ss, ax
        mov bp, BS
        mov sp, bp
        mov ds, ax
        mov es, ax
        sti
        cld
        mov [bp + DRIVE], dl

        mov al, [bp + FATS]
        mul word [bp + SPF]     ; EAX = FAT sectors, DX = 0
        xchg eax, edx
        cwde                    ; EAX = 0 (AX was DX)
        mov ax, [bp + RESV]
        add eax, [bp + HIDDEN]
        mov [bp + FATLBA], eax
        add eax, edx            ; root directory
        movzx esi, word [bp + ROOT]
        add si, 15
        shr si, 4               ; root sectors
        lea edx, [eax + esi]
        mov [bp + DATALBA], edx

.sector:
        dec si
        js not_found
        mov bx, BUF
        call read_sector
        mov di, bx
.entry:
        cmp byte [di], 0        ; the directory ends here
        je not_found
        test byte [di + 11], 0x18   ; no volume label, no directory
        jnz .skip
        pusha
        mov si, name
        mov cx, 11
        repe cmpsb
        popa
        je found
.skip:
        add di, 32
        cmp di, BUF + 512
        jb .entry
        inc eax
        jmp .sector

not_found:
        mov si, msg_missing
        jmp fail

found:
        mov si, [di + 26]       ; first cluster
        push LOADSEG
        pop es
.cluster:
        cmp si, 2
        jb disk_error
        movzx eax, si
        dec ax
        dec ax
        movzx ecx, byte [bp + SPC]
        imul eax, ecx
        add eax, [bp + DATALBA]
.load:
        xor bx, bx
        call read_sector
        inc eax
        mov bx, es
        add bx, 0x20
        cmp bx, LOADEND
        jae disk_error
        mov es, bx
        loop .load

        ; next cluster: FAT16 entry at 2n, FAT12 entry at n + n/2 (12 bits)
        push es
        push ds
        pop es
        ; The type text tells FAT12 from FAT16 (formatters write it; the size of
        ; the FAT does not tell, since they may round it up).
        movzx eax, si
        cmp byte [bp + TYPE12], '2'
        jne .fat16
        shr ax, 1
.fat16:
        add eax, esi            ; the upper half of ESI is 0 since the start
        mov di, ax
        and di, 511
        shr eax, 9
        add eax, [bp + FATLBA]
        mov bx, BUF
        call read_sector        ; two sectors: a FAT12 entry may straddle them
        inc eax
        add bx, 512
        call read_sector
        pop es
        mov ax, [BUF + di]
        cmp byte [bp + TYPE12], '2'
        jne .next
        test si, 1
        jz .even
        shr ax, 4
.even:
        and ah, 0x0F
        cmp ax, 0x0FF8
        jb .next
        or ah, 0xF0             ; end of chain in FAT16 terms
.next:
        xchg ax, si
        cmp si, 0xFFF8
        jb .cluster

        mov dl, [bp + DRIVE]
        jmp LOADSEG:0

disk_error:
        mov si, msg_read
fail:
        call put
        mov si, msg_insert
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
        xor edx, edx
        movzx ecx, word [bp + SPT]
        div ecx
        inc dx
        push dx
        xor edx, edx
        mov cx, [bp + HEADS]
        div ecx
        pop cx
        mov dh, dl
        mov ch, al
        shr eax, 8
        cmp eax, 3
        ja disk_error           ; beyond cylinder 1023
        shl al, 6
        or cl, al
        mov dl, [bp + DRIVE]
        mov di, 5
.try:
        mov ax, 0x0201
        int 0x13
        jnc .done
        xor ax, ax
        int 0x13
        dec di
        jnz .try
        jmp disk_error
.done:
        popad
        ret

%ifidn LOADER, ldr
name:   db "$LDR$      "
msg_missing: db 13, 10, "$LDR$ not found.", 0
%else
name:   db "NTLDR      "
msg_missing: db 13, 10, "NTLDR not found.", 0
%endif
msg_read:    db 13, 10, "Cannot read floppy disk.", 0
msg_insert:  db 13, 10, "Insert another disk", 0

code_end:
        times 508 - (code_end - $$) db 0   ; fails to assemble when the code is too long
        dw 0                    ; 508: the patched mark
        dw 0xAA55
