| Programs for the single-operand and register instruction tests (linked at $1000).
| Each labelled instruction is run alone by the test, which sets registers and memory first.
        .text

| One instruction per data-alterable mode, EAs for A0 = $3000, D1.W = $0010:
|   (A0) $3000, (A0)+ $3000, -(A0) $3000 - size, 8(A0) $3008, 2(A0,D1.W) $3012,
|   abs.W $3020, abs.L $3024.
        .macro modes name, insn
\name\()_dn:   \insn %d0
\name\()_ind:  \insn (%a0)
\name\()_pi:   \insn (%a0)+
\name\()_pd:   \insn -(%a0)
\name\()_d16:  \insn 8(%a0)
\name\()_d8:   \insn 2(%a0,%d1.w)
\name\()_absw: \insn (0x3020).w
\name\()_absl: \insn (0x3024).l
        .endm

        modes negxb, negx.b
        modes negxw, negx.w
        modes negxl, negx.l
        modes clrb, clr.b
        modes clrw, clr.w
        modes clrl, clr.l
        modes negb, neg.b
        modes negw, neg.w
        modes negl, neg.l
        modes notb, not.b
        modes notw, not.w
        modes notl, not.l
        modes tstb, tst.b
        modes tstw, tst.w
        modes tstl, tst.l
        modes nbcd, nbcd
        modes tas, tas
        nop

| Register forms.
swap_d: swap %d0
extw_d: ext.w %d0
extl_d: ext.l %d0
        nop

| Byte steps on A7.
tstb_pd7: tst.b -(%a7)
tstb_pi7: tst.b (%a7)+
nbcd_pd7: nbcd -(%a7)
tas_pi7:  tas (%a7)+
        nop

| CHK: the register is D1 (D5 for chk_d5), the bound in D2, in memory at the EAs of `modes`
| (with D3.W = $0010 as the index) or in the code (D4.W = 0 as the index).
chk_dn:   chk %d2,%d1
chk_ind:  chk (%a0),%d1
chk_pi:   chk (%a0)+,%d1
chk_pd:   chk -(%a0),%d1
chk_d16:  chk 8(%a0),%d1
chk_d8:   chk 2(%a0,%d3.w),%d1
chk_absw: chk (0x3020).w,%d1
chk_absl: chk (0x3024).l,%d1
chk_pcd:  chk bound5(%pc),%d1
chk_pcx:  chk bound5(%pc,%d4.w),%d1
chk_imm:  chk #5,%d1
chk_d5:   chk #5,%d5
chk_next:
        nop
bound5: .word 5

| LEA and PEA: A1 = $3000, D1 = $FFFF0010.
lea_ind:  lea (%a1),%a2
lea_d16:  lea -8(%a1),%a2
lea_d8w:  lea -2(%a1,%d1.w),%a2
lea_d8l:  lea 4(%a1,%d1.l),%a2
lea_absw: lea (0x8000).w,%a2
lea_absl: lea (0x12345678).l,%a2
lea_pcd:  lea lea_target(%pc),%a2
lea_pcx:  lea lea_target(%pc,%d1.w),%a2
lea_a5:   lea 2(%a1),%a5
lea_sp:   lea 4(%a7),%a7
pea_ind:  pea (%a1)
pea_d16:  pea -8(%a1)
pea_d8w:  pea -2(%a1,%d1.w)
pea_absw: pea (0x8000).w
pea_absl: pea (0x12345678).l
pea_pcd:  pea lea_target(%pc)
pea_pcx:  pea lea_target(%pc,%d1.w)
pea_sp:   pea (%a7)
        nop
lea_target:
        .word 0

| MOVEM.
mm_save:    movem.l %d0-%d7/%a0-%a6,-(%a7)
mm_restore: movem.l (%a7)+,%d0-%d7/%a0-%a6
mm_wsext:   movem.w (%a0)+,%d0/%a1
mm_wself:   movem.w %a0,-(%a0)
mm_lpiself: movem.l (%a0)+,%d0/%a0
mm_lindself: movem.l (%a0),%d0/%a0
mm_empty_pd: movem.l #0,-(%a0)
mm_empty_pi: movem.l (%a0)+,#0
mm_runs:    movem.l (%a6),#0            | mask patched by the test
mm_order:   movem.l %d0/%d3/%a2,(%a0)
mm_order_pd: movem.l %d0/%d3/%a2,-(%a0)
mm_pcrel:   movem.w mm_table(%pc),%d0-%d1
mm_sp_pd:   movem.w %d0/%a7,-(%a7)
| Base costs per mode, two long registers (D2, D4), EAs as in `modes`.
ms_ind:  movem.l %d2/%d4,(%a0)
ms_pd:   movem.l %d2/%d4,-(%a0)
ms_d16:  movem.l %d2/%d4,8(%a0)
ms_d8:   movem.l %d2/%d4,2(%a0,%d1.w)
ms_absw: movem.l %d2/%d4,(0x3020).w
ms_absl: movem.l %d2/%d4,(0x3024).l
ml_ind:  movem.l (%a0),%d2/%d4
ml_pi:   movem.l (%a0)+,%d2/%d4
ml_d16:  movem.l 8(%a0),%d2/%d4
ml_d8:   movem.l 2(%a0,%d1.w),%d2/%d4
ml_absw: movem.l (0x3020).w,%d2/%d4
ml_absl: movem.l (0x3024).l,%d2/%d4
ml_pcd:  movem.l mm_table(%pc),%d2/%d4
ml_pcx:  movem.l mm_table(%pc,%d3.w),%d2/%d4
| Per-register charging, seen by a device at A0.
mc_store_l: movem.l %d0-%d2,(%a0)
mc_store_w: movem.w %d0-%d2,(%a0)
mc_pd_l:    movem.l %d0-%d2,-(%a0)
mc_load_l:  movem.l (%a0)+,%d0-%d2
mc_load_w:  movem.w (%a0),%d0-%d2
        nop
mm_table:
        .word 0x1234, 0x5678, 0x9ABC, 0xDEF0

| A slot for hand-typed opcode words (illegal forms).
slot:   nop
        nop
        nop
