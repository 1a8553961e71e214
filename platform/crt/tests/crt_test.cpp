// Handlers are reached by a real pure virtual call and by a checked function's bad argument.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "crt_handlers.h"

// During construction the object's vtable is the base's, whose slot is the pure one. The call goes
// through a pointer the optimiser cannot follow, to classes other files could derive from (so no
// namespace of this file's own): it cannot resolve the call at compile time, and makes it through
// that slot as written. A call it could resolve would go to the one override it sees, or nowhere.
namespace crt_test {
struct PureBase {
  PureBase() {
    PureBase* volatile self = this;
    self->Pure();
  }
  virtual ~PureBase() = default;
  virtual void Pure() = 0;
};
struct Derived : PureBase {
  void Pure() override {}
};
}  // namespace crt_test

namespace {

using crt_test::Derived;

std::wstring g_function;
unsigned g_line = 0;

TEST(CrtDeathTest, PureVirtualCallReachesTheHandler) {
  EXPECT_EXIT(
      {
        _set_purecall_handler([] {
          std::fputs("pure handler", stderr);
          std::_Exit(7);
        });
        Derived d;
      },
      ::testing::ExitedWithCode(7), "pure handler");
  // Without a handler the process aborts.
  EXPECT_EXIT({ Derived d; }, ::testing::KilledBySignal(SIGABRT), "");
}

TEST(Crt, InvalidParameterHandler) {
  auto previous = _set_invalid_parameter_handler([](const wchar_t*, const wchar_t* fn, const wchar_t*, unsigned line,
                                                    uintptr_t) {
    g_function = fn ? fn : L"";
    g_line = line;
  });
  EXPECT_EQ(previous, nullptr);
  char buf[4];
  EXPECT_EQ(strcpy_s(buf, sizeof buf, "long text"), ERANGE);
  EXPECT_EQ(g_function, L"strcpy_s");
  EXPECT_GT(g_line, 0u);
  EXPECT_EQ(strcpy_s(buf, sizeof buf, "abc"), 0);
  EXPECT_STREQ(buf, "abc");
  g_function.clear();
  _invalid_parameter_noinfo();
  EXPECT_EQ(g_function, L"");
  EXPECT_NE(_set_invalid_parameter_handler(nullptr), nullptr);
  EXPECT_DEATH(strcpy_s(nullptr, 1, "x"), "");
}

}  // namespace
