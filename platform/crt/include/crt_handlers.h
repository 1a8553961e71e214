// C run-time stand-in: the pure-call and invalid-parameter handlers of the Windows run time.
//
// A call of a pure virtual function (the compiler's __cxa_pure_virtual, which this library
// provides ahead of the C++ run time) calls the pure-call handler; the checked functions below call
// the invalid-parameter handler with their expression, function, file and line. Without a handler,
// or when one returns, the process aborts as the Windows run time ends it.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma GCC visibility push(default)

typedef void (*_purecall_handler)(void);
typedef void (*_invalid_parameter_handler)(const wchar_t* expression, const wchar_t* function, const wchar_t* file,
                                           unsigned int line, uintptr_t reserved);

// Both answer the handler that was in place (null for the default).
_purecall_handler _set_purecall_handler(_purecall_handler handler);
_invalid_parameter_handler _set_invalid_parameter_handler(_invalid_parameter_handler handler);

// Reports an invalid argument to the handler.
void _invalid_parameter(const wchar_t* expression, const wchar_t* function, const wchar_t* file, unsigned int line,
                        uintptr_t reserved);
// The same without details (all null, line 0), as release builds of the run time report.
void _invalid_parameter_noinfo(void);

// Copies src into dest of destSize bytes; a null pointer or too small a buffer is an invalid
// argument (EINVAL or ERANGE when the handler returns, which the default never does).
int strcpy_s(char* dest, std::size_t destSize, const char* src);

#pragma GCC visibility pop
