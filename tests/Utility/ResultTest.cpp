#include <gtest/gtest.h>

#include "Interfaces/Result.h"

namespace fenwock {
namespace {

TEST(Results, CarryLineModuleAndKind) {
  const Result result = MakeResult(Kind::WrongPassword, Module::FileImage, {"f.cpp", 0x1A4});
  EXPECT_EQ(CodeOf(result), 0x1A438030U);
  EXPECT_EQ(KindOf(result), Kind::WrongPassword);
  EXPECT_EQ(ModuleOf(result), Module::FileImage);
  EXPECT_TRUE(Failed(result));
  EXPECT_FALSE(Failed(kOk));

  // Only the kind decides, so a code that differs in its line is the same failure.
  const Result here = MakeResult(Kind::BadImgList);
  const Result there = MakeResult(Kind::BadImgList);
  EXPECT_NE(here, there);
  EXPECT_EQ(KindOf(here), KindOf(there));
}

TEST(Results, AnyAnswerButZeroIsARefusal) {
  EXPECT_EQ(FromAnswer(0), kOk);
  EXPECT_EQ(FromAnswer(0x1234B), static_cast<Result>(0x1234B));  // a code is passed on as it is
  EXPECT_EQ(KindOf(FromAnswer(0x1000)), Kind::General);          // kind 0 would read as success
  EXPECT_EQ(KindOf(FromAnswer(-1)), Kind(0xFFF));
}

Result Twice(Result first, Result second, int& nSteps) {
  QX_TRY((++nSteps, first));
  QX_TRY((++nSteps, second));
  return kOk;
}

TEST(Results, TryReturnsTheFirstFailureAsItIs) {
  const Result failure = MakeResult(Kind::ReadFailed);
  int nSteps = 0;
  EXPECT_EQ(Twice(failure, kOk, nSteps), failure);
  EXPECT_EQ(nSteps, 1);
  EXPECT_EQ(Twice(kOk, failure, nSteps), failure);
  EXPECT_EQ(Twice(kOk, kOk, nSteps), kOk);
}

}  // namespace
}  // namespace fenwock
