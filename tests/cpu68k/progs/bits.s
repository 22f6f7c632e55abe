| Programs for the bit instruction and MOVEP tests (linked at $1000).
        .text
        .macro lbl name
        .globl \name
\name:
        .endm

| One instruction per destination form (D1; A0 = $3000, D2 = $0001000C); the bit number is D3
| (dynamic) or #42 (static).
        .macro bitforms op, kind, src
        lbl \op\()_\kind\()_dn
        \op \src,%d1
        lbl \op\()_\kind\()_ind
        \op \src,(%a0)
        lbl \op\()_\kind\()_postinc
        \op \src,(%a0)+
        lbl \op\()_\kind\()_predec
        \op \src,-(%a0)
        lbl \op\()_\kind\()_disp
        \op \src,8(%a0)
        lbl \op\()_\kind\()_index
        \op \src,4(%a0,%d2.w)
        lbl \op\()_\kind\()_absw
        \op \src,0x3020.w
        lbl \op\()_\kind\()_absl
        \op \src,0x13000.l
        .endm

        bitforms btst, dyn, %d3
        bitforms bchg, dyn, %d3
        bitforms bclr, dyn, %d3
        bitforms bset, dyn, %d3
        bitforms btst, st, #42
        bitforms bchg, st, #42
        bitforms bclr, st, #42
        bitforms bset, st, #42

| BTST's PC-relative and immediate forms; the byte tested is $5A.
        lbl btst_dyn_pcdisp
        btst %d3,(pcbyte,%pc)
        lbl btst_dyn_pcindex
        btst %d3,(pcbyte-12,%pc,%d2.w)
        lbl btst_dyn_imm
        btst %d3,#0x5A
        lbl btst_st_pcdisp
        btst #42,(pcbyte,%pc)
        lbl btst_st_pcindex
        btst #42,(pcbyte-12,%pc,%d2.w)
        lbl btst_st_imm
        .word 0x083C, 42, 0x005A        | BTST #42,#$5A
pcbyte: .byte 0x5A, 0

| Edge cases.
        lbl bset_dyn_predec_a7
        bset %d3,-(%a7)
        lbl btst_dyn_postinc_a7
        btst %d3,(%a7)+
        lbl bset_dyn_dev
        bset %d3,0xF00011.l
        lbl btst_dyn_dev
        btst %d3,0xF00011.l

| MOVEP (A0 = $F00010: the device).
        lbl movep_w_to_mem
        movep.w %d0,-4(%a0)
        lbl movep_l_to_mem
        movep.l %d0,0(%a0)
        lbl movep_w_to_reg
        movep.w 1(%a0),%d1
        lbl movep_l_to_reg
        movep.l -3(%a0),%d1
