; Master boot program for the boot tests of a BIOS without the extended disk
; services: loads the active partition's boot sector by LBA while the BIOS
; still offers it, then takes 1 KiB off the top of conventional memory for an
; INT 13h handler that fails AH=41h-48h as an older BIOS does (AH = 01h, CF
; set) and passes every other call on. The boot sector starts with DL = the
; drive and DS:SI = its partition entry, as a master boot program starts it.
; Whatever it then reads goes by cylinder, head and sector or not at all.

        bits 16
        cpu 386

BASE    equ 0x0600
LOAD    equ 0x7C00
MEMSIZE equ 0x413               ; conventional memory in KiB (BIOS data area)

        org BASE

%include "relocate.inc"
        mov si, BASE + 0x1BE
.find:
        test byte [si], 0x80
        jnz .found
        add si, 16
        cmp si, BASE + 0x1FE
        jb .find
        mov si, msg_none
        jmp halt
.found:
        mov eax, [si + 8]
        mov [dap + 8], eax
        push si
        mov si, dap
        mov ah, 0x42
        mov dl, [drive]
        int 0x13
        mov si, msg_read
        jc halt
        cmp word [LOAD + 510], 0xAA55
        jne halt

        dec word [MEMSIZE]
        mov ax, [MEMSIZE]
        shl ax, 6
        mov es, ax
        xor di, di
        mov si, hook
        mov cx, hook_end - hook
        rep movsb
        mov eax, [0x13 * 4]
        mov [es:hook_next - hook], eax
        cli
        mov word [0x13 * 4], 0
        mov [0x13 * 4 + 2], es
        sti
        push ds
        pop es
        pop si
        mov dl, [drive]
        jmp 0:LOAD

halt:
        lodsb
        test al, al
        jz .stop
        mov ah, 0x0E
        mov bx, 7
        int 0x10
        jmp halt
.stop:
        cli
        hlt
        jmp .stop

; Copied to offset 0 of its own segment: nothing in it may depend on where it
; was assembled but the offsets from `hook`.
hook:
        cmp ah, 0x41
        jb .bios
        cmp ah, 0x48
        ja .bios
        mov ah, 0x01            ; invalid function
        push bp
        mov bp, sp
        or byte [bp + 6], 1     ; CF in the caller's flags
        pop bp
        iret
.bios:
        jmp far [cs:hook_next - hook]
hook_next: dd 0
hook_end:

msg_none: db "No active partition", 0
msg_read: db "Boot sector not read", 0
dap:    db 0x10, 0
        dw 1
        dw LOAD, 0
        dd 0, 0
drive:  db 0

code_end:
        times 416 - (code_end - start) db 0   ; leaves the table and signature alone
