// The library's own writing: the pipeline's two threads, the checksum worker, and new volumes
// within the storage's limits. Run under TSan as well.
#include <gtest/gtest.h>

#include <filesystem>

#include <fstream>
#include <map>
#include <random>

#include "ExchangeBackup/ImageProc/DataBackup.h"
#include "ExchangeBackup/ImageProc/ExchCheckSum.h"
#include "ExchangeBackup/ImageProc/ExchImageVolumeMgr.h"
#include "Platform/Console.h"
#include "crypto/Crc.h"
#include "support/Machine/Scratch.h"

namespace fenwock::test {
namespace {

std::vector<uint8_t> Chunk(size_t nIndex) {
  std::vector<uint8_t> bytes(1000 + nIndex * 37 % 5000);
  std::mt19937 random(static_cast<uint32_t>(nIndex));
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = i % 3 == 0 ? static_cast<uint8_t>(random()) : static_cast<uint8_t>(i / 64);
  }
  return bytes;
}

TEST(ExchPipeline, EncodesAndWritesEveryChunkOnceInOrder) {
  CDataFactory codec;
  codec.SetMethod(1);
  ASSERT_EQ(codec.SetParam(2, u"key"), kOk);
  std::vector<std::vector<uint8_t>> written;
  CDataBackup pipeline(codec, [&](_tagDataIndexCheck& location, ConstBytes stored) {
    location.s64Offset = static_cast<int64_t>(written.size());
    written.emplace_back(stored.begin(), stored.end());
    return kOk;
  });
  constexpr size_t kCount = 300;  // more than the pool lends at once
  std::vector<_tagDataIndexCheck> locations(kCount);
  ASSERT_EQ(pipeline.Start(), kOk);
  for (size_t i = 0; i < kCount; ++i) ASSERT_EQ(pipeline.Push(locations[i], Chunk(i)), kOk);
  pipeline.Stop();
  ASSERT_EQ(written.size(), kCount);

  CDataFactory reader;
  ASSERT_EQ(reader.SetParam(2, u"key"), kOk);
  for (size_t i = 0; i < kCount; ++i) {
    const int64_t s64Offset = locations[i].s64Offset;  // a packed field binds to no reference
    ASSERT_EQ(s64Offset, static_cast<int64_t>(i));
    const std::vector<uint8_t> plain = Chunk(i);
    ConstBytes decoded;
    ASSERT_EQ(reader.Decode(written[i], locations[i].nStoredLength, 1,
                            static_cast<uint32_t>(plain.size()), decoded),
              kOk);
    EXPECT_TRUE(std::ranges::equal(decoded, plain));
  }
}

TEST(ExchPipeline, AFailedWriteStopsIt) {
  CDataFactory codec;
  int nWrites = 0;
  CDataBackup pipeline(codec, [&](_tagDataIndexCheck&, ConstBytes) {
    return ++nWrites == 3 ? MakeResult(Kind::WriteFailed) : kOk;
  });
  pipeline.Stop();  // never started: returns at once
  ASSERT_EQ(pipeline.Start(), kOk);
  std::vector<_tagDataIndexCheck> locations(50);
  Result pushed = kOk;
  for (size_t i = 0; i < locations.size() && !Failed(pushed); ++i) {
    pushed = pipeline.Push(locations[i], Chunk(i));
  }
  pipeline.Stop();
  EXPECT_EQ(KindOf(pipeline.Error()), Kind::WriteFailed);
  EXPECT_EQ(nWrites, 3);
  EXPECT_TRUE(Failed(pipeline.Push(locations[0], Chunk(0))));
}

TEST(ExchCheckSumWorker, SumsWhatWasFedForItsTargetOnly) {
  uint64_t u64Target = 0;
  uint64_t u64Other = 0;
  const std::vector<uint8_t> data = Chunk(5);
  ExchCheckSumWorker().Begin(&u64Target);
  ExchCheckSumWorker().Feed(ConstBytes(data).first(500));
  ExchCheckSumWorker().Feed(ConstBytes(data).subspan(500));
  EXPECT_FALSE(ExchCheckSumWorker().End(&u64Other).has_value());
  EXPECT_EQ(ExchCheckSumWorker().End(&u64Target), Crc64Of(data));
}

// A storage that puts new files into a folder and allows each 16 KiB.
struct FolderStorage {
  std::filesystem::path folder;
  int nFiles = 0;
  bool bEnded = false;

  static int32_t Answer(void* pUser, CallBackCode nCode, _tagCallBackData* pData) {
    auto& storage = *static_cast<FolderStorage*>(pUser);
    if (nCode != CallBackCode::NextFile) return 1;
    if (pData->nextFile.nFileCount == _tagCallBackData::NextFile::kEndOfWriting) {
      storage.bEnded = true;
      return 0;
    }
    pData->nextFile.nFileNo = 10 + storage.nFiles;
    pData->nextFile.s64MaxSize = 16384;
    const auto path = storage.folder / ("v" + std::to_string(storage.nFiles++) + ".tvd");
    return pData->nextFile.szPath.Assign(platform::FromNativePath(path.string())) ? 0 : 1;
  }
};

TEST(ExchWriter, StartsANewVolumeWhereTheFullOneEnds) {
  ScratchFolder folder;
  FolderStorage storage{std::filesystem::path(folder.Native())};
  {
    CExchImageVolumeMgr manager;
    ASSERT_EQ(manager.SetCallback({&FolderStorage::Answer, &storage}), kOk);
    _tagExchImageParam param{};
    param.nMediaType = 0;
    ASSERT_TRUE(param.szTaskName.Assign(u"Task"));
    StoreRef node;
    StoreRef dictionary;
    ASSERT_EQ(manager.Open(param, node, dictionary), kOk);
    for (size_t i = 0; i < 3; ++i) {
      _tagDataIndexCheck location{};
      ASSERT_EQ(manager.Pipeline().Push(location, std::vector<uint8_t>(7000, 1)), kOk);
      manager.Pipeline().Stop();
      ASSERT_EQ(manager.Pipeline().Start(), kOk);
    }
    manager.Pipeline().Stop();
    ASSERT_EQ(KindOf(manager.Pipeline().Error()), Kind::None);
    ASSERT_EQ(manager.Volumes().size(), 3U);  // two chunks of 7000 never fit one file of 16 KiB
    const _tagImgVolumeIndex& first = manager.Volumes()[0]->record;
    const _tagImgVolumeIndex& second = manager.Volumes()[1]->record;
    EXPECT_EQ(int64_t{first.s64Used}, 4224 + 7000);
    EXPECT_EQ(int64_t{second.s64StartOffset}, first.End());
    EXPECT_EQ(uint32_t{manager.Volumes()[2]->head.nFileNo}, 12U);
    EXPECT_NE(uint64_t{first.u64DataCrc}, 0U);
    ASSERT_EQ(manager.Close(true), kOk);
  }
  EXPECT_TRUE(storage.bEnded);
  EXPECT_EQ(std::filesystem::file_size(folder.Native(u"v0.tvd")), 12288U);
}

}  // namespace
}  // namespace fenwock::test
