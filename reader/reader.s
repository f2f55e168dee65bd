@ The reading program: uploaded into the calculator's RAM at 0x00200B40 and started with the
@ monitor's go command, exactly as the flash loader is. It reads the flash through its memory
@ range and speaks on the serial port the host is connected to; it never writes a flash
@ register, so it can change nothing in the flash.
@
@ On the line:
@   program -> host  'R' once, when it starts.
@   host -> program  one command at a time, each a letter:
@     'F'          the whole flash: 512 frames, each a page's 256 bytes and their CRC-32.
@     'P' lo hi    one frame again: the page lo + 256 * hi (0 to 511).
@     'S'          the CRC-32 of every page (512 words), then the CRC-32 of those 2048 bytes.
@     'E'          the end: the program asks for the device reset and says nothing more.
@   The first byte of the monitor's wake-up (0x80) ends it the same way: a host that went away
@   without its 'E' finds the monitor again with its next handshake. Any other byte is not a
@   command and is passed over. While it sends pages or sums, the program looks between two
@   pages for an 'E' (or 0x80) and ends at once; other bytes there are lost. Every word goes least significant
@   byte first. The CRC-32 is the usual one (reflected polynomial 0xEDB88320, initial value and
@   final XOR 0xFFFFFFFF).
@
@ Like the loader it needs no RAM beyond its own code (no stack, every value in a register;
@ send and crc call nothing) and polls the serial port without interrupts or timers. It fits
@ the three XModem blocks the loader takes (384 bytes).
@
@ Registers:
@   r0  the byte being sent or received        r6  bytes left
@   r1  the CRC being added to                 r7  the page's sum, as it goes out
@   r3  1: the page's bytes go out; 0: sums    r8  the CRC of the sums sent
@   r4  the flash address read next            r9  bits left of a byte's CRC step
@   r5  pages left                             r10 the serial port's status register
@   lr  the return of send and crc             r11 the CRC's polynomial; r12 scratch

        .syntax unified
        .arch   armv4t
        .text
        .global _start

        .equ    SERIAL_STATUS, 0xFFFFF214       @ receive register at +4, transmit at +8
        .equ    RECEIVED, 1 << 0                @ status: a received byte is waiting
        .equ    TRANSMIT_READY, 1 << 1          @ status: the transmitter takes a byte
        .equ    RESET_CONTROL, 0xFFFFFD00
        .equ    RESET_REQUEST, 0xA500000D       @ key 0xA5, the processor and its peripherals
        .equ    FLASH, 0x00100000
        .equ    PAGES, 512
        .equ    PAGE_SIZE, 256
        .equ    POLYNOMIAL, 0xEDB88320
        .equ    WAKE, 0x80                      @ the first byte of the monitor's wake-up


@ Waits for a received byte and puts it into \reg.
        .macro  RECEIVE reg
1:      ldr     r12, [r10]
        tst     r12, #RECEIVED
        beq     1b
        ldr     \reg, [r10, #4]            @ bits 8-31 read as zero, as the loader relies on
        .endm


_start:
        @ As the loader begins: BX LR and BX PC in Thumb state; entered in ARM state these
        @ two halfwords are one conditional instruction that does not execute.
        .short  0x4770, 0x4778

        ldr     r10, =SERIAL_STATUS
        ldr     r11, =POLYNOMIAL
        mov     r0, #'R'
        bl      send

command:
        RECEIVE r0
        mov     r4, #FLASH
        mov     r5, #PAGES
        cmp     r0, #'F'
        moveq   r3, #1
        beq     pages
        cmp     r0, #'S'
        moveq   r3, #0
        mvneq   r8, #0
        beq     pages
        cmp     r0, #'P'
        beq     page_again
        cmp     r0, #'E'
        cmpne   r0, #WAKE
        bne     command

        @ The end: the reset the loader asks for when it is done, and nothing after it.
finish: ldr     r0, =RESET_CONTROL
        ldr     r1, =RESET_REQUEST
        str     r1, [r0]
halt:   b       halt

page_again:
        RECEIVE r4
        RECEIVE r0
        and     r0, r0, #1                      @ pages 0 to 511
        orr     r4, r4, r0, lsl #8
        mov     r4, r4, lsl #8
        add     r4, r4, #FLASH
        mov     r5, #1
        mov     r3, #1

@ r5 pages from r4 on: each page's bytes when r3 is 1, then its CRC-32.
pages:
        mvn     r1, #0
        mov     r6, #PAGE_SIZE
page_byte:
        ldrb    r0, [r4], #1
        cmp     r3, #0
        blne    send
        bl      crc
        subs    r6, r6, #1
        bne     page_byte
        mvn     r7, r1
        mov     r6, #4
sum_byte:
        and     r0, r7, #0xFF
        bl      send
        mov     r1, r8
        bl      crc
        mov     r8, r1
        mov     r7, r7, lsr #8
        subs    r6, r6, #1
        bne     sum_byte
        @ Between two pages the host may end it all: an 'E' waiting is taken at once, so that a
        @ host that stops need not wait for the rest of the stream.
        ldr     r12, [r10]
        tst     r12, #RECEIVED
        beq     1f
        ldr     r0, [r10, #4]
        cmp     r0, #'E'
        cmpne   r0, #WAKE
        beq     finish
1:      subs    r5, r5, #1
        bne     pages
        cmp     r3, #0
        bne     command

        @ After the sums, their own CRC-32, so that the host can tell a sum hurt on the line.
        mvn     r7, r8
        mov     r6, #4
1:      and     r0, r7, #0xFF
        bl      send
        mov     r7, r7, lsr #8
        subs    r6, r6, #1
        bne     1b
        b       command

@ Sends the byte in r0 once the transmitter takes it.
send:   ldr     r12, [r10]
        tst     r12, #TRANSMIT_READY
        beq     send
        str     r0, [r10, #8]
        mov     pc, lr

@ Adds the byte in r0 to the CRC in r1.
crc:    eor     r1, r1, r0
        mov     r9, #8
1:      movs    r1, r1, lsr #1
        eorcs   r1, r1, r11
        subs    r9, r9, #1
        bne     1b
        mov     pc, lr

        .ltorg
