| Test song (SNDH, loaded at $3000): an init routine that never returns and calls GEMDOS Malloc
| in a tight loop, as a hostile or broken song may.
|
| Subsongs:
|   1: Malloc(0) for ever. Every answer should be the first one.
|   2: Malloc(2) until it answers 0 (the memory or the host's block count is used up), then on.
|
| Results (longs):
|   $2F00: calls answered with an address     $2F04: the first address
|   $2F08: answers out of order (subsong 1: not the first address; subsong 2: not 2 above the
|          last address)                       $2F0C: calls answered with 0
|   $2F10: the last address

        .text
        bra.w   init
        bra.w   exit
        bra.w   play

        .ascii  "SNDH"
        .ascii  "TITLMalloc loops\0"
        .ascii  "COMMQuillet tests\0"
        .ascii  "##02"
        .ascii  "!V50"
        .ascii  "HDNS"
        .even

        .equ    count, 0x2F00
        .equ    first, 0x2F04
        .equ    wrong, 0x2F08
        .equ    zeros, 0x2F0C
        .equ    last, 0x2F10

init:                                   | D0 = subsong
        move.w  %d0,%d7
        moveq   #0,%d6                  | request: 0 bytes for subsong 1, 2 for subsong 2
        cmp.w   #1,%d7
        beq.s   loop
        moveq   #2,%d6
loop:
        move.l  %d6,-(%sp)
        move.w  #0x48,-(%sp)            | Malloc
        trap    #1
        addq.l  #6,%sp
        tst.l   %d0
        bne.s   1f
        addq.l  #1,zeros.w
        bra.s   loop
1:      addq.l  #1,count.w
        tst.l   first.w
        bne.s   2f
        move.l  %d0,first.w             | the first answer
        move.l  %d0,last.w
        bra.s   loop
2:      move.l  first.w,%d1             | expected: the first address (0 bytes) ...
        tst.l   %d6
        beq.s   3f
        move.l  last.w,%d1              | ... or 2 above the last one
        addq.l  #2,%d1
3:      move.l  %d0,last.w
        cmp.l   %d1,%d0
        beq.s   loop
        addq.l  #1,wrong.w
        bra.s   loop

exit:
play:
        rts
