; Loader sector of the demo product image, a stand-in for the real product.
; Assembled once per language and edition: -DLANG=eng|ger -DEDITION=prof|lite.
;
; Installed as sector 0 (and sector B of its track), it loads its compressed
; body from the track, unpacks it (method-1 LZSS) and runs it with DS:SI at
; its own name; the body prints the line about the installation and starts
; the active partition.
;
; The sector: code and texts in bytes 0-413, the address of its name at 414, the
; LoaderBlock at 416-423, bytes
; 432-509 left for the disk's own (partition table), 0xAA55 at 510.

        bits 16
        cpu 386

BASE     equ 0x0600             ; where the loader runs after the move
LOAD     equ 0x7C00
LB       equ BASE + 416         ; the LoaderBlock in the moved copy
RING     equ 0x1000             ; LZSS window, 4096 bytes
BODY     equ 0x2000             ; the unpacked body
BODY_END equ 0x7000             ; keeps the body clear of the stack and 7C00
INBUF    equ 0x8000             ; sectors read from the track, up to 64
ENTRY    equ BODY + 0x40        ; the body's code, behind its magic and record
MAGIC    equ BODY + 3           ; behind the body's jump for the launcher

; Variables live behind the moved sector, not in it.
drive    equ BASE + 0x200
track    equ BASE + 0x201
in_end   equ BASE + 0x202

%ifidn LANG, eng
  %define LANG_TEXT "English"
%elifidn LANG, ger
  %define LANG_TEXT "German"
%else
  %error "LANG must be eng or ger"
%endif
%ifidn EDITION, prof
  %define EDITION_TEXT "professional"
%elifidn EDITION, lite
  %define EDITION_TEXT "lite"
%else
  %error "EDITION must be prof or lite"
%endif

        org BASE

%include "relocate.inc"
        mov al, [LB+7]
        cmp al, 1
        jbe .track
        xor al, al              ; as the detection reads it: above 1 means 0
.track:
        mov [track], al

; The body: sectors B+4 ... B+8, then B+10 onward (B+9 is not ours).
        movzx bp, byte [LB+3]
        sub bp, 4               ; body sectors
        jbe bad
        cmp bp, 64
        ja bad
        mov ax, bp
        cmp al, 5
        jbe .first
        mov al, 5
.first:
        mov cl, 5
        mov bx, INBUF
        call read_track
        jc bad
        mov ax, bp
        sub al, 5
        jbe .unpack
        mov cl, 11
        mov bx, INBUF + 5 * 512
        call read_track
        jc bad
.unpack:
        shl bp, 9               ; bytes read
        mov ax, [LB+4]          ; compressed size, never beyond what was read
        cmp ax, bp
        jbe .size
        mov ax, bp
.size:
        add ax, INBUF
        mov [in_end], ax
        call lzss
        cmp dword [MAGIC], 'VDMO'
        jne bad
        mov dl, [drive]
        mov si, msg_name        ; the body names us in its line
        jmp 0:ENTRY

bad:
        mov si, msg_bad
        call puts
        sti
.halt:
        hlt
        jmp .halt

; AL sectors from sector CL of the Varek track (cylinder 0, head = track)
; to ES:BX, three attempts with a disk reset between. CF set on failure.
read_track:
        mov di, 3
.try:
        pusha
        mov ah, 0x02
        mov ch, 0
        mov dh, [track]
        mov dl, [drive]
        int 0x13
        popa
        jnc .ok
        pusha
        xor ax, ax
        mov dl, [drive]
        int 0x13
        popa
        dec di
        jnz .try
        stc
.ok:
        ret

; Method-1 LZSS from INBUF up to [in_end] into BODY, at most up to BODY_END.
; Flag bits from bit 0 up: 1 literal byte, 0 a two-byte match into the window.
lzss:
        mov di, RING
        mov cx, 4096 - 18
        mov al, ' '
        rep stosb
        mov bp, 4096 - 18       ; window position r
        mov si, INBUF
        mov di, BODY
        xor dx, dx              ; flags; DH bits say how many are left
.next:
        shr dx, 1
        test dh, 1
        jnz .item
        call getc
        jc .done
        mov dl, al
        mov dh, 0xFF
.item:
        call getc
        jc .done
        test dl, 1
        jz .match
        call put
        jc .done
        jmp .next
.match:
        mov cl, al
        call getc
        jc .done
        mov ch, al
        shr ch, 4               ; CX = window position
        and ax, 0x0F
        add al, 3
        mov ah, al              ; length 3 to 18
.copy:
        mov bx, cx
        and bx, 0x0FFF
        mov al, [RING+bx]
        inc cx
        call put
        jc .done
        dec ah
        jnz .copy
        jmp .next
.done:
        ret

getc:                           ; AL = next input byte; CF at the end
        cmp si, [in_end]
        cmc
        jc .end
        lodsb
.end:
        ret

put:                            ; AL to the output and the window; CF when full
        cmp di, BODY_END
        jae .full
        stosb
        mov [bp+RING], al       ; SS = 0 like DS
        inc bp
        and bp, 0x0FFF          ; clears CF
        ret
.full:
        stc
        ret

puts:
        lodsb
        test al, al
        jz .done
        mov ah, 0x0E
        xor bx, bx
        int 0x10
        jmp puts
.done:
        ret

msg_name: db "Varek demo image, ", LANG_TEXT, " ", EDITION_TEXT, " edition", 0
msg_bad:  db "Varek demo image: body unreadable", 0

code_end:
        times 414 - (code_end - start) db 0   ; fails to assemble when over 414 bytes
name_ptr: dw msg_name           ; for the body when the launcher starts it

loader_block:                   ; filled in at installation but for V, D
        db 'V', 'D'
        db 0                    ; 1 once installed
        db 0                    ; sectors on the track
        dw 0                    ; compressed body size
        db 0                    ; the product's own
        db 0                    ; track
        times 432 - ($ - $$) db 0
        times 510 - ($ - $$) db 0   ; the disk's signature area and partition table
        dw 0xAA55
