# One line per fuzz target: its name and the libraries it needs.
qev_fuzz_target(fatfs DEPS platform_fatfs)
