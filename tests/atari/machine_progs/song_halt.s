| Test song: an SNDH file whose play routine jumps outside the RAM of an ST
| on its third call.

        .text
        .globl  _start
_start:
        bra.w   init
        bra.w   exit
        bra.w   play
        .ascii  "SNDH"
        .ascii  "TITL"
        .asciz  "Halt"
        .ascii  "HDNS"
        .even

init:
        clr.b   calls
exit:
        rts

play:
        addq.b  #1,calls
        cmpi.b  #3,calls
        beq.s   1f
        rts
1:      jmp     0x500000

calls:
        .byte   0
        .even
