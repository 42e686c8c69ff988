/* The language module as a resource-only DLL: its resource section and nothing else. The
   default script would add the run-time's constructor list in a .text section, an export
   directory that names no export and an empty import table; none of them belongs in a module
   that holds data only. */
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .rsrc __image_base__ + (__section_alignment__ < 0x1000 ? . : __section_alignment__) : SUBALIGN(4)
  {
    KEEP (*(.rsrc))
    KEEP (*(.rsrc$*))
  }
  .reloc BLOCK(__section_alignment__) : { *(.reloc) }
  /DISCARD/ : { *(*) }
}
