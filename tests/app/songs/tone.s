| Test song (SNDH, loaded at $3000): a steady tone on sound-chip channel A.
|
| Three subsongs of one second each ("TIME"), named "First", "Second" and
| "Third"; subsong N plays a tone of period 100 x N (2005311.75 / (16 x 100 N) Hz:
| 1253.3, 626.7 and 417.8 Hz) at full volume. The play routine does nothing.

        .text
        bra.w   init
        bra.w   exit
        bra.w   play

        .ascii  "SNDH"
        .ascii  "COMMTester\0"
        .ascii  "TITLTone\0"
        .ascii  "RIPPNobody\0"
        .ascii  "CONVNone\0"
        .ascii  "YEAR2026\0"
        .ascii  "##03"
        .ascii  "!V50"
        .ascii  "TIME"
        .word   1, 1, 1
names:  .ascii  "!#SN"
        .word   n1 - names, n2 - names, n3 - names
n1:     .ascii  "First\0"
n2:     .ascii  "Second\0"
n3:     .ascii  "Third\0"
        .ascii  "HDNS"
        .even

init:                                   | D0 = subsong 1..3
        mulu.w  #100,%d0
        move.b  #0,0xFFFF8800           | channel A period, low byte
        move.b  %d0,0xFFFF8802
        lsr.w   #8,%d0
        move.b  #1,0xFFFF8800           | high nibble
        move.b  %d0,0xFFFF8802
        move.b  #7,0xFFFF8800           | mixer: tone A only
        move.b  #0x3E,0xFFFF8802
        move.b  #8,0xFFFF8800           | channel A volume: 15
        move.b  #15,0xFFFF8802
exit:
play:
        rts
