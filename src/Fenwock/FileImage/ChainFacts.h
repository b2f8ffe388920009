// The check before a file-image merge changes anything: every header and trailer of the chain.
#pragma once

#include "Fenwock/FileImage/ChainCheck.h"
#include "Fenwock/mergecommonlib/PreMergeCheck.h"
#include "FileBackup/mod.Glemtor/BlockFormat.h"

namespace fenwock {

// How the format's heads and records read in the check's terms.
IChainFileFacts& FileChainFormat();
ChainFileFacts FactsOfHeader(const FbImageHeader& header);
// A checksum of the fields of a header that no merge rewrites.
uint64_t KeptFieldsOf(const FbImageHeader& header);
ChainFileFacts FactsOfBlockRecord(const _tagImgBlockIndex& record);

}  // namespace fenwock
