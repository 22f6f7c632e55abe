| Programs for the core frame tests (linked at $1000).
        .text
        .globl nops
nops:
        .rept 64
        nop
        .endr
nops_end:
        .globl illegal_at
illegal_at:
        illegal
        .globl linea_at
linea_at:
        .word 0xA123
        .globl linef_at
linef_at:
        .word 0xF123
        .globl moveq_at
moveq_at:
        moveq #-1,%d3
        moveq #0,%d4
        moveq #127,%d5
        .globl moveq_end
moveq_end:
        nop
