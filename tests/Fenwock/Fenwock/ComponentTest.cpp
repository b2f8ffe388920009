// The component as a host meets it: through the library file and its exports alone.
#include <gtest/gtest.h>

#include "FrontFixture.h"
#include "Objects/Objects.h"
#include "Platform/Process.h"

namespace fenwock::test {
namespace {

using CanUnloadFunc = int32_t (*)();

class ComponentTest : public ::testing::Test {
 protected:
  platform::Library m_library = platform::Library::Load(u"Fenwock.dll");
  QXCreateObjectFunc m_pfnCreate = m_library.Find<QXCreateObjectFunc>("QXCreateObject");
  CanUnloadFunc m_pfnCanUnload = m_library.Find<CanUnloadFunc>("QXCanUnloadNow");
};

TEST_F(ComponentTest, RefusesWrongRequestsAndLeavesTheOutPointer) {
  ASSERT_TRUE(m_pfnCreate && m_pfnCanUnload);
  auto* const pUntouched = reinterpret_cast<IQxCreator*>(0x1234);
  IQxCreator* pCreator = pUntouched;
  EXPECT_EQ(KindOf(m_pfnCreate(0x10001, IFenwock::kClassId, &pCreator)), Kind::Unavailable);
  EXPECT_EQ(KindOf(m_pfnCreate(0x10000, 0xF3000, &pCreator)), Kind::NotSupported);
  EXPECT_EQ(pCreator, pUntouched);
  EXPECT_EQ(KindOf(m_pfnCreate(0x10000, IFenwock::kClassId, nullptr)), Kind::InvalidArgument);
}

TEST_F(ComponentTest, CountsEveryReferenceUntilTheLastIsGone) {
  IQxCreator* pFirst = nullptr;
  IQxCreator* pSecond = nullptr;
  ASSERT_EQ(m_pfnCreate(0x10000, IFenwock::kClassId, &pFirst), kOk);
  ASSERT_EQ(m_pfnCreate(0x10000, IFenwock::kClassId, &pSecond), kOk);
  EXPECT_EQ(pFirst, pSecond);
  EXPECT_EQ(pFirst->GetClassId(), 0xF2000u);

  void* pOther = nullptr;
  EXPECT_EQ(KindOf(pFirst->QueryInterface(1, &pOther)), Kind::NotSupported);
  EXPECT_EQ(KindOf(pFirst->QueryInterface(1, nullptr)), Kind::NoOutPointer);

  pSecond->AddRef();  // CreateThrough takes this reference over
  CQxInterfaceHolder<IFenwock> spFenwock = CreateThrough<IFenwock>(pSecond);
  ASSERT_NE(spFenwock, nullptr);
  EXPECT_EQ(KindOf(spFenwock->QueryInterface(1, &pOther)), Kind::NotSupported);

  pFirst->Release();
  EXPECT_EQ(m_pfnCanUnload(), 0);
  pSecond->Release();
  EXPECT_EQ(m_pfnCanUnload(), 0);
  spFenwock.reset();
  EXPECT_EQ(m_pfnCanUnload(), 1);
}

TEST_F(ComponentTest, ExportsTheSessionUserEntriesAndTheCompressionApi) {
  EXPECT_NE(m_library.Find<void (*)()>("DirHelper_RenameW"), nullptr);
  EXPECT_NE(m_library.Find<void (*)()>("DirHelper_DeleteW"), nullptr);
  using VersionFunc = unsigned (*)();
  const auto pfnVersion = m_library.Find<VersionFunc>("ZSTD_versionNumber");
  ASSERT_NE(pfnVersion, nullptr);
  EXPECT_GE(pfnVersion(), 10500u);
  // The library's own code stays inside it.
  EXPECT_EQ(m_library.Find<void (*)()>("_ZN7fenwock13GetWextalLogEv"), nullptr);
}

using InitTest = FrontTest;

TEST_F(InitTest, NeedsAFolderInTheImagePathAndACompleteCallBack) {
  QX_FENWOCK_PARAM param{};
  param.nImageKind = ImageKind::File;
  ASSERT_TRUE(param.szImgPath.Assign(u"bare.tvd"));
  EXPECT_EQ(KindOf(m_spFenwock->Init(&param)), Kind::General);
  EXPECT_EQ(KindOf(m_spFenwock->Init(nullptr)), Kind::InvalidArgument);

  Start(ImageKind::File);
  const _tagSenderInfo sender{};
  EXPECT_EQ(KindOf(m_spFenwock->SetCallBack(
                [](const _tagHostMessage*, uint32_t, _tagHostReply*, uint32_t, void*) { return 0; },
                nullptr, &sender)),
            Kind::InvalidArgument);
}

}  // namespace
}  // namespace fenwock::test
