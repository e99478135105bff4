; Body of the demo product image: image bytes 2048 onward, stored compressed
; on the track and unpacked to 0000:2000 by the demo loader, which runs it at
; offset 0x40 with DL = drive and DS:SI at the loader's name for itself.
; It prints that name, the track and the number of partitions in the
; configuration block, then starts the active partition from the partition
; table of the loader sector at 0000:0600.
;
; The launcher starts the whole image instead: at 2000:0000, entered at its
; offset 0x800 (this body's first byte) with the stack at 1000:0000, the drive
; number at image offset 0x1A6, the disk's partition table in the image's
; first sector and its configuration block at image offset 0x200. The entry
; there puts the pieces where the track start leaves them and goes on as that
; does, with the configuration taken from memory instead of the track.

        bits 16
        cpu 386

BASE    equ 0x0600
LOAD    equ 0x7C00
LB      equ BASE + 416          ; the LoaderBlock
CONFIG  equ 0x8000              ; sector B+1, read here
IMAGE   equ 0x2000              ; the launcher's image segment
NAME_AT equ BASE + 414          ; where the loader sector keeps its name's address
DRIVE_AT equ 0x1A6              ; the launcher's drive number in the image

        org 0x2000

        jmp near from_launcher
        db "VDMO"               ; the loader runs nothing else
        times 16 - ($ - $$) db 0

; The record that tells an installed product from a bare configuration: its
; image offset (2048 + 16) belongs in bytes 508-509 of the default block.
install_record:
        times 6 db 0
        dw 0x2BD4
        times 4 db 0
        dd 0                    ; install_id, set at installation
        dw 0xAA55               ; the record carries install_id
        times 0x40 - ($ - $$) db 0

entry:
        xor ax, ax
        mov ds, ax
        mov es, ax
        cld
        mov [drive], dl
        call puts
        cmp byte [launched], 0
        je .on_track
        mov si, msg_launched
        call puts
        jmp .check
.on_track:
        mov al, [LB+7]
        cmp al, 1
        jbe .track
        xor al, al              ; as the detection reads it: above 1 means 0
.track:
        mov [track], al
        mov si, msg_track
        call puts
        mov al, [track]
        add al, '0'
        call putc

; The partition list of the configuration block, sector B+1 = cylinder 0,
; head = track, sector 2.
        mov di, 3
.read:
        mov ax, 0x0201
        mov bx, CONFIG
        mov cx, 2
        mov dh, [track]
        mov dl, [drive]
        int 0x13
        jnc .check
        xor ax, ax
        int 0x13
        dec di
        jnz .read
        jmp .no_config
.check:
        cmp dword [CONFIG+480], '@Dra'
        jne .no_config
        cmp dword [CONFIG+484], 'lfen'
        jne .no_config
        mov si, CONFIG + 128 + 4 ; sector count of item 0; 0 marks a free item
        mov cx, 36
        xor ax, ax
.count:
        cmp dword [si], 0
        je .free
        inc ax
.free:
        add si, 8
        loop .count
        aam                     ; AH = tens, AL = ones
        push ax
        mov si, msg_comma
        call puts
        pop ax
        test ah, ah
        jz .ones
        push ax
        mov al, ah
        add al, '0'
        call putc
        pop ax
.ones:
        add al, '0'
        call putc
        mov si, msg_parts
        jmp .line_end
.no_config:
        mov si, msg_no_config
.line_end:
        call puts
        jmp chain_boot

; Runs at 2000:0800 until the far jump: position independent up to there.
from_launcher:
        cli
        xor ax, ax
        mov ss, ax
        mov sp, LOAD
        sti
        cld
        mov es, ax
        mov ax, IMAGE
        mov ds, ax
        xor si, si              ; the loader sector: table, loader block, name
        mov di, BASE
        mov cx, 256
        rep movsw
        mov di, CONFIG          ; the first sector of the configuration block
        mov cx, 256
        rep movsw
        mov si, 0x800           ; this body, where the loader would unpack it
        mov di, $$
        mov cx, (body_end - $$ + 1) / 2
        rep movsw
        jmp 0:.moved
.moved:
        xor ax, ax
        mov ds, ax
        mov byte [launched], 1
        mov dl, [BASE + DRIVE_AT]
        mov si, [NAME_AT]
        jmp entry

puts:
        lodsb
        test al, al
        jz .done
        call putc
        jmp puts
.done:
        ret

putc:
        pusha
        mov ah, 0x0E
        xor bx, bx
        int 0x10
        popa
        ret

msg_track:     db ", track ", 0
msg_launched:  db ", from the launcher", 0
msg_comma:     db ", ", 0
msg_parts:     db " partitions", 13, 10, 0
msg_no_config: db ", no configuration", 13, 10, 0

%include "chain.inc"

drive:  db 0
track:  db 0
launched: db 0                  ; 1 when the launcher started the image
body_end:
