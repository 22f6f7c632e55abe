| MULU, MULS, DIVU and DIVS in every source mode (linked at $1000). For each instruction:
|   <op>_src0..10: <op>.w ea,%d0 with ea = %d1, (%a0), (%a0)+, -(%a0), 8(%a0), 4(%a0,%d2.w),
|                  (0x3000).w, (0x3000).l, d16(pc), d8(pc,%d2.w) (both at <op>_pcd), #imm (the
|                  immediate word follows the opcode; a test may patch it)
        .text

        .macro forms op
\op\()_src0:    \op\().w %d1,%d0
\op\()_src1:    \op\().w (%a0),%d0
\op\()_src2:    \op\().w (%a0)+,%d0
\op\()_src3:    \op\().w -(%a0),%d0
\op\()_src4:    \op\().w 8(%a0),%d0
\op\()_src5:    \op\().w 4(%a0,%d2.w),%d0
\op\()_src6:    \op\().w (0x3000).w,%d0
\op\()_src7:    \op\().w (0x3000).l,%d0
\op\()_src8:    \op\().w \op\()_pcd(%pc),%d0
\op\()_src9:    \op\().w \op\()_pcd+4(%pc,%d2.w),%d0
\op\()_src10:   \op\().w #0,%d0
        nop
        .balign 4
\op\()_pcd:     .long 0
        .endm

        forms mulu
        forms muls
        forms divu
        forms divs

| Other destination registers: the whole of Dn is the dividend, only its low word a factor.
divu_d7:        divu.w %d1,%d7
muls_d5:        muls.w %d1,%d5
        nop
