| Test song (SNDH, loaded at $3000): the first tone of tone.s, replayed at
| 200 Hz (timer C), one subsong of one minute. The play routine does nothing.

        .text
        bra.w   init
        bra.w   exit
        bra.w   play

        .ascii  "SNDH"
        .ascii  "COMMTester\0"
        .ascii  "TITLFast\0"
        .ascii  "##01"
        .ascii  "TC200\0"
        .ascii  "TIME"
        .word   60
        .ascii  "HDNS"
        .even

init:
        move.b  #0,0xFFFF8800           | channel A period 100
        move.b  #100,0xFFFF8802
        move.b  #1,0xFFFF8800
        move.b  #0,0xFFFF8802
        move.b  #7,0xFFFF8800           | mixer: tone A only
        move.b  #0x3E,0xFFFF8802
        move.b  #8,0xFFFF8800           | channel A volume: 15
        move.b  #15,0xFFFF8802
exit:
play:
        rts
