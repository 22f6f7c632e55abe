| Test programs of the branches, condition tests and quick operations (linked at $1000).
        .text

| One 16-byte slot per condition 0-15 (T, F, HI, ... LE), from each label.
        .balign 16
        .globl  scc_d0
scc_d0:
        .irp    cc, t, f, hi, ls, cc, cs, ne, eq, vc, vs, pl, mi, ge, lt, gt, le
        .balign 16
        s\cc    %d0
        .endr

| Bcc.S to the slot + 10, Bcc.W to the slot - $200 (slots 0 and 1, BRA and BSR, hold a NOP).
        .balign 16
        .globl  bcc_s
bcc_s:
        .balign 16
        nop
        .balign 16
        nop
        .irp    cc, hi, ls, cc, cs, ne, eq, vc, vs, pl, mi, ge, lt, gt, le
        .balign 16
        b\cc\().s .+10
        .endr
        .balign 16
        .globl  bcc_w
bcc_w:
        .balign 16
        nop
        .balign 16
        nop
        .irp    cc, hi, ls, cc, cs, ne, eq, vc, vs, pl, mi, ge, lt, gt, le
        .balign 16
        b\cc\().w .-0x200
        .endr

| DBcc D2 to the slot - $40.
        .balign 16
        .globl  dbcc_d2
dbcc_d2:
        .irp    cc, t, f, hi, ls, cc, cs, ne, eq, vc, vs, pl, mi, ge, lt, gt, le
        .balign 16
        db\cc   %d2,.-0x40
        .endr

| BRA and BSR.
        .balign 16
        .globl  bra_s, bra_w, bsr_s, bsr_w, bra_self, bra_odd
bra_s:  bra.s   .+0x40
bra_w:  bra.w   .-0x400
bsr_s:  bsr.s   .+0x20
bsr_w:  bsr.w   .+0x300
bra_self: .word 0x60fe                          | bra.s to itself
bra_odd:  .word 0x60ff                          | bra.s with displacement -1: the odd address A + 1

| Taken branches to an address outside every program region.
        .globl  far_bra, far_bsr, far_dbf, far_beq
far_bra: bra.w  .-0x2000
far_bsr: bsr.w  .-0x2000
far_dbf: dbf    %d0,.-0x2000
far_beq: beq.w  .-0x2000

| Scc to memory.
        .globl  st_ind, sne_ind, st_postinc, st_predec, st_sp_postinc, sf_sp_predec, st_disp, st_index
        .globl  st_absw, st_absl
st_ind:         st      (%a0)
sne_ind:        sne     (%a0)
st_postinc:     st      (%a0)+
st_predec:      st      -(%a0)
st_sp_postinc:  st      (%a7)+
sf_sp_predec:   sf      -(%a7)
st_disp:        st      (0x10,%a0)
st_index:       st      (2,%a0,%d1.w)
st_absw:        st      (0x4000).w
st_absl:        st      (0x14000).l

| ADDQ #3 and SUBQ #5 on every destination, one 16-byte slot each: D1, A1, (A2), (A2)+, -(A2),
| $10(A2), 2(A2,D3.W), $3500.W, $13500.L. The byte size has no A1 destination (a NOP).
        .macro  quickcases op, q, sz
        .irp    dst, %d1, %a1, (%a2), (%a2)+, -(%a2), "(0x10,%a2)", "(2,%a2,%d3.w)", (0x3500).w, (0x13500).l
        .balign 16
        .ifc    \sz\dst, b%a1
        nop
        .else
        \op\().\sz #\q,\dst
        .endif
        .endr
        .endm
        .balign 16
        .globl  addq_b, addq_w, addq_l, subq_b, subq_w, subq_l
addq_b: quickcases addq, 3, b
        .balign 16
addq_w: quickcases addq, 3, w
        .balign 16
addq_l: quickcases addq, 3, l
        .balign 16
subq_b: quickcases subq, 5, b
        .balign 16
subq_w: quickcases subq, 5, w
        .balign 16
subq_l: quickcases subq, 5, l

| Quick operations: edge cases.
        .balign 16
        .globl  addq_l_8_d0, addq_w_1_a0, subq_w_1_a0, addq_l_1_a0, subq_l_1_a0, subq_l_1_d0
        .globl  addq_b_1_d0, addq_w_1_d0, subq_b_1_d0, addq_b_sp_postinc, subq_b_sp_predec
        .globl  addq_b_a0_postinc, subq_b_a0_predec, addq_w_ind
addq_l_8_d0:    .word 0x5080                    | quick field 0: ADDQ.L #8,D0
addq_w_1_a0:    addq.w  #1,%a0
subq_w_1_a0:    subq.w  #1,%a0
addq_l_1_a0:    addq.l  #1,%a0
subq_l_1_a0:    subq.l  #1,%a0
subq_l_1_d0:    subq.l  #1,%d0
addq_b_1_d0:    addq.b  #1,%d0
addq_w_1_d0:    addq.w  #1,%d0
subq_b_1_d0:    subq.b  #1,%d0
addq_b_sp_postinc: addq.b #1,(%a7)+
subq_b_sp_predec: subq.b #1,-(%a7)
addq_b_a0_postinc: addq.b #1,(%a0)+
subq_b_a0_predec: subq.b #1,-(%a0)
addq_w_ind:     addq.w  #2,(%a0)

| MOVEQ.
        .globl  moveq_m1_d3, moveq_0_d0
moveq_m1_d3:    moveq   #-1,%d3
moveq_0_d0:     moveq   #0,%d0

| Encodings of lines 5 and 7 that are no instruction.
        .globl  addq_b_an, addq_w_pcdisp, st_imm, moveq_bit8
addq_b_an:      .word 0x5008                    | ADDQ.B #8,A0
addq_w_pcdisp:  .word 0x527a, 0x0010            | ADDQ.W #1,(d16,PC)
st_imm:         .word 0x50fc, 0x0000            | ST #imm
moveq_bit8:     .word 0x7100
