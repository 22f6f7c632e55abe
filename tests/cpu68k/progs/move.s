| MOVE and MOVEA test programs (linked at $1000).
        .text

| Every source mode x every destination for one size, one instruction per 16-byte slot: slot
| (source * 9 + destination) from the size's label. Sources: D1, A1, (A2), (A2)+, -(A2),
| -$100(A2), -2(A2,D3.W), $3500.W, $13500.L, $7E(PC), $20(PC,D3.W), #imm. Destinations: D4, A4,
| (A5), (A5)+, -(A5), $20(A5), -4(A5,A3.L), $3600.W, $13600.L. The byte size has no A1 source
| and no A4 destination: those slots hold a NOP.
        .macro  movecases sz, imm
        .irp    src, %d1, %a1, (%a2), (%a2)+, -(%a2), "(-0x100,%a2)", "(-2,%a2,%d3.w)", (0x3500).w, (0x13500).l, "(0x7e,%pc)", "(0x20,%pc,%d3.w)", imm
        .irp    dst, %d4, %a4, (%a5), (%a5)+, -(%a5), "(0x20,%a5)", "(-4,%a5,%a3.l)", (0x3600).w, (0x13600).l
        .balign 16
        .ifc    \sz\src, b%a1
        nop
        .else
        .ifc    \sz\dst, b%a4
        nop
        .else
        .ifc    \src, imm
        move.\sz #\imm,\dst
        .else
        move.\sz \src,\dst
        .endif
        .endif
        .endif
        .endr
        .endr
        .endm

        .balign 16
        .globl  matrix_b
matrix_b:
        movecases b, 0x96
        .balign 16
        .globl  matrix_w
matrix_w:
        movecases w, 0x8765
        .balign 16
        .globl  matrix_l
matrix_l:
        movecases l, 0x89abcdef

| Values and flags.
        .globl  move_b_d1_d0, move_w_d1_d0, move_l_d1_d0, move_w_zero_d0, movea_w_imm, movea_l_d1
        .globl  move_b_imm_hi
move_b_d1_d0:   move.b %d1,%d0
move_w_d1_d0:   move.w %d1,%d0
move_l_d1_d0:   move.l %d1,%d0
move_w_zero_d0: move.w #0,%d0
movea_w_imm:    movea.w #0x8000,%a0
movea_l_d1:     movea.l %d1,%a0
move_b_imm_hi:  .word 0x103c, 0x12ab            | move.b #$12AB,d0: the high byte is ignored

| Register order: the source completes (with its step) before the destination is formed.
        .globl  postinc_both, predec_both, an_to_predec, movea_postinc_self, index_stepped
        .globl  byte_sp_postinc, byte_a6_postinc, byte_sp_predec, byte_a6_predec, byte_sp_dst_postinc
        .globl  word_at_24bit_end
postinc_both:   move.l (%a0)+,(%a0)+
predec_both:    move.w -(%a0),-(%a0)
an_to_predec:   move.l %a0,-(%a0)
movea_postinc_self: movea.l (%a0)+,%a0
index_stepped:  move.w (%a1)+,(0,%a2,%a1.l)
byte_sp_postinc: move.b (%a7)+,%d0
byte_a6_postinc: move.b (%a6)+,%d0
byte_sp_predec: move.b %d0,-(%a7)
byte_a6_predec: move.b %d0,-(%a6)
byte_sp_dst_postinc: move.b %d0,(%a7)+
word_at_24bit_end: move.w (%a0)+,%d0

| Bus accesses seen by a device region at $FF8000-$FFFFFF.
        .globl  abs_short_to_dev, dev_to_dev, long_to_dev_predec, dev_long_to_d0, dev_then_nops
abs_short_to_dev: move.w %d0,(0x8800).w
dev_to_dev:     move.w (0xff8800).l,(0xff8802).l
long_to_dev_predec: move.l %d0,-(%a0)
dev_long_to_d0: move.l (0xff8810).l,%d0
dev_then_nops:  move.w (0xff8800).l,(%a0)+
        nop
        nop

| Unmapped addresses (the test machine has no memory at $500000).
        .globl  unmapped_read, unmapped_write_postinc
unmapped_read:  move.w (%a0),%d0
unmapped_write_postinc: move.l %d0,(%a0)+

| Encodings that are not moves.
        .globl  move_b_from_an, movea_b, move_to_pcdisp, source_mode7_reg5, move_l_to_imm
move_b_from_an: .word 0x1008
movea_b:        .word 0x1040
move_to_pcdisp: .word 0x15fc, 0x0012, 0x0034
source_mode7_reg5: .word 0x103d
move_l_to_imm:  .word 0x29fc, 0x0000, 0x0001, 0x0000, 0x0002
