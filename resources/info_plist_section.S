/* The property list as its own allocated, read-only section. */
	.section .info_plist,"a",@progbits
	.incbin "Info.plist"
	.section .note.GNU-stack,"",@progbits
