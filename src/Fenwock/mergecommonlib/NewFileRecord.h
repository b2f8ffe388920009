// The record of the files that a merge creates, kept in the work folder so that a roll-back in
// any process deletes those files and nothing else. A file of the user's may bear the name of a
// file that the merge would make, or one like it; the record is what tells the two apart.
//
// A file is named in the record before it exists, and is then made with an exclusive create, so
// that a file that some other hand put under the name first fails the merge and is never taken
// over. Once made, the record also holds the file's identity. A roll-back deletes a named file
// only while what lies under the name is the file that the merge made: the one with the recorded
// identity, or, while its identity was not yet recorded, an empty file, which holds nothing.
//
// The record is written whole into one of two files in turn, each sealed once it is on the disk,
// and its previous seal deleted before it is rewritten. So a write cut short leaves a file without
// a seal, which is skipped, and the other file holds the record as it was one step before, which
// still names every file that the merge had made by then.
#pragma once

#include <span>
#include <vector>

#include "Fenwock/mergecommonlib/BasicInfo.h"

namespace fenwock {

// Begins an empty record for the merge that starts; on success it is on the disk. Nothing before
// it in the folder can be taken for it: the work folder was emptied of an earlier merge's files.
Result StartNewFileRecord();

// ListNewImgFile (BasicInfo.h) names a file in the record and creates it.

// In the process that made the files, the record in memory says which they are; in another
// process this reads the record on the disk. Its absence there is believed only while it may not
// have been written yet: with bRequired, it is Kind::InvalidData, and so is a record that
// disagrees with its seal. A roll-back asks this before it changes anything.
Result CheckNewFileRecord(bool bRequired);

// Deletes what the merge created and is still there as it made it, by the record as above.
Result DeleteCreatedNewFiles();

// The new files that the record names and that are there, for a finish that gives them their final
// names. The record must be there, and each of them as the merge made it: otherwise
// Kind::InvalidData, since the old files go once the new ones are named.
Result ListCreatedNewFiles(std::vector<WString>& paths);

// Before the old files of the merged range step aside: their names there, with their identities,
// which the move keeps; on success the record is on the disk.
Result RecordSetAsideFiles(std::span<const WString> oldPaths, std::span<const WString> asides);

// The old files that stand aside as recorded, for a roll-back that gives them their names back or
// a finish that deletes them; Kind::InvalidData as for the new files above.
Result ListSetAsideFiles(std::vector<WString>& paths);

// How far the merge came, as the files that the record names show it, for a recovery that is to
// act by its phase file. Where the folder is a copy, identities say nothing, and the names that the
// merge gives its files on the way tell what they can.
struct RecordedProgress {
  bool bRecorded = false;        // a whole record is on the disk, or in this process
  bool bSetAsideListed = false;  // it names old files that were to step aside
  bool bOldAside = false;        // one of them stands aside
  bool bOldNotAside = false;     // one of them does not
  bool bOldAtHome = false;       // one of them still bears its own name, by its identity
  bool bNewUnnamed = false;      // a new file bears the name that it was made under
  bool bNewNamed = false;        // a new file bears its final name, by its identity
  // A file bears neither of its names: it went after the cut, as by hand. Where the folder is a
  // copy, a final name that is taken counts as the file's.
  bool bOldGone = false;
  bool bNewGone = false;
  // A new file's first name is free and its final one taken, by no old file of the merge: once old
  // files are listed, the final name of a new one can be told by its name alone.
  bool bNewNamedByName = false;
  // A file of the saved names stands aside, in place of its own name, where the record lists no
  // old file: the record takes that name before the file moves, so the record is behind.
  bool bUnlistedAside = false;
};
Result SurveyRecordedFiles(RecordedProgress& progress);

// What this process knows of the record, for a merge or recovery that starts afresh.
void ForgetNewFileRecord();

}  // namespace fenwock
