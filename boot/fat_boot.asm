; Boot sector template of the partitions the formatter writes. The formatter fills the
; BIOS parameter block (bytes 0x0B-0x7F) and leaves the rest as it stands here. Booted,
; it says that the drive holds no system, waits for a key and asks the BIOS to boot again.
; Loaded at linear 7C00h; the code addresses its message through segment 0, so it works
; whether the BIOS jumped to 0000:7C00 or 07C0:0000.
        cpu 8086
        bits 16
        org 0x7C00
sector_start:

        jmp short start
        nop
        db '@Dralfen'
        times 0x80 - ($ - $$) db 0

start:  xor ax, ax
        mov es, ax
        mov bx, 0x0007          ; page 0, attribute 7
        mov ah, 0x03            ; cursor position into DH, DL
        int 0x10
        mov ax, 0x1301          ; write string, move the cursor
        mov cx, msg_len
        mov bp, msg
        int 0x10
        mov ah, 0x00            ; wait for a key
        int 0x16
        int 0x19                ; bootstrap

        times 0x9D - ($ - $$) db 0
msg:    db 'This drive has no bootable Operating System!', 13, 10
        db 'Press any key to reboot your machine...', 13, 10
msg_len equ $ - msg
        times 0x1FE - ($ - $$) db 0
        dw 0xAA55
sector_end:

; Size checks: a division by zero stops the assembly when one fails.
[absolute 0]
        resb 1 / (msg_len == 87)                ; the message is 87 bytes
        resb 1 / (msg - sector_start == 0x9D)         ; and starts at 0x9D
        resb 1 / (sector_end - sector_start == 512)   ; one sector
