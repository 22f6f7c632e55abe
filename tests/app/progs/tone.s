| A MUS program that holds one steady tone: channel A at tone period 284
| (YM2149 clock / 4544: 441.3 Hz at 2005311.75 Hz), full volume, every other
| tone and noise generator off. Init at +0, play routine at +6.

        .text
        .globl  _start
_start:
        bra.w   init                    | +0 init
        nop                             | +4
        rts                             | +6 play: nothing changes

init:
        lea     0xFFFF8800.w,%a0        | sound-chip select / read
        move.b  #0,(%a0)                | R0: channel A period, low byte
        move.b  #284-256,2(%a0)
        move.b  #1,(%a0)                | R1: channel A period, high nibble
        move.b  #1,2(%a0)
        move.b  #7,(%a0)                | R7: tone A only
        move.b  #0x3E,2(%a0)
        move.b  #8,(%a0)                | R8: channel A at level 15
        move.b  #15,2(%a0)
        rts
