; Boot sector for the boot tests: prints
;   "VBR <tag> DL=xx SI=xxxx F=xx T=xx."
; where <tag> is the zero-terminated text the test writes at offset 0x180, and
; F and T are the boot flag and type of the partition entry at DS:SI.
        bits 16
        org 0x7C00

TAG     equ 0x7C00 + 0x180

start:
        mov [cs:save_dl], dl
        mov [cs:save_si], si
        mov al, [si]            ; through the caller's DS
        mov [cs:save_f], al
        mov al, [si+4]
        mov [cs:save_t], al
        xor ax, ax
        mov ds, ax
        mov ss, ax
        mov sp, 0x7C00
        cld
        mov si, txt_vbr
        call puts
        mov si, TAG
        call puts
        mov si, txt_dl
        call puts
        mov al, [save_dl]
        call hex8
        mov si, txt_si
        call puts
        mov ax, [save_si]
        xchg al, ah
        call hex8
        mov al, [save_si]
        call hex8
        mov si, txt_f
        call puts
        mov al, [save_f]
        call hex8
        mov si, txt_t
        call puts
        mov al, [save_t]
        call hex8
        mov si, txt_end
        call puts
.halt:
        hlt
        jmp .halt

puts:
        lodsb
        test al, al
        jz .done
        call putc
        jmp puts
.done:
        ret

hex8:
        push ax
        shr al, 1
        shr al, 1
        shr al, 1
        shr al, 1
        call .nib
        pop ax
.nib:
        and al, 0x0F
        add al, '0'
        cmp al, '9'
        jbe putc
        add al, 'A' - '9' - 1
putc:
        mov ah, 0x0E
        xor bx, bx
        int 0x10
        ret

txt_vbr: db "VBR ", 0
txt_dl:  db " DL=", 0
txt_si:  db " SI=", 0
txt_f:   db " F=", 0
txt_t:   db " T=", 0
txt_end: db ".", 0

save_dl: db 0
save_si: dw 0
save_f:  db 0
save_t:  db 0

        times 0x180 - ($ - $$) db 0     ; the tag area follows
