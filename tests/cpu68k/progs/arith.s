| Programs for the ADD, SUB, ADDA, SUBA, ADDX and SUBX tests (linked at $1000).
| The register form with an immediate source is written as words: the assembler would turn
| ADD #imm / SUB #imm into ADDI/ADDQ and SUBI/SUBQ.
        .text

| ea,Dn at one size, every source mode in the order of the cost table, into %d0.
| Set-up: %a0 and %a1 point at RAM, %d1 is a small index.
.macro ea_dn name, op, sz, line, szcode
        .globl \name
\name:
        \op\().\sz %d1,%d0
  .ifnc \sz,b
        \op\().\sz %a1,%d0
  .endif
        \op\().\sz (%a0),%d0
        \op\().\sz (%a0)+,%d0
        \op\().\sz -(%a0),%d0
        \op\().\sz 8(%a0),%d0
        \op\().\sz 4(%a0,%d1.w),%d0
        \op\().\sz (0x4000).w,%d0
        \op\().\sz (0x12000).l,%d0
        \op\().\sz pcdata(%pc),%d0
        \op\().\sz (4,%pc,%d1.w),%d0
        .word (\line << 12) + (\szcode << 6) + 0x3C    | #imm,%d0
  .ifc \sz,l
        .long 0x00010001
  .else
        .word 0x0101
  .endif
.endm

| ADDA/SUBA ea,%a2 at one size, every source mode.
.macro ea_an name, op, sz, line, opmode
        .globl \name
\name:
        \op\().\sz %d1,%a2
        \op\().\sz %a1,%a2
        \op\().\sz (%a0),%a2
        \op\().\sz (%a0)+,%a2
        \op\().\sz -(%a0),%a2
        \op\().\sz 8(%a0),%a2
        \op\().\sz 4(%a0,%d1.w),%a2
        \op\().\sz (0x4000).w,%a2
        \op\().\sz (0x12000).l,%a2
        \op\().\sz pcdata(%pc),%a2
        \op\().\sz (4,%pc,%d1.w),%a2
        .word (\line << 12) + (2 << 9) + (\opmode << 6) + 0x3C    | #imm,%a2
  .ifc \sz,l
        .long 0x00010001
  .else
        .word 0x0101
  .endif
.endm

| Dn,ea at one size, every memory-alterable destination.
.macro dn_ea name, op, sz
        .globl \name
\name:
        \op\().\sz %d0,(%a0)
        \op\().\sz %d0,(%a0)+
        \op\().\sz %d0,-(%a0)
        \op\().\sz %d0,8(%a0)
        \op\().\sz %d0,4(%a0,%d1.w)
        \op\().\sz %d0,(0x4000).w
        \op\().\sz %d0,(0x12000).l
.endm

| ADDX/SUBX at one size, both forms.
.macro x_forms name, op, sz
        .globl \name
\name:
        \op\().\sz %d1,%d0
        \op\().\sz -(%a0),-(%a1)
.endm

        ea_dn add_b_ea_dn, add, b, 0xD, 0
        ea_dn add_w_ea_dn, add, w, 0xD, 1
        ea_dn add_l_ea_dn, add, l, 0xD, 2
        ea_dn sub_b_ea_dn, sub, b, 0x9, 0
        ea_dn sub_w_ea_dn, sub, w, 0x9, 1
        ea_dn sub_l_ea_dn, sub, l, 0x9, 2
        ea_an adda_w_ea, adda, w, 0xD, 3
        ea_an adda_l_ea, adda, l, 0xD, 7
        ea_an suba_w_ea, suba, w, 0x9, 3
        ea_an suba_l_ea, suba, l, 0x9, 7
        dn_ea add_b_dn_ea, add, b
        dn_ea add_w_dn_ea, add, w
        dn_ea add_l_dn_ea, add, l
        dn_ea sub_b_dn_ea, sub, b
        dn_ea sub_w_dn_ea, sub, w
        dn_ea sub_l_dn_ea, sub, l
        x_forms addx_b, addx, b
        x_forms addx_w, addx, w
        x_forms addx_l, addx, l
        x_forms subx_b, subx, b
        x_forms subx_w, subx, w
        x_forms subx_l, subx, l
        .globl cost_blocks_end
cost_blocks_end:
        nop

| Single instructions for the result and flag cases: each label holds one instruction.
        .globl add_b_imm
add_b_imm:
        .word 0xD03C, 0x1234            | ADD.B #$1234,D0: adds $34
        .globl add_w_imm
add_w_imm:
        .word 0xD07C, 0x0001            | ADD.W #1,D0
        .globl sub_b_imm
sub_b_imm:
        .word 0x903C, 0x0001            | SUB.B #1,D0
        .globl add_b_d1d0
add_b_d1d0:
        add.b %d1,%d0
        .globl add_w_d1d0
add_w_d1d0:
        add.w %d1,%d0
        .globl add_l_d1d0
add_l_d1d0:
        add.l %d1,%d0
        .globl sub_b_d1d0
sub_b_d1d0:
        sub.b %d1,%d0
        .globl sub_w_d1d0
sub_w_d1d0:
        sub.w %d1,%d0
        .globl sub_l_d1d0
sub_l_d1d0:
        sub.l %d1,%d0
        .globl sub_l_d0d0
sub_l_d0d0:
        sub.l %d0,%d0
        .globl add_w_a0d0
add_w_a0d0:
        add.w %a0,%d0
        .globl add_l_a0d0
add_l_a0d0:
        add.l %a0,%d0
        .globl add_b_postinc_a7
add_b_postinc_a7:
        add.b (%a7)+,%d0
        .globl add_b_postinc_a0
add_b_postinc_a0:
        add.b (%a0)+,%d0
        .globl sub_b_predec_a7
sub_b_predec_a7:
        sub.b -(%a7),%d1
        .globl sub_w_predec_a0
sub_w_predec_a0:
        sub.w -(%a0),%d1
        .globl sub_l_ind_a0
sub_l_ind_a0:
        sub.l (%a0),%d0
        .globl add_b_to_postinc_a7
add_b_to_postinc_a7:
        add.b %d0,(%a7)+
        .globl sub_b_to_predec_a7
sub_b_to_predec_a7:
        sub.b %d0,-(%a7)
        .globl sub_b_to_predec_a0
sub_b_to_predec_a0:
        sub.b %d0,-(%a0)
        .globl sub_w_to_disp
sub_w_to_disp:
        sub.w %d0,8(%a0)
        .globl add_l_to_absl
add_l_to_absl:
        add.l %d0,(0x12000).l
        .globl add_w_to_ind
add_w_to_ind:
        add.w %d0,(%a0)
        .globl add_l_to_ind
add_l_to_ind:
        add.l %d0,(%a0)
        .globl adda_w_imm_ffff
adda_w_imm_ffff:
        .word 0xD0FC, 0xFFFF            | ADDA.W #$FFFF,A0
        .globl suba_w_imm_8000
suba_w_imm_8000:
        .word 0x90FC, 0x8000            | SUBA.W #$8000,A0
        .globl adda_w_d0
adda_w_d0:
        adda.w %d0,%a0
        .globl adda_l_d0
adda_l_d0:
        adda.l %d0,%a0
        .globl suba_l_a1
suba_l_a1:
        suba.l %a1,%a0
        .globl adda_l_postinc_same
adda_l_postinc_same:
        adda.l (%a0)+,%a0
        .globl suba_l_predec_same
suba_l_predec_same:
        suba.l -(%a0),%a0
        .globl addx_l_d0d0
addx_l_d0d0:
        addx.l %d0,%d0
        .globl addx_b_d1d0
addx_b_d1d0:
        addx.b %d1,%d0
        .globl addx_w_d1d0
addx_w_d1d0:
        addx.w %d1,%d0
        .globl subx_b_d1d0
subx_b_d1d0:
        subx.b %d1,%d0
        .globl subx_w_d1d0
subx_w_d1d0:
        subx.w %d1,%d0
        .globl subx_l_d1d0
subx_l_d1d0:
        subx.l %d1,%d0
        .globl addx_b_a7a7
addx_b_a7a7:
        addx.b -(%a7),-(%a7)
        .globl addx_b_a1a2
addx_b_a1a2:
        addx.b -(%a1),-(%a2)
        .globl addx_b_a0a0
addx_b_a0a0:
        addx.b -(%a0),-(%a0)
        .globl addx_w_a0a1
addx_w_a0a1:
        addx.w -(%a0),-(%a1)
        .globl subx_l_a0a1
subx_l_a0a1:
        subx.l -(%a0),-(%a1)
        .globl subx_b_a7a1
subx_b_a7a1:
        subx.b -(%a7),-(%a1)
        .globl end_of_singles
end_of_singles:
        nop

| 64-bit D1:D0 += D3:D2 and D1:D0 -= D3:D2.
        .globl add64
add64:
        add.l %d2,%d0
        addx.l %d3,%d1
        .globl add64_end
add64_end:
        nop
        .globl sub64
sub64:
        sub.l %d2,%d0
        subx.l %d3,%d1
        .globl sub64_end
sub64_end:
        nop

| 96-bit numbers in memory, (A1) op= (A0), both pointing just past the lowest long; X and Z
| come from the caller (X clear, Z set to start a chain).
        .globl add96
add96:
        addx.l -(%a0),-(%a1)
        addx.l -(%a0),-(%a1)
        addx.l -(%a0),-(%a1)
        .globl add96_end
add96_end:
        nop
        .globl sub96
sub96:
        subx.l -(%a0),-(%a1)
        subx.l -(%a0),-(%a1)
        subx.l -(%a0),-(%a1)
        .globl sub96_end
sub96_end:
        nop

        .even
pcdata: .long 0x01020304, 0x05060708
