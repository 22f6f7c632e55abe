| MFP timer programs for the MFP tests (linked at $1000).
|
| timer_a_setup: installs a timer A handler at $134 (vector base $40), programs VR, TADR,
| IERA, IMRA and TACR from the bytes vr_value, data_value and ctrl_value, then idles with
| STOP at interrupt mask 3. The handler counts its calls, records ISRA as it found it, clears
| its in-service bit by writing ISRA back with bit 5 cleared (software end of interrupt) and
| records ISRA again.
|
| poke: one byte write of D0 to (A0), then an endless loop.

        .text
        .globl timer_a_setup
timer_a_setup:
        move.l  #timer_a,0x134.w
        movea.l #0xFFFA01,%a0
        move.b  vr_value,0x16(%a0)      | VR    $FFFA17
        move.b  data_value,0x1E(%a0)    | TADR  $FFFA1F
        move.b  #0x20,0x06(%a0)         | IERA  $FFFA07
        move.b  #0x20,0x12(%a0)         | IMRA  $FFFA13
        move.b  ctrl_value,0x18(%a0)    | TACR  $FFFA19
        .globl idle
idle:
        stop    #0x2300
        bra.s   idle

timer_a:
        addq.l  #1,count
        move.b  0xFFFA0F,isr_seen
        move.b  0xFFFA0F,%d0
        moveq   #-33,%d1                | $DF
        and.b   %d1,%d0
        move.b  %d0,0xFFFA0F
        move.b  0xFFFA0F,isr_after
        rte

        .globl poke
poke:
        move.b  %d0,(%a0)
poke_loop:
        bra.s   poke_loop

        .even
        .globl vr_value, data_value, ctrl_value, count, isr_seen, isr_after
vr_value:
        .byte   0x40
data_value:
        .byte   0
ctrl_value:
        .byte   1
        .even
count:
        .long   0
isr_seen:
        .byte   0
isr_after:
        .byte   0
