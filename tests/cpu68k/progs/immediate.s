| Programs for the immediate instruction tests (linked at $1000): ORI, ANDI, SUBI, ADDI, EORI,
| CMPI on each destination form, and ORI/ANDI/EORI to CCR and SR.
        .text
        .macro lbl name
        .globl \name
\name:
        .endm

| One instruction per destination form (D1; A0 = $3000, D2 = $0001000C).
        .macro immforms op, sz, imm
        lbl \op\()_\sz\()_dn
        \op\().\sz #\imm,%d1
        lbl \op\()_\sz\()_ind
        \op\().\sz #\imm,(%a0)
        lbl \op\()_\sz\()_postinc
        \op\().\sz #\imm,(%a0)+
        lbl \op\()_\sz\()_predec
        \op\().\sz #\imm,-(%a0)
        lbl \op\()_\sz\()_disp
        \op\().\sz #\imm,8(%a0)
        lbl \op\()_\sz\()_index
        \op\().\sz #\imm,4(%a0,%d2.w)
        lbl \op\()_\sz\()_absw
        \op\().\sz #\imm,0x3020.w
        lbl \op\()_\sz\()_absl
        \op\().\sz #\imm,0x13000.l
        .endm

        .macro immsizes op
        immforms \op, b, 0x82
        immforms \op, w, 0x8002
        immforms \op, l, 0x80000002
        .endm

        immsizes ori
        immsizes andi
        immsizes subi
        immsizes addi
        immsizes eori
        immsizes cmpi

| Edge cases.
        lbl ori_b_highbyte
        .word 0x0000, 0xFF80            | ORI.B #$FF80,D0: only $80 counts
        lbl andi_b_0f
        andi.b #0x0F,%d0
        lbl cmpi_l_1
        cmpi.l #1,%d0
        lbl subi_l_1
        subi.l #1,%d0
        lbl addi_b_predec_a7
        addi.b #1,-(%a7)
        lbl addi_b_predec_a6
        addi.b #1,-(%a6)
        lbl addi_b_postinc_a7
        addi.b #1,(%a7)+
        lbl addi_w_dev
        addi.w #0x0101,0xF00010.l
        lbl cmpi_w_dev
        cmpi.w #0x0101,0xF00010.l
        lbl eori_l_dev
        eori.l #0xFFFF0000,0xF00010.l

| To CCR.
        lbl andi_ccr_00
        andi.b #0x00,%ccr
        lbl ori_ccr_ff
        ori.b #0xFF,%ccr
        lbl eori_ccr_1f
        eori.b #0x1F,%ccr
        lbl ori_ccr_highbyte
        .word 0x003C, 0xFF01            | ORI #$FF01,CCR: only the low byte counts

| To SR.
        lbl andi_sr_00ff
        andi.w #0x00FF,%sr
        lbl eori_sr_2000
        eori.w #0x2000,%sr
        lbl ori_sr_0700
        ori.w #0x0700,%sr
        lbl ori_sr_ffff
        ori.w #0xFFFF,%sr
        lbl sr_end
        nop

| SR writes followed by a NOP: trace set by ORI, mask lowered by ANDI and EORI.
        lbl trace_ori
        ori.w #0x8000,%sr
        nop
        lbl trace_ori_next
        nop
        lbl unmask_andi
        andi.w #0xF8FF,%sr
        lbl unmask_andi_next
        nop
        lbl unmask_eori
        eori.w #0x0400,%sr
        lbl unmask_eori_next
        nop
