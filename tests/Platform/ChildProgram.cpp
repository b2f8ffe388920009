// platform_child <record file> <exit code> [arguments...]
// Writes its working folder and then each argument, one a line, to the record file; an argument
// "?NAME" is written as "NAME set" or "NAME unset", after the child's environment.
// platform_child <record file> <exit code> lock <file>
// Writes "locked" or "busy": whether it got the lock on the file's first byte. It ends holding it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/File.h"
#include "Platform/Text.h"

int main(int argc, char** argv) {
  if (argc < 3) return 99;
  std::ofstream record(argv[1], std::ios::binary);
  if (argc == 5 && std::string(argv[3]) == "lock") {
    using namespace fenwock::platform;
    File file =
        File::Open(FromUtf8(argv[4]), {.access = Access::ReadWrite, .share = Share::ReadWrite});
    record << (file && file.TryLockFirstByte() ? "locked" : "busy") << '\n';
    record.close();
    // Ends without closing the file: the system lets the lock go with the process.
    std::_Exit(std::stoi(argv[2]));
  }
  record << std::filesystem::current_path().string() << '\n';
  for (int i = 3; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.starts_with('?')) {
      record << argument.substr(1) << (std::getenv(argv[i] + 1) ? " set" : " unset") << '\n';
    } else {
      record << argument << '\n';
    }
  }
  return std::stoi(argv[2]);
}
