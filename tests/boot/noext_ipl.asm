; Diskette boot program for the boot tests of a BIOS without the extended disk
; services: takes them away (noext_hook.inc), then loads sector 0 of the first
; hard disk to 0000:7C00 and starts it with DL = 80h, as the BIOS starts a
; master boot record. The hard disk's own program then runs unchanged, and
; whatever it reads goes by cylinder, head and sector or not at all.

        bits 16
        cpu 386

BASE    equ 0x0600
LOAD    equ 0x7C00

        org BASE

%include "relocate.inc"
        call noext_install
        xor ax, ax
        mov es, ax
        mov di, 3
.read:
        mov ax, 0x0201          ; cylinder 0, head 0, sector 1
        mov cx, 1
        mov dx, 0x0080
        mov bx, LOAD
        int 0x13
        jnc .check
        xor ax, ax
        int 0x13
        dec di
        jnz .read
        jmp .fail
.check:
        cmp word [LOAD + 510], 0xAA55
        jne .fail
        mov dl, 0x80
        jmp 0:LOAD

.fail:
        mov si, msg_fail
.puts:
        lodsb
        test al, al
        jz .stop
        mov ah, 0x0E
        mov bx, 7
        int 0x10
        jmp .puts
.stop:
        cli
        hlt
        jmp .stop

%include "noext_hook.inc"

msg_fail: db "Hard disk sector 0 not read", 0
drive:  db 0

        times 510 - ($ - $$) db 0
        dw 0xAA55
