| Shift and rotate programs (linked at $1000). Each labelled instruction is run on its own.
| <op>_<size>_i<n>: <op>.<size> #n,%d0     (n = 1-8)
| <op>_<size>_r:    <op>.<size> %d1,%d0
| <op>_m:           <op>.w (%a0)
        .text

        .macro imm op, sz
        .irp n,1,2,3,4,5,6,7,8
        .globl \op\()_\sz\()_i\n
\op\()_\sz\()_i\n:
        \op\().\sz #\n,%d0
        .endr
        .endm

        .macro reg op, sz
        .globl \op\()_\sz\()_r
\op\()_\sz\()_r:
        \op\().\sz %d1,%d0
        .endm

        .macro mem op
        .globl \op\()_m
\op\()_m:
        \op\().w (%a0)
        .endm

        .irp op,asl,asr,lsl,lsr,rol,ror,roxl,roxr
        .irp sz,b,w,l
        imm \op, \sz
        reg \op, \sz
        .endr
        mem \op
        .endr

| The count register is the destination itself.
        .globl asl_l_d0d0
asl_l_d0d0:
        asl.l %d0,%d0
        .globl rol_b_d0d0
rol_b_d0d0:
        rol.b %d0,%d0

| Memory addressing modes.
        .globl mode_ind
mode_ind:
        lsl.w (%a0)
        .globl mode_postinc
mode_postinc:
        lsl.w (%a0)+
        .globl mode_predec
mode_predec:
        lsl.w -(%a0)
        .globl mode_disp
mode_disp:
        lsl.w 6(%a0)
        .globl mode_index
mode_index:
        lsl.w -2(%a0,%d1.w)
        .globl mode_absw
mode_absw:
        lsl.w (0x3000).w
        .globl mode_absl
mode_absl:
        lsl.w (0x12000).l
        .globl mode_predec_a7
mode_predec_a7:
        asr.w -(%a7)
        .globl mode_postinc_a7
mode_postinc_a7:
        roxr.w (%a7)+

| Opcodes with bits 7-6 = 3 that have no handler.
        .globl bad_dn
bad_dn:
        .word 0xE3C0            | ASL mode Dn
        .globl bad_an
bad_an:
        .word 0xE6C9            | ROR mode An
        .globl bad_pcdisp
bad_pcdisp:
        .word 0xE0FA, 0x0000    | ASR (d16,PC)
        .globl bad_pcindex
bad_pcindex:
        .word 0xE7FB, 0x0000    | ROL (d8,PC,Xn)
        .globl bad_imm
bad_imm:
        .word 0xE2FC, 0x0000    | LSR #imm
        .globl bad_bit11
bad_bit11:
        .word 0xE8C0            | bit 11 set
        .globl bad_bit11_mem
bad_bit11_mem:
        .word 0xEFD0            | bit 11 set, mode (A0)
        .globl prog_end
prog_end:
        nop
