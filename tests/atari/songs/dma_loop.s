| Test song (SNDH, STE only): DMA sound frames mixed with a sound-chip tone.
|
| The init routine sets channel A of the sound chip to a steady tone (period 568: 220.65 Hz at
| level 15), sends one Microwire command and waits until the mask register has rotated back to
| its written value ($07FF), then starts the DMA frame of the subsong. The play routine reads
| the frame counter on every vertical blank and jumps out of RAM (a machine halt) when it shows
| an address outside the frame; in the looping subsongs it also writes the control register
| again (play and loop, no change to what is heard).
|
| Subsongs (frame, mode -> what is heard):
|   1-4: mono loop of 16 bytes (8 x $40, 8 x $C0) at rate index 0-3:
|        a square wave of 6258.25 x 2^r / 16 Hz (391.1, 782.3, 1564.6, 3129.1 Hz), +-8192
|   5:   stereo loop of 32 pairs at rate index 3: left +-$40 with a period of 16 pairs
|        (3129.1 Hz), right +-$20 with a period of 32 pairs (1564.6 Hz)
|   6:   one-shot mono frame of 3136 bytes (196 periods of the subsong 1 wave) at rate index 0:
|        391.1 Hz for 0.501 s, then silence from the DMA sound
|   7:   as subsong 2, with timer A counting frame ends (event-count mode, data 2): its
|        interrupt toggles channel B between level 0 and 12 (tone and noise off), a square wave
|        of 782.3 / 4 = 195.6 Hz in the middle (12, so that the mix stays below full scale)

        .text
        bra.w   init
        bra.w   exit
        bra.w   play

        .ascii  "SNDH"
        .ascii  "TITLDMA sound loop\0"
        .ascii  "COMMQuillet tests\0"
        .ascii  "##07"
        .ascii  "!V50"
        .ascii  "HDNS"
        .even

        .equ    DMACTRL, 0xFFFF8901
        .equ    ONESHOT_BYTES, 3136

init:                                   | D0 = subsong 1..6
        movem.l %d0-%d7/%a0-%a6,-(%sp)
        move.w  %d0,%d7

        move.b  #0,0xFFFF8800           | tone A period 568 ($238)
        move.b  #0x38,0xFFFF8802
        move.b  #1,0xFFFF8800
        move.b  #0x02,0xFFFF8802
        move.b  #7,0xFFFF8800           | mixer: tone A only
        move.b  #0x3E,0xFFFF8802
        move.b  #8,0xFFFF8800           | channel A: fixed level 15
        move.b  #15,0xFFFF8802

        move.w  #0x07FF,0xFFFF8924      | Microwire: mask, then a command (master volume)
        move.w  #0x04E8,0xFFFF8922
1:      cmp.w   #0x07FF,0xFFFF8924      | the transfer is over when the mask is back
        bne.s   1b

        lea     oneshot,%a0             | the one-shot frame: copies of the square wave
        move.w  #ONESHOT_BYTES/16-1,%d1
2:      lea     wave_mono,%a1
        moveq   #15,%d2
3:      move.b  (%a1)+,(%a0)+
        dbra    %d2,3b
        dbra    %d1,2b

        subq.w  #1,%d7                  | subsong entry: 12 bytes
        mulu    #12,%d7
        lea     subsongs,%a2
        adda.w  %d7,%a2
        move.l  (%a2)+,%d0              | frame start
        move.l  %d0,frame_start
        move.b  %d0,0xFFFF8907
        lsr.l   #8,%d0
        move.b  %d0,0xFFFF8905
        lsr.l   #8,%d0
        move.b  %d0,0xFFFF8903
        move.l  (%a2)+,%d0              | frame end
        move.l  %d0,frame_end
        move.b  %d0,0xFFFF8913
        lsr.l   #8,%d0
        move.b  %d0,0xFFFF8911
        lsr.l   #8,%d0
        move.b  %d0,0xFFFF890F
        move.b  (%a2)+,0xFFFF8921       | mode
        move.b  (%a2)+,%d0              | control
        move.b  %d0,control
        move.b  (%a2)+,rewrite
        tst.b   (%a2)+                  | timer A on the frame ends?
        beq.s   4f
        move.l  #timer_a,0x134.w
        movea.l #0xFFFA01,%a0
        move.b  #0,0x18(%a0)            | TACR  $FFFA19: stop
        move.b  #2,0x1E(%a0)            | TADR  $FFFA1F: every second frame end
        move.b  #8,0x18(%a0)            | TACR: event count
        bset    #5,0x06(%a0)            | IERA  $FFFA07
        bset    #5,0x12(%a0)            | IMRA  $FFFA13
4:      move.b  %d0,DMACTRL             | start
        movem.l (%sp)+,%d0-%d7/%a0-%a6
exit:
        rts

play:
        movem.l %d0-%d2,-(%sp)
1:      bsr.s   counter                 | two equal reads: not torn by a carry
        move.l  %d0,%d2
        bsr.s   counter
        cmp.l   %d0,%d2
        bne.s   1b
        cmp.l   frame_start,%d0
        blo.s   bad
        cmp.l   frame_end,%d0
        bhi.s   bad
        tst.b   rewrite
        beq.s   2f
        move.b  control,DMACTRL
2:      movem.l (%sp)+,%d0-%d2
        rts
bad:    jmp     0xF00000                | outside every program region: the machine halts

timer_a:                                | channel B level: 0 <-> 12
        move.l  %d0,-(%sp)
        moveq   #12,%d0
        eor.b   %d0,level_b
        move.b  #9,0xFFFF8800
        move.b  level_b,0xFFFF8802
        move.l  (%sp)+,%d0
        rte

counter:                                | D0 := the frame counter, D1 scratch
        moveq   #0,%d0
        move.b  0xFFFF8909,%d0
        swap    %d0
        moveq   #0,%d1
        move.b  0xFFFF890B,%d1
        lsl.w   #8,%d1
        move.b  0xFFFF890D,%d1
        or.l    %d1,%d0
        rts

subsongs:                               | start, end, mode, control, rewrite, timer A
        .long   wave_mono, wave_mono+16
        .byte   0x80, 3, 1, 0
        .long   wave_mono, wave_mono+16
        .byte   0x81, 3, 1, 0
        .long   wave_mono, wave_mono+16
        .byte   0x82, 3, 1, 0
        .long   wave_mono, wave_mono+16
        .byte   0x83, 3, 1, 0
        .long   wave_stereo, wave_stereo+64
        .byte   0x03, 3, 1, 0
        .long   oneshot, oneshot+ONESHOT_BYTES
        .byte   0x80, 1, 0, 0
        .long   wave_mono, wave_mono+16
        .byte   0x81, 3, 1, 1

wave_mono:
        .byte   0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40
        .byte   0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0
wave_stereo:                            | pairs: left, right
        .rept   8
        .byte   0x40, 0x20
        .endr
        .rept   8
        .byte   0xC0, 0x20
        .endr
        .rept   8
        .byte   0x40, 0xE0
        .endr
        .rept   8
        .byte   0xC0, 0xE0
        .endr

frame_start:    .long   0
frame_end:      .long   0
control:        .byte   0
rewrite:        .byte   0
level_b:        .byte   0
        .even
oneshot:        .space  ONESHOT_BYTES
