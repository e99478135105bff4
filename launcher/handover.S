# The launcher's last steps, copied below the work area and entered by a far jump with the
# image's size in CX and interrupts off: it may overwrite the launcher, so it uses no stack
# and no data, and only relative addresses.
        .code16
        .section .rodata.handover,"a"
        .globl  handover_stub, handover_stub_end
handover_stub:
        cli
        cld
        movw    $0x7000, %ax            # from the work area
        movw    %ax, %ds
        movw    $0x2000, %ax            # to where the image runs
        movw    %ax, %es
        xorw    %si, %si
        xorw    %di, %di
        rep movsb
        movw    $0x1000, %ax            # the image's stack: top at 0x20000
        movw    %ax, %ss
        xorl    %esp, %esp
        sti
        ljmp    $0x2000, $0x0800
handover_stub_end:
        .section .note.GNU-stack,"",@progbits
