// The NTLM mechanism (gss-ntlmssp) never frees some of its OpenSSL digests and credential
// records; those leaks are the mechanism's, not ours. Full stacks (not the fast unwinder, which
// stops inside libcrypto) let the suppression see the mechanism's frames.
extern "C" const char* __lsan_default_suppressions() { return "leak:gssntlmssp.so\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
