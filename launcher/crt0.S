# Start-up of a .COM built from -m16 C++: segments, stack, BSS, constructors, main.
        .code16
        .section .text.start,"ax",@progbits
        .globl  _start
_start: cld                         # gcc assumes DF=0
        # DOS gives a .COM the largest free block; the top paragraph lies at PSP:0002.
        # Without a whole 64 KiB segment the stack and the heap would lie on foreign memory.
        movw    0x0002, %ax
        movw    %cs, %bx
        subw    %bx, %ax
        jc      1f
        cmpw    $0x1000, %ax
        jae     2f
1:      movw    $no_memory, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C08, %ax
        int     $0x21
2:      cli
        mov     %cs, %ax
        mov     %ax, %ds
        mov     %ax, %es
        mov     %ax, %ss
        movl    $0xFFFC, %esp       # whole ESP: gcc addresses through ESP/EBP
        sti
        xorl    %ebp, %ebp
        movw    $__bss_start, %di   # zero .bss
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        movl    $__init_array_start, %ebx   # static constructors
3:      cmpl    $__init_array_end, %ebx
        jae     4f
        calll   *(%ebx)             # 32-bit call: gcc functions return with retl
        addl    $4, %ebx
        jmp     3b
4:      calll   main                # extern "C" int main()
        movb    $0x4C, %ah          # exit, AL = return value
        int     $0x21

        .section .rodata
no_memory:
        .ascii  "Not enough memory\r\n$"

        .section .note.GNU-stack,"",@progbits
