| Programs for the host-interface, bus and interrupt tests (linked at $1000).
| Device regions used by the tests: $FF8800-$FF88FF (word/byte device), $FFFA00-$FFFA2F.
        .text
        .globl high_byte_addresses
high_byte_addresses:            | A0 with bits 24-31 set: every size read and written
        move.b  1(%a0),%d0
        move.w  2(%a0),%d1
        move.l  4(%a0),%d2
        move.b  %d3,9(%a0)
        move.w  %d4,10(%a0)
        move.l  %d5,12(%a0)
        nop

        .globl read_dev_twice
read_dev_twice:                 | three instructions touching the device, then NOPs
        move.w  0xFF8800,%d0
        move.w  0xFF8800,%d1
        move.w  0xFF8800,%d2
        .rept 300
        nop
        .endr

        .globl long_read_dev
long_read_dev:
        move.l  (%a0),%d0
        nop
        nop

        .globl long_write_dev
long_write_dev:
        move.l  %d0,(%a0)
        nop

        .globl post_inc_long
post_inc_long:
        move.l  %d0,(%a0)+
        move.l  (%a1),%d1
        nop

        .globl byte_read
byte_read:
        move.b  (%a0),%d0
        nop

        .globl src_ext
src_ext:
        move.w  0x12(%a0),0xFF8800   | GetPC at the source read: past the source's word
        nop
        .globl src_ext_dst
src_ext_dst:
        move.w  %d0,0xFF8800
        .globl after_dst
after_dst:
        nop

        .globl jmp_far
jmp_far:
        jmp     0x400000
        .globl run_off_end
run_off_end:
        nop
        nop

        .globl reset_here
reset_here:
        nop
        .globl reset_insn
reset_insn:
        reset
        nop

        .globl trace_on
trace_on:
        move.w  #0xA700,%sr
        .globl traced
traced:
        nop
        .globl after_traced
after_traced:
        nop
        nop

        .globl stop_here
stop_here:
        stop    #0x2000
        .globl after_stop
after_stop:
        nop
        nop

        .globl user_move_sr
user_move_sr:
        move.w  #0x2700,%sr
        nop

        .globl trap_traced
trap_traced:
        trap    #3
        nop

        .globl rte_here
rte_here:
        rte

        .globl slow12
slow12:
        move.l  0x2000,%d0      | 16 cycles
        nop

        .globl throw_at
throw_at:
        move.w  #0x2715,%sr     | writes SR (and the CCR) inside the slice
        move.w  0xFF8800,%d0    | the device's handler raises an error here
        .globl throw_after
throw_after:
        nop

        .globl trace_from_dev
trace_from_dev:
        move.w  0xFF8800,%sr    | the device answers with T set and requests a masked interrupt
        nop
        .globl trace_from_dev_traced
trace_from_dev_traced:
        nop
        nop

        .globl byte_rw
byte_rw:
        move.b  (%a0),%d0
        move.b  %d1,(%a0)
        nop

        .globl rmw_write_dev
rmw_write_dev:                  | read-modify-writes whose writes reach a handler
        addq.w  #3,(%a0)+
        subq.b  #1,-(%a0)
        addi.w  #0x100,(%a1)
        addq.l  #2,0x3004
        nop

        .globl byte_ports
byte_ports:                     | byte writes to device ports, then NOPs
        move.b  %d1,(%a0)
        move.b  %d2,(%a1)
        move.b  %d3,(%a0)
        nop
        nop

