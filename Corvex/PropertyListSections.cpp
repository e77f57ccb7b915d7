// The helper's launchd list and information list, carried in the executable as the sections
// "__launchd_plist" and "__info_plist" of its read-only, loaded segment, where the blessing reads them.
// The build generates both files; the assembler copies their bytes in unchanged.
__asm__(
    ".pushsection __launchd_plist,\"a\",@progbits\n"
    ".incbin \"" TARN_LAUNCHD_PLIST
    "\"\n"
    ".popsection\n"
    ".pushsection __info_plist,\"a\",@progbits\n"
    ".incbin \"" TARN_INFO_PLIST
    "\"\n"
    ".popsection\n");
