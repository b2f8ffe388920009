// The check before a database merge changes anything: every head and tail of the chain.
#pragma once

#include "ExchangeBackup/ImageProc/ExchFormat.h"
#include "Fenwock/Database/DBChainCheck.h"
#include "Fenwock/mergecommonlib/PreMergeCheck.h"

namespace fenwock {

// How the format's heads and records read in the check's terms.
IChainFileFacts& DBChainFormat();
ChainFileFacts FactsOfHead(const _tagExchImgHead& head);
ChainFileFacts FactsOfVolumeRecord(const _tagImgVolumeIndex& record);

}  // namespace fenwock
