| Test song (SNDH): a square wave made by timer A.
|
| The init routine silences the sound chip's tone and noise generators, so channel A puts out
| its volume level as it is, installs a timer A handler and starts timer A with the control and
| data values of the subsong. Every expiry toggles the volume of channel A between 0 and 15, so
| the output is a square wave of MCClock / (2 x timer period) Hz. VR is $48 (software end of
| interrupt): the handler ends its service by clearing its ISRA bit.
|
| Subsongs (control, data -> period in cycles with the default clocks -> frequency):
|   1: 1 (/4),   0 (256) -> 3328 -> 1205.1 Hz
|   2: 2 (/10),  123     -> 3997 -> 1003.4 Hz
|   3: 4 (/50),  41      -> 6662 ->  602.0 Hz
|   4: as 1, then at the 50th vertical blank the play routine writes TACR := 2 (/10):
|      8320 -> 482.0 Hz

        .text
        bra.w   init
        bra.w   exit
        bra.w   play

        .ascii  "SNDH"
        .ascii  "TITLTimer A square wave\0"
        .ascii  "COMMQuillet tests\0"
        .ascii  "##04"
        .ascii  "!V50"
        .ascii  "HDNS"
        .even

init:                                   | D0 = subsong 1..4
        move.b  #7,0xFFFF8800           | mixer: every tone and noise off
        move.b  #0x3F,0xFFFF8802
        move.b  #8,0xFFFF8800           | channel A volume: 0
        move.b  #0,0xFFFF8802
        move.l  #timer_a,0x134.w

        subq.w  #1,%d0                  | settings entry: 4 bytes per subsong
        add.w   %d0,%d0
        add.w   %d0,%d0
        movea.l #settings,%a0
        move.b  0(%a0,%d0.w),ctrl
        move.b  1(%a0,%d0.w),%d1
        move.b  2(%a0,%d0.w),switch_ctrl

        movea.l #0xFFFA01,%a0
        move.b  %d1,0x1E(%a0)           | TADR  $FFFA1F
        move.b  #0x48,0x16(%a0)         | VR    $FFFA17: vector base $40, software EOI
        move.b  #0x20,0x06(%a0)         | IERA  $FFFA07: timer A enabled
        move.b  #0x20,0x12(%a0)         | IMRA  $FFFA13: timer A unmasked
        move.b  ctrl,0x18(%a0)          | TACR  $FFFA19: start
exit:
        rts

play:                                   | counts vertical blanks; at the 50th, the switch
        move.w  vbls,%d0
        addq.w  #1,%d0
        move.w  %d0,vbls
        moveq   #50,%d1
        cmp.w   %d1,%d0
        bne.s   1f
        move.b  switch_ctrl,%d0
        beq.s   1f
        move.b  %d0,0xFFFFFA19          | TACR
1:      rts

timer_a:
        move.l  %d0,-(%sp)
        moveq   #15,%d0
        eor.b   %d0,level
        move.b  #8,0xFFFF8800
        move.b  level,0xFFFF8802
        move.b  #0xDF,0xFFFFFA0F        | ISRA: end of service of timer A
        move.l  (%sp)+,%d0
        rte

settings:                               | control, data, control at the 50th VBL, pad
        .byte   1, 0, 0, 0
        .byte   2, 123, 0, 0
        .byte   4, 41, 0, 0
        .byte   1, 0, 2, 0

        .even
vbls:   .word   0
level:  .byte   0
ctrl:   .byte   0
switch_ctrl:
        .byte   0
        .even
