// The first phase: one new image in place of the merged versions. Every chunk that the newest
// merged version still references is copied once, in its stored form, and its table entry takes
// the new offset; so is every chunk of the full version that a later differential version needs.
#pragma once

#include <vector>

#include "Fenwock/FileImage/ReaderWriter.h"
#include "Fenwock/mergecommonlib/MergeCache.h"
#include "Fenwock/mergecommonlib/MergePhases.h"

namespace fenwock {

class CFileFenwockDataHelper {
 public:
  explicit CFileFenwockDataHelper(CFileMergeState& state)
      : m_state(state), m_reader(state.variant), m_writer(state.variant) {}

  Result MergeData(const DataMergeRequest& request);

 private:
  Result SaveAllBlocksList();
  Result WriteBlockIndexFile();
  Result CollectDiffImgChunks(bool bFull);
  Result BuildMergedImage(const DataMergeRequest& request);
  Result CopyDataIndexCheck(bool bFull, int64_t s64CopyFrom);
  Result FinishImg();

  CFileMergeState& m_state;
  CFileFenwockReaderBase m_reader;
  CFileFenwockWriterBase m_writer;
  int64_t m_s64MergedSize = 0;
};

}  // namespace fenwock
