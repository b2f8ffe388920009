// The exchange library on its own: the chunk codec, the file layer's retries, the stores, and the
// reading of chains that the tests' own writer made.
#include <gtest/gtest.h>

#include <filesystem>

#include <cstring>
#include <fstream>
#include <random>

#include "ExchangeBackup/ImageProc/DataFactory.h"
#include "ExchangeBackup/ImageProc/ExchImageVolumeMgr.h"
#include "Platform/Console.h"
#include "Platform/Posix/Machine.h"
#include "support/Exchange/ChainPaths.h"
#include "support/Exchange/ExchChain.h"
#include "support/Machine/Scratch.h"

namespace fenwock::test {
namespace {

std::vector<uint8_t> RandomBytes(size_t nLength, uint32_t nSeed) {
  std::mt19937 random(nSeed);
  std::vector<uint8_t> bytes(nLength);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

std::vector<uint8_t> Repetitive(size_t nLength) {
  std::vector<uint8_t> bytes(nLength);
  for (size_t i = 0; i < nLength; ++i)
    bytes[i] = static_cast<uint8_t>("ABCDEFGH"[i % 8] + i / 4096 % 3);
  return bytes;
}

TEST(ChunkCodec, EveryMethodAndKeyLengthRoundTrips) {
  for (const uint8_t nMethod : std::initializer_list<uint8_t>{0, 1, 3, 5, 6, 7, 8, 9}) {
    for (const uint8_t nLevel : std::initializer_list<uint8_t>{0, 1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << "method " << int{nMethod} << ", level " << int{nLevel});
      CDataFactory codec;
      codec.SetMethod(nMethod);
      ASSERT_EQ(codec.SetParam(nLevel, u"secret"), kOk);
      for (const std::vector<uint8_t>& plain : {Repetitive(kExchMaxChunk), RandomBytes(777, 3)}) {
        uint32_t nStored = 0;
        ConstBytes written;
        ASSERT_EQ(codec.Encode(plain, nStored, written), kOk);
        EXPECT_EQ(written.size(), codec.RoundToBlock(nStored));
        const bool bShrinks = nMethod != 0 && nMethod != 7 && plain.size() == kExchMaxChunk;
        EXPECT_EQ(nStored < plain.size(), bShrinks);
        const std::vector<uint8_t> stored(written.begin(), written.end());
        ConstBytes decoded;
        ASSERT_EQ(
            codec.Decode(stored, nStored, nMethod, static_cast<uint32_t>(plain.size()), decoded),
            kOk);
        EXPECT_TRUE(std::ranges::equal(decoded, plain));
      }
    }
  }
}

TEST(ChunkCodec, EnciphersEachChunkAsAChainOfItsOwn) {
  CDataFactory codec;
  ASSERT_EQ(codec.SetParam(1, u"secret"), kOk);
  const std::vector<uint8_t> one{42};
  uint32_t nStored = 0;
  ConstBytes written;
  ASSERT_EQ(codec.Encode(one, nStored, written), kOk);
  EXPECT_EQ(nStored, 1U);
  ASSERT_EQ(written.size(), 16U);
  const std::vector<uint8_t> first(written.begin(), written.end());
  ASSERT_EQ(codec.Encode(one, nStored, written), kOk);
  EXPECT_TRUE(std::ranges::equal(written, first));
  EXPECT_EQ(KindOf(codec.SetParam(1, u"")), Kind::InvalidArgument);
}

TEST(ChunkCodec, RefusesALengthThatTheDataDoesNotDecodeTo) {
  CDataFactory codec;
  codec.SetMethod(1);
  const std::vector<uint8_t> plain = Repetitive(70000);
  uint32_t nStored = 0;
  ConstBytes written;
  ASSERT_EQ(codec.Encode(plain, nStored, written), kOk);
  ASSERT_LT(nStored, plain.size());
  EXPECT_EQ(written[0] >> 5, 1);  // level 2 above 65535 bytes
  const std::vector<uint8_t> stored(written.begin(), written.end());
  ConstBytes decoded;
  EXPECT_EQ(KindOf(codec.Decode(stored, nStored, 1, 69999, decoded)), Kind::InvalidData);
}

TEST(ExchStores, AppendAtTheEndAndKeepTheirFileOnASecondInit) {
  CAttDICMgr store;
  ASSERT_EQ(store.Init(), kOk);
  const std::vector<uint8_t> ten(10, 7);
  for (const int64_t s64Expected : {0, 10, 20}) {
    int64_t s64Offset = -1;
    ASSERT_EQ(store.Append(ten, &s64Offset), kOk);
    EXPECT_EQ(s64Offset, s64Expected);
  }
  ASSERT_EQ(store.Init(), kOk);
  std::vector<uint8_t> tail(100);
  uint32_t nRead = 0;
  ASSERT_EQ(store.Read(25, tail, nRead), kOk);
  EXPECT_EQ(nRead, 5U);
  EXPECT_EQ(CExchNodeMgr().Close(), kOk);
}

// A plain file repeats a write to a full disk for as long as the storage says so.
int32_t AnswerRetries(void* pUser, CallBackCode nCode, _tagCallBackData*) {
  auto* pLeft = static_cast<int*>(pUser);
  EXPECT_EQ(nCode, CallBackCode::DiskFull);
  return (*pLeft)-- > 0 ? 0 : static_cast<int32_t>(MakeResult(Kind::RetryDeclined));
}

TEST(ExchFileLayer, RetriesAFullDiskWhileTheStorageSaysSo) {
  ScratchFolder folder;
  const WString path = folder / u"file";
  int nFailures = 0;
  platform::posix::TheMachine().faultHook = [&](platform::posix::Operation operation,
                                                const std::string& native) {
    const bool bOurs = native.ends_with("/file");
    return bOurs && operation == platform::posix::Operation::Write && nFailures-- > 0
               ? platform::Error::DiskFull
               : platform::Error::Success;
  };
  const std::vector<uint8_t> data(100, 1);
  for (const int nAnswersYes : {0, 2, 3}) {
    SCOPED_TRACE(nAnswersYes);
    int nLeft = nAnswersYes;
    const CStorageClient storage{&AnswerRetries, &nLeft};
    YmFileRef spFile = CreateYmFile(YmFileKind::Temp, 0, nAnswersYes ? &storage : nullptr);
    ASSERT_EQ(spFile->Open(path), kOk);
    nFailures = 3;
    const Result result = spFile->WriteAll(data);
    if (nAnswersYes == 3) {
      EXPECT_EQ(result, kOk);
      EXPECT_EQ(spFile->GetSize(), 100);  // written once, not repeated
    } else {
      EXPECT_EQ(KindOf(result), nAnswersYes ? Kind::RetryDeclined : Kind::NoRoom);
      EXPECT_EQ(spFile->GetSize(), 0);
    }
    ASSERT_EQ(spFile->Close(), kOk);
  }
  platform::posix::TheMachine().faultHook = nullptr;
}

// A file left over under the name of a new volume or journal lends it none of its bytes.
TEST(ExchFileLayer, NewFilesStartEmpty) {
  ScratchFolder folder;
  const std::filesystem::path native = folder.Native(u"left");
  const WString path = folder / u"left";
  for (const YmFileKind kind : {YmFileKind::Temp, YmFileKind::Cache}) {
    std::ofstream(native, std::ios::binary) << std::string(10000, 'x');
    YmFileRef spFile = CreateYmFile(kind);
    ASSERT_EQ(spFile->Open(path), kOk);
    ASSERT_EQ(spFile->WriteAll(std::vector<uint8_t>(4096, 1)), kOk);
    ASSERT_EQ(spFile->Close(), kOk);
    EXPECT_EQ(std::filesystem::file_size(native), 4096U);
  }
}

std::string ContentsOf(const std::filesystem::path& native) {
  std::ifstream stream(native, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), {}};
}

// "Cloud\" in any case names a file of the cloud storage. A file made there for a new volume or a
// scratch store starts empty like a local one, and the other kinds read and update it in place.
TEST(ExchFileLayer, CloudPathsReachTheCloudStorage) {
  ScratchFolder folder;
  const std::filesystem::path native = folder.Native(u"volume.1");
  const WString cloudPath = u"cLOUD\\volume.1";
  ASSERT_EQ(setenv("FENWOCK_CLOUD_ROOT", folder.Native().c_str(), 1), 0);
  const std::vector<uint8_t> data = RandomBytes(6000, 5);
  for (const YmFileKind kind : {YmFileKind::Temp, YmFileKind::Cache}) {
    SCOPED_TRACE(static_cast<int>(kind));
    std::ofstream(native, std::ios::binary) << std::string(10000, 'x');
    YmFileRef spFile = CreateYmFile(kind);
    ASSERT_EQ(spFile->Open(cloudPath), kOk);
    ASSERT_EQ(spFile->WriteAll(data), kOk);
    EXPECT_EQ(spFile->GetSize(), 6000);
    if (kind == YmFileKind::Temp) {
      std::vector<uint8_t> back(data.size());
      ASSERT_EQ(spFile->ReadExact(0, back), kOk);
      EXPECT_TRUE(back == data);
    }
    ASSERT_EQ(spFile->Close(), kOk);
  }
  EXPECT_TRUE(ContentsOf(native) == std::string(data.begin(), data.end()));

  YmFileRef spReader = CreateYmFile(YmFileKind::ReadOnly);
  ASSERT_EQ(spReader->Open(cloudPath), kOk);
  std::vector<uint8_t> back(100);
  ASSERT_EQ(spReader->ReadExact(-100, back, SeekOrigin::End), kOk);
  EXPECT_TRUE(std::ranges::equal(back, ConstBytes(data).last(100)));
  EXPECT_EQ(KindOf(spReader->WriteAll(back)), Kind::NotWritable);
  ASSERT_EQ(spReader->Close(), kOk);

  YmFileRef spUpdate = CreateYmFile(YmFileKind::ReadWrite);
  ASSERT_EQ(spUpdate->Open(cloudPath), kOk);
  ASSERT_EQ(spUpdate->WriteAt(1000, back), kOk);
  ASSERT_EQ(spUpdate->SetEnd(), kOk);
  ASSERT_EQ(spUpdate->Close(), kOk);
  std::string expected(data.begin(), data.begin() + 1000);
  expected.append(back.begin(), back.end());
  EXPECT_TRUE(ContentsOf(native) == expected);

  ASSERT_EQ(unsetenv("FENWOCK_CLOUD_ROOT"), 0);
  EXPECT_TRUE(Failed(CreateYmFile(YmFileKind::ReadOnly)->Open(cloudPath)));
}

// The optical-disc kind hands the disc writer its bytes in order, 4 MiB at a time and the rest at
// the end, and cannot read them back.
TEST(ExchFileLayer, DiscFilesWriteThroughTheDiscWriter) {
  ScratchFolder folder;
  const std::filesystem::path native = folder.Native(u"disc.1");
  const std::vector<uint8_t> data = RandomBytes((9 << 20) + 123, 6);
  YmFileRef spFile = CreateYmFile(YmFileKind::DiscCache);
  ASSERT_TRUE(spFile);
  ASSERT_EQ(spFile->Open(folder / u"disc.1"), kOk);
  ConstBytes rest = data;
  for (const size_t nPiece : {size_t{1000}, size_t{5} << 20, rest.size()}) {
    const ConstBytes piece = rest.first(std::min(nPiece, rest.size()));
    ASSERT_EQ(spFile->WriteAll(piece), kOk);
    rest = rest.subspan(piece.size());
  }
  EXPECT_EQ(spFile->GetSize(), static_cast<int64_t>(data.size()));
  EXPECT_LT(std::filesystem::file_size(native), data.size());  // the rest waits in the buffer
  std::vector<uint8_t> back(16);
  uint32_t nRead = 1;
  EXPECT_EQ(KindOf(spFile->Read(back, nRead)), Kind::BadState);
  EXPECT_EQ(nRead, 0U);
  ASSERT_EQ(spFile->Close(), kOk);
  EXPECT_TRUE(ContentsOf(native) == std::string(data.begin(), data.end()));
}

// The cached kinds hand their file what a full disk made them keep once more, and only that.
TEST(ExchFileLayer, CachedFilesRetryOnlyWhatAFullDiskLeft) {
  ScratchFolder folder;
  const std::vector<uint8_t> data = RandomBytes((9 << 20) + 77, 8);
  for (const YmFileKind kind : {YmFileKind::Cache, YmFileKind::DiscCache}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const std::filesystem::path native = folder.Native(u"cached");
    int nWrite = 0;
    platform::posix::TheMachine().faultHook = [&](platform::posix::Operation operation,
                                                  const std::string& path) {
      const bool bOurs =
          path.ends_with("/cached") && operation == platform::posix::Operation::Write;
      return bOurs && ++nWrite == 2 ? platform::Error::DiskFull : platform::Error::Success;
    };
    YmFileRef spFile = CreateYmFile(kind);
    ASSERT_TRUE(spFile);
    ASSERT_EQ(spFile->Open(folder / u"cached"), kOk);
    ConstBytes rest = data;
    int nFailures = 0;
    while (!rest.empty()) {
      uint32_t nTaken = 0;
      const Result result = spFile->Write(rest, nTaken);
      rest = rest.subspan(nTaken);
      if (Failed(result)) {
        ASSERT_LT(++nFailures, 3);
      }
    }
    EXPECT_EQ(nFailures, 1);
    ASSERT_EQ(spFile->Close(), kOk);
    platform::posix::TheMachine().faultHook = nullptr;
    EXPECT_TRUE(ContentsOf(native) == std::string(data.begin(), data.end()));
  }
}

class ChainReading : public ::testing::Test {
 protected:
  void Open(Result expected) {
    _tagExchImageParam param{};
    param.nMode = 1;
    ASSERT_TRUE(param.szStoragePath.Assign(platform::FromNativePath(m_files.back().string())));
    ASSERT_EQ(m_manager.SetCallback({&PathsOfChain, &m_files}), kOk);
    ASSERT_EQ(m_manager.SetParam(param), kOk);
    ASSERT_EQ(KindOf(m_manager.ReadImageIndex()), KindOf(expected));
  }

  // A full version in small volumes, with a node area that runs across more than one of them.
  void WriteSpanningFull() {
    ExchSetup setup;
    setup.s64Limit = 12288;
    setup.nNodeSize = 20000;
    ExchChain chain(std::filesystem::path(m_folder.Native()), setup);
    chain.Add('F');
    m_files = chain.FilesOf(0);
    ASSERT_GT(m_files.size(), 2U);
  }

  ScratchFolder m_folder;
  std::vector<std::filesystem::path> m_files;
  CExchImageVolumeMgr m_manager;
};

TEST_F(ChainReading, FindsAreasThatRunFromOneVolumeIntoTheNext) {
  ASSERT_NO_FATAL_FAILURE(WriteSpanningFull());
  Open(kOk);
  ASSERT_EQ(m_manager.SetDataFactoryParam(), kOk);
  ASSERT_EQ(m_manager.ReadTailBlock(), kOk);
  StoreRef node;
  ASSERT_EQ(m_manager.LoadNodeInfo(m_manager.TailBlock().node, node), kOk);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->Size(), int64_t{m_manager.TailBlock().node.s64Length});
  StoreRef dictionary;
  ASSERT_EQ(m_manager.LoadAttDIC(m_manager.TailBlock().dictionary, dictionary), kOk);
  EXPECT_EQ(dictionary->Size(), 30 * 20);
}

TEST_F(ChainReading, CountsTheVolumesOfIncrementalAndDifferentialVersions) {
  EXPECT_EQ(m_manager.GetIncVolumeCount(), 0U);
  ExchSetup setup;
  setup.s64Limit = 12288;
  ExchChain chain(std::filesystem::path(m_folder.Native()), setup);
  const std::string types = "FIFDI";
  size_t nExpected = 0;
  for (size_t i = 0; i < types.size(); ++i) {
    SCOPED_TRACE(i);
    chain.Add(types[i]);
    m_files = chain.FilesOf(i);
    if (types[i] != 'F') nExpected += m_files.size();
    Open(kOk);
    EXPECT_EQ(m_manager.GetIncVolumeCount(), nExpected);
  }
  EXPECT_GT(nExpected, 3U);
}

TEST_F(ChainReading, RefusesAHeadCopyOrRecordThatDiffers) {
  struct Damage {
    int64_t s64FromEnd;
    Kind kind;
  };
  for (const Damage damage :
       {Damage{128 - 20, Kind::HeadMismatch}, Damage{128 + 256 - 3, Kind::InvalidData}}) {
    ScratchFolder folder;
    ExchChain chain(std::filesystem::path(folder.Native()), ExchSetup{});
    chain.Add('F');
    m_files = chain.FilesOf(0);
    std::fstream file(m_files.back(), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(-damage.s64FromEnd, std::ios::end);
    file.put('\x5A');
    file.close();
    Open(MakeResult(damage.kind));
  }
}

// A record may be sealed and still be damaged: a used length that runs off the address space ends
// the reading, rather than an offset that wraps around.
TEST_F(ChainReading, RefusesAVolumeThatRunsOffTheAddressSpace) {
  ASSERT_NO_FATAL_FAILURE(WriteSpanningFull());
  std::fstream file(m_files.back(), std::ios::in | std::ios::out | std::ios::binary);
  const auto nRecords = static_cast<std::streamoff>(m_files.size() * sizeof(_tagImgVolumeIndex));
  file.seekg(-(nRecords + kExchHeadSize) + std::streamoff{sizeof(_tagImgVolumeIndex)},
             std::ios::end);
  const std::streamoff at = file.tellg();
  _tagImgVolumeIndex record{};
  file.read(reinterpret_cast<char*>(&record), sizeof(record));
  ASSERT_EQ(record.nVolumeNo, 1U);
  record.s64Used = INT64_MAX;
  SealRecord(record);
  file.seekp(at);
  file.write(reinterpret_cast<const char*>(&record), sizeof(record));
  file.close();
  Open(MakeResult(Kind::InvalidData));
}

TEST_F(ChainReading, AWriterKeepsTheTaskBlockOfItsOwnParameters) {
  ExchChain chain(std::filesystem::path(m_folder.Native()), ExchSetup{});
  chain.Add('F');
  m_files = chain.FilesOf(0);
  _tagExchImageParam param{};
  param.nMode = 0;
  param.nBackupMode = 1;
  ASSERT_TRUE(param.szTaskName.Assign(u"The next version"));
  ASSERT_TRUE(param.szStoragePath.Assign(platform::FromNativePath(m_files.back().string())));
  ASSERT_EQ(m_manager.SetCallback({&PathsOfChain, &m_files}), kOk);
  ASSERT_EQ(m_manager.SetParam(param), kOk);
  const _tagExchTaskBlock built = m_manager.TaskBlock();
  ASSERT_EQ(m_manager.ReadImageIndex(), kOk);
  EXPECT_EQ(std::memcmp(&m_manager.TaskBlock(), &built, sizeof built), 0);
  EXPECT_EQ(m_manager.Volumes().size(), m_files.size());
}

// The task's identifier goes into the log as the usual dashed text, its first three fields read
// as little-endian numbers.
TEST(ImageParameters, TheDumpShowsTheTaskIdentifier) {
  _tagExchImageParam param{};
  param.taskId = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE, 1, 2, 3, 4, 5, 6, 7, 0xA8};
  param.nMode = 0;
  // The log lies beside the test program and outlives its runs: only what this dump adds counts.
  const auto log = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "exchangebr.log";
  std::error_code error;
  const std::uintmax_t nBefore = std::filesystem::file_size(log, error);
  CExchImageVolumeMgr manager;
  ASSERT_EQ(manager.SetParam(param), kOk);

  std::ifstream stream(log, std::ios::binary);
  // A log that outgrew its limit starts anew, and then all of it is this dump's.
  if (!error && std::filesystem::file_size(log) >= nBefore) {
    stream.seekg(static_cast<std::streamoff>(nBefore));
  }
  const std::string bytes((std::istreambuf_iterator<char>(stream)), {});
  const std::u16string_view line = u"Task ID           = 12345678-9abc-def0-01020304050607a8\n";
  std::string wanted(line.size() * 2, '\0');
  std::memcpy(wanted.data(), line.data(), wanted.size());
  EXPECT_NE(bytes.find(wanted), std::string::npos);
}

}  // namespace
}  // namespace fenwock::test
