// Input-method contexts: one per window with its own modes, the test API reading and setting them
// as an input method would, and gets counted until released by the same window.
#include "recorder.h"

#include <gtest/gtest.h>
#include <win32/imm_test.h>

namespace qev::win32::testing {
namespace {

class ImmTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    imm::reset();
  }
  void TearDown() override {
    imm::reset();
    UserTest::TearDown();
  }
};

TEST_F(ImmTest, EachWindowKeepsItsOwnModesAcrossGetAndRelease) {
  HWND a = Make(), b = Make();
  imm::setModes(a, IME_CMODE_NATIVE | IME_CMODE_SOFTKBD, 0x8);
  HIMC ca = ImmGetContext(a);
  ASSERT_NE(ca, nullptr);
  EXPECT_EQ(ImmGetContext(a), ca);  // the same context on every get
  EXPECT_NE(ImmGetContext(b), ca);
  DWORD conv = 0, sent = 0;
  ASSERT_TRUE(ImmGetConversionStatus(ca, &conv, &sent));
  EXPECT_EQ(conv, DWORD{IME_CMODE_NATIVE | IME_CMODE_SOFTKBD});
  EXPECT_EQ(sent, 0x8u);
  // Clearing the soft-keyboard bit through the context reaches only that window.
  ASSERT_TRUE(ImmSetConversionStatus(ca, conv & ~DWORD{IME_CMODE_SOFTKBD}, sent));
  EXPECT_EQ(imm::conversionOf(a), DWORD{IME_CMODE_NATIVE});
  EXPECT_EQ(imm::sentenceOf(a), 0x8u);
  EXPECT_EQ(imm::conversionOf(b), 0u);
  EXPECT_EQ(imm::heldContexts(a), 2);
  EXPECT_EQ(imm::heldContexts(b), 1);
}

TEST_F(ImmTest, ReleaseMatchesOnlyTheOwnWindowsHeldContext) {
  HWND a = Make(), b = Make();
  HIMC ca = ImmGetContext(a);
  EXPECT_FALSE(ImmReleaseContext(b, ca));  // another window's context
  EXPECT_EQ(imm::heldContexts(a), 1);
  EXPECT_TRUE(ImmReleaseContext(a, ca));
  EXPECT_FALSE(ImmReleaseContext(a, ca));  // released twice
  EXPECT_EQ(imm::heldContexts(a), 0);
  EXPECT_FALSE(ImmReleaseContext(a, nullptr));
}

TEST_F(ImmTest, NoContextForANullOrDestroyedWindowAndNullContextsFail) {
  HWND a = MakeWindow();
  ASSERT_TRUE(DestroyWindow(a));
  EXPECT_EQ(ImmGetContext(nullptr), nullptr);
  EXPECT_EQ(ImmGetContext(a), nullptr);
  DWORD conv = 7;
  EXPECT_FALSE(ImmGetConversionStatus(nullptr, &conv, nullptr));
  EXPECT_EQ(conv, 7u);
  EXPECT_FALSE(ImmSetConversionStatus(nullptr, 0, 0));
}

TEST_F(ImmTest, ResetClearsModesAndHoldsButKeepsContextsValid) {
  HWND a = Make();
  HIMC ca = ImmGetContext(a);
  imm::setModes(a, IME_CMODE_SOFTKBD, 1);
  imm::reset();
  EXPECT_EQ(imm::conversionOf(a), 0u);
  EXPECT_EQ(imm::heldContexts(a), 0);
  EXPECT_TRUE(ImmSetConversionStatus(ca, IME_CMODE_SYMBOL, 0));
  EXPECT_EQ(imm::conversionOf(a), DWORD{IME_CMODE_SYMBOL});
}

}  // namespace
}  // namespace qev::win32::testing
