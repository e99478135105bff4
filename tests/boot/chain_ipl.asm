; Stands for a diskette's former boot sector in the diskette tests: loaded at 0000:7C00
; by the diskette boot program, it prints "DOS.IPL chained, DL=xx" and halts.
        bits 16
        org 0x7C00

start:  xor ax, ax
        mov ds, ax
        mov [drive], dl
        mov si, text
        call puts
        mov al, [drive]
        shr al, 4
        call digit
        mov al, [drive]
        call digit
        mov si, dot
        call puts
.halt:  cli
        hlt
        jmp .halt

digit:  and al, 15
        add al, '0'
        cmp al, '9'
        jbe .out
        add al, 7
.out:   mov ah, 0x0E
        mov bx, 7
        int 0x10
        ret

puts:   lodsb
        test al, al
        jz .done
        mov ah, 0x0E
        mov bx, 7
        int 0x10
        jmp puts
.done:  ret

drive:  db 0
text:   db "DOS.IPL chained, DL=", 0
dot:    db ".", 0
        times 510 - ($ - $$) db 0
        dw 0xAA55
