// A folder of one's own for a test, and small helpers to fill and read it through the platform.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Interfaces/Types.h"

namespace fenwock::test {

// A new, empty folder below the temporary folder; it goes, with all that it holds, at the end.
class ScratchFolder {
 public:
  ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();

  // Without a trailing backslash.
  const WString& Path() const { return m_path; }
  WString operator/(WStringView name) const { return m_path + u'\\' + WString(name); }

  // The same place as the system names it.
  std::string Native(WStringView name = {}) const;

 private:
  WString m_path;
};

// Fails the test when the file cannot be written.
void WriteTextFile(const WString& path, std::string_view text);

// Empty when the file cannot be read.
std::string ReadTextFile(const WString& path);

bool Exists(const WString& path);

// A symbolic link to a folder; false when this system's tools cannot make one (MinGW's run-time
// cannot), and a failed test for any other reason.
bool MakeFolderLink(const ScratchFolder& folder, WStringView link, const std::string& target);

// Wine stands in for Windows, and a few of its answers are not those of Windows: it tells a missing
// drive and a missing server by other errors, and lets root write to a read-only file.
bool UnderWine();

// The bytes of a file named as the system names it; empty when it cannot be read.
std::string NativeBytes(const std::filesystem::path& path);

// Every file below a folder, by its path relative to the folder, with its size and a hash of its
// bytes: enough to tell that nothing in the folder changed. The folder lock's file is left out:
// every holder deletes it as it lets go, also one left by a process that ended.
std::map<std::string, std::string> FolderSnapshot(const std::filesystem::path& folder);

// One way to damage a merge's work file, for the tests that hold a recovery to its journals.
struct JournalDamage {
  const char* szName;
  const char* szJournal;  // the end of the work file's name
  std::function<void(std::string&)> damage;
  bool bRemove = false;  // the file goes after it is damaged, and its seal with it
  bool bReseal = false;  // the file is sealed again after it is damaged, as a forger would
};

void CutToHalf(std::string& bytes);
void FlipMiddleByte(std::string& bytes);
// As many bytes of no relation to what they replace.
void MakeUnrelated(std::string& bytes);
// Adds to the 64-bit fields at these offsets; an offset below 0 counts from the end.
std::function<void(std::string&)> AddToFields(std::vector<int64_t> offsets, int64_t s64Delta);
// Leaves the bytes as they are: for a case that only removes the file.
void KeepAsIs(std::string& bytes);
// Puts the bytes of another file in their place, as read when the damage is done.
std::function<void(std::string&)> ReplaceBy(std::filesystem::path from);

// A whole copy of the folder beside it, under its name with the suffix; the copy's path.
std::filesystem::path CopyFolderBeside(const std::filesystem::path& folder,
                                       const std::string& suffix);

// Of the files in the folder whose names end with the suffix, the first or the last by name;
// empty when there is none.
std::filesystem::path FindWorkFile(const std::filesystem::path& folder, const std::string& suffix,
                                   bool bLast);

// Puts another folder's work files in the place of this folder's, each with its seal as it is
// there; a file that the other folder lacks goes, and so does its seal. The names are relative to
// both folders: one that ends with "/#" stands for the files of that folder whose names begin with
// a digit (the images' journals), one that ends with "/" for the whole folder.
void PutWorkFilesFrom(const std::filesystem::path& other, const std::filesystem::path& folder,
                      const std::vector<std::string>& names);

// Damages the file as the case says. A removed file's seal ("<file>.SL") goes too; the case's
// test seals a resealed one. The tests put the folder back from a copy, seals and all.
void DamageWorkFile(const std::filesystem::path& path, const JournalDamage& damage);

}  // namespace fenwock::test
