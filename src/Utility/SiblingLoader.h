// The suite's other libraries. Each is looked for once per process and then stays loaded; one that
// was missing is not tried again.
#pragma once

#include <string>

#include "Interfaces/Component.h"
#include "Interfaces/Kalmuth.h"
#include "Interfaces/Talvesk.h"
#include "Objects/Objects.h"
#include "Utility/Log.h"

namespace fenwock {

// The entry point of "<name>.dll", or null. Not cached.
QXCreateObjectFunc LoadQxCreateObject(const std::string& name);

// Kind::Unavailable when the library or its entry point is missing.
Result GetSiblingCreator(const char* szLibrary, uint32_t nClassId, IQxCreator*& pCreator);

// A new object of the sibling that serves interface I, or an empty holder.
template <class I>
CQxInterfaceHolder<I> LoadSibling(uint32_t nClassId = I::kClassId, Module module = Module::Merge) {
  IQxCreator* pCreator = nullptr;
  const Result result = GetSiblingCreator(I::kLibrary, nClassId, pCreator);
  if (result == kOk) return CreateThrough<I>(pCreator, nClassId);
  Log(LogLevel::Failure, module, u"Failed to Load lib (Err=0x%x) %S", result, I::kLibrary);
  return nullptr;
}

// Kalmuth may also lie in the folder "x64" beside the executable. Looking there, once per process,
// makes that the working folder, where the library finds what it depends on.
CQxInterfaceHolder<IKalmuth> LoadKalmuth();

inline CQxInterfaceHolder<IQxFile> LoadTalveskFile() {
  return LoadSibling<IQxFile>(IQxFile::kClassId, Module::Exchange);
}

}  // namespace fenwock
