| Programs for the program-control and system instruction tests (linked at $1000).
| Each test instruction has a global label; the tests set the registers, run from the label and
| check the state after one instruction (or a short run).
        .text
        .macro lbl name
        .globl \name
\name:
        .endm

| MOVE from SR to each destination form (A0 = $3000, D2 = $0001000C).
        lbl fromsr_dn
        move.w %sr,%d1
        lbl fromsr_ind
        move.w %sr,(%a0)
        lbl fromsr_postinc
        move.w %sr,(%a0)+
        lbl fromsr_predec
        move.w %sr,-(%a0)
        lbl fromsr_disp
        move.w %sr,8(%a0)
        lbl fromsr_index
        move.w %sr,4(%a0,%d2.w)
        lbl fromsr_absw
        move.w %sr,0x3020.w
        lbl fromsr_absl
        move.w %sr,0xF00010.l
        lbl fromsr_user
        move.w %sr,-(%a7)

| MOVE to CCR and MOVE to SR from each source form. The source word is $2AFB everywhere the
| fixture puts it: D1, $3000, $2FFE, $3008, $3010, $3020, $13000 and the word after the forms.
        .macro srcforms name, dst
        lbl \name\()_dn
        move.w %d1,\dst
        lbl \name\()_ind
        move.w (%a0),\dst
        lbl \name\()_postinc
        move.w (%a0)+,\dst
        lbl \name\()_predec
        move.w -(%a0),\dst
        lbl \name\()_disp
        move.w 8(%a0),\dst
        lbl \name\()_index
        move.w 4(%a0,%d2.w),\dst
        lbl \name\()_absw
        move.w 0x3020.w,\dst
        lbl \name\()_absl
        move.w 0x13000.l,\dst
        lbl \name\()_pcdisp
        move.w (\name\()_src,%pc),\dst
        lbl \name\()_pcindex
        move.w (\name\()_src-12,%pc,%d2.w),\dst
        lbl \name\()_imm
        move.w #0x2AFB,\dst
        lbl \name\()_src
        .word 0x2AFB
        .endm

        srcforms toccr, %ccr
        srcforms tosr, %sr

| Mode switches through MOVE to SR.
        lbl tosr_user
        move.w #0x0000,%sr
        lbl tosr_user_pop
        move.w (%a7)+,%sr
        lbl tosr_all
        move.w #0xFFFF,%sr

| Privileged instructions (run in user mode).
        lbl priv_tosr
        move.w #0x2700,%sr
        lbl priv_tosr_postinc
        move.w (%a0)+,%sr
        lbl priv_tousp
        move.l %a0,%usp
        lbl priv_fromusp
        move.l %usp,%a0
        lbl priv_reset
        reset
        lbl priv_stop
        stop #0x2000
        lbl priv_rte
        rte

| Returns. The fixture builds the frames.
        lbl rte_at
        rte
        lbl rtr_at
        rtr
        lbl rts_at
        rts

| JSR and JMP to each control form (A0 = $3000, D2 = $0001000C).
        .macro jumpforms op
        lbl \op\()_ind
        \op (%a0)
        lbl \op\()_disp
        \op 8(%a0)
        lbl \op\()_index
        \op 4(%a0,%d2.w)
        lbl \op\()_absw
        \op 0x3020.w
        lbl \op\()_absl
        \op 0x13000.l
        lbl \op\()_pcdisp
        \op (jt,%pc)
        lbl \op\()_pcindex
        \op (jt-12,%pc,%d2.w)
        lbl \op\()_end
        .endm

        lbl jtarget
jt:     nop
        jumpforms jsr
        jumpforms jmp
        lbl jsr_short_neg
        jsr 0x8000.w
        lbl jsr_short_neg_end

| Frames.
        lbl link_a6
        link %a6,#-8
        lbl link_a7
        link %a7,#-8
        lbl unlk_a6
        unlk %a6
        lbl unlk_a7
        unlk %a7

| User stack pointer.
        lbl tousp
        move.l %a0,%usp
        lbl fromusp
        move.l %usp,%a1
        lbl fromusp_a7
        move.l %usp,%a7

| Traps.
        lbl trap0
        trap #0
        lbl trap15
        trap #15
        lbl trapv_at
        trapv
        lbl trapv_end

| STOP.
        lbl stop2000
        stop #0x2000
        lbl stop2000_end
        nop
        lbl stop2700
        stop #0x2700
        lbl stop2700_end
        nop
        nop

| RESET.
        lbl reset_at
        reset
        lbl reset_end
        nop

| SR writes that set T: the next instruction runs, then the trace exception is taken.
        lbl trace_tosr
        move.w #0xA700,%sr
        nop
        lbl trace_tosr_next
        nop
        lbl trace_rte
        rte
        lbl trace_rte_dest
        nop
        lbl trace_rte_next
        nop
| A write that clears T while the writing instruction itself is traced.
        lbl trace_clear
        move.w #0x2700,%sr
        lbl trace_clear_next
        nop

| SR writes that lower the mask below a pending interrupt.
        lbl unmask_tosr
        move.w #0x2300,%sr
        lbl unmask_tosr_next
        nop
        lbl unmask_rte
        rte
        lbl unmask_rte_dest
        nop
        nop
