# One line per fuzz target: its name and the libraries it needs.
qev_fuzz_target(fatfs DEPS platform_fatfs)
qev_fuzz_target(ipc_channel DEPS sharehost_ipc)
qev_fuzz_target(host_records DEPS sharehost_ipc)
qev_fuzz_target(log_chunks DEPS sharehost_ipc)
qev_fuzz_target(capture_host_commands DEPS sharehost_host sharehost_host_scripted)
qev_fuzz_target(input_host_commands DEPS inputhost)
