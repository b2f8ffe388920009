/*
 * Builds an AES key from the password digest laid out twice, then sets the fixed vector and
 * counter.
 */
#include "crypto/ImagePassword.h"

namespace fenwock {
namespace {

constexpr AesBlock BlockOf(std::string_view text) {
  AesBlock block{};
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(text[i]);
  return block;
}

constexpr AesBlock kVector = BlockOf("QORVYNDATWELHZMK");
constexpr AesBlock kCounter = BlockOf("WOLTRHASMEVDGUKZ");

}  // namespace

Result SetImageKey(_tagAesContext& context, const Md5Hash& passwordDigest, uint32_t nLevel) {
  const std::array<Md5Hash, 2> material = {passwordDigest, passwordDigest};
  // Levels 1, 2 and 3 give 16, 24 and 32 bytes; level 0 gives 8, which AesSetKey refuses.
  const size_t nKeyBytes = 8 * (size_t{nLevel} + 1);
  // A length past the 32 bytes at hand becomes 0 and is refused too.
  QX_TRY(AesSetKey(context, BytesOf(material).first(nKeyBytes <= sizeof material ? nKeyBytes : 0)));
  AesSetIV(context, &kVector);
  AesSetCounter(context, &kCounter);
  return kOk;
}

}  // namespace fenwock
