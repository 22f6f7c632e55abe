| Probe program for the machine tests, placed where the machine loads an SNDH file's
| code: init routine at +0, play routine at +8 (and +6 for the MUS offset).
| The init routine records D0 and SR, then runs the case that D0 (the
| subsong) selects. Results go to the scratch area at $2E00-$2FFF, which the
| RAM image leaves free.
|
| $2F00 long  D0 at init          $2F04 word  SR at init
| $2F08 long  play calls          $2F0C long  done flag (case finished)
| $2F10 long  MUS-offset calls    $2F20..     case results
| $2E00..     GEMDOS call list: {fn.w, p.l} entries, ended by fn = 0;
|             each call's D0 goes to $2F40 + 4 * index.

        .equ    RES, 0x2F00
        .equ    CALLS, 0x2E00

        .text
        .globl  _start
_start:
        bra.w   init                    | +0 init
        rts                             | +4 exit
        bra.s   mus_play                | +6 play routine of a MUS file
        bra.w   play                    | +8 play routine of an SNDH file

mus_play:
        addq.l  #1,RES+0x10
        rts

| Play: counts its calls and writes the low 4 bits of the count to R8 and
| the low byte to R0 through the sound-chip port.
play:
        addq.l  #1,RES+0x08
        move.l  RES+0x08,%d0
        move.b  #8,0xFF8800
        move.b  %d0,%d1
        andi.b  #15,%d1
        move.b  %d1,0xFF8802
        move.b  #0,0xFF8800
        move.b  %d0,0xFF8802
        rts

init:
        move.l  %d0,RES
        move.w  %sr,RES+4
        cmpi.l  #11,%d0
        bhi.s   done
        add.w   %d0,%d0
        add.w   %d0,%d0
        lea     cases(%pc),%a0
        move.l  -4(%a0,%d0.w),%a0
        jmp     (%a0)

cases:
        .long   done                    | 1: return at once
        .long   spin                    | 2: never return, interrupts masked
        .long   probe                   | 3: memory-map probes
        .long   gemdos                  | 4: GEMDOS calls in supervisor mode
        .long   fault                   | 5: jump outside RAM
        .long   semaphore               | 6: set the VBL semaphore
        .long   ymport                  | 7: sound-chip port accesses
        .long   usergemdos              | 8: GEMDOS calls from user mode
        .long   reset                   | 9: RESET instruction
        .long   nullvector              | 10: timer A interrupt through a vector of 0
        .long   farvector               | 11: TRAP #2 through a vector outside RAM

done:
        move.l  #1,RES+0x0C
        rts

spin:
        move.w  #0x2700,%sr
1:      bra.s   1b

| $2F20: byte read of $FF8901 (DMA control on an STE, unmapped on an ST)
| $2F21: byte read of $FFFA01 (GPIP), $2F22: byte read of $FF8800 after
| selecting R7. Then a byte write to $FFFF01 with $11FC set (reaches the
| trap port) and a word write to $FFFF00 (unmapped).
probe:
        move.b  0xFF8901,RES+0x20
        move.b  #7,0xFF8800
        move.b  #0x2D,0xFF8802
        move.b  0xFF8800,RES+0x22
        move.l  #0x2E00,0x11FC          | a fake supervisor frame at $2E00
        move.w  #0x2700,0x2E00          | with a Sversion call above it
        move.w  #0x0030,0x2E06
        move.b  #1,0xFFFF01
        move.l  0x11FC,RES+0x24
        move.l  #0x2E00,0x11FC
        move.w  #1,0xFFFF00
        move.l  0x11FC,RES+0x28
        clr.l   0x11FC
        bra     done

| Runs the call list at $2E00 through TRAP #1.
run_calls:
        lea     CALLS,%a3
        lea     RES+0x40,%a4
1:      move.w  (%a3)+,%d3
        beq.s   2f
        move.l  (%a3)+,-(%sp)
        move.w  %d3,-(%sp)
        trap    #1
        addq.l  #6,%sp
        move.l  %d0,(%a4)+
        bra.s   1b
2:      rts

gemdos:
        bsr.s   run_calls
        bra     done

usergemdos:
        lea     0x2D00,%a0
        move.l  %a0,%usp
        move.w  #0x0000,%sr             | user mode, mask 0
        bsr.s   run_calls
        move.l  #1,RES+0x0C
3:      bra.s   3b

fault:
        jmp     0x500000

reset:
        reset

| Timer A (prescaler 4, count 1) with its interrupt on and its vector 0.
nullvector:
        clr.l   0x134
        move.b  #1,0xFFFA1F
        move.b  #1,0xFFFA19
        bset    #5,0xFFFA07
        bset    #5,0xFFFA13
        move.w  #0x2000,%sr
1:      bra.s   1b

farvector:
        move.l  #0x500000,0x88
        trap    #2
        bra     done

semaphore:
        move.w  #1,0x452
        bra     done

| Sound-chip port: select and write R7 through $FF8804/$FF8806, R1 through
| $FF88FC/$FF88FE, select R8 with a word write of $0800 then write $0A
| through $FF8802; a long write of $09000F00 selects R9 and writes $0F.
| $2F20: word read of $FF8800 with R1 selected; $2F22: byte read of $FF8802.
ymport:
        move.b  #7,0xFF8804
        move.b  #0x3F,0xFF8806
        move.b  #1,0xFF88FC
        move.b  #0x1E,0xFF88FE
        move.w  0xFF8800,RES+0x20
        move.b  0xFF8802,RES+0x22
        move.w  #0x0800,0xFF8800
        move.b  #0x0A,0xFF8802
        move.l  #0x09000F00,0xFF8800
        bra     done
