// platform_child <record file> <exit code> [arguments...]
// Writes its working folder and then each argument, one a line, to the record file.
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) return 99;
  std::ofstream record(argv[1], std::ios::binary);
  record << std::filesystem::current_path().string() << '\n';
  for (int i = 3; i < argc; ++i) record << argv[i] << '\n';
  return std::stoi(argv[2]);
}
