/* The reading program runs where the loader runs: uploaded to 0x00200B40, started at its
   first byte. */
ENTRY(_start)
SECTIONS
{
    . = 0x00200B40;
    .text : { *(.text) }
    /DISCARD/ : { *(*) }
}
