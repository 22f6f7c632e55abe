| ABCD, SBCD and EXG (linked at $1000).
        .text
abcd_reg:       abcd %d0,%d1
sbcd_reg:       sbcd %d0,%d1
abcd_same:      abcd %d3,%d3
abcd_mem:       abcd -(%a0),-(%a1)
sbcd_mem:       sbcd -(%a0),-(%a1)
abcd_a7a7:      abcd -(%a7),-(%a7)
abcd_a0a0:      abcd -(%a0),-(%a0)
sbcd_a2a7:      sbcd -(%a2),-(%a7)
        nop

| Four-byte decimal addition and subtraction: (%a1) := (%a1) +/- (%a0) + X, %a0/%a1 past the end.
add4:
        abcd -(%a0),-(%a1)
        abcd -(%a0),-(%a1)
        abcd -(%a0),-(%a1)
        abcd -(%a0),-(%a1)
add4_end:
        nop
sub4:
        sbcd -(%a0),-(%a1)
        sbcd -(%a0),-(%a1)
        sbcd -(%a0),-(%a1)
        sbcd -(%a0),-(%a1)
sub4_end:
        nop

exg_dd:         exg %d0,%d1
exg_aa:         exg %a0,%a1
exg_da:         exg %d2,%a3
exg_d0a7:       exg %d0,%a7
exg_d3d3:       exg %d3,%d3
exg_a7a7:       exg %a7,%a7
exg_d7d0:       exg %d7,%d0
        nop
