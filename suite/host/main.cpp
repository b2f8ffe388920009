// fenwock-host: merges the versions of a backup chain, and recovers a merge that was cut short.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>

#include "Chain.h"
#include "Platform/Console.h"
#include "Platform/File.h"
#include "Platform/FileSystem.h"
#include "Platform/System.h"
#include "Platform/Text.h"
#include "Session.h"

namespace fenwock::host {
namespace {

enum ExitCode { kSuccess = 0, kFailure = 1, kUsage = 2 };

const std::map<std::string, ImageKind> kKindNames = {
    {"file", ImageKind::File},   {"nonstop", ImageKind::NonstopFile},
    {"disk", ImageKind::Disk},   {"exchange", ImageKind::Exchange},
    {"email", ImageKind::Email}, {"android", ImageKind::Android},
    {"sql", ImageKind::Sql},
};

struct Options {
  std::string kind = "file";
  std::string begin, end, automatic, folder, name;
  uint32_t nMaxFileMiB = 0;
  std::optional<uint64_t> storageLimit;
  bool bKeepFirstFull = false;
  bool bQuiet = false;
};

int FailWith(const std::string& message, int nExit = kFailure) {
  std::cerr << "error: " << message << '\n';
  return nExit;
}

std::optional<ImageKind> ParseKind(const std::string& text) {
  if (const auto it = kKindNames.find(text); it != kKindNames.end()) return it->second;
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos &&
      text.size() < 10) {
    return static_cast<ImageKind>(std::stoul(text));
  }
  return std::nullopt;
}

// Arguments are UTF-8, which a path made from a narrow string would take for the code page on
// Windows.
std::filesystem::path Native(const std::string& path) {
  return std::u8string(path.begin(), path.end());
}

std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

// The backup name of a file such as "Docs_20260101_Full_v1.tvd": the part before the date.
std::string DefaultBackupName(const std::string& path) {
  const std::string file = Utf8(Native(path).filename());
  static const std::regex kDated("^(.*)_[0-9]{8}_");
  std::smatch match;
  return std::regex_search(file, match, kDated) ? match[1].str() : file;
}

// Common ground of both commands; Kind::InvalidArgument comes back as a usage error.
int Begin(Session& session, const Options& options, Task& task) {
  if (!session) return FailWith(session.Error());
  if (options.storageLimit) {
    platform::SetEnvironment(u"FENWOCK_STORAGE_LIMIT",
                             platform::FromUtf8(std::to_string(*options.storageLimit)));
  }
  task.nMaxFileMiB = options.nMaxFileMiB;
  task.bQuiet = options.bQuiet;
  if (task.imagePath.size() >= kMaxImgPath) {
    return FailWith("the path is too long for an image (at most 271 characters)", kUsage);
  }
  if (const Result result = session.Start(task); Failed(result)) {
    return FailWith("cannot start: " + DescribeFailure(result));
  }
  return kSuccess;
}

int Finish(Result result, const std::string& success) {
  if (Failed(result)) return FailWith(DescribeFailure(result));
  std::cout << success << '\n';
  return kSuccess;
}

// The folder of a file as the user named it; "." for a bare name.
std::string FolderOf(const std::string& file) {
  const std::string folder = Utf8(Native(file).parent_path());
  return folder.empty() ? "." : folder;
}

int FailCutShort(const std::string& folder) {
  return FailWith("a merge in " + folder +
                  " was cut short; nothing was changed. Run: fenwock-host recover " + folder);
}

// Whether a merge or recovery of another process holds the folder now. The library locks the first
// byte of QX.Lock in the folder while it works there, and holds the folder itself where the system
// can; a lock that this look takes is let go at once.
bool IsBusy(const std::string& folder) {
  WString path = platform::FromNativePath(folder);
  if (!path.ends_with(u'\\')) path += u'\\';
  platform::FolderHold hold;
  if (!hold.TryTake(path) && platform::LastError() == platform::Error::LockViolation) return true;
  hold.Release();
  platform::File lock = platform::File::Open(
      path + u"QX.Lock", {platform::Access::ReadWrite, platform::Share::ReadWrite});
  return lock && !lock.TryLockFirstByte() &&
         platform::LastError() == platform::Error::LockViolation;
}

int FailBusy(const std::string& folder) {
  return FailWith("another merge is running in " + folder +
                  "; nothing was changed, and a retry is safe once it ends");
}

// A merge or recovery that found the folder held says so; what it failed of otherwise is told as
// usual.
int Finish(Result result, const std::string& success, const std::string& folder) {
  if (KindOf(result) == Kind::FileInUse && IsBusy(folder)) return FailBusy(folder);
  return Finish(result, success);
}

// Whether the folder holds a merge that was cut short; until it is recovered the files of its range
// may lie under other names. False also when the library cannot tell.
bool HoldsCutShortMerge(const std::string& folder, ImageKind kind) {
  if (!std::filesystem::is_directory(Native(folder))) return false;
  WString path = platform::FromNativePath(folder);
  if (!path.ends_with(u'\\')) path += u'\\';
  Session session;
  const Task task{kind, path + u"QX.INIT", u"recovery"};
  return session && !Failed(session.Start(task)) &&
         session.Fenwock().IsNeedRecovery(path.c_str()) == 1;
}

// The version of a file of the list, by its path as the library writes it.
std::optional<uint32_t> VersionOf(const std::vector<_tagImgListItem>& list, const WString& path) {
  for (const _tagImgListItem& item : list) {
    if (platform::EqualsNoCase(item.szPath.View(), path)) return item.nVersion;
  }
  return std::nullopt;
}

std::string MiB(uint64_t u64Bytes) { return std::to_string((u64Bytes + (1 << 20) - 1) >> 20); }

// What a merge needs on a full storage: what it asked for, or else about the size of the versions
// that it folds into one (an automatic merge folds at most one version beyond the named one).
uint64_t BytesNeeded(const Session& session, const Options& options, const WString& endPath) {
  if (const std::optional<uint64_t> asked = session.BytesAskedFor()) return *asked;
  const auto list = ListChain(endPath);
  const std::optional<uint32_t> end = list ? VersionOf(*list, endPath) : std::nullopt;
  if (!end) return 0;
  if (!options.automatic.empty()) return BytesUpTo(*list, *end + 1);
  const std::optional<uint32_t> begin = VersionOf(*list, platform::FromNativePath(options.begin));
  return BytesUpTo(*list, *end, begin.value_or(0));
}

// With the chain's files in hand an automatic merge that found no pair is told apart from one
// that named a file of no chain: the named file is listed, but too few versions can be merged.
bool FoundNothingToMerge(const Options& options, const WString& endPath) {
  const auto list = ListChain(endPath);
  if (!list || !VersionOf(*list, endPath)) return false;
  const size_t nMergeable = CountVersions(*list) - (options.bKeepFirstFull ? 1 : 0);
  return nMergeable < 2;
}

// The words for a failed merge that the result alone does not give.
std::string DescribeMergeFailure(Result result, const Session& session, const Options& options,
                                 const std::string& endFile) {
  const WString endPath = platform::FromNativePath(endFile);
  const std::string codes = DescribeCodes(result);
  if (session.StorageWasFull() || (KindOf(result) == Kind::NoRoom && !options.storageLimit)) {
    const std::string folder = FolderOf(endFile);
    std::string words = "no space left on " + folder;
    const uint64_t u64Needed = BytesNeeded(session, options, endPath);
    const auto space = platform::GetDiskSpace(platform::FromNativePath(folder));
    if (u64Needed != 0) words += " (need about " + MiB(u64Needed) + " MiB";
    if (u64Needed != 0 && space)
      words += ", " + std::to_string(space->u64Available >> 20) + " MiB free";
    if (u64Needed != 0) words += ")";
    return words + "; make room, then merge again" + codes;
  }
  if (KindOf(result) == Kind::NoRoom) {
    return "no room under the storage limit of " + std::to_string(*options.storageLimit) +
           " bytes; a file of the chain or of the merge would not fit" + codes;
  }
  if (KindOf(result) == Kind::BadImgList && !options.automatic.empty() &&
      FoundNothingToMerge(options, endPath)) {
    return std::string("nothing to merge: the chain holds too few versions") +
           (options.bKeepFirstFull ? " beside its first full version" : "") + codes;
  }
  return DescribeFailure(result);
}

int Merge(const Options& options, ImageKind kind) {
  const bool bAuto = !options.automatic.empty();
  const std::string endFile = bAuto ? options.automatic : options.end;
  for (const std::string& file : {bAuto ? endFile : options.begin, endFile}) {
    if (!std::filesystem::is_regular_file(Native(file))) {
      // A live merge may have set the file aside for a while.
      if (IsBusy(FolderOf(file))) return FailBusy(FolderOf(file));
      if (HoldsCutShortMerge(FolderOf(file), kind)) return FailCutShort(FolderOf(file));
      return FailWith("no image file at " + file + "; check the path");
    }
  }

  Session session;
  Task task{kind, platform::FromNativePath(endFile)};
  task.backupName =
      platform::FromUtf8(options.name.empty() ? DefaultBackupName(endFile) : options.name);
  task.bAutoMerge = bAuto;
  task.bKeepFirstFull = options.bKeepFirstFull;
  if (const int nExit = Begin(session, options, task); nExit != kSuccess) return nExit;
  if (session.Fenwock().IsNeedRecovery(task.imagePath.c_str()) == 1) {
    return FailCutShort(FolderOf(endFile));
  }
  const WString beginPath = bAuto ? WString() : platform::FromNativePath(options.begin);
  const Result result = session.Run([&](IFenwock& fenwock) {
    return fenwock.MergeImgList(bAuto ? nullptr : beginPath.c_str(), task.imagePath.c_str(),
                                bAuto ? MergeMode::Automatic : MergeMode::Pair);
  });
  if (!Failed(result)) return Finish(result, "merged");
  if (KindOf(result) == Kind::FileInUse && IsBusy(FolderOf(endFile))) {
    return FailBusy(FolderOf(endFile));
  }
  FailWith(DescribeMergeFailure(result, session, options, endFile));
  // The merge is rolled back inside the call; when that failed too, it is left to recover.
  if (HoldsCutShortMerge(FolderOf(endFile), kind)) {
    return FailWith(
        "the merge could not be rolled back or finished; once the cause is gone, run: "
        "fenwock-host recover " +
        FolderOf(endFile));
  }
  return kFailure;
}

int Recover(const Options& options, ImageKind kind) {
  if (!std::filesystem::is_directory(Native(options.folder))) {
    return FailWith("no folder at " + options.folder + "; name the folder of the chain", kUsage);
  }
  WString folder = platform::FromNativePath(options.folder);
  if (!folder.ends_with(u'\\')) folder += u'\\';

  Session session;
  // The library takes the backup name that the merge saved; any name will do here.
  Task task{kind, folder + u"QX.INIT",
            platform::FromUtf8(options.name.empty() ? "recovery" : options.name)};
  if (const int nExit = Begin(session, options, task); nExit != kSuccess) return nExit;

  // The answer is 0 also while another process works in the folder.
  if (session.Fenwock().IsNeedRecovery(folder.c_str()) != 1) {
    if (IsBusy(options.folder)) return FailBusy(options.folder);
    std::cout << "nothing to recover in " << options.folder << '\n';
    return kSuccess;
  }
  const Result result =
      session.Run([&](IFenwock& fenwock) { return fenwock.Recovery(folder.c_str()); });
  return Finish(result, "recovered", options.folder);
}

void AddCommonOptions(CLI::App& command, Options& options) {
  command.add_option("--name", options.name, "the backup name (default: from the file name)");
  command.add_option("--max-file-mib", options.nMaxFileMiB, "the largest image file, in MiB");
  command.add_option("--storage-limit", options.storageLimit,
                     "the largest file that the storage allows, in bytes; 0 for none");
  command.add_flag("--quiet", options.bQuiet,
                   "no progress line, and no step texts or questions (a merge by --begin and --end "
                   "still has them)");
}

}  // namespace

int Main(int argc, char** argv) {
  CLI::App app(
      "Merges versions of a backup chain into one, and recovers a merge that was cut "
      "short.\nThe password of enciphered images comes from FENWOCK_PASSWORD.",
      "fenwock-host");
  app.require_subcommand(1);
  // Options begin with "--" on every system; on Windows a path such as "/srv/x" is no option
  // either.
  app.allow_windows_style_options(false);
  app.footer(
      "Examples:\n"
      "  fenwock-host merge --kind file --begin Docs_20260101_Full_v1.tvd \\\n"
      "                     --end Docs_20260104_Inc_v4.tvd\n"
      "  fenwock-host merge --kind exchange --auto Mail_20260104_Inc_v4.tvd --keep-first-full\n"
      "  fenwock-host recover /srv/backups/Docs\n\n"
      "Exit status: 0 success, 1 failure (the last line says why), 2 words that the command line\n"
      "cannot parse.\n"
      "Logs go beside this program, or where it may not write there, to "
#ifdef _WIN32
      "%LOCALAPPDATA%\\fenwock.");
#else
      "$XDG_STATE_HOME/fenwock\n(by default ~/.local/state/fenwock).");
#endif

  Options options;
  CLI::App* merge = app.add_subcommand("merge", "merge a range of versions");
  merge
      ->add_option("--kind", options.kind,
                   "image kind: a number, or file, nonstop, disk, exchange, email, android, sql")
      ->required();
  auto* begin =
      merge->add_option("--begin", options.begin, "a file of the oldest version to merge");
  auto* end = merge->add_option("--end", options.end, "a file of the newest version to merge");
  auto* automatic = merge->add_option(
      "--auto", options.automatic,
      "let the library choose the versions: from the oldest one to the version just after this "
      "file's; when those are small beside the full version below them, that full version stays "
      "and the range moves one version newer");
  begin->needs(end);
  end->needs(begin);
  automatic->excludes(begin)->excludes(end);
  merge->add_flag("--keep-first-full", options.bKeepFirstFull,
                  "with --auto: never merge the oldest full version");
  AddCommonOptions(*merge, options);

  CLI::App* recover =
      app.add_subcommand("recover", "finish or roll back a merge that was cut short");
  recover->add_option("--kind", options.kind, "image kind; needed only for disk images");
  recover->add_option("FOLDER", options.folder, "the folder of the chain")->required();
  AddCommonOptions(*recover, options);

  try {
    // In UTF-8 on every system, whatever code page Windows gives argv in.
    std::vector<std::string> arguments = platform::ProgramArguments(argc, argv);
    std::vector<char*> pointers;
    pointers.reserve(arguments.size());
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    app.parse(static_cast<int>(pointers.size()), pointers.data());
    if (merge->parsed() && options.automatic.empty() && options.begin.empty()) {
      throw CLI::ValidationError("merge", "give --begin and --end, or --auto");
    }
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? kSuccess : kUsage;
  }

  const std::optional<ImageKind> kind = ParseKind(options.kind);
  if (!kind) return FailWith("unknown image kind '" + options.kind + "'; see --help", kUsage);
  return merge->parsed() ? Merge(options, *kind) : Recover(options, *kind);
}

}  // namespace fenwock::host

int main(int argc, char** argv) { return fenwock::host::Main(argc, argv); }
