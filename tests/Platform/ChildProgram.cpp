// platform_child <record file> <exit code> [arguments...]
// Writes its working folder and then each argument, one a line, to the record file; an argument
// "?NAME" is written as "NAME set" or "NAME unset", after the child's environment.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) return 99;
  std::ofstream record(argv[1], std::ios::binary);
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
