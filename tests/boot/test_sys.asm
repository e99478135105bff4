; A stand-in system file for the boot-sector patch tests. Loaded by a boot
; program at any segment (offset 0), it prints
;   "SYS <name> at <segment> DL=<drive> <tail>"
; where <tail> is the zero-terminated text at offset TAIL of the file, so the
; test sees both that the file started and that its later sectors were loaded.
; Build with -DNAME=word -DTAIL=n.
        bits 16
%defstr NAMETEXT NAME
        org 0

start:
        push cs
        pop ds
        mov [save_dl], dl
        cld
        mov si, txt_sys
        call puts
        mov ax, cs
        call hex16
        mov si, txt_dl
        call puts
        mov al, [save_dl]
        call hex8
        mov al, ' '
        call putc
        mov si, TAIL
        call puts
.halt:
        cli
        hlt
        jmp .halt

puts:
        lodsb
        test al, al
        jz .end
        call putc
        jmp puts
.end:
        ret

putc:
        push bx
        mov ah, 0x0E
        mov bx, 7
        int 0x10
        pop bx
        ret

hex16:
        push ax
        mov al, ah
        call hex8
        pop ax
hex8:
        push ax
        shr al, 4
        call hex4
        pop ax
hex4:
        and al, 0x0F
        add al, '0'
        cmp al, '9'
        jbe putc
        add al, 'A' - '9' - 1
        jmp putc

save_dl: db 0
txt_sys: db "SYS ", NAMETEXT, " at ", 0
txt_dl:  db " DL=", 0

        times TAIL - ($ - $$) db 0
        db "tail of ", NAMETEXT, " reached", 0
