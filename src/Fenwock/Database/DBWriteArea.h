// Writes a metadata area into a run of volumes, chunk by chunk: each chunk head, then its payload,
// each placed whole. The entry gets the area's plain length and the offset of its first head.
#pragma once

#include "ExchangeBackup/ImageProc/DataFactory.h"
#include "ExchangeBackup/ImageProc/Stores.h"
#include "Fenwock/Database/YmExchImgVolMgrMerge.h"

namespace fenwock {

// Encodes the plain bytes of the store; no store, or an empty one, gives an empty entry.
Result WriteArea(CYmExchImgVolMgrMerge& writer, CDataFactory& codec, CYmStore* pStore,
                 _tagExchTailEntry& entry);

// Places chunks that are stored already, heads and payloads as an image holds them.
Result WriteNodeInfo(CYmExchImgVolMgrMerge& writer, const CDataFactory& codec, CYmStore& chunks,
                     int64_t s64PlainLength, _tagExchTailEntry& entry);

}  // namespace fenwock
