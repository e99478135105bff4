; Standard master boot program: 416 bytes written over the start of sector 0.
; The rest of the sector (LoaderBlock area, disk signature, partition table,
; 0xAA55) belongs to the disk and is left as it is.
;
; Moves itself to 0000:0600 (relocate.inc) and starts the active partition
; (chain.inc).
; Plain 8086 instructions only.

        bits 16
        cpu 8086

BASE    equ 0x0600
LOAD    equ 0x7C00

        org BASE

%include "relocate.inc"
%include "chain.inc"                    ; goes on into chain_boot

drive:  db 0

code_end:
        times 416 - (code_end - start) db 0   ; fails to assemble when over 416 bytes
