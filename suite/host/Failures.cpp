/*
 * Turns a Result into one line for the user: words chosen by its kind, then the full code and the
 * kind in hex. DescribeFailure joins the two, and DescribeCodes gives the numbers alone.
 */
#include <cstdio>

#include "Session.h"

namespace fenwock::host {
namespace {

// The texts are literals, so the returned pointer stays valid.
const char* WordsFor(Kind kind) {
  switch (kind) {
    case Kind::Unavailable: return "a library of the suite is missing beside this program";
    case Kind::NotSupported: return "not supported for this image kind";
    case Kind::InvalidArgument: return "an argument is missing or invalid";
    case Kind::NoRoom: return "not enough room on the storage";
    case Kind::InvalidData: return "an image file is damaged or not of this chain";
    case Kind::Stopped: return "stopped on request";
    case Kind::RetryDeclined: return "a retry was declined";
    case Kind::WrongPassword: return "password missing or wrong";
    case Kind::OpenFailed: return "a file could not be opened";
    case Kind::CreateFailed: return "a file could not be created or moved";
    case Kind::ReadFailed: return "a file could not be read";
    case Kind::WriteFailed: return "a file could not be written";
    case Kind::DeleteFailed:
    case Kind::DeleteDenied: return "a file could not be deleted";
    case Kind::BadImgList:
      return "the chain does not hold these images in order; check the paths and --kind";
    case Kind::FileInUse:
      return "a file is in use by another program, or another merge is running in the folder; a "
             "retry is safe";
    // Covers each kind without a case; the codes that DescribeFailure adds still tell them apart.
    default: return "the merge failed";
  }
}

}  // namespace

std::string DescribeCodes(Result result) {
  // The longest text takes 37 characters and the end mark, since the widths in the format are
  // minimums and a 32-bit value has at most eight hex digits.
  char szCodes[64];
  std::snprintf(szCodes, sizeof szCodes, " (result 0x%08x, kind 0x%03x)", CodeOf(result),
                static_cast<unsigned>(KindOf(result)));
  return szCodes;
}

std::string DescribeFailure(Result result) {
  return WordsFor(KindOf(result)) + DescribeCodes(result);
}

}  // namespace fenwock::host
