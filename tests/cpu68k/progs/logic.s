| OR and AND in every valid form (linked at $1000). For each operation and size:
|   <op>_<sz>_src0..10: <op> ea,%d0 with ea = %d1, (%a0), (%a0)+, -(%a0), 8(%a0), 4(%a0,%d2.w),
|                       (0x3000).w, (0x3000).l, d16(pc), d8(pc,%d2.w) (both at <op>_<sz>_pcd),
|                       #imm (the immediate follows the opcode; a test may patch it)
|   <op>_<sz>_dst0..6:  <op> %d0,ea with ea = (%a0), (%a0)+, -(%a0), 8(%a0), 4(%a0,%d2.w),
|                       (0x3000).w, (0x3000).l
| The assembler turns "or #imm" into ORI, so the #imm forms are spelled as words.
        .text

        .macro forms op, sz, immop
\op\()_\sz\()_src0:     \op\().\sz %d1,%d0
\op\()_\sz\()_src1:     \op\().\sz (%a0),%d0
\op\()_\sz\()_src2:     \op\().\sz (%a0)+,%d0
\op\()_\sz\()_src3:     \op\().\sz -(%a0),%d0
\op\()_\sz\()_src4:     \op\().\sz 8(%a0),%d0
\op\()_\sz\()_src5:     \op\().\sz 4(%a0,%d2.w),%d0
\op\()_\sz\()_src6:     \op\().\sz (0x3000).w,%d0
\op\()_\sz\()_src7:     \op\().\sz (0x3000).l,%d0
\op\()_\sz\()_src8:     \op\().\sz \op\()_\sz\()_pcd(%pc),%d0
\op\()_\sz\()_src9:     \op\().\sz \op\()_\sz\()_pcd+4(%pc,%d2.w),%d0
\op\()_\sz\()_src10:    .word \immop
        .ifc \sz,l
        .long 0
        .else
        .word 0
        .endif
\op\()_\sz\()_dst0:     \op\().\sz %d0,(%a0)
\op\()_\sz\()_dst1:     \op\().\sz %d0,(%a0)+
\op\()_\sz\()_dst2:     \op\().\sz %d0,-(%a0)
\op\()_\sz\()_dst3:     \op\().\sz %d0,8(%a0)
\op\()_\sz\()_dst4:     \op\().\sz %d0,4(%a0,%d2.w)
\op\()_\sz\()_dst5:     \op\().\sz %d0,(0x3000).w
\op\()_\sz\()_dst6:     \op\().\sz %d0,(0x3000).l
        nop
        .balign 4
\op\()_\sz\()_pcd:      .long 0
        .endm

        forms or, b, 0x803C
        forms or, w, 0x807C
        forms or, l, 0x80BC
        forms and, b, 0xC03C
        forms and, w, 0xC07C
        forms and, l, 0xC0BC

| Byte steps on A7.
or_b_a7inc:     or.b (%a7)+,%d0
and_b_a7dec:    and.b -(%a7),%d1
or_b_to_a7inc:  or.b %d0,(%a7)+
and_b_to_a7dec: and.b %d0,-(%a7)
        nop

| Opcode words that lines 8 and C give to no instruction (followed by room for extension words).
illegal_at:     .word 0, 0, 0, 0
