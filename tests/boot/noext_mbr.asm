; Master boot program for the boot tests of a BIOS without the extended disk
; services: loads the active partition's boot sector by LBA while the BIOS
; still offers it, then takes the extended services away (noext_hook.inc).
; The boot sector starts with DL = the drive and DS:SI = its partition entry,
; as a master boot program starts it.
; Whatever it then reads goes by cylinder, head and sector or not at all.

        bits 16
        cpu 386

BASE    equ 0x0600
LOAD    equ 0x7C00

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

        call noext_install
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

%include "noext_hook.inc"

msg_none: db "No active partition", 0
msg_read: db "Boot sector not read", 0
dap:    db 0x10, 0
        dw 1
        dw LOAD, 0
        dd 0, 0
drive:  db 0

code_end:
        times 416 - (code_end - start) db 0   ; leaves the table and signature alone
