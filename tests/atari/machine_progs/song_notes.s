| Test song: an SNDH file that plays eight notes from a table on channel A,
| one every 25 vertical blanks (half a second at 50 Hz), tone only, full
| volume.

        .text
        .globl  _start
_start:
        bra.w   init
        bra.w   exit
        bra.w   play
        .ascii  "SNDH"
        .ascii  "TITL"
        .asciz  "Note table"
        .ascii  "COMM"
        .asciz  "Quillet tests"
        .ascii  "YEAR"
        .asciz  "2026"
        .asciz  "##01"
        .asciz  "!V50"
        .ascii  "HDNS"
        .even

init:
        move.b  #7,0xFF8800
        move.b  #0x3E,0xFF8802          | tone A only
        move.b  #8,0xFF8800
        move.b  #15,0xFF8802            | channel A at full level
        move.b  #1,countdown
        lea     notes(%pc),%a0
        move.l  %a0,next_note
exit:
        rts

play:
        subq.b  #1,countdown
        bne.s   1f
        move.b  #25,countdown
        movea.l next_note,%a0
        move.w  (%a0)+,%d0
        bne.s   2f
        lea     notes(%pc),%a0          | wrap around
        move.w  (%a0)+,%d0
2:      move.l  %a0,next_note
        move.b  #0,0xFF8800
        move.b  %d0,0xFF8802            | fine period
        lsr.w   #8,%d0
        move.b  #1,0xFF8800
        move.b  %d0,0xFF8802            | coarse period
1:      rts

| Tone periods: frequency = YM clock / (16 x period).
notes:
        .word   284, 142, 568, 213, 379, 100, 1000, 253, 0

countdown:
        .byte   0
        .even
next_note:
        .long   0
