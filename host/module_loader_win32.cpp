// Module loading on Windows: LoadLibrary, the registration resource, then its named entry.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <span>

#include "host/module_loader.h"
#include "host/pipl_reader.h"

namespace vox::host {
namespace {

// Loads an effect module on Windows and takes the name of its entry from the registration
// resource, not from kEntryName. The constructor loads the library, reads and checks the resource,
// then looks up the export it names. Failures after loading release the module before the
// exception leaves, and ModuleErrors gain the path as a prefix.
constexpr WORD kPiplId = 16000;

std::string LastError() {
  // Read first, because later system calls may replace the thread's last error.
  const DWORD code = GetLastError();
  char text[512] = {};
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, text, sizeof text, nullptr);
  // Falls back to the bare number when the system has no text for the code; the loop below strips
  // the line ending that system messages carry.
  std::string reason = n ? std::string(text, n) : "error " + std::to_string(code);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  return reason;
}

// The resource lives in the mapped image, valid until the module is freed.
std::span<const std::uint8_t> PiplBytes(HMODULE module) {
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(kPiplId), "PIPL");
  if (found == nullptr) throw ModuleError("no registration resource: " + LastError());
  HGLOBAL loaded = LoadResource(module, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (data == nullptr) throw ModuleError("cannot read the registration resource: " + LastError());
  return {static_cast<const std::uint8_t*>(data), SizeofResource(module, found)};
}

}  // namespace

ModuleLoader::ModuleLoader(const std::string& path) : path_(path) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) throw ModuleError("cannot load " + path + ": " + LastError());
  handle_ = module;
  // The destructor does not run when a constructor throws, so both handlers must free the module
  // themselves.
  try {
    // Like a host, trust the resource before running anything of the module.
    const Registration registration = ReadRegistration(PiplBytes(module));
    RequireEffect(registration);
    FARPROC symbol = GetProcAddress(module, registration.entry_name.c_str());
    if (symbol == nullptr) {
      throw ModuleError("exports no " + registration.entry_name + ": " + LastError());
    }
    static_assert(sizeof symbol == sizeof entry_);
    // Copies the pointer's bytes to change its type without a cast between unrelated function
    // types; the assertion above guarantees equal sizes.
    std::memcpy(&entry_, &symbol, sizeof entry_);
  } catch (const ModuleError& e) {
    FreeLibrary(module);
    throw ModuleError(path + ": " + e.what());
  } catch (...) {
    FreeLibrary(module);
    throw;
  }
}

ModuleLoader::~ModuleLoader() {
  FreeLibrary(static_cast<HMODULE>(handle_));
}

}  // namespace vox::host
