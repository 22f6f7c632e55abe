| Programs for the CMP, CMPA, CMPM and EOR tests (linked at $1000).
| CMP with an immediate source is written as words: the assembler would turn it into CMPI.
        .text

| CMP ea,%d0 at one size, every source mode in the order of the cost table.
| Set-up: %a0 and %a1 point at RAM, %d1 is a small index.
.macro cmp_ea name, sz, szcode
        .globl \name
\name:
        cmp.\sz %d1,%d0
  .ifnc \sz,b
        cmp.\sz %a1,%d0
  .endif
        cmp.\sz (%a0),%d0
        cmp.\sz (%a0)+,%d0
        cmp.\sz -(%a0),%d0
        cmp.\sz 8(%a0),%d0
        cmp.\sz 4(%a0,%d1.w),%d0
        cmp.\sz (0x4000).w,%d0
        cmp.\sz (0x12000).l,%d0
        cmp.\sz pcdata(%pc),%d0
        cmp.\sz (4,%pc,%d1.w),%d0
        .word 0xB03C + (\szcode << 6)    | #imm,%d0
  .ifc \sz,l
        .long 0x00010001
  .else
        .word 0x0101
  .endif
.endm

| CMPA ea,%a2 at one size, every source mode.
.macro cmpa_ea name, sz, opmode
        .globl \name
\name:
        cmpa.\sz %d1,%a2
        cmpa.\sz %a1,%a2
        cmpa.\sz (%a0),%a2
        cmpa.\sz (%a0)+,%a2
        cmpa.\sz -(%a0),%a2
        cmpa.\sz 8(%a0),%a2
        cmpa.\sz 4(%a0,%d1.w),%a2
        cmpa.\sz (0x4000).w,%a2
        cmpa.\sz (0x12000).l,%a2
        cmpa.\sz pcdata(%pc),%a2
        cmpa.\sz (4,%pc,%d1.w),%a2
        .word 0xB43C + (\opmode << 6)    | #imm,%a2
  .ifc \sz,l
        .long 0x00010001
  .else
        .word 0x0101
  .endif
.endm

| EOR %d0,ea at one size: Dn and every memory-alterable destination; then CMPM.
.macro eor_ea name, sz
        .globl \name
\name:
        eor.\sz %d0,%d1
        eor.\sz %d0,(%a0)
        eor.\sz %d0,(%a0)+
        eor.\sz %d0,-(%a0)
        eor.\sz %d0,8(%a0)
        eor.\sz %d0,4(%a0,%d1.w)
        eor.\sz %d0,(0x4000).w
        eor.\sz %d0,(0x12000).l
        cmpm.\sz (%a0)+,(%a1)+
.endm

        cmp_ea cmp_b_ea, b, 0
        cmp_ea cmp_w_ea, w, 1
        cmp_ea cmp_l_ea, l, 2
        cmpa_ea cmpa_w_ea, w, 3
        cmpa_ea cmpa_l_ea, l, 7
        eor_ea eor_b_ea, b
        eor_ea eor_w_ea, w
        eor_ea eor_l_ea, l
        .globl cost_blocks_end
cost_blocks_end:
        nop

| Single instructions for the result and flag cases: each label holds one instruction.
        .globl cmp_w_d0d1
cmp_w_d0d1:
        cmp.w %d0,%d1
        .globl cmp_b_d1d0
cmp_b_d1d0:
        cmp.b %d1,%d0
        .globl cmp_l_d1d0
cmp_l_d1d0:
        cmp.l %d1,%d0
        .globl cmp_w_imm_8000
cmp_w_imm_8000:
        .word 0xB07C, 0x8000            | CMP.W #$8000,D0
        .globl cmp_b_imm_ff12
cmp_b_imm_ff12:
        .word 0xB03C, 0xFF12            | CMP.B #$FF12,D0: compares with $12
        .globl cmp_w_a0d0
cmp_w_a0d0:
        cmp.w %a0,%d0
        .globl cmp_l_a0d0
cmp_l_a0d0:
        cmp.l %a0,%d0
        .globl cmp_b_postinc_a7
cmp_b_postinc_a7:
        cmp.b (%a7)+,%d0
        .globl cmp_b_predec_a0
cmp_b_predec_a0:
        cmp.b -(%a0),%d0
        .globl cmp_l_postinc_a0
cmp_l_postinc_a0:
        cmp.l (%a0)+,%d0
        .globl cmp_w_ind_a0
cmp_w_ind_a0:
        cmp.w (%a0),%d0
        .globl cmpa_w_imm_ffff
cmpa_w_imm_ffff:
        .word 0xB0FC, 0xFFFF            | CMPA.W #$FFFF,A0
        .globl cmpa_w_d0
cmpa_w_d0:
        cmpa.w %d0,%a0
        .globl cmpa_l_d0
cmpa_l_d0:
        cmpa.l %d0,%a0
        .globl cmpa_l_postinc_same
cmpa_l_postinc_same:
        cmpa.l (%a0)+,%a0
        .globl cmpa_w_predec_same
cmpa_w_predec_same:
        cmpa.w -(%a0),%a0
        .globl cmpm_b_a7a7
cmpm_b_a7a7:
        cmpm.b (%a7)+,(%a7)+
        .globl cmpm_b_a0a1
cmpm_b_a0a1:
        cmpm.b (%a0)+,(%a1)+
        .globl cmpm_w_a0a0
cmpm_w_a0a0:
        cmpm.w (%a0)+,(%a0)+
        .globl cmpm_l_a0a1
cmpm_l_a0a1:
        cmpm.l (%a0)+,(%a1)+
        .globl eor_l_d0d0
eor_l_d0d0:
        eor.l %d0,%d0
        .globl eor_b_d1d0
eor_b_d1d0:
        eor.b %d1,%d0
        .globl eor_w_d1d0
eor_w_d1d0:
        eor.w %d1,%d0
        .globl eor_w_d1_ind
eor_w_d1_ind:
        eor.w %d1,(%a0)
        .globl eor_b_d0_postinc_a7
eor_b_d0_postinc_a7:
        eor.b %d0,(%a7)+
        .globl eor_l_d0_predec_a7
eor_l_d0_predec_a7:
        eor.l %d0,-(%a7)
        .globl end_of_singles
end_of_singles:
        nop

| CMP then every condition but T and F, each stored as a byte at (A0)+ (Scc: $FF true, $00 false).
.macro all_conditions
        shi (%a0)+
        sls (%a0)+
        scc (%a0)+
        scs (%a0)+
        sne (%a0)+
        seq (%a0)+
        svc (%a0)+
        svs (%a0)+
        spl (%a0)+
        smi (%a0)+
        sge (%a0)+
        slt (%a0)+
        sgt (%a0)+
        sle (%a0)+
.endm
        .globl cmp_w_conditions
cmp_w_conditions:
        cmp.w %d0,%d1
        all_conditions
        .globl cmp_w_conditions_end
cmp_w_conditions_end:
        nop
        .globl cmp_l_conditions
cmp_l_conditions:
        cmp.l %d0,%d1
        all_conditions
        .globl cmp_l_conditions_end
cmp_l_conditions_end:
        nop

        .even
pcdata: .long 0x01020304, 0x05060708
